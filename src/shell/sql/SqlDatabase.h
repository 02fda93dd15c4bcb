// One SQLite connection with foreign keys on and the WAL journal (synchronous
// NORMAL), running
// statements with positional "?" parameters that are always bound.
// Not thread-safe: use it from one thread at a time.
#pragma once

#include "../core/JsonText.h"
#include "../core/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// A value bound to a parameter: NULL, INTEGER, REAL, TEXT or BLOB.
using SqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray>;

struct ExecInfo {
    qint64 rowsAffected = 0;
    // Row id of the connection's last insert; none when nothing was ever inserted.
    std::optional<qint64> lastInsertId;
};

class SqlDatabase {
public:
    // Opens or creates the file at `path` (":memory:" for a private database);
    // the file and its journals are kept readable by their owner alone.
    static Result<SqlDatabase> open(const QString &path);

    // Values as the page sends them: null, numbers (whole ones as INTEGER),
    // strings, and booleans as 1/0. Anything else is refused.
    static Result<QList<SqlValue>> valuesFromJson(const QJsonArray &values);

    // Runs every statement of `sql` in turn; each takes as many of `values`
    // as it has parameters. Rows come back as objects keyed by column name;
    // INTEGER and REAL as numbers, TEXT as strings, NULL as null, BLOB as a
    // list of byte values. Failures carry SQLite's own message.
    Result<QJsonArray> select(const QString &sql, const QList<SqlValue> &values = {});
    // The rows as `select` answers them, written straight as compact JSON
    // text: the page's long answers need no JSON objects on the way.
    Result<JsonText> selectJson(const QString &sql, const QList<SqlValue> &values = {});
    // The same, dropping any rows the statements return.
    Result<ExecInfo> execute(const QString &sql, const QList<SqlValue> &values = {});

    SqlDatabase(SqlDatabase &&other) noexcept;
    SqlDatabase &operator=(SqlDatabase &&other) noexcept;
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;
    ~SqlDatabase();

private:
    explicit SqlDatabase(sqlite3 *db) : m_db(db) {}
    // Called for each row a statement returns; `firstRow` starts each statement's rows.
    using RowHandler = std::function<void(sqlite3_stmt *statement, bool firstRow)>;
    Result<ExecInfo> run(const QString &sql, const QList<SqlValue> &values, const RowHandler &onRow);

    sqlite3 *m_db = nullptr;
};
