// The setup hook connects the vault to the window: the watcher's fixed
// folders exist, and a moved vault's attachments enter the asset scope.
#include "AppHarness.h"
#include "lib/Startup.h"

#include <QDir>
#include <QFile>

namespace {

void writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(SetupApp, AMovedVaultGetsItsFoldersAndItsAttachmentsScope)
{
    AppHarness harness;
    const QString moved = harness.home.path() + QStringLiteral("/moved vault");
    writeText(harness.dataDir() + QStringLiteral("/vault.json"), R"({"path":")" + moved.toUtf8() + "\"}");
    const QString image = moved + QStringLiteral("/attachments/2026-12/0123456789abcdef.png");
    const QString note = moved + QStringLiteral("/notes/a.md");

    setupApp(*harness.app);
    for (const char *folder : {"notes", "attachments", ".corviknote/tombstones", ".corviknote/cards"})
        EXPECT_TRUE(QFileInfo(moved + QLatin1Char('/') + QLatin1String(folder)).isDir()) << folder;
    writeText(image, "png");
    writeText(note, "note");
    EXPECT_TRUE(harness.app->assetScope().allows(image));
    EXPECT_FALSE(harness.app->assetScope().allows(note));
}

TEST(SetupApp, ARefusedScopeIsLoggedAndStartUpGoesOn)
{
    AppHarness harness;
    // A relative pointer resolves against the working folder; the scope wants an absolute one.
    QDir::setCurrent(harness.home.path());
    writeText(harness.dataDir() + QStringLiteral("/vault.json"), R"({"path":"relative-vault"})");

    testing::internal::CaptureStderr();
    setupApp(*harness.app);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[vault] 첨부 asset scope 등록 실패: "), std::string::npos) << log;
    EXPECT_TRUE(QFileInfo(harness.home.path() + QStringLiteral("/relative-vault/notes")).isDir());
}

TEST(SetupApp, AVaultThatCannotBeMadeIsOnlyLogged)
{
    AppHarness harness;
    writeText(harness.dataDir() + QStringLiteral("/vault"), "a file where the vault should be");

    testing::internal::CaptureStderr();
    setupApp(*harness.app);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[vault] watcher 시작 실패: vault 폴더 생성 실패: "), std::string::npos) << log;
}

} // namespace
