// One SQLite connection with foreign keys on and the WAL journal (synchronous
// NORMAL), running
// statements with positional "?" parameters that are always bound.
// Not thread-safe: use it from one thread at a time.
#pragma once

#include "../core/JsonText.h"
#include "../core/Result.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QByteArrayView>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

// TEXT already in UTF-8, bound as it stands: no conversion and no copy of a long value.
struct Utf8Text {
    QByteArray bytes;
};

// A value bound to a parameter: NULL, INTEGER, REAL, TEXT (as a QString or
// in UTF-8) or BLOB.
using SqlValue = std::variant<std::nullptr_t, qint64, double, QString, QByteArray, Utf8Text>;

// One row of a statement's answer, read in place while the row handler runs.
class SqlRow {
public:
    explicit SqlRow(sqlite3_stmt *statement) : m_statement(statement) {}
    qint64 integer(int column) const;
    bool isNull(int column) const;
    // The value's text in UTF-8 as SQLite holds it; empty for NULL. Valid
    // only until the handler returns.
    QByteArrayView text(int column) const;

private:
    sqlite3_stmt *m_statement;
};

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
    // Another connection to this database's file, read-only, through SQLite
    // alone (so that the locks this process holds on the file stay), for
    // a long read on another thread. Fails for a private database.
    Result<SqlDatabase> openReader() const;

    // Answers the value that an object among the values stands for, or why it stands for none.
    using ObjectValue = std::function<Result<SqlValue>(const QJsonObject &object)>;

    // Values as the page sends them: null, numbers (whole ones as INTEGER),
    // strings, and booleans as 1/0; objects only through `objectValue`.
    // Anything else is refused.
    static Result<QList<SqlValue>> valuesFromJson(const QJsonArray &values, const ObjectValue &objectValue = {});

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
    // Hands each row to `onRow` as it is read, with no copy of its values:
    // for the native readers of many rows.
    Result<> forEachRow(const QString &sql, const QList<SqlValue> &values,
                        const std::function<void(const SqlRow &row)> &onRow);

    // Calls `onChange` with the table and rowid of each row that statements
    // on this connection insert, update or delete in one of `tables`,
    // including rows whose change a statement or transaction then rolls back.
    // A DELETE of every row of such a table goes row by row so that each row
    // is reported. Replaces any earlier watcher; an empty set removes it.
    // Commits of other connections are not reported: dataVersion() tells of
    // them.
    void watchRows(const QSet<QByteArray> &tables, std::function<void(const QByteArray &table, qint64 rowid)> onChange);
    // SQLite's data_version: changes when another connection commits to the
    // database file, never for this connection's own commits.
    Result<qint64> dataVersion();

    SqlDatabase(SqlDatabase &&other) noexcept;
    SqlDatabase &operator=(SqlDatabase &&other) noexcept;
    SqlDatabase(const SqlDatabase &) = delete;
    SqlDatabase &operator=(const SqlDatabase &) = delete;
    ~SqlDatabase();

private:
    struct RowWatch;
    explicit SqlDatabase(sqlite3 *db);
    // Called for each row a statement returns; `firstRow` starts each statement's rows.
    using RowHandler = std::function<void(sqlite3_stmt *statement, bool firstRow)>;
    Result<ExecInfo> run(const QString &sql, const QList<SqlValue> &values, const RowHandler &onRow);

    sqlite3 *m_db = nullptr;
    // On the heap: the hooks SQLite calls hold its address across moves.
    std::unique_ptr<RowWatch> m_watch;
};
