// A connection as the page uses it: how values bind, how rows come back,
// what execute reports, and SQLite's own failure texts.
#include "LockProbe.h"
#include "SchemaFixture.h"

#include <QFile>
#include <QJsonDocument>

#include <sys/stat.h>

namespace {

QJsonArray json(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}

class SqlDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(openDatabase(m_dir.filePath(QStringLiteral("page.db"))));
        exec(*m_db, QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, n, s TEXT)"));
    }
    SqlDatabase &db() { return *m_db; }

    QTemporaryDir m_dir;
    std::optional<SqlDatabase> m_db;
};

struct BindCase {
    const char *value;      // one JSON value as the page sends it
    const char *type;       // what SQLite stores
    const char *answer;     // what a select answers, as JSON
};

void PrintTo(const BindCase &c, std::ostream *os)
{
    *os << c.value;
}

class Binding : public SqlDatabaseTest, public testing::WithParamInterface<BindCase> {};

TEST_P(Binding, PageValuesBindAsTheirSqliteKind)
{
    const BindCase &c = GetParam();
    const auto values = SqlDatabase::valuesFromJson(json((std::string("[") + c.value + "]").c_str()));
    ASSERT_TRUE(values.has_value()) << qPrintable(values.error());
    const QJsonArray result = rows(db(), QStringLiteral("SELECT typeof(?1) AS type, ?1 AS value"), *values);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result[0].toObject().value(QStringLiteral("type")).toString(), QString::fromLatin1(c.type));
    EXPECT_EQ(QJsonDocument(QJsonArray{result[0].toObject().value(QStringLiteral("value"))}).toJson(QJsonDocument::Compact),
              QByteArray("[") + c.answer + "]");
}

INSTANTIATE_TEST_SUITE_P(Values, Binding,
                         testing::Values(BindCase{"null", "null", "null"}, BindCase{"42", "integer", "42"},
                                         BindCase{"-7.0", "integer", "-7"}, BindCase{"3.5", "real", "3.5"},
                                         BindCase{"1e20", "real", "1e+20"},
                                         BindCase{"\"12\"", "text", "\"12\""}, BindCase{"\"한글 ✓\"", "text", "\"한글 ✓\""},
                                         BindCase{"true", "integer", "1"}, BindCase{"false", "integer", "0"}));

TEST_F(SqlDatabaseTest, ListsAndObjectsDoNotBind)
{
    for (const char *text : {"[1, [2]]", "[{\"a\": 1}]"}) {
        const auto values = SqlDatabase::valuesFromJson(json(text));
        ASSERT_FALSE(values.has_value()) << text;
        EXPECT_TRUE(values.error().startsWith(QStringLiteral("bind value "))) << qPrintable(values.error());
    }
}

TEST_F(SqlDatabaseTest, WholeNumbersFindStoredIntegers)
{
    exec(db(), QStringLiteral("INSERT INTO t (n) VALUES (5)"));
    const auto values = SqlDatabase::valuesFromJson(json("[5.0]"));
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT id FROM t WHERE n = ?"), *values).size(), 1);
}

TEST_F(SqlDatabaseTest, RowsAreObjectsKeyedByColumnNameOrAlias)
{
    exec(db(), QStringLiteral("INSERT INTO t (n, s) VALUES (1.5, 'a'), (NULL, NULL)"));
    exec(db(), QStringLiteral("CREATE TABLE b (data BLOB)"));
    exec(db(), QStringLiteral("INSERT INTO b VALUES (x'00ff10')"));
    EXPECT_EQ(QJsonDocument(rows(db(), QStringLiteral("SELECT id, n, s AS label FROM t ORDER BY id"))).toJson(QJsonDocument::Compact),
              QByteArray(R"([{"id":1,"label":"a","n":1.5},{"id":2,"label":null,"n":null}])"));
    EXPECT_EQ(QJsonDocument(rows(db(), QStringLiteral("SELECT data FROM b"))).toJson(QJsonDocument::Compact),
              QByteArray(R"([{"data":[0,255,16]}])"));
    EXPECT_TRUE(rows(db(), QStringLiteral("SELECT * FROM t WHERE id > 5")).isEmpty());
}

TEST_F(SqlDatabaseTest, RowsWrittenAsJsonTextAreTheRowsAsObjects)
{
    exec(db(), QStringLiteral("INSERT INTO t (n, s) VALUES (1.5, 'a \"q\" \\ 한글' || char(10) || char(1)), (NULL, NULL), (9007199254740993, 'x')"));
    for (const char *query : {"SELECT * FROM t ORDER BY id", "SELECT s, n AS s, x'00ff' AS b, id FROM t ORDER BY id",
                              "SELECT id FROM t WHERE id > 99"}) {
        const auto rows = db().select(QString::fromLatin1(query));
        const auto text = db().selectJson(QString::fromLatin1(query));
        ASSERT_TRUE(rows.has_value() && text.has_value()) << query;
        EXPECT_EQ(QJsonDocument::fromJson(text->text).array(), *rows) << query << " " << text->text.toStdString();
    }
}

TEST_F(SqlDatabaseTest, ExecuteReportsChangedRowsAndTheLastInsert)
{
    auto info = db().execute(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowsAffected, 0);
    EXPECT_FALSE(info->lastInsertId.has_value());

    info = db().execute(QStringLiteral("INSERT INTO t (n) VALUES (?), (?), (?)"), {qint64(1), qint64(2), qint64(3)});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowsAffected, 3);
    EXPECT_EQ(info->lastInsertId, 3);

    info = db().execute(QStringLiteral("UPDATE t SET s = 'x' WHERE n >= ?"), {qint64(2)});
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowsAffected, 2);

    // A statement after a change reports none of its own.
    info = db().execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowsAffected, 0);

    info = db().execute(QStringLiteral("DELETE FROM t WHERE n = 1 RETURNING id"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->rowsAffected, 1);
}

TEST_F(SqlDatabaseTest, StatementsOfOneTextTakeTheirValuesInTurn)
{
    exec(db(), QStringLiteral("INSERT INTO t (n) VALUES (?); INSERT INTO t (n, s) VALUES (?, ?);"),
         {qint64(7), qint64(8), QStringLiteral("eight")});
    EXPECT_EQ(QJsonDocument(rows(db(), QStringLiteral("SELECT n, s FROM t ORDER BY id"))).toJson(QJsonDocument::Compact),
              QByteArray(R"([{"n":7,"s":null},{"n":8,"s":"eight"}])"));
}

TEST_F(SqlDatabaseTest, AWrongNumberOfValuesFailsBeforeTheStatementRuns)
{
    for (const QList<SqlValue> &values : {QList<SqlValue>{qint64(1)}, QList<SqlValue>{qint64(1), qint64(2), qint64(3)}}) {
        const auto result = db().execute(QStringLiteral("INSERT INTO t (n, s) VALUES (?, ?) -- two"), values);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), QStringLiteral("the statement has 2 parameters but %1 values were given").arg(values.size()));
    }
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
}

TEST_F(SqlDatabaseTest, FailuresCarrySqlitesOwnText)
{
    const struct {
        const char *sql;
        const char *error;
    } cases[] = {
        {"SELEC 1", "near \"SELEC\": syntax error"},
        {"SELECT * FROM nowhere", "no such table: nowhere"},
        {"INSERT INTO t (id) VALUES (1), (1)", "UNIQUE constraint failed: t.id"},
        // The page's statements reach no other database file.
        {"ATTACH DATABASE 'other.db' AS other", "too many attached databases - max 0"},
    };
    for (const auto &c : cases) {
        const auto result = db().execute(QString::fromLatin1(c.sql));
        ASSERT_FALSE(result.has_value()) << c.sql;
        EXPECT_EQ(result.error(), QString::fromUtf8(c.error));
    }
}

TEST_F(SqlDatabaseTest, WatchedRowsAreReportedAlsoWhenATableIsEmptiedOrAChangeRolledBack)
{
    exec(db(), QStringLiteral("CREATE TABLE other (id INTEGER PRIMARY KEY)"));
    QStringList reported;
    db().watchRows({QByteArrayLiteral("t")}, [&reported](const QByteArray &table, qint64 rowid) {
        reported.append(QStringLiteral("%1 %2").arg(QString::fromLatin1(table)).arg(rowid));
    });
    exec(db(), QStringLiteral("INSERT INTO t (id) VALUES (1), (2), (3)"));
    exec(db(), QStringLiteral("UPDATE t SET n = 5 WHERE id = 2"));
    exec(db(), QStringLiteral("INSERT INTO other (id) VALUES (1)"));
    EXPECT_EQ(reported, QStringList({"t 1", "t 2", "t 3", "t 2"}));
    reported.clear();
    // A DELETE without WHERE would empty the table without visiting its rows.
    exec(db(), QStringLiteral("DELETE FROM t"));
    EXPECT_EQ(reported, QStringList({"t 1", "t 2", "t 3"}));
    reported.clear();
    exec(db(), QStringLiteral("BEGIN"));
    exec(db(), QStringLiteral("INSERT INTO t (id) VALUES (7)"));
    exec(db(), QStringLiteral("ROLLBACK"));
    EXPECT_EQ(reported, QStringList({"t 7"}));
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
    reported.clear();
    db().watchRows({}, {});
    exec(db(), QStringLiteral("INSERT INTO t (id) VALUES (8)"));
    EXPECT_TRUE(reported.isEmpty());
}

TEST_F(SqlDatabaseTest, TheDataVersionChangesForOtherConnectionsCommitsOnly)
{
    const qint64 before = db().dataVersion().value();
    exec(db(), QStringLiteral("INSERT INTO t (id) VALUES (1)"));
    EXPECT_EQ(db().dataVersion().value(), before);
    auto other = openDatabase(m_dir.filePath(QStringLiteral("page.db")));
    exec(other, QStringLiteral("INSERT INTO t (id) VALUES (2)"));
    EXPECT_NE(db().dataVersion().value(), before);
}

TEST_F(SqlDatabaseTest, ConnectionsHaveForeignKeysOnAndTheWalJournal)
{
    EXPECT_EQ(scalar(db(), QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    EXPECT_EQ(scalar(db(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

mode_t modeOf(const QString &path)
{
    struct stat status;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status.st_mode & 07777;
}

// Under the usual umask, whatever the runner's is: the files would be 0644
// under it without the program's care.
class SqlDatabaseFiles : public testing::Test {
protected:
    void SetUp() override { m_savedUmask = ::umask(022); }
    void TearDown() override { ::umask(m_savedUmask); }

    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath(QStringLiteral("corvik-note.db"));
    mode_t m_savedUmask = 0;
};

TEST_F(SqlDatabaseFiles, ANewDatabaseAndTheJournalsSqliteMakesAreTheOwnersAlone)
{
    SqlDatabase db = openDatabase(m_path);
    exec(db, QStringLiteral("CREATE TABLE t (n)"));
    exec(db, QStringLiteral("INSERT INTO t VALUES (1)"));
    for (const char *suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(modeOf(m_path + QLatin1String(suffix)), mode_t(0600)) << suffix;
}

TEST_F(SqlDatabaseFiles, AnOlderBuildsFilesAreTightenedAndTheOwnersBitsKept)
{
    const QString &path = m_path;
    {
        SqlDatabase older = openDatabase(path);
        exec(older, QStringLiteral("CREATE TABLE t (n)"));
    }
    struct Case {
        const char *suffix;
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {{"", 0644, 0600}, {"-wal", 0666, 0600}, {"-shm", 0664, 0600}, {"-journal", 0444, 0400}};
    for (const Case &c : cases) {
        const QString file = path + QLatin1String(c.suffix);
        QFile(file).open(QIODevice::Append);
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.before), 0);
    }
    SqlDatabase db = openDatabase(path);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM t")).toInt(), 0);
    for (const Case &c : cases)
        EXPECT_EQ(modeOf(path + QLatin1String(c.suffix)), c.after) << c.suffix;
}

// SQLite's shared lock on the database file tells an outside connection that
// this one is still open; without it, the outside one deletes the live WAL
// when it closes. Opening more connections, and closing them, keeps it.
TEST_F(SqlDatabaseFiles, TheFirstConnectionKeepsItsLockWhileOthersOpenAndClose)
{
    struct Case {
        const char *name;
        mode_t before;   // the database file's mode as the second connection opens
    };
    SqlDatabase first = openDatabase(m_path);
    exec(first, QStringLiteral("CREATE TABLE t (n)"));
    exec(first, QStringLiteral("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(holdsReadLock(m_path));
    for (const Case &c : {Case{"private", 0600}, Case{"left open by an older build", 0644}}) {
        ASSERT_EQ(::chmod(QFile::encodeName(m_path).constData(), c.before), 0);
        {
            SqlDatabase second = openDatabase(m_path);
            EXPECT_EQ(scalar(second, QStringLiteral("SELECT count(*) FROM t")).toInt(), 1) << c.name;
            EXPECT_TRUE(holdsReadLock(m_path)) << c.name << ": with the second connection open";
        }
        EXPECT_TRUE(holdsReadLock(m_path)) << c.name << ": after the second connection closed";
        EXPECT_EQ(modeOf(m_path), mode_t(0600)) << c.name;
    }
}

} // namespace
