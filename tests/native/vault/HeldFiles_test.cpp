// Deleting, moving and writing over vault files only while they hold a text
// the caller knows, against a real temporary vault: what is left, and that a
// pipe, a link or a changed file is never acted on.
#include "TempFolder.h"
#include "vault/HeldFiles.h"

#include <QCryptographicHash>

#include <sys/stat.h>

using namespace vault;

namespace {

// Tests the calls that act on a vault file after comparing it with the texts a caller knows. Each
// test lays out real files, calls with a guard, then looks at both the answer and the disk. hashOf
// and holding turn sample texts into that guard, a HeldTexts of SHA-256 hashes with a flag for an
// absent file. A refusal comes back as an ordinary value (false, an empty optional or a list of
// the paths left), while error() carries a rejected path.
QByteArray hashOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

HeldTexts holding(std::initializer_list<QByteArray> texts, bool absent = false)
{
    HeldTexts held;
    for (const QByteArray &text : texts)
        held.hashes.insert(hashOf(text));
    held.absent = absent;
    return held;
}

struct HeldFilesTest : ::testing::Test {
    TempFolder temp;
    // Initialised from temp, so temp has to stay declared before it.
    fs::path root = temp / "vault";

    void SetUp() override
    {
        TempFolder::write(root / "notes/read.md", "as read");
        TempFolder::write(root / "notes/edited.md", "saved by another editor");
        // The regular files come first because write makes the notes folder that mkfifo needs. A
        // plain open of a pipe for reading waits for a writer, so a call that tried it would hang
        // the test.
        ASSERT_EQ(::mkfifo((root / "notes/pipe.md").c_str(), 0600), 0);
        fs::create_symlink(root / "notes/read.md", root / "notes/link.md");
        fs::create_directories(root / "notes/folder.md");
    }
};

TEST_F(HeldFilesTest, AFileIsDeletedOnlyWhileItHoldsAHeldText)
{
    // A missing file answers true: the wanted state, nothing at the path, already holds.
    const struct {
        const char *rel;
        bool gone;     // what the call answers
        bool stays;    // something is still at the path afterwards
    } cases[] = {
        {"notes/read.md", true, false},
        {"notes/edited.md", false, true},
        {"notes/missing.md", true, false},
        {"notes/pipe.md", false, true},
        {"notes/link.md", false, true},
        {"notes/folder.md", false, true},
    };
    const HeldTexts held = holding({"as read", "an older text"});
    for (const auto &c : cases) {
        const auto gone = deleteHeldFile(root, QString::fromLatin1(c.rel), held);
        ASSERT_TRUE(gone.has_value()) << c.rel << gone.error().toStdString();
        EXPECT_EQ(*gone, c.gone) << c.rel;
        // The link dangles by its turn, since read.md was deleted in the first case.
        // symlink_status looks at the link itself, where following it would report nothing there.
        EXPECT_EQ(fs::exists(fs::symlink_status(root / c.rel)), c.stays) << c.rel;
    }
    EXPECT_EQ(TempFolder::read(root / "notes/edited.md"), QByteArray("saved by another editor"));
    EXPECT_EQ(deleteHeldFile(root, QStringLiteral("../out.md"), held).error(), QStringLiteral("잘못된 vault 경로입니다: ../out.md"));
}

TEST_F(HeldFilesTest, AFileAboveTheReadCapIsNeverReadSoNeverActedOn)
{
    // Zeros that take no room, one byte more than a read takes.
    TempFolder::write(root / "notes/huge.md", {});
    fs::resize_file(root / "notes/huge.md", kMaxReadBytes + 1);
    // The guard is the hash of the file's real content, so the text matches and the size alone
    // explains the refusal.
    const HeldTexts held = holding({QByteArray(qsizetype(kMaxReadBytes + 1), '\0')});
    EXPECT_EQ(deleteHeldFile(root, QStringLiteral("notes/huge.md"), held).value(), false);
    // The outer value says that the call ran; the empty optional inside says that nothing was
    // written.
    EXPECT_EQ(writeHeld(root, QStringLiteral("notes/huge.md"), "pulled text", held).value(), std::nullopt);
    EXPECT_EQ(fs::file_size(root / "notes/huge.md"), kMaxReadBytes + 1);
}

TEST_F(HeldFilesTest, ManyFilesAnswerThoseLeftInOrder)
{
    // Three outcomes in one call: a text that differs, a match, and a pipe. The pipe's guard holds
    // the empty text, so treating a pipe as an empty file would let the delete through.
    const auto left = deleteHeldFiles(root, {{QStringLiteral("notes/edited.md"), holding({"as it was"})},
                                             {QStringLiteral("notes/read.md"), holding({"as read"})},
                                             {QStringLiteral("notes/pipe.md"), holding({""})}});
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(*left, (QStringList{QStringLiteral("notes/edited.md"), QStringLiteral("notes/pipe.md")}));
    EXPECT_FALSE(fs::exists(root / "notes/read.md"));
}

TEST_F(HeldFilesTest, AFolderKeepsWhatItHoldsThatIsNotHeldElsewhere)
{
    TempFolder::write(root / "notes/F/a.md", "a");
    TempFolder::write(root / "notes/F/sub/b.md", "b, edited after the read");
    TempFolder::write(root / "notes/F/sub/c.md", "c");
    TempFolder::write(root / "notes/F/other/unknown.md", "a memo the program never read");
    // The .part file, the link and the pipe have no entry in held, yet they go: they are not
    // counted as texts to keep.
    TempFolder::write(root / "notes/F/d.md.part", "an unfinished write");
    fs::create_symlink(root / "notes/read.md", root / "notes/F/link.md");
    ASSERT_EQ(::mkfifo((root / "notes/F/pipe").c_str(), 0600), 0);
    // Keys are relative to the vault root, not to the folder being deleted. b.md is held as "b"
    // while the disk has a later text.
    const QHash<QString, HeldTexts> held{{QStringLiteral("notes/F/a.md"), holding({"a"})},
                                         {QStringLiteral("notes/F/sub/b.md"), holding({"b"})},
                                         {QStringLiteral("notes/F/sub/c.md"), holding({"c"})}};

    auto left = deleteHeldDir(root, QStringLiteral("notes/F"), held);
    ASSERT_TRUE(left.has_value()) << left.error().toStdString();
    left->sort();
    EXPECT_EQ(*left, (QStringList{QStringLiteral("notes/F/other/unknown.md"), QStringLiteral("notes/F/sub/b.md")}));
    EXPECT_EQ(TempFolder::read(root / "notes/F/sub/b.md"), QByteArray("b, edited after the read"));
    EXPECT_TRUE(fs::exists(root / "notes/F/other/unknown.md"));
    for (const char *gone : {"notes/F/a.md", "notes/F/sub/c.md", "notes/F/d.md.part", "notes/F/link.md", "notes/F/pipe"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(root / gone))) << gone;
    EXPECT_TRUE(fs::exists(root / "notes/read.md"));

    // Once everything below is held, the folder goes as a whole.
    const auto rest = deleteHeldDir(root, QStringLiteral("notes/F"),
                                    {{QStringLiteral("notes/F/sub/b.md"), holding({"b, edited after the read"})},
                                     {QStringLiteral("notes/F/other/unknown.md"), holding({"a memo the program never read"})}});
    ASSERT_TRUE(rest.has_value());
    EXPECT_TRUE(rest->isEmpty());
    EXPECT_FALSE(fs::exists(root / "notes/F"));
    // A folder that is already gone gives an empty list, even with an empty guard.
    EXPECT_TRUE(deleteHeldDir(root, QStringLiteral("notes/F"), {})->isEmpty());
}

TEST_F(HeldFilesTest, AFolderMovesOnlyWhileItsGuardHoldsTheTextRead)
{
    TempFolder::write(root / "notes/Copy/_folder.md", "folder as read");
    TempFolder::write(root / "notes/Copy/x.md", "x");
    // The fourth argument names the file whose text is compared, since a folder has no text of its
    // own. x.md moves along unchecked.
    const auto refused = renameHeld(root, QStringLiteral("notes/Copy"), QStringLiteral("notes/New"), QStringLiteral("notes/Copy/_folder.md"),
                                    holding({"an older text"}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_FALSE(*refused);
    EXPECT_TRUE(fs::exists(root / "notes/Copy/x.md"));
    EXPECT_FALSE(fs::exists(root / "notes/New"));

    const auto moved = renameHeld(root, QStringLiteral("notes/Copy"), QStringLiteral("notes/New"), QStringLiteral("notes/Copy/_folder.md"),
                                  holding({"folder as read"}));
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(*moved);
    EXPECT_EQ(TempFolder::read(root / "notes/New/x.md"), QByteArray("x"));

    // A file guards its own move.
    EXPECT_FALSE(*renameHeld(root, QStringLiteral("notes/edited.md"), QStringLiteral("notes/e.md"), QStringLiteral("notes/edited.md"),
                             holding({"as read"})));
    EXPECT_TRUE(fs::exists(root / "notes/edited.md"));
}

TEST_F(HeldFilesTest, AWriteGoesOverOnlyWhatTheCallerKnows)
{
    // absent does not excuse a mismatch: edited.md exists with another text, so it is refused
    // although absent is set. The pipe's guard accepts both an empty text and no file, and still
    // does not let a write through.
    const struct {
        const char *rel;
        HeldTexts held;
        bool written;
    } cases[] = {
        {"notes/read.md", holding({"as read"}), true},
        {"notes/edited.md", holding({"as it was"}, true), false},
        {"notes/new.md", holding({}, true), true},
        {"notes/new2.md", holding({"as read"}), false},
        {"notes/pipe.md", holding({""}, true), false},
    };
    for (const auto &c : cases) {
        const QString rel = QString::fromLatin1(c.rel);
        const auto meta = writeHeld(root, rel, "pulled text", c.held);
        ASSERT_TRUE(meta.has_value()) << c.rel << meta.error().toStdString();
        EXPECT_EQ(meta->has_value(), c.written) << c.rel;
        if (c.written) {
            EXPECT_EQ((*meta)->rel, rel);
            EXPECT_EQ(TempFolder::read(root / c.rel), QByteArray("pulled text")) << c.rel;
        }
        EXPECT_FALSE(fs::exists(root / (std::string(c.rel) + ".part"))) << c.rel;
    }
    EXPECT_EQ(TempFolder::read(root / "notes/edited.md"), QByteArray("saved by another editor"));
    EXPECT_FALSE(fs::exists(root / "notes/new2.md"));
    struct stat info {};
    ASSERT_EQ(::lstat((root / "notes/pipe.md").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

} // namespace
