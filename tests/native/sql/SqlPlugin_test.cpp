// The SQL facility as the page reaches it: through the permission gate, on
// its worker thread, with the program's own configuration and migrations.
#include "SchemaFixture.h"
#include "lib/Migrations.h"
#include "lib/Startup.h"
#include "shell/core/App.h"
#include "shell/sql/SqlPlugin.h"
#include "shell/sql/StagedValues.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonDocument>

#include <chrono>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Qt allows one QCoreApplication per process, so the function-local static builds it on the first
// call and later tests reuse it. It is left undeleted, so it outlives every fixture.
void ensureApplication()
{
    // QCoreApplication takes argc by reference and needs argc and argv to stay valid for its whole
    // life, so all three are static rather than locals.
    static int argc = 1;
    static char name[] = "sql_tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

// Each test gets its own temporary home and therefore an empty data folder. Members are destroyed
// in reverse order, so m_app, and the plugin it owns, goes before m_home deletes the files.
class SqlFacility : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(m_home.isValid());
        // Must be set before start(), which resolves the data folder from the environment. Without
        // it a test would open the database of whoever runs it. m_dbFile spells out the expected
        // place, so tests can look at the file from outside the plugin.
        qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
        m_dbFile = m_home.filePath(QStringLiteral("com.nubro.corvik-note/corvik-note.db"));
    }

    // Builds the application with the program's SQL plugin and sets it up.
    Result<> start()
    {
        auto context = buildAppContext();
        if (!context)
            return fail(context.error());
        auto plugin = programSqlPlugin();
        // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
        // Ownership passes through the vector into the App, so m_plugin is valid for as long as
        // m_app holds that App.
        m_plugin = plugin.get();
        std::vector<std::unique_ptr<Plugin>> plugins;
        plugins.push_back(std::move(plugin));
        m_app = std::make_unique<App>(std::move(*context), std::move(plugins), nullptr);
        // Setup is called directly on the plugin so that its failure comes back as this function's
        // result and a test can check the message.
        return m_plugin->setup(*m_app);
    }

    // Sends a call without waiting; the answer arrives in the future.
    std::future<Result<Answer>> send(const QString &command, const char *args)
    {
        // A std::promise can only be moved. Holding it in a shared_ptr keeps the answering lambda
        // copyable and keeps the promise alive until the answer comes, even after send() has
        // returned.
        auto promise = std::make_shared<std::promise<Result<Answer>>>();
        auto future = promise->get_future();
        CommandCall::Payload payload;
        // The text is parsed before send() returns, so callers may pass a pointer into a
        // short-lived QByteArray. Malformed JSON gives an empty object, so a typo in a test's
        // arguments shows up as a missing key, not as a parse error.
        payload.args = QJsonDocument::fromJson(args).object();
        m_app->route(CommandCall(QStringLiteral("plugin:sql|") + command, payload, {}, m_app.get(), nullptr,
                                 [promise](Result<Answer> answer) { promise->set_value(std::move(answer)); }),
                     QStringLiteral("main"));
        return future;
    }

    // The JSON answer of a call, or its failure text prefixed with "!".
    QString call(const QString &command, const char *args)
    {
        auto future = send(command, args);
        // The limit turns a lost answer into a failed comparison instead of a hung test run.
        // Leaving early is fine, because a future that came from a promise does not block when
        // destroyed.
        if (future.wait_for(10s) != std::future_status::ready)
            return QStringLiteral("!no answer");
        return text(future.get());
    }

    static QString text(const Result<Answer> &answer)
    {
        if (!answer)
            return QLatin1Char('!') + answer.error();
        // An answer holds either JSON that is already serialized, which is passed on as it stands,
        // or a QJsonValue that still has to be written out.
        if (const auto *json = std::get_if<JsonText>(&*answer))
            return QString::fromUtf8(json->text);
        const QJsonValue value = std::get<QJsonValue>(*answer);
        // A QJsonDocument takes only an array or object at its top, so a bare value is wrapped in
        // an array and the brackets are cut off again: true becomes [true], then true.
        return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    }

    QTemporaryDir m_home;
    QString m_dbFile;
    SqlPlugin *m_plugin = nullptr;
    std::unique_ptr<App> m_app;
};

TEST_F(SqlFacility, SetupCreatesAndMigratesTheDatabaseBeforeThePageLoadsIt)
{
    ASSERT_TRUE(start().has_value());
    // Checked before any load call, so the file can only have come from setup.
    ASSERT_TRUE(QFileInfo::exists(m_dbFile));
    EXPECT_EQ(call(QStringLiteral("load"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("\"sqlite:corvik-note.db\""));
    // The count and the highest version must agree, which shows that no migration was passed over.
    // A new migration changes both numbers here and the count in CloseEndsTheConnection.
    EXPECT_EQ(call(QStringLiteral("select"),
                   R"js({"db": "sqlite:corvik-note.db", "query": "SELECT count(*) AS n, max(version) AS v FROM _schema_migrations"})js"),
              QStringLiteral(R"js([{"n":14,"v":14}])js"));
    // SQLite keeps this setting per connection, so it has to be read through the plugin and not
    // through a second connection. The foreign key failures expected in later tests depend on it.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "PRAGMA foreign_keys"})js"),
              QStringLiteral(R"js([{"foreign_keys":1}])js"));
}

TEST_F(SqlFacility, StatementsAnswerAsThePageExpects)
{
    ASSERT_TRUE(start().has_value());
    // Covers the bindings that are not plain text: true is stored as the integer 1 and null as
    // NULL, as the select below reads them back.
    EXPECT_EQ(call(QStringLiteral("execute"),
                   R"js({"db": "sqlite:corvik-note.db", "query": "INSERT INTO projects (name, collapsed, uid) VALUES (?, ?, ?)",
                       "values": ["폴더", true, null]})js"),
              QStringLiteral(R"js({"lastInsertId":1,"rowsAffected":1})js"));
    // The keys of a row come back in alphabetical order, not in the order of the select list, so
    // expected strings must be written that way.
    EXPECT_EQ(call(QStringLiteral("select"),
                   R"js({"db": "sqlite:corvik-note.db", "query": "SELECT name, collapsed, uid FROM projects WHERE id = ?", "values": [1]})js"),
              QStringLiteral(R"js([{"collapsed":1,"name":"폴더","uid":null}])js"));
    // A statement that changes no rows must report 0. SQLite's own change counter would still hold
    // the 1 of the insert before it, while the last insert id does carry over on the connection.
    EXPECT_EQ(call(QStringLiteral("execute"), R"js({"db": "sqlite:corvik-note.db", "query": "PRAGMA journal_mode = WAL"})js"),
              QStringLiteral(R"js({"lastInsertId":1,"rowsAffected":0})js"));
    EXPECT_EQ(call(QStringLiteral("execute"),
                   R"js({"db": "sqlite:corvik-note.db", "query": "INSERT INTO project_items (project_id) VALUES (?)", "values": [42]})js"),
              QStringLiteral("!FOREIGN KEY constraint failed"));
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db"})js"),
              QStringLiteral("!invalid args `query` for command `plugin:sql|select`: command plugin:sql|select missing required key query"));
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:other.db", "query": "SELECT 1"})js"),
              QStringLiteral("!database sqlite:other.db is not loaded"));
}

TEST_F(SqlFacility, ABatchRunsEachStatementByItselfAndSkipsTheRestOfAFailedGroup)
{
    ASSERT_TRUE(start().has_value());
    // In group 1 the first insert gets id 1, the second fails because project 42 does not exist,
    // and the third is answered with null without running. Group 2 is unaffected and gets id 2, as
    // the skipped insert used none. The last statement has no group; it matches no row, so it
    // reports 0 rows and the earlier id 2.
    EXPECT_EQ(call(QStringLiteral("batch"),
                   R"js({"db": "sqlite:corvik-note.db", "statements": [
                       {"query": "INSERT INTO projects (name) VALUES (?)", "values": ["a"], "group": 1},
                       {"query": "INSERT INTO project_items (project_id) VALUES (?)", "values": [42], "group": 1},
                       {"query": "INSERT INTO projects (name) VALUES (?)", "values": ["skipped"], "group": 1},
                       {"query": "INSERT INTO projects (name) VALUES (?)", "values": ["b"], "group": 2},
                       {"query": "UPDATE projects SET name = ? WHERE name = 'none'", "values": ["c"]}]})js"),
              QStringLiteral(R"js([{"lastInsertId":1,"rowsAffected":1},{"error":"FOREIGN KEY constraint failed"},null,)js"
                             R"js({"lastInsertId":2,"rowsAffected":1},{"lastInsertId":2,"rowsAffected":0}])js"));
    // No transaction joins them: the statement before the failure stays.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT name FROM projects ORDER BY id"})js"),
              QStringLiteral(R"js([{"name":"a"},{"name":"b"}])js"));
    // A malformed entry fails the whole call, unlike a statement that fails in SQLite, whose error
    // sits in its own place in the answer array.
    EXPECT_EQ(call(QStringLiteral("batch"), R"js({"db": "sqlite:corvik-note.db", "statements": [{"values": []}]})js"),
              QStringLiteral("!invalid args `statements` for command `plugin:sql|batch`: each needs a `query` string"));
}

TEST_F(SqlFacility, ALongValueStagedInSlicesBindsWholeAndGoesWithTheCallThatNamesIt)
{
    ASSERT_TRUE(start().has_value());
    // The text goes into the JSON unescaped, so it must hold no quotes or backslashes. The number
    // is filled in first; the text and the flag are then replaced in a single pass, so a percent
    // sign in the text is not taken for a placeholder.
    const auto stage = [this](int value, const char *text, bool first) {
        const QByteArray args = QStringLiteral(R"js({"db": "sqlite:corvik-note.db", "value": %1, "text": "%2", "start": %3})js")
                                    .arg(value)
                                    .arg(QString::fromUtf8(text), first ? QStringLiteral("true") : QStringLiteral("false"))
                                    .toUtf8();
        return call(QStringLiteral("stage"), args.constData());
    };
    // A value left over from a staging never bound is begun anew by the next first slice.
    EXPECT_EQ(stage(1, "left over ", true), QStringLiteral("null"));
    EXPECT_EQ(stage(1, "긴 값의 ", true), QStringLiteral("null"));
    EXPECT_EQ(stage(1, "두 번째 조각 😀", false), QStringLiteral("null"));
    // Value 2 is meant for the insert that breaks the unique key, to show that a failed statement
    // still uses up its staged value.
    EXPECT_EQ(stage(2, "other", true), QStringLiteral("null"));
    // Named twice in one call, it binds in both statements; a failing group does not keep it.
    EXPECT_EQ(call(QStringLiteral("batch"),
                   R"js({"db": "sqlite:corvik-note.db", "statements": [
                       {"query": "INSERT INTO app_settings (key, value) VALUES ('a', ?)", "values": [{"staged": 1}], "group": 1},
                       {"query": "INSERT INTO app_settings (key, value) VALUES ('b', ?)", "values": [{"staged": 1}], "group": 2},
                       {"query": "INSERT INTO app_settings (key, value) VALUES ('a', ?)", "values": [{"staged": 2}], "group": 3}]})js"),
              QStringLiteral(R"js([{"lastInsertId":1,"rowsAffected":1},{"lastInsertId":2,"rowsAffected":1},)js"
                             R"js({"error":"UNIQUE constraint failed: app_settings.key"}])js"));
    // The type column shows that the joined slices bind as text and not as a blob, and the Korean
    // text and emoji show that multi-byte characters survive the joining.
    EXPECT_EQ(call(QStringLiteral("select"),
                   R"js({"db": "sqlite:corvik-note.db", "query": "SELECT key, value, typeof(value) AS type FROM app_settings WHERE key IN ('a', 'b') ORDER BY key"})js"),
              QStringLiteral(R"js([{"key":"a","type":"text","value":"긴 값의 두 번째 조각 😀"},{"key":"b","type":"text","value":"긴 값의 두 번째 조각 😀"}])js"));
    // Both values went with the batch: 1 although two statements named it, 2 although its insert
    // failed. The number in "bind value 1" is the position in the values list, counted from 1, not
    // the staged number.
    for (const int value : {1, 2}) {
        const QByteArray args = QStringLiteral(R"js({"db": "sqlite:corvik-note.db", "query": "SELECT ? AS v", "values": [{"staged": %1}]})js")
                                    .arg(value)
                                    .toUtf8();
        EXPECT_EQ(call(QStringLiteral("select"), args.constData()), QStringLiteral("!bind value 1: ") + StagedValues::missingError(value));
    }
    // The object must hold the staged key alone. The extra key is reported ahead of the missing
    // value 1, so the shape is checked before the lookup.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT ? AS v", "values": [{"staged": 1, "x": 2}]})js"),
              QStringLiteral(R"js(!bind value 1: an object binds only as {"staged": number})js"));
    EXPECT_EQ(call(QStringLiteral("stage"), R"js({"db": "sqlite:other.db", "value": 3, "text": "x", "start": true})js"),
              QStringLiteral("!database sqlite:other.db is not loaded"));
    // A later slice of a value not held (dropped, or never begun) is refused, so it never binds cut short.
    EXPECT_EQ(stage(5, "끝 조각", false), QLatin1Char('!') + StagedValues::missingError(5));
    // The refused slice must leave nothing behind; otherwise this select would bind the tail as
    // though it were the whole value.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT ? AS v", "values": [{"staged": 5}]})js"),
              QStringLiteral("!bind value 1: ") + StagedValues::missingError(5));
}

TEST_F(SqlFacility, TheJournalIsWalWithSynchronousNormal)
{
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "PRAGMA journal_mode"})js"),
              QStringLiteral(R"js([{"journal_mode":"wal"}])js"));
    // SQLite reports NORMAL as 1. Unlike WAL mode, which is stored in the database file, this
    // setting belongs to the connection, so it is read through the plugin's own.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "PRAGMA synchronous"})js"),
              QStringLiteral(R"js([{"synchronous":1}])js"));
}

TEST_F(SqlFacility, CallsRunInArrivalOrder)
{
    ASSERT_TRUE(start().has_value());
    std::vector<std::future<Result<Answer>>> inserts;
    for (int i = 0; i < 100; ++i) {
        // Both %1 marks are filled by the one arg() call, padded to three digits: 7 gives key
        // "k007" and value "007".
        const QByteArray args = QStringLiteral(R"js({"db": "sqlite:corvik-note.db", "query": "INSERT INTO app_settings (key, value) VALUES (?, ?)", "values": ["k%1", "%1"]})js")
                                    .arg(i, 3, 10, QLatin1Char('0'))
                                    .toUtf8();
        // Nothing is awaited inside the loop, so calls can pile up in the queue; waiting for each
        // answer would impose the order that the test means to observe.
        inserts.push_back(send(QStringLiteral("execute"), args.constData()));
    }
    // The inner select sorts by rowid, which follows insertion here, so the joined text reveals
    // the order in which the inserts ran. A count of 100 also relies on the table being empty
    // after migration.
    auto counted = send(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT count(*) AS n, group_concat(value, ',') AS v FROM (SELECT value FROM app_settings ORDER BY rowid)"})js");
    // Only the last call is waited for. The zero-second checks below then prove that the earlier
    // ones were already answered.
    ASSERT_EQ(counted.wait_for(10s), std::future_status::ready);
    const QString answer = text(counted.get());
    // Every insert had run, in order, before the select that came after them.
    for (auto &insert : inserts)
        EXPECT_EQ(insert.wait_for(0s), std::future_status::ready);
    QStringList expected;
    for (int i = 0; i < 100; ++i)
        expected.append(QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
    EXPECT_EQ(answer, QStringLiteral(R"js([{"n":100,"v":"%1"}])js").arg(expected.join(QLatin1Char(','))));
}

TEST_F(SqlFacility, DatabasesStayInsideTheDataFolder)
{
    ASSERT_TRUE(start().has_value());
    // Covers climbing out directly or through a subfolder, an absolute path, a backslash, an empty
    // path, a missing scheme and an empty path segment. The four backslashes become two in the C++
    // string and one after JSON decoding.
    for (const char *url : {"sqlite:../outside.db", "sqlite:/tmp/outside.db", "sqlite:a/../../outside.db",
                            "sqlite:a\\\\b.db", "sqlite:", "corvik-note.db", "sqlite:a//b.db"}) {
        const QByteArray args = QByteArray(R"js({"db": ")js") + url + R"js("})js";
        const QString answer = call(QStringLiteral("load"), args.constData());
        EXPECT_TRUE(answer.startsWith(QStringLiteral("!invalid database URL"))) << url << " " << qPrintable(answer);
    }
    // The data folder lies one level below m_home, so both climbing URLs would have put their file
    // exactly here.
    EXPECT_FALSE(QFileInfo::exists(m_home.filePath(QStringLiteral("outside.db"))));
}

// Only the databases the configuration lists load: any other file of the data
// folder opened as a database would be read, or spoilt by SQLite's writes.
TEST_F(SqlFacility, OnlyTheProgramsDatabasesLoad)
{
    ASSERT_TRUE(start().has_value());
    const QString dataDir = QFileInfo(m_dbFile).absolutePath();
    // Written by the program or by the web view beside the database.
    const QByteArray key(32, '\x7f');
    const QByteArray history("web view history");
    ASSERT_TRUE(QDir().mkpath(dataDir + QStringLiteral("/webview")));
    // These files exist before the snapshot, so the refusals below cover files that are present as
    // well as names that are not.
    for (const auto &[name, contents] : {std::pair{"secret.key", key}, std::pair{"webview/History", history}}) {
        QFile file(dataDir + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size()) << name;
    }
    // Lists each entry with its size, hidden ones and folders included, so a created, removed or
    // resized file changes the result. Sorting is needed because QDirIterator promises no order.
    const auto filesNow = [&dataDir] {
        QStringList files;
        for (QDirIterator it(dataDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             it.hasNext();) {
            it.next();
            files.append(it.filePath() + QLatin1Char(' ') + QString::number(it.fileInfo().size()));
        }
        files.sort();
        return files;
    };
    // Taken after start(), so the open database and any journal files beside it are part of the
    // comparison too.
    const QStringList before = filesNow();
    // These names are well-formed and stay inside the data folder, so they pass the URL check of
    // the previous test and must be stopped by the list of configured databases. They include
    // SQLite's own side files, which share the database's name as a prefix.
    for (const char *name : {"secret.key", "corvik-note.db-wal", "corvik-note.db-shm", "corvik-note.db-journal",
                             "webview/History", "webview/Cookies", "vault.json", "other.db", "cache/extra.db"}) {
        const QString url = QStringLiteral("sqlite:") + QLatin1String(name);
        const QByteArray load = QStringLiteral(R"js({"db": "%1"})js").arg(url).toUtf8();
        EXPECT_EQ(call(QStringLiteral("load"), load.constData()),
                  QStringLiteral("!database %1 is not one of the program's databases (sqlite:corvik-note.db)").arg(url));
        // A refused load must not leave the name registered, so a select on it gets the same
        // answer as for a database that was never loaded.
        const QByteArray select = QStringLiteral(R"js({"db": "%1", "query": "SELECT 1"})js").arg(url).toUtf8();
        EXPECT_EQ(call(QStringLiteral("select"), select.constData()), QStringLiteral("!database %1 is not loaded").arg(url));
    }
    // Nothing was created or written, not even a folder.
    EXPECT_EQ(filesNow(), before);
    // The refusals must not disturb the real database, which still loads although setup has
    // already opened it.
    EXPECT_EQ(call(QStringLiteral("load"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("\"sqlite:corvik-note.db\""));
}

TEST_F(SqlFacility, CloseEndsTheConnection)
{
    ASSERT_TRUE(start().has_value());
    EXPECT_EQ(call(QStringLiteral("close"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("true"));
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT 1"})js"),
              QStringLiteral("!database sqlite:corvik-note.db is not loaded"));
    // Closing twice is an error and not a silent success, because the first close removed the
    // entry.
    EXPECT_EQ(call(QStringLiteral("close"), R"js({"db": "sqlite:corvik-note.db"})js"),
              QStringLiteral("!database sqlite:corvik-note.db is not loaded"));
    // Loading again reopens it, already migrated.
    EXPECT_EQ(call(QStringLiteral("load"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("\"sqlite:corvik-note.db\""));
    // The count is still 14, so reopening recorded no migration a second time.
    EXPECT_EQ(call(QStringLiteral("select"), R"js({"db": "sqlite:corvik-note.db", "query": "SELECT count(*) AS n FROM _schema_migrations"})js"),
              QStringLiteral(R"js([{"n":14}])js"));
}

TEST_F(SqlFacility, TheSemanticIndexAnswersBesideTheDatabaseAndStartsAnewWithIt)
{
    ASSERT_TRUE(start().has_value());
    // Item 1 has the vector [1,0] and item 2 has [1,1]. Item 1 gets no row in item_rag_index, item
    // 2 gets one with an outdated hash, and the row for 9 belongs to no item. The ids 1 and 2 rely
    // on a fresh database.
    const char *rows = R"js({"db": "sqlite:corvik-note.db", "statements": [
        {"query": "INSERT INTO projects (name) VALUES ('f')", "values": []},
        {"query": "INSERT INTO project_items (project_id, title) VALUES (1, 'a'), (1, 'b')", "values": []},
        {"query": "INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (1, 0, '[1,0]'), (2, 0, '[1,1]')", "values": []},
        {"query": "INSERT INTO item_rag_index (item_id, content_hash) VALUES (2, 'old'), (9, 'gone')", "values": []}]})js";
    // This catches a call refused as a whole. A single failed insert would sit inside the answer
    // array and show up in the expectations below.
    ASSERT_FALSE(call(QStringLiteral("batch"), rows).startsWith(QLatin1Char('!')));
    // The doubles 1 and 0, little-endian.
    const char *nearest = R"js({"db": "sqlite:corvik-note.db", "vectorBase64": "AAAAAAAA8D8AAAAAAAAAAA==", "limit": 5, "minScore": 0.45})js";
    // The query vector is [1,0]. Item 1 points the same way and scores 1; item 2 scores 1/√2,
    // given as 0.7071. Both pass the minimum of 0.45, and the best comes first.
    EXPECT_EQ(call(QStringLiteral("semantic_nearest"), nearest), QStringLiteral(R"js([{"item_id":1,"score":1},{"item_id":2,"score":0.7071}])js"));
    // Item 1 counts as changed because it has no index row, item 2 because its stored hash does
    // not match, and 9 is gone because no such item exists.
    EXPECT_EQ(call(QStringLiteral("semantic_stale"), R"js({"db": "sqlite:corvik-note.db"})js"),
              QStringLiteral(R"js({"changed":[1,2],"gone":[9]})js"));
    // "AAAA" is valid base64 but decodes to three bytes, which is not a whole number of eight-byte
    // doubles.
    EXPECT_EQ(call(QStringLiteral("semantic_nearest"),
                   R"js({"db": "sqlite:corvik-note.db", "vectorBase64": "AAAA", "limit": 5, "minScore": 0.45})js"),
              QStringLiteral("!invalid args `vectorBase64` for command `plugin:sql|semantic_nearest`: expected base64 of "
                             "little-endian doubles"));
    // Closed and loaded again: a new connection, and a new index on it.
    EXPECT_EQ(call(QStringLiteral("close"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("true"));
    EXPECT_EQ(call(QStringLiteral("semantic_stale"), R"js({"db": "sqlite:corvik-note.db"})js"),
              QStringLiteral("!database sqlite:corvik-note.db is not loaded"));
    EXPECT_EQ(call(QStringLiteral("load"), R"js({"db": "sqlite:corvik-note.db"})js"), QStringLiteral("\"sqlite:corvik-note.db\""));
    EXPECT_FALSE(call(QStringLiteral("execute"), R"js({"db": "sqlite:corvik-note.db", "query": "DELETE FROM project_items WHERE id = 1"})js")
                     .startsWith(QLatin1Char('!')));
    // The same query as before the close now leaves out item 1, deleted after the reload, so the
    // answer comes from the current rows and not from what the earlier index held.
    EXPECT_EQ(call(QStringLiteral("semantic_nearest"), nearest), QStringLiteral(R"js([{"item_id":2,"score":0.7071}])js"));
}

TEST_F(SqlFacility, SetupFailsOnAChangedMigration)
{
    ASSERT_TRUE(start().has_value());
    // Destroys the plugin and its connection before the file is opened directly. m_plugin dangles
    // from here until the next start() sets it again.
    m_app.reset();
    {
        // The inner scope closes this connection before start() opens the same file.
        SqlDatabase db = openDatabase(m_dbFile);
        // A one-byte checksum cannot equal the one recorded for migration 3, which has the same
        // effect as editing that migration after it was applied.
        exec(db, QStringLiteral("UPDATE _schema_migrations SET checksum = x'00' WHERE version = 3"));
    }
    // m_home is unchanged, so this second start finds the altered database and must refuse it
    // rather than migrate on top of it.
    const auto started = start();
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), QStringLiteral("sqlite:corvik-note.db: migration 3 was previously applied but has been modified"));
}

} // namespace
