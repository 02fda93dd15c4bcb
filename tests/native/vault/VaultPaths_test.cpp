// Root resolution through the pointer file, the rules of safe_join and of
// links inside the vault, path normalising, and the fixed folders.
#include "TempFolder.h"
#include "vault/VaultPaths.h"
#include "vault/VaultRoot.h"

using namespace vault;

namespace {

// The rules are narrower than they look: a dot step is refused at the start (./notes/a.md) but
// accepted in the middle, and a colon is refused only after a single leading letter, so C:x fails
// while ab:c.md passes the next test.
TEST(SafeJoin, RefusesPathsThatAreNotPlainRelativeNames)
{
    const fs::path root("/vault");
    // The explicit length on the last entry keeps its NUL byte in the string. Without it fromUtf8
    // would stop at the NUL and hand over notes/a, a plain name that is accepted.
    const QString refused[] = {
        QString(), QStringLiteral("notes\\a.md"), QStringLiteral("/notes/a.md"), QStringLiteral("C:/x"),
        QStringLiteral("C:x"), QStringLiteral("c:notes"), QStringLiteral("//server/share/x"), QStringLiteral("../x"),
        QStringLiteral("notes/../x"), QStringLiteral("notes/.."), QStringLiteral("./notes/a.md"), QStringLiteral("."),
        QString::fromUtf8("notes/a\0.md", 10),
    };
    for (const QString &rel : refused) {
        const auto joined = safeJoin(root, rel);
        ASSERT_FALSE(joined.has_value()) << rel.toStdString();
        // The message repeats the path exactly as it was given, so for the null string it is the
        // prefix alone.
        EXPECT_EQ(joined.error(), QStringLiteral("잘못된 vault 경로입니다: ") + rel);
    }
}

TEST(SafeJoin, JoinsPlainNamesUnchanged)
{
    const fs::path root("/vault");
    const std::pair<const char *, const char *> accepted[] = {
        {"notes/a.md", "/vault/notes/a.md"},
        {"notes/./a.md", "/vault/notes/./a.md"},
        {"notes//a.md", "/vault/notes//a.md"},
        {"notes/", "/vault/notes/"},
        {"ab:c.md", "/vault/ab:c.md"},
        {".corviknote/cards/x.json", "/vault/.corviknote/cards/x.json"},
        {"노트/한글 이름.md", "/vault/노트/한글 이름.md"},
    };
    for (const auto &[rel, expected] : accepted) {
        const auto joined = safeJoin(root, QString::fromUtf8(rel));
        ASSERT_TRUE(joined.has_value()) << rel;
        // Comparing native strings is stricter than comparing paths: fs::path equality works by
        // component and would treat notes//a.md and notes/a.md as equal, hiding a join that tidies
        // its input.
        EXPECT_EQ(joined->native(), std::string(expected));
    }
}

// The layout has a folder link leading out, a file link leading out and a file link staying
// inside, so each access mode meets both outcomes.
TEST(VaultPath, LinksMayNotLeadOutOfTheVault)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(temp / "outside/secret.md", "secret");
    TempFolder::write(root / "notes/inside.md", "inside");
    fs::create_directory_symlink(temp / "outside", root / "away");
    fs::create_symlink(temp / "outside/secret.md", root / "notes/secret.md");
    fs::create_symlink(root / "notes/inside.md", root / "notes/alias.md");

    // Reading follows the file itself; changing a name needs only its folder inside.
    EXPECT_FALSE(vaultPath(root, QStringLiteral("away/secret.md"), Access::Follow));
    // NameOnly still resolves the parent folder, and away leads to outside, so a rename or delete
    // there would act beyond the vault.
    EXPECT_FALSE(vaultPath(root, QStringLiteral("away/secret.md"), Access::NameOnly));
    // Neither new nor deeper.md exists. The check has to climb to away, the nearest name that
    // does, and judge where that leads.
    EXPECT_FALSE(vaultPath(root, QStringLiteral("away/new/deeper.md"), Access::NameOnly));
    EXPECT_FALSE(vaultPath(root, QStringLiteral("notes/secret.md"), Access::Follow));
    // The link itself lies in notes, so acting on its name leaves the outside target alone.
    // Following it, one line up, is refused.
    EXPECT_TRUE(vaultPath(root, QStringLiteral("notes/secret.md"), Access::NameOnly));
    EXPECT_TRUE(vaultPath(root, QStringLiteral("notes/alias.md"), Access::Follow));
    // The parent here is the root itself, which counts as inside for this check.
    EXPECT_TRUE(vaultPath(root, QStringLiteral("away"), Access::NameOnly));
    // A missing file or folder is no error at this stage; the path only has to stay inside once
    // its existing part is resolved.
    EXPECT_TRUE(vaultPath(root, QStringLiteral("notes/missing/x.md"), Access::Follow));
    EXPECT_EQ(vaultPath(root, QStringLiteral("away/secret.md"), Access::Follow).error(),
              QStringLiteral("잘못된 vault 경로입니다: away/secret.md"));
}

// Both sides must be resolved before they are compared: the file resolves to real/notes/a.md,
// which is not below the spelling temp/vault.
TEST(VaultPath, ARootThatIsItselfALinkStillWorks)
{
    TempFolder temp;
    TempFolder::write(temp / "real/notes/a.md", "a");
    fs::create_directory_symlink(temp / "real", temp / "vault");
    EXPECT_TRUE(vaultPath(temp / "vault", QStringLiteral("notes/a.md"), Access::Follow));
}

TEST(ResolveVaultRoot, UnusablePointersMeanTheDefaultRoot)
{
    const char *pointers[] = {
        nullptr,   // no file
        R"({"path":"   "})", R"({"path":12})", R"({"other":"/x"})", R"(["/x"])", "not json", "\xff\xfe{}",
        R"({"path":""})",
    };
    for (const char *pointer : pointers) {
        // A fresh folder for each round keeps the pointer file of one case from reaching the next,
        // which matters most for the case with no file.
        TempFolder temp;
        if (pointer)
            TempFolder::write(temp.appData() / "vault.json", pointer);
        const auto root = resolveVaultRoot(temp.dataDir());
        ASSERT_TRUE(root.has_value());
        EXPECT_EQ(*root, temp.appData() / "vault") << (pointer ? pointer : "(none)");
    }
}

// Blankness only decides whether the pointer counts. A path with other text keeps its leading
// space, unknown keys are ignored, and a relative path is neither made absolute nor looked up on
// disk.
TEST(ResolveVaultRoot, APointerIsUsedUntrimmedAndUnchecked)
{
    TempFolder temp;
    TempFolder::write(temp.appData() / "vault.json", R"({"path":" /elsewhere/My Vault","extra":1})");
    EXPECT_EQ(resolveVaultRoot(temp.dataDir()).value(), fs::path(" /elsewhere/My Vault"));
    // The second call must see the new text, so the result of the first cannot be remembered for
    // the same data folder.
    TempFolder::write(temp.appData() / "vault.json", R"({"path":"relative/vault"})");
    EXPECT_EQ(resolveVaultRoot(temp.dataDir()).value(), fs::path("relative/vault"));
}

TEST(ResolveVaultRoot, NoDataFolderIsAnError)
{
    const auto root = resolveVaultRoot(QString());
    ASSERT_FALSE(root.has_value());
    EXPECT_TRUE(root.error().startsWith(QStringLiteral("앱 데이터 폴더를 찾을 수 없습니다: ")));
}

TEST(EnsureVaultDirs, CreatesTheFixedFoldersAndStopsAtTheFirstFailure)
{
    TempFolder temp;
    // The parent new does not exist either, so missing ancestors have to be created as well.
    const fs::path root = temp / "new/vault";
    ASSERT_TRUE(ensureVaultDirs(root).has_value());
    for (const char *folder : {"notes", "attachments", ".corviknote/tombstones", ".corviknote/cards"})
        EXPECT_TRUE(fs::is_directory(root / folder)) << folder;
    EXPECT_FALSE(fs::exists(root / ".corviknote/summaries"));
    // Running again over folders that already exist succeeds, so callers may repeat the call.
    EXPECT_TRUE(ensureVaultDirs(root).has_value());

    const fs::path broken = temp / "broken";
    // A plain file occupies the name of the second folder, which makes creation fail midway.
    TempFolder::write(broken / "attachments", "a file");
    const auto failed = ensureVaultDirs(broken);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().startsWith(QStringLiteral("vault 폴더 생성 실패: "))) << failed.error().toStdString();
    // Being longer than the prefix shows that a reason follows it.
    EXPECT_GT(failed.error().size(), QStringLiteral("vault 폴더 생성 실패: ").size());
    // The order is visible here: notes is made before the failure and is not rolled back, while
    // .corviknote, which comes later, is never reached.
    EXPECT_TRUE(fs::is_directory(broken / "notes"));
    EXPECT_FALSE(fs::exists(broken / ".corviknote"));
}

TEST(NormalizePath, MissingNamesFollowTheCanonicalAncestor)
{
    TempFolder temp;
    fs::create_directories(temp / "real/existing");
    fs::create_directory_symlink(temp / "real", temp / "link");
    // The temporary folder may itself be reached through a link, so the expected values start from
    // its canonical form.
    const fs::path canonicalReal = fs::canonical(temp / "real");

    EXPECT_EQ(normalizePath(temp / "link/existing"), canonicalReal / "existing");
    // Only link/existing can be resolved; new/deeper is then appended as written.
    EXPECT_EQ(normalizePath(temp / "link/existing/new/deeper"), canonicalReal / "existing/new/deeper");
    EXPECT_EQ(normalizePath("/nonexistent-drive-42/a/b"), fs::path("/nonexistent-drive-42/a/b"));
}

TEST(PathComparison, IsComponentWiseAndExact)
{
    EXPECT_TRUE(samePath("/a/b", "/a//b/"));
    EXPECT_FALSE(samePath("/a/b", "/a/B"));
    EXPECT_TRUE(isInside("/a/b/c", "/a/b"));
    // A comparison of raw text would pass this, since /a/bc starts with the characters of /a/b,
    // but the components bc and b differ.
    EXPECT_FALSE(isInside("/a/bc", "/a/b"));
    // Inside is strict: a folder does not lie inside itself.
    EXPECT_FALSE(isInside("/a/b", "/a/b"));
}

} // namespace
