#include "e2e/SqlQuery.h"

#include <sqlite3.h>

#include <stdexcept>

namespace SqlQueryErrors {
[[noreturn]] void raiseSql(sqlite3 *db)
{
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
}
} // namespace SqlQueryErrors

using namespace SqlQueryErrors;

SqlQuery::SqlQuery(sqlite3 *db, const char *sql) : m_db(db)
{
    if (!db)
        throw std::runtime_error("database: closed");
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        raiseSql(db);
}

SqlQuery::~SqlQuery()
{
    sqlite3_finalize(m_statement);
}

SqlQuery &SqlQuery::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK)
        raiseSql(m_db);
    return *this;
}

SqlQuery &SqlQuery::bind(int index, qint64 value)
{
    if (sqlite3_bind_int64(m_statement, index, value) != SQLITE_OK)
        raiseSql(m_db);
    return *this;
}

bool SqlQuery::next()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    raiseSql(m_db);
}

void SqlQuery::run()
{
    while (next()) {
    }
}

QString SqlQuery::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column));
}

qint64 SqlQuery::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

void SqlQuery::exec(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error("database: " + text);
    }
}
