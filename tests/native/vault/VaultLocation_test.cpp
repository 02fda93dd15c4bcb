// Inspecting candidate folders, changing the location in both modes with the
// pointer file and the reset marker, rolling back a failed copy, and the
// one-time move of legacy attachments.
#include "TempFolder.h"
#include "vault/VaultLocation.h"
#include "vault/VaultRoot.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace vault;

namespace {

// The native path string is std::string only where paths are narrow, so this helper fits POSIX
// systems. fromStdString decodes the bytes as UTF-8.
QString text(const fs::path &path)
{
    return QString::fromStdString(path.native());
}

// A vault in its default place with a few notes.
struct LocationFixture : ::testing::Test {
    // googletest builds a new fixture object for each test, so folders, links and pointer files
    // made by one test do not reach the next.
    TempFolder temp;
    fs::path defaultRoot;

    void SetUp() override
    {
        // No pointer file is written here, so every test starts with the vault at the default
        // location.
        defaultRoot = temp.appData() / "vault";
        ASSERT_TRUE(ensureVaultDirs(defaultRoot).has_value());
        // The names differ on purpose: a.md and folder/b.md count as notes, while _folder.md, the
        // upper-case C.MD and the unfinished draft.md.part do not. Adding a plain .md file here
        // changes the count of 2 expected below, in the field and in the JSON text.
        TempFolder::write(defaultRoot / "notes/a.md", "a");
        TempFolder::write(defaultRoot / "notes/folder/_folder.md", "f");
        TempFolder::write(defaultRoot / "notes/folder/b.md", "b");
        TempFolder::write(defaultRoot / "notes/folder/C.MD", "c");
        TempFolder::write(defaultRoot / "notes/draft.md.part", "partial");
        TempFolder::write(defaultRoot / ".corviknote/cards/x.json", "{}");
    }

    // Reads the path back through a JSON parser, so it checks the meaning of the pointer file and
    // not its bytes. Content that is not a JSON object gives an empty string, which fails the
    // comparison in the calling test.
    QString pointerPath() const
    {
        const QByteArray json = TempFolder::read(temp.appData() / "vault.json");
        return QJsonDocument::fromJson(json).object().value(QStringLiteral("path")).toString();
    }
};

TEST_F(LocationFixture, InspectingTheCurrentRootAndItsNeighbours)
{
    // outside.md is reachable only through the link, so a count that followed directory links
    // would give 3 instead of 2.
    fs::create_directories(temp / "linked/notes");
    TempFolder::write(temp / "linked/notes/outside.md", "o");
    fs::create_directory_symlink(temp / "linked/notes", defaultRoot / "notes/linked");

    const auto current = inspectVaultPath(temp.dataDir(), text(defaultRoot));
    ASSERT_TRUE(current.has_value());
    EXPECT_TRUE(current->sameAsCurrent);
    EXPECT_FALSE(current->overlapsCurrent);
    EXPECT_TRUE(current->isNilkVault);
    EXPECT_EQ(current->noteCount, 2u);   // a.md, b.md: not _folder.md, C.MD or the linked folder's
    // The whole text is compared, which fixes the key names, their order and the lack of spaces.
    // The path comes out in canonical form even though the plain one was passed in.
    EXPECT_EQ(current->json().text,
              QStringLiteral(R"({"path":"%1","exists":true,"writable":true,"empty":false,"is_nilk_vault":true,)"
                             R"("note_count":2,"same_as_current":true,"overlaps_current":false})")
                  .arg(text(fs::canonical(defaultRoot)))
                  .toUtf8());

    // Overlap works both ways: a folder inside the vault and a folder containing it are both
    // flagged. The root itself is reported as sameAsCurrent and not as an overlap.
    EXPECT_TRUE(inspectVaultPath(temp.dataDir(), text(defaultRoot / "notes"))->overlapsCurrent);
    EXPECT_TRUE(inspectVaultPath(temp.dataDir(), text(temp.appData()))->overlapsCurrent);

    // Two levels are missing here. The expected path is the canonical form of the existing part
    // with the missing names appended, because fs::canonical fails on a path that does not exist.
    const auto fresh = inspectVaultPath(temp.dataDir(), text(temp / "new/deeper"));
    ASSERT_TRUE(fresh.has_value());
    EXPECT_EQ(fresh->path, text(fs::canonical(temp.root()) / "new/deeper"));
    EXPECT_FALSE(fresh->exists);
    EXPECT_TRUE(fresh->writable);
    EXPECT_TRUE(fresh->empty);
    EXPECT_FALSE(fresh->isNilkVault);
    EXPECT_EQ(fresh->noteCount, 0u);

    TempFolder::write(temp / "file.txt", "x");
    const auto file = inspectVaultPath(temp.dataDir(), text(temp / "file.txt"));
    // A regular file is present at this path, yet exists is false: the field means that a folder
    // is there.
    EXPECT_FALSE(file->exists);
    EXPECT_FALSE(file->writable);
    // The probe file never stays behind.
    for (const auto &entry : fs::directory_iterator(temp.root()))
        EXPECT_FALSE(entry.path().filename().native().starts_with(".nilk-write-probe-"));
}

TEST_F(LocationFixture, EmptyAndVaultLikeFolders)
{
    // A lone .DS_Store still counts as empty, so a folder merely opened in the macOS Finder stays
    // usable as a target.
    TempFolder::write(temp / "store/.DS_Store", "");
    EXPECT_TRUE(isDirEmpty(temp / "store"));
    EXPECT_TRUE(isDirEmpty(temp / "missing"));
    TempFolder::write(temp / "store/x", "");
    EXPECT_FALSE(isDirEmpty(temp / "store"));
    fs::create_directories(temp / "only-meta/.corviknote");
    // The .corviknote folder alone is enough, without any notes folder beside it.
    EXPECT_TRUE(looksLikeVault(temp / "only-meta"));
    EXPECT_FALSE(looksLikeVault(temp / "store"));
}

TEST_F(LocationFixture, LocationInfoComparesWithTheDefault)
{
    const auto info = vaultLocationInfo(temp.dataDir());
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->isDefault);
    // One arg call fills both %1 markers, so this also requires path and default_path to be
    // spelled identically.
    EXPECT_EQ(info->json().text, QStringLiteral(R"({"path":"%1","default_path":"%1","is_default":true})")
                                     .arg(text(fs::canonical(defaultRoot)))
                                     .toUtf8());
    // The folder named here is not created; the pointer alone decides that the location is no
    // longer the default. The path is pasted in without JSON escaping, which works while the
    // temporary path holds no quotes or backslashes.
    TempFolder::write(temp.appData() / "vault.json", QByteArray(R"({"path":")") + (temp / "other").c_str() + "\"}");
    EXPECT_FALSE(vaultLocationInfo(temp.dataDir())->isDefault);
}

TEST_F(LocationFixture, MoveCopiesTheVaultAndPointsAtTheCopy)
{
    // Two file links with opposite outcomes: secret.md leads out of the vault and must be left out
    // of the copy, while alias.md leads to a note inside it and must arrive with that note's
    // content.
    TempFolder::write(temp / "outside/secret.md", "secret");
    fs::create_symlink(temp / "outside/secret.md", defaultRoot / "notes/secret.md");
    fs::create_symlink(defaultRoot / "notes/a.md", defaultRoot / "notes/alias.md");

    const fs::path target = temp / "moved/vault";
    ASSERT_TRUE(changeVaultLocation(temp.dataDir(), text(target), QStringLiteral("move")).has_value());
    EXPECT_EQ(TempFolder::read(target / "notes/folder/b.md"), QByteArray("b"));
    EXPECT_EQ(TempFolder::read(target / ".corviknote/cards/x.json"), QByteArray("{}"));
    EXPECT_FALSE(fs::exists(target / "notes/draft.md.part"));
    EXPECT_EQ(TempFolder::read(target / "notes/alias.md"), QByteArray("a"));   // a link inside is copied as its file
    EXPECT_FALSE(fs::exists(target / "notes/secret.md"));                      // a link out of the vault is not
    EXPECT_TRUE(fs::exists(defaultRoot / "notes/a.md"));                       // the old vault stays

    EXPECT_EQ(pointerPath(), text(fs::canonical(temp.root()) / "moved/vault"));
    // Checks the exact bytes as well, since pointerPath would accept any formatting or extra keys.
    EXPECT_EQ(TempFolder::read(temp.appData() / "vault.json"),
              QByteArray(R"({"path":")") + (fs::canonical(temp.root()) / "moved/vault").c_str() + "\"}");
    EXPECT_EQ(resolveVaultRoot(temp.dataDir()).value(), fs::canonical(target));
    EXPECT_FALSE(fs::exists(temp.appData() / "vault-reset.flag"));
    EXPECT_FALSE(fs::exists(temp.appData() / "vault.json.part"));

    // Moving back to the default folder removes the pointer instead of writing it.
    fs::remove_all(defaultRoot);
    // The default folder had to be deleted first because a move accepts only an empty target. The
    // source is now moved/vault, so finding a.md again proves the copy came from there.
    ASSERT_TRUE(changeVaultLocation(temp.dataDir(), text(defaultRoot), QStringLiteral("move")).has_value());
    EXPECT_FALSE(fs::exists(temp.appData() / "vault.json"));
    EXPECT_EQ(TempFolder::read(defaultRoot / "notes/a.md"), QByteArray("a"));
}

TEST_F(LocationFixture, SwitchLeavesTheResetMarkerUntilItIsCleared)
{
    fs::create_directories(temp / "other/notes");
    EXPECT_FALSE(isVaultResetPending(temp.dataDir()).value());
    ASSERT_TRUE(changeVaultLocation(temp.dataDir(), text(temp / "other"), QStringLiteral("switch")).has_value());
    EXPECT_EQ(TempFolder::read(temp.appData() / "vault-reset.flag"), QByteArray("1"));
    EXPECT_TRUE(isVaultResetPending(temp.dataDir()).value());
    EXPECT_EQ(pointerPath(), text(fs::canonical(temp / "other")));
    EXPECT_FALSE(fs::exists(temp / "other/notes/a.md"));   // a switch copies nothing

    ASSERT_TRUE(clearVaultResetFlag(temp.dataDir()).has_value());
    EXPECT_FALSE(isVaultResetPending(temp.dataDir()).value());
    // Clearing a marker that is already gone succeeds, so callers need not check for it first.
    EXPECT_TRUE(clearVaultResetFlag(temp.dataDir()).has_value());
}

TEST_F(LocationFixture, RefusalsComeInOrderAndChangeNothing)
{
    TempFolder::write(temp / "busy/file.txt", "x");
    TempFolder::write(temp / "plain.txt", "x");
    fs::create_directories(temp / "empty");

    struct Case {
        fs::path path;
        const char *mode;
        const char *message;
    };
    // Several paths break more than one rule, and the message shows which check wins. The default
    // root is also not empty, yet "already in use" is reported. plain.txt/new has a bad mode too,
    // but the write check answers first; only the usable empty folder gets as far as the mode
    // error.
    std::vector<Case> cases = {
        {defaultRoot, "move", "이미 사용 중인 위치입니다"},
        {defaultRoot / "notes/inner", "move", "현재 vault와 겹치는 경로는 사용할 수 없습니다"},
        {temp.appData(), "switch", "현재 vault와 겹치는 경로는 사용할 수 없습니다"},
        {temp / "plain.txt", "move", "폴더가 아닙니다"},
        {temp / "busy", "move", "이전(복사)하려면 빈 폴더를 선택해야 합니다"},
        {temp / "busy", "switch", "빈 폴더 또는 기존 Nilk Note vault 폴더만 선택할 수 있습니다"},
        // Below a file nothing can be created, whoever asks.
        {temp / "plain.txt/new", "copy", "쓰기 권한이 없는 위치입니다"},
        {temp / "empty", "copy", "잘못된 모드: copy"},
    };
    for (const Case &c : cases) {
        const auto changed = changeVaultLocation(temp.dataDir(), text(c.path), QString::fromLatin1(c.mode));
        ASSERT_FALSE(changed.has_value()) << c.path << " " << c.mode;
        // The messages are Korean and need UTF-8 decoding, while the modes are plain ASCII, so
        // Latin-1 is enough for them.
        EXPECT_EQ(changed.error(), QString::fromUtf8(c.message)) << c.path << " " << c.mode;
    }
    EXPECT_FALSE(fs::exists(temp.appData() / "vault.json"));
    EXPECT_FALSE(fs::exists(temp.appData() / "vault-reset.flag"));
    // The last case passes the folder checks before its mode is refused, so this also shows that
    // no probe file or partial copy is left in the target.
    EXPECT_TRUE(fs::is_empty(temp / "empty"));
}

TEST_F(LocationFixture, AFailedPointerUpdateRemovesTheResetMarker)
{
    // A folder where the pointer file should be makes its rename fail.
    fs::create_directories(temp.appData() / "vault.json/x");
    fs::create_directories(temp / "other");
    const auto changed = changeVaultLocation(temp.dataDir(), text(temp / "other"), QStringLiteral("switch"));
    ASSERT_FALSE(changed.has_value());
    EXPECT_TRUE(changed.error().startsWith(QStringLiteral("파일 저장 실패: "))) << changed.error().toStdString();
    // The location did not change, so a leftover marker would report a pending reset for a switch
    // that never happened.
    EXPECT_FALSE(fs::exists(temp.appData() / "vault-reset.flag"));
}

TEST_F(LocationFixture, AFailedCopyIsRolledBack)
{
    // A link to a missing file inside the vault cannot be copied, whoever asks.
    fs::create_symlink(defaultRoot / "notes/missing.md", defaultRoot / "dangling.md");

    // The target does not exist beforehand, so a rollback has to remove the folder itself and not
    // just its contents.
    const fs::path fresh = temp / "fresh";
    const auto intoNew = copyVault(defaultRoot, fresh);
    ASSERT_FALSE(intoNew.has_value());
    EXPECT_TRUE(intoNew.error().startsWith(QStringLiteral("vault 복사 실패 — 기존 위치를 계속 사용합니다: 복사 실패: ")));
    EXPECT_FALSE(fs::exists(fresh));

    // This folder was there before the copy, so the rollback may take away only what the copy
    // added and must keep the folder and its .DS_Store.
    fs::create_directories(temp / "existing");
    TempFolder::write(temp / "existing/.DS_Store", "");
    EXPECT_FALSE(copyVault(defaultRoot, temp / "existing").has_value());
    EXPECT_TRUE(fs::exists(temp / "existing/.DS_Store"));
    EXPECT_FALSE(fs::exists(temp / "existing/notes"));
    EXPECT_FALSE(fs::exists(temp / "existing/.corviknote"));
}

// The returned value tells whether anything was moved; having nothing to do is a successful false,
// not an error.
TEST_F(LocationFixture, LegacyAttachmentsMoveOnceIntoAnEmptyDestination)
{
    EXPECT_FALSE(migrateLegacyAttachments(temp.dataDir()).value());   // no legacy folder

    TempFolder::write(temp.appData() / "attachments/2024-01/0123456789abcdef.png", "png");
    TempFolder::write(defaultRoot / "attachments/2025-01/fedcba9876543210.png", "other");
    EXPECT_FALSE(migrateLegacyAttachments(temp.dataDir()).value());   // destination not empty
    EXPECT_TRUE(fs::exists(temp.appData() / "attachments/2024-01/0123456789abcdef.png"));

    // Only the month folder is removed, so the attachments folder stays behind empty, and an
    // existing empty destination is accepted.
    fs::remove_all(defaultRoot / "attachments/2025-01");
    EXPECT_TRUE(migrateLegacyAttachments(temp.dataDir()).value());
    EXPECT_EQ(TempFolder::read(defaultRoot / "attachments/2024-01/0123456789abcdef.png"), QByteArray("png"));
    EXPECT_FALSE(fs::exists(temp.appData() / "attachments"));
    EXPECT_FALSE(migrateLegacyAttachments(temp.dataDir()).value());
}

} // namespace
