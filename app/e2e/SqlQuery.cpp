#include "e2e/SqlQuery.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace SqlQueryErrors {
[[noreturn]] void raiseSql(sqlite3 *db)
{
    throw std::runtime_error(std::string("database: ") + sqlite3_errmsg(db));
}
} // namespace SqlQueryErrors

namespace SqlQueryCache {

// Enough for every statement the store runs; texts past it are prepared
// and finalized each time, so text built at run time cannot grow the list.
constexpr std::size_t kKeptPerConnection = 64;

struct Kept {
    const char *sql;
    sqlite3_stmt *statement;
    bool inUse;
};

std::mutex &keptLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_map<sqlite3 *, std::vector<Kept>> &keptStatements()
{
    static std::unordered_map<sqlite3 *, std::vector<Kept>> kept;
    return kept;
}

// A kept statement of this text that is free, marked in use; or null.
sqlite3_stmt *takeKept(std::vector<Kept> &list, const char *sql)
{
    for (Kept &kept : list) {
        // The pointer finds it; the text makes sure a reused buffer with
        // other SQL in it is not taken for the statement once made there.
        if (kept.sql == sql && !kept.inUse && std::strcmp(sqlite3_sql(kept.statement), sql) == 0) {
            kept.inUse = true;
            return kept.statement;
        }
    }
    return nullptr;
}

// Resets a kept statement for its next query; false when it is no longer
// kept (its connection was forgotten).
bool giveBack(sqlite3 *db, sqlite3_stmt *statement)
{
    std::lock_guard guard(keptLock());
    const auto found = keptStatements().find(db);
    if (found == keptStatements().end())
        return false;
    for (Kept &kept : found->second) {
        if (kept.statement == statement) {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
            kept.inUse = false;
            return true;
        }
    }
    return false;
}

} // namespace SqlQueryCache

using namespace SqlQueryErrors;
using namespace SqlQueryCache;

SqlQuery::SqlQuery(sqlite3 *db, const char *sql) : m_db(db)
{
    if (!db)
        throw std::runtime_error("database: closed");
    std::lock_guard guard(keptLock());
    std::vector<Kept> &list = keptStatements()[db];
    m_statement = takeKept(list, sql);
    if (m_statement) {
        m_kept = true;
        return;
    }
    if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_statement);
        raiseSql(db);
    }
    // An empty text compiles to no statement.
    if (m_statement && list.size() < kKeptPerConnection) {
        list.push_back({sql, m_statement, true});
        m_kept = true;
    }
}

SqlQuery::~SqlQuery()
{
    if (m_kept && giveBack(m_db, m_statement))
        return;
    // Never kept, or its connection was closed while it ran: the closed
    // connection lives on until this, its last statement, is finalized.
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

int SqlQuery::changes() const
{
    return sqlite3_changes(m_db);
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

void SqlQuery::forget(sqlite3 *db)
{
    std::lock_guard guard(keptLock());
    const auto found = keptStatements().find(db);
    if (found == keptStatements().end())
        return;
    // Those still running are finalized by their queries when they end.
    for (const Kept &kept : found->second) {
        if (!kept.inUse)
            sqlite3_finalize(kept.statement);
    }
    keptStatements().erase(found);
}
