// The vault commands as the page calls them: argument keys and kinds, the
// JSON texts of the answers with their key order, raw bytes, and the restart
// that a location change asks for.
#include "AppHarness.h"
#include "TempFolder.h"
#include "vault/VaultPaths.h"

#include <QCoreApplication>

namespace {

// Calls the commands by name with their arguments as JSON text and compares what comes back, byte
// for byte where the answer can be known beforehand. AppHarness holds the running state, so within
// one test a call sees what earlier calls did, and root() is where the tests look at or prepare
// the files behind the commands. Tests that need the vault in place call vault_root first, since
// that leaves its folders on disk.
struct VaultCommands : ::testing::Test {
    AppHarness harness;
    fs::path root() const { return fs::path(harness.dataDir().toStdString()) / "vault"; }
};

TEST_F(VaultCommands, AllTheCommandsAreInTheTable)
{
    for (const char *name : {"vault_root", "vault_read", "vault_read_many", "vault_read_entries", "vault_read_bytes",
                             "vault_write", "vault_delete", "vault_delete_dir", "vault_rename", "vault_scan",
                             "vault_inspect_path", "vault_location_info", "vault_change_location",
                             "vault_reset_pending", "vault_clear_reset_flag", "vault_migrate_attachments",
                             "save_attachment", "print_webview", "save_binary_file"}) {
        // One argument text serves every name, so a call may well fail on it. Such failures are
        // fine here; only a name missing from the table counts.
        const auto answer = harness.call(QString::fromLatin1(name), "{\"rel\":7}");
        EXPECT_FALSE(!answer && answer.error().contains(QStringLiteral("not found"))) << name;
    }
    EXPECT_EQ(harness.call(QStringLiteral("Vault_root")).error(), QStringLiteral("Command Vault_root not found"));
}

TEST_F(VaultCommands, ArgumentsAreTakenByKeyAndKindBeforeTheBodyRuns)
{
    const auto number = harness.call(QStringLiteral("vault_write"), R"({"rel":5,"content":"x"})");
    ASSERT_FALSE(number.has_value());
    EXPECT_TRUE(number.error().contains(QStringLiteral("`rel`")));
    const auto missing = harness.call(QStringLiteral("vault_write"), R"({"rel":"notes/a.md"})");
    EXPECT_TRUE(missing.error().contains(QStringLiteral("content")));
    EXPECT_FALSE(harness.call(QStringLiteral("vault_read_many"), R"({"rels":"notes/a.md"})").has_value());
    // Keys are case-sensitive: "To" does not stand for "to".
    EXPECT_FALSE(harness.call(QStringLiteral("vault_rename"), R"({"from":"a","To":"b"})").has_value());
    // The refused writes above left nothing, so the arguments are checked before a file is made.
    EXPECT_FALSE(fs::exists(root() / "notes/a.md"));
}

TEST_F(VaultCommands, AnswersKeepTheirFormAndKeyOrder)
{
    const auto rootAnswer = harness.call(QStringLiteral("vault_root"));
    EXPECT_EQ(AppHarness::jsonOf(rootAnswer), JsonText::of(QString::fromStdString(root().native())).text);
    EXPECT_TRUE(fs::is_directory(root() / ".corviknote/cards"));
    // The folders that vault_root left are not listed, as the scan answers files.
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_scan"))), QByteArray("[]"));

    const auto written = harness.call(QStringLiteral("vault_write"), R"({"rel":"notes/a.md","content":"안녕"})");
    // The time of the write cannot be known beforehand, so it is taken from the disk and put into
    // the expected text.
    const qint64 mtime = vault::statPath(root() / "notes/a.md", true)->mtimeMs;
    // Compared as text, not as parsed JSON, which makes the key order part of the check. The size
    // counts UTF-8 bytes: two Hangul syllables of 3 bytes give 6.
    const QByteArray meta = QStringLiteral(R"({"rel":"notes/a.md","mtime_ms":%1,"size":6})").arg(mtime).toUtf8();
    EXPECT_EQ(AppHarness::jsonOf(written), meta);
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_scan"))), "[" + meta + "]");
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_read"), R"({"rel":"notes/a.md"})")),
              QByteArray("\"안녕\""));
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_read"), R"({"rel":"notes/none.md"})")),
              QByteArray("null"));
    // Answers line up with the request, so the missing file holds its place as null.
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_read_many"), R"({"rels":["notes/none.md","notes/a.md"]})")),
              QByteArray(R"([null,"안녕"])"));

    const auto bytes = harness.call(QStringLiteral("vault_read_bytes"), R"({"rel":"notes/a.md"})");
    ASSERT_TRUE(bytes.has_value());
    // Raw bytes come as a QByteArray inside the variant, with no JSON quoting.
    EXPECT_EQ(std::get<QByteArray>(*bytes), QByteArray("안녕"));

    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_delete"), R"({"rel":"notes/a.md"})")), QByteArray("null"));
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_reset_pending"))), QByteArray("false"));
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_clear_reset_flag"))), QByteArray("null"));
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_migrate_attachments"))), QByteArray("false"));
}

TEST_F(VaultCommands, GuardedActsAnswerWhatTheyDidAndRefuseAnIllFormedGuard)
{
    ASSERT_TRUE(harness.call(QStringLiteral("vault_root")).has_value());
    TempFolder::write(root() / "notes/a.md", "new");
    TempFolder::write(root() / "notes/F/b.md", "new");
    const auto call = [this](const char *name, const QByteArray &args) {
        return AppHarness::jsonOf(harness.call(QString::fromLatin1(name), args.constData()));
    };
    // The SHA-256 of "old": what the page read before another editor saved "new".
    const QByteArray old = R"(["cba06b5736faf67e54b07b561eae94395e774c517a7d910a54369e1263ccfbd4"])";
    EXPECT_EQ(call("vault_delete", R"({"rel":"notes/a.md","held":)" + old + "}"), QByteArray("false"));
    // held runs parallel to rels. none.md has an empty guard but is not in the answer, since
    // nothing is at its path.
    EXPECT_EQ(call("vault_delete_many", R"({"rels":["notes/a.md","notes/none.md"],"held":[)" + old + ",[]]}"),
              QByteArray(R"(["notes/a.md"])"));
    // Here the guard is an object from path to hashes, as one folder can hold many files.
    EXPECT_EQ(call("vault_delete_dir", R"({"rel":"notes/F","held":{"notes/F/b.md":)" + old + "}}"), QByteArray(R"(["notes/F/b.md"])"));
    // held_at names the file inside the folder whose text decides the move.
    EXPECT_EQ(call("vault_rename", R"({"from":"notes/F","to":"notes/G","held":)" + old + R"(,"held_at":"notes/F/b.md"})"),
              QByteArray("false"));
    EXPECT_EQ(call("vault_write", R"({"rel":"notes/a.md","content":"pulled","held":)" + old + "}"), QByteArray("null"));
    EXPECT_EQ(TempFolder::read(root() / "notes/a.md"), QByteArray("new"));
    EXPECT_TRUE(fs::exists(root() / "notes/F/b.md"));

    // The SHA-256 of "new".
    const QByteArray now = R"(["11507a0e2f5e69d5dfa40a62a1bd7b6ee57e6bcd85c67c9b8431b36fff21c437"])";
    EXPECT_EQ(call("vault_rename", R"({"from":"notes/F","to":"notes/G","held":)" + now + R"(,"held_at":"notes/F/b.md"})"),
              QByteArray("true"));
    EXPECT_EQ(call("vault_delete", R"({"rel":"notes/a.md","held":)" + now + "}"), QByteArray("true"));
    EXPECT_FALSE(fs::exists(root() / "notes/a.md"));
    // A null in the list stands for absence. The file has just been deleted, so this write may
    // create it.
    const QByteArray created = call("vault_write", R"({"rel":"notes/a.md","content":"pulled","held":[null]})");
    EXPECT_TRUE(created.startsWith(R"({"rel":"notes/a.md","mtime_ms":)")) << created.constData();
    // The key follows the rename: b.md is under notes/G by now.
    EXPECT_EQ(call("vault_delete_dir", R"({"rel":"notes/G","held":{"notes/G/b.md":)" + now + "}}"), QByteArray("[]"));
    EXPECT_FALSE(fs::exists(root() / "notes/G"));
    // A null guard is no guard: the answer is as ever.
    EXPECT_EQ(call("vault_delete", R"({"rel":"notes/a.md","held":null})"), QByteArray("null"));
    EXPECT_FALSE(fs::exists(root() / "notes/a.md"));

    // An ill-formed guard has to be refused, not dropped: without a guard, vault_delete removes
    // the file whatever it holds, as just above.
    for (const char *args : {R"({"rel":"notes/x.md","held":"abc"})", R"({"rel":"notes/x.md","held":[5]})"})
        EXPECT_TRUE(call("vault_delete", args).contains("`held`")) << args;
    // One path but no guard for it: the two lists must be equally long.
    EXPECT_TRUE(call("vault_delete_many", R"({"rels":["notes/x.md"],"held":[]})").contains("`held`"));
    EXPECT_TRUE(call("vault_delete_dir", R"({"rel":"notes/x","held":["abc"]})").contains("`held`"));
}

TEST_F(VaultCommands, AChangeOfLocationRestartsInsteadOfAnswering)
{
    int argc = 1;
    char name[] = "vault_tests";
    char *argv[] = {name, nullptr};
    // QCoreApplication goes on using argc and argv for its whole life, so both are locals that
    // outlive it.
    QCoreApplication application(argc, argv);
    ASSERT_TRUE(harness.call(QStringLiteral("vault_root")).has_value());

    const QString target = harness.home.path() + QStringLiteral("/elsewhere");
    const auto refused = harness.call(QStringLiteral("vault_change_location"),
                                      QStringLiteral(R"({"path":"%1","mode":"copy"})").arg(target).toUtf8());
    // An unknown mode is refused by name, and no restart is asked for.
    EXPECT_EQ(refused.error(), QStringLiteral("잘못된 모드: copy"));
    EXPECT_FALSE(harness.app->restartRequested());

    ASSERT_TRUE(harness.call(QStringLiteral("vault_change_location"),
                             QStringLiteral(R"({"path":"%1","mode":"switch"})").arg(target).toUtf8())
                    .has_value());
    EXPECT_TRUE(harness.app->restartRequested());
    // The switch also raised the pending flag, which answers false in a vault whose location was
    // not changed.
    EXPECT_EQ(AppHarness::jsonOf(harness.call(QStringLiteral("vault_reset_pending"))), QByteArray("true"));
    const QByteArray newRoot = AppHarness::jsonOf(harness.call(QStringLiteral("vault_root")));
    // canonical needs an existing path, so this also shows that the target folder is there.
    EXPECT_EQ(newRoot, JsonText::of(QString::fromStdString(fs::canonical(target.toStdString()).native())).text);
}

} // namespace
