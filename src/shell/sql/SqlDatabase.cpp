#include "SqlDatabase.h"
#include "../core/OwnerOnly.h"

#include <QJsonObject>

#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

QString messageOf(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Finalizes the statement when the scope ends, whatever path it takes.
struct Statement {
    sqlite3_stmt *handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
};

int bind(sqlite3_stmt *statement, int index, const SqlValue &value)
{
    if (std::holds_alternative<std::nullptr_t>(value))
        return sqlite3_bind_null(statement, index);
    if (const auto *integer = std::get_if<qint64>(&value))
        return sqlite3_bind_int64(statement, index, *integer);
    if (const auto *real = std::get_if<double>(&value))
        return sqlite3_bind_double(statement, index, *real);
    if (const auto *text = std::get_if<QString>(&value)) {
        const QByteArray utf8 = text->toUtf8();
        return sqlite3_bind_text64(statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // The values outlive the statement (run() finalizes it before it returns).
    if (const auto *utf8 = std::get_if<Utf8Text>(&value))
        return sqlite3_bind_text64(statement, index, utf8->bytes.constData(), sqlite3_uint64(utf8->bytes.size()),
                                   SQLITE_STATIC, SQLITE_UTF8);
    const QByteArray &blob = std::get<QByteArray>(value);
    return sqlite3_bind_blob64(statement, index, blob.constData(), sqlite3_uint64(blob.size()), SQLITE_TRANSIENT);
}

QJsonValue columnValue(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QJsonValue(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QJsonValue(sqlite3_column_double(statement, column));
    case SQLITE_TEXT:
        return QJsonValue(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                            sqlite3_column_bytes(statement, column)));
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(statement, column));
        QJsonArray list;
        for (int i = 0, size = sqlite3_column_bytes(statement, column); i < size; ++i)
            list.append(int(bytes[i]));
        return list;
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

// A column's value as JSON text, as columnValue() gives it.
QByteArray columnJson(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QByteArray::number(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_TEXT:
        return JsonText::of(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                              sqlite3_column_bytes(statement, column)))
            .text;
    case SQLITE_NULL:
        return QByteArrayLiteral("null");
    default:
        return JsonText::of(columnValue(statement, column)).text;
    }
}

// True when nothing but blanks and comments is left.
bool isBlank(sqlite3 *db, const char *from, const char *end)
{
    Statement statement;
    return sqlite3_prepare_v2(db, from, int(end - from), &statement.handle, nullptr) == SQLITE_OK &&
           !statement.handle;
}

QString parameterCountError(qsizetype parameters, qsizetype values)
{
    return QStringLiteral("the statement has %1 parameters but %2 values were given").arg(parameters).arg(values);
}

} // namespace

struct SqlDatabase::RowWatch {
    QSet<QByteArray> tables;
    std::function<void(const QByteArray &, qint64)> onChange;

    bool watches(const char *database, const char *table) const
    {
        return database && std::strcmp(database, "main") == 0 && table &&
               tables.contains(QByteArray::fromRawData(table, qsizetype(std::strlen(table))));
    }

    static void changed(void *watch, int, const char *database, const char *table, sqlite3_int64 rowid)
    {
        const auto *self = static_cast<RowWatch *>(watch);
        if (self->watches(database, table))
            self->onChange(QByteArray(table), rowid);
    }

    // SQLite empties a table with a DELETE that has no WHERE without
    // visiting its rows, and then reports none of them; answering IGNORE for
    // a DELETE on a watched table has it delete, and report, row by row.
    static int authorize(void *watch, int action, const char *table, const char *, const char *database, const char *)
    {
        const auto *self = static_cast<RowWatch *>(watch);
        return action == SQLITE_DELETE && self->watches(database, table) ? SQLITE_IGNORE : SQLITE_OK;
    }
};

SqlDatabase::SqlDatabase(sqlite3 *db) : m_db(db) {}

qint64 SqlRow::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

bool SqlRow::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QByteArrayView SqlRow::text(int column) const
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

Result<SqlDatabase> SqlDatabase::open(const QString &path)
{
    // Every memo is in this file and in the journals beside it: no other
    // account may read them. SQLite creates a journal with the database
    // file's permissions, so a database made 0600 keeps its journals private;
    // the files of an older build are tightened. A file that cannot be
    // tightened is still opened: the memos stay the user's to reach. All of
    // it goes by path: another connection of this process may hold the file,
    // and closing any descriptor of it would drop SQLite's locks, after which
    // an outside reader takes itself for the last one and deletes the live WAL.
    if (!path.isEmpty() && path != QLatin1String(":memory:")) {
        const auto report = [](const Result<> &done) {
            if (!done)
                std::fprintf(stderr, "[sql] %s\n", qPrintable(done.error()));
        };
        report(makeOwnerOnlyFile(path));
        for (const char *journal : {"-wal", "-shm", "-journal"})
            report(tightenIfPresent(path + QLatin1String(journal)));
    }
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       nullptr);
    SqlDatabase database(db);
    if (opened != SQLITE_OK)
        return fail(db ? messageOf(db) : QString::fromUtf8(sqlite3_errstr(opened)));
    // The page's statements may name no other file than the one it loaded.
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_busy_timeout(db, 5000);
    // WAL with synchronous NORMAL: a commit is durable once the WAL write
    // returns, so a killed program loses nothing it committed, and the
    // database stays consistent after a power cut (which may take back the
    // last commits). FULL would fsync on every commit, and each page
    // statement commits by itself.
    for (const char *pragma : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"}) {
        if (const auto done = database.execute(QString::fromLatin1(pragma)); !done)
            return fail(done.error());
    }
    return database;
}

Result<SqlDatabase> SqlDatabase::openReader() const
{
    const char *file = sqlite3_db_filename(m_db, "main");
    if (!file || !*file)
        return fail(QStringLiteral("a private database has no other connection"));
    sqlite3 *db = nullptr;
    const int opened = sqlite3_open_v2(file, &db, SQLITE_OPEN_READONLY, nullptr);
    SqlDatabase database(db);
    if (opened != SQLITE_OK)
        return fail(db ? messageOf(db) : QString::fromUtf8(sqlite3_errstr(opened)));
    sqlite3_busy_timeout(db, 5000);
    return database;
}

Result<QList<SqlValue>> SqlDatabase::valuesFromJson(const QJsonArray &values, const ObjectValue &objectValue)
{
    QList<SqlValue> list;
    list.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QJsonValue value = values.at(i);
        switch (value.type()) {
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            list.append(nullptr);
            break;
        case QJsonValue::Bool:
            list.append(qint64(value.toBool() ? 1 : 0));
            break;
        case QJsonValue::Double: {
            const double number = value.toDouble();
            // Whole numbers are INTEGER, so that they compare equal to stored integers.
            if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
                list.append(qint64(number));
            else
                list.append(number);
            break;
        }
        case QJsonValue::String:
            list.append(value.toString());
            break;
        case QJsonValue::Object:
            if (objectValue) {
                auto resolved = objectValue(value.toObject());
                if (!resolved)
                    return fail(QStringLiteral("bind value %1: %2").arg(i + 1).arg(resolved.error()));
                list.append(std::move(*resolved));
                break;
            }
            [[fallthrough]];
        default:
            return fail(QStringLiteral("bind value %1 is an %2; only null, numbers, strings and booleans bind")
                            .arg(i + 1)
                            .arg(value.isArray() ? QStringLiteral("array") : QStringLiteral("object")));
        }
    }
    return list;
}

Result<QJsonArray> SqlDatabase::select(const QString &sql, const QList<SqlValue> &values)
{
    QJsonArray rows;
    const auto ran = run(sql, values, [&rows](sqlite3_stmt *statement, bool) {
        QJsonObject row;
        for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column)
            row.insert(QString::fromUtf8(sqlite3_column_name(statement, column)), columnValue(statement, column));
        rows.append(row);
    });
    if (!ran)
        return fail(ran.error());
    return rows;
}

Result<JsonText> SqlDatabase::selectJson(const QString &sql, const QList<SqlValue> &values)
{
    QByteArray text("[");
    // Each statement's keys, worked out at its first row: a later column of
    // the same name replaces an earlier one, as in a JSON object built key by
    // key, and keys come in the order a JSON object of Qt's keeps them, as
    // `select` answers.
    std::vector<std::pair<QByteArray, int>> keys;
    const auto ran = run(sql, values, [&text, &keys](sqlite3_stmt *statement, bool firstRow) {
        if (firstRow) {
            std::map<QByteArray, int> columns;
            for (int column = 0, count = sqlite3_column_count(statement); column < count; ++column)
                columns[JsonText::of(QString::fromUtf8(sqlite3_column_name(statement, column))).text] = column;
            keys.assign(columns.begin(), columns.end());
        }
        if (text.size() > 1)
            text += ',';
        text += '{';
        for (std::size_t i = 0; i < keys.size(); ++i)
            text += (i > 0 ? "," : "") + keys[i].first + ':' + columnJson(statement, keys[i].second);
        text += '}';
    });
    if (!ran)
        return fail(ran.error());
    return JsonText{text + ']'};
}

Result<ExecInfo> SqlDatabase::execute(const QString &sql, const QList<SqlValue> &values)
{
    return run(sql, values, {});
}

Result<> SqlDatabase::forEachRow(const QString &sql, const QList<SqlValue> &values,
                                 const std::function<void(const SqlRow &row)> &onRow)
{
    const auto ran = run(sql, values, [&onRow](sqlite3_stmt *statement, bool) { onRow(SqlRow(statement)); });
    if (!ran)
        return fail(ran.error());
    return {};
}

void SqlDatabase::watchRows(const QSet<QByteArray> &tables, std::function<void(const QByteArray &, qint64)> onChange)
{
    if (tables.isEmpty()) {
        sqlite3_update_hook(m_db, nullptr, nullptr);
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
        m_watch.reset();
        return;
    }
    auto watch = std::make_unique<RowWatch>(RowWatch{tables, std::move(onChange)});
    sqlite3_update_hook(m_db, &RowWatch::changed, watch.get());
    sqlite3_set_authorizer(m_db, &RowWatch::authorize, watch.get());
    m_watch = std::move(watch);
}

Result<qint64> SqlDatabase::dataVersion()
{
    qint64 version = 0;
    const auto ran = forEachRow(QStringLiteral("PRAGMA data_version"), {},
                                [&version](const SqlRow &row) { version = row.integer(0); });
    if (!ran)
        return fail(ran.error());
    return version;
}

Result<ExecInfo> SqlDatabase::run(const QString &sql, const QList<SqlValue> &values,
                                  const RowHandler &onRow)
{
    const QByteArray text = sql.toUtf8();
    const char *next = text.constData();
    const char *end = next + text.size();
    qsizetype used = 0;
    ExecInfo info;
    while (next < end) {
        Statement statement;
        const char *tail = nullptr;
        if (sqlite3_prepare_v2(m_db, next, int(end - next), &statement.handle, &tail) != SQLITE_OK)
            return fail(messageOf(m_db));
        next = tail;
        if (!statement.handle)   // only blanks or comments were left
            continue;
        const int parameters = sqlite3_bind_parameter_count(statement.handle);
        // A count that does not match fails before the statement runs.
        const qsizetype wanted = used + parameters;
        if (wanted > values.size() || (wanted < values.size() && isBlank(m_db, next, end)))
            return fail(parameterCountError(wanted, values.size()));
        for (int i = 1; i <= parameters; ++i) {
            if (bind(statement.handle, i, values[used + i - 1]) != SQLITE_OK)
                return fail(messageOf(m_db));
        }
        used += parameters;

        const sqlite3_int64 changesBefore = sqlite3_total_changes64(m_db);
        int step;
        for (bool firstRow = true; (step = sqlite3_step(statement.handle)) == SQLITE_ROW; firstRow = false) {
            if (onRow)
                onRow(statement.handle, firstRow);
        }
        if (step != SQLITE_DONE)
            return fail(messageOf(m_db));
        // sqlite3_changes() keeps the count of the last data change, so it
        // counts only when this statement changed something.
        if (sqlite3_total_changes64(m_db) != changesBefore)
            info.rowsAffected += sqlite3_changes64(m_db);
    }
    if (used != values.size())
        return fail(parameterCountError(used, values.size()));
    if (const sqlite3_int64 id = sqlite3_last_insert_rowid(m_db); id != 0)
        info.lastInsertId = id;
    return info;
}

SqlDatabase::SqlDatabase(SqlDatabase &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_watch(std::move(other.m_watch))
{
}

SqlDatabase &SqlDatabase::operator=(SqlDatabase &&other) noexcept
{
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
        m_watch = std::move(other.m_watch);
    }
    return *this;
}

SqlDatabase::~SqlDatabase()
{
    sqlite3_close_v2(m_db);
}
