#pragma once

#include <QtCore/QString>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement of the secret-chat database. Parameters are bound
// by position from 1; engine errors raise std::runtime_error with SQLite's text.
// Statements are kept per connection and reused (reset and unbound) by the
// next query of the same text, so a message's few statements are compiled
// once per open store instead of once per message; a text already in use
// further up the stack gets a statement of its own.
class SqlQuery {
public:
    SqlQuery(sqlite3 *db, const char *sql);
    ~SqlQuery();
    SqlQuery(const SqlQuery &) = delete;
    SqlQuery &operator=(const SqlQuery &) = delete;

    SqlQuery &bind(int index, const QString &text);
    SqlQuery &bind(int index, qint64 value);
    // The next row: true while there is one.
    bool next();
    // Runs a statement that returns no rows.
    void run();
    QString text(int column) const;
    qint64 integer(int column) const;
    // Rows the last finished INSERT, UPDATE or DELETE of the connection changed.
    int changes() const;

    // Runs plain SQL text (no parameters, any number of statements).
    static void exec(sqlite3 *db, const char *sql);
    // Finalizes the statements kept for db; called before it is closed.
    static void forget(sqlite3 *db);

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_statement = nullptr;
    bool m_kept = false;
};
