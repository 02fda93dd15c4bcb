// The asset scope serves files inside its folders only, links resolved.
#include "shell/schemes/AssetScope.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds real folder trees in a temporary directory and asks an AssetScope which paths it would
// serve. The files have to exist on disk, since links and missing files are part of what is
// checked. Each test starts from an empty scope, widens it by a pattern or a folder, and then
// probes paths on both sides of the border.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
}

TEST(AssetScope, AllowsFilesBelowARecursiveFolderOnly)
{
    QTemporaryDir root;
    const QString base = root.path();
    touch(base + "/app/vault/attachments/2026-12/a.png");
    touch(base + "/app/vault/notes/b.md");
    touch(base + "/outside.png");
    // The link lies inside the allowed folder but its target does not, so comparing the path's
    // text alone would let it through.
    QFile::link(base + "/outside.png", base + "/app/vault/attachments/link.png");

    AssetScope scope;
    ASSERT_TRUE(scope.allowPattern(QStringLiteral("$APPDATA/vault/attachments/**"), base + "/app").has_value());
    EXPECT_TRUE(scope.allows(base + "/app/vault/attachments/2026-12/a.png"));
    EXPECT_FALSE(scope.allows(base + "/app/vault/notes/b.md"));
    // Starts with the allowed folder's text, yet names vault/notes/b.md once `..` is applied.
    EXPECT_FALSE(scope.allows(base + "/app/vault/attachments/../notes/b.md"));
    EXPECT_FALSE(scope.allows(base + "/app/vault/attachments/link.png"));
    EXPECT_FALSE(scope.allows(base + "/app/vault/attachments/missing.png"));
    EXPECT_FALSE(scope.allows(base + "/app/vault/attachments"));
}

TEST(AssetScope, FolderAddedLaterAndNonRecursiveEntries)
{
    QTemporaryDir root;
    const QString base = root.path();
    touch(base + "/moved/attachments/2026-12/a.png");
    touch(base + "/flat/a.png");
    touch(base + "/flat/sub/b.png");

    AssetScope scope;
    // A scope with no entries refuses even a file that exists.
    EXPECT_FALSE(scope.allows(base + "/moved/attachments/2026-12/a.png"));
    ASSERT_TRUE(scope.allowDirectory(base + "/moved/attachments", true).has_value());
    EXPECT_TRUE(scope.allows(base + "/moved/attachments/2026-12/a.png"));
    ASSERT_TRUE(scope.allowDirectory(base + "/flat", false).has_value());
    EXPECT_TRUE(scope.allows(base + "/flat/a.png"));
    EXPECT_FALSE(scope.allows(base + "/flat/sub/b.png"));
    // A relative folder is refused.
    EXPECT_FALSE(scope.allowDirectory(QStringLiteral("relative/folder"), true).has_value());
    EXPECT_FALSE(scope.allowPattern(QStringLiteral("$APPDATA/*.png"), base).has_value());
}

} // namespace
