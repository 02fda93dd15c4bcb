// The migration runner: applies what is pending, once, and refuses a database
// whose recorded history does not match the list, before changing anything.
#include "SchemaFixture.h"
#include "shell/sql/Migrator.h"

#include <QFile>

namespace {

std::vector<SchemaMigration> list(const std::vector<const char *> &scripts)
{
    std::vector<SchemaMigration> migrations;
    qint64 version = 0;
    for (const char *script : scripts)
        migrations.push_back({++version, QStringLiteral("step %1").arg(version), QByteArray(script)});
    return migrations;
}

const char *const kFirst = "CREATE TABLE a (x INTEGER);\r\n";
const char *const kSecond = "-- comment line\r\nINSERT INTO a VALUES (1);\r\nCREATE TABLE b (y TEXT);\r\n";

class Migrator : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    SqlDatabase open() { return openDatabase(m_dir.filePath(QStringLiteral("test.db"))); }

    QStringList tables(SqlDatabase &db)
    {
        QStringList names;
        for (const QJsonValue &row : rows(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")))
            names.append(row.toObject().value(QStringLiteral("name")).toString());
        return names;
    }

    QTemporaryDir m_dir;
};

TEST_F(Migrator, AppliesPendingStepsOnceInOrder)
{
    {
        SqlDatabase db = open();
        ASSERT_TRUE(applyMigrations(db, list({kFirst})).has_value());
    }
    SqlDatabase db = open();
    const auto second = list({kFirst, kSecond});
    ASSERT_TRUE(applyMigrations(db, second).has_value());
    ASSERT_TRUE(applyMigrations(db, second).has_value());   // nothing left to do
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM a")).toInt(), 1);
    EXPECT_EQ(tables(db), (QStringList{QStringLiteral("_schema_migrations"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT group_concat(description, '|') FROM _schema_migrations")).toString(),
              QStringLiteral("step 1|step 2"));
}

// The page tests' schema helper reads the same file (tests/support/schema.ts).
TEST_F(Migrator, CreatesItsTableFromTheSharedStatement)
{
    SqlDatabase db = open();
    ASSERT_TRUE(applyMigrations(db, list({kFirst})).has_value());
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/src/shell/sql/migrationTable.sql"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString shared = QString::fromUtf8(file.readAll()).replace(QStringLiteral("IF NOT EXISTS "), QString());
    const QString created =
        scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(QString::fromLatin1(kMigrationTable))).toString();
    ASSERT_FALSE(created.isEmpty());
    EXPECT_TRUE(shared.contains(created)) << created.toStdString();
}

struct RefusalCase {
    const char *name;
    const char *tamper;                                  // run on a database at step 2
    std::vector<const char *> scripts;                   // the list the program now has
    const char *error;
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class Refusals : public Migrator, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, RefuseBeforeChangingAnything)
{
    const RefusalCase &c = GetParam();
    SqlDatabase db = open();
    ASSERT_TRUE(applyMigrations(db, list({kFirst, kSecond})).has_value());
    if (*c.tamper)
        exec(db, QString::fromLatin1(c.tamper));
    const QStringList before = tables(db);

    const auto result = applyMigrations(db, list(c.scripts));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), QString::fromLatin1(c.error));
    EXPECT_EQ(tables(db), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    testing::Values(
        RefusalCase{"ChangedText", "", {kFirst, "-- comment line\nINSERT INTO a VALUES (1);\nCREATE TABLE b (y TEXT);\n", "CREATE TABLE c (z);"},
                    "migration 2 was previously applied but has been modified"},
        RefusalCase{"MissingVersion", "", {kFirst}, "migration 2 was previously applied but is missing in the resolved migrations"},
        RefusalCase{"FailedRow", "UPDATE _schema_migrations SET success = FALSE WHERE version = 2",
                    {kFirst, kSecond, "CREATE TABLE c (z);"}, "migration 2 was left partially applied; the database is not opened"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(Migrator, AFailingStepLeavesNothingOfItselfBehind)
{
    SqlDatabase db = open();
    const auto result = applyMigrations(db, list({kFirst, "CREATE TABLE c (z);\r\nINSERT INTO missing VALUES (1);\r\n"}));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), QStringLiteral("while executing migration 2: no such table: missing"));
    EXPECT_EQ(tables(db), (QStringList{QStringLiteral("_schema_migrations"), QStringLiteral("a")}));
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT group_concat(version) FROM _schema_migrations")).toString(), QStringLiteral("1"));
    // Mended, the same database goes on from where it stopped.
    ASSERT_TRUE(applyMigrations(db, list({kFirst, "CREATE TABLE c (z);\r\n"})).has_value());
    EXPECT_TRUE(tables(db).contains(QStringLiteral("c")));
}

TEST_F(Migrator, RefusesAListOutOfOrder)
{
    SqlDatabase db = open();
    auto migrations = list({kFirst, kSecond});
    std::swap(migrations[0], migrations[1]);
    const auto result = applyMigrations(db, migrations);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), QStringLiteral("migration 1 is out of order"));
}

} // namespace
