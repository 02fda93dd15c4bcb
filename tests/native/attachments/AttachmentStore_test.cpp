// save_attachment: the header and body checks in their order, the path
// grammar, the size limit, the refusal to replace, and the atomic write.
#include "AppHarness.h"
#include "attachments/AttachmentStore.h"
#include "vault/AtomicFile.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace attachments;

namespace {

TEST(AttachmentPath, FollowsTheGrammarByteForByte)
{
    for (const char *accepted : {"2024-01/0123456789abcdef.png", "0000-99/0123456789abcdef.jpg",
                                 "2024-12/0123456789abcdef.orig.jpeg", "2024-12/0123456789abcdef.webp",
                                 "2024-12/0123456789abcdef.gif", "2024-12/0123456789abcdef.orig.svg"})
        EXPECT_TRUE(isAttachmentPath(QString::fromLatin1(accepted))) << accepted;
    for (const char *refused : {"", "2024-1/0123456789abcdef.png", "2024-001/0123456789abcdef.png",
                                "2024_01/0123456789abcdef.png", "2024-01/0123456789ABCDEF.png",
                                "2024-01/0123456789abcdef.PNG", "2024-01/0123456789abcdef", "2024-01/0123456789abcdef.",
                                "2024-01/0123456789abcdef.tiff", "x/2024-01/0123456789abcdef.png",
                                "2024-01/0123456789abcdef.orig", "2024-01/0123456789abcdef.orig.orig.png",
                                "2024-01/0123456789abcde.png", "2024-01/0123456789abcdef0.png",
                                "2024-01/0123456789abcdef.png.png", "2024-01/../0123456789abcdef.png",
                                "2024-01/0123456789abcdef.png/"})
        EXPECT_FALSE(isAttachmentPath(QString::fromLatin1(refused))) << refused;
}

struct SaveAttachment : ::testing::Test {
    AppHarness harness;
    const QString rel = QStringLiteral("2026-12/0123456789abcdef.png");

    fs::path vault() const { return fs::path(harness.dataDir().toStdString()) / "vault"; }

    Result<Answer> upload(std::optional<QByteArray> body, std::optional<QString> relPath, const char *args = "{}")
    {
        QHash<QString, QString> headers;
        if (relPath)
            headers.insert(QStringLiteral("rel-path"), *relPath);
        return harness.call(QStringLiteral("save_attachment"), args, std::move(body), headers);
    }
};

TEST_F(SaveAttachment, RefusalsComeInTheirOrder)
{
    const QByteArray image("png bytes");
    const QString headerOnly = QStringLiteral("rel-path 헤더가 없습니다");
    EXPECT_EQ(upload(image, std::nullopt).error(), headerOnly);
    EXPECT_EQ(upload(image, QStringLiteral("2026-12/0123456789abcdef.png\x7f")).error(), headerOnly);
    EXPECT_EQ(upload(image, QString::fromUtf8("2026-12/사진.png")).error(), headerOnly);
    // A JSON payload is the body's own refusal, even with a valid header.
    EXPECT_EQ(upload(std::nullopt, rel, R"({"data":[1,2]})").error(), QStringLiteral("바이너리 본문이 필요합니다"));
    EXPECT_EQ(upload(image, QString()).error(), QStringLiteral("잘못된 첨부 경로입니다: "));
    // The grammar comes before the size.
    EXPECT_EQ(upload(QByteArray(), QStringLiteral("2026-12/x.png")).error(),
              QStringLiteral("잘못된 첨부 경로입니다: 2026-12/x.png"));
    EXPECT_EQ(upload(QByteArray(), rel).error(), QStringLiteral("빈 파일은 저장할 수 없습니다"));
    EXPECT_EQ(upload(QByteArray(kMaxAttachmentBytes + 1, 'x'), rel).error(),
              QStringLiteral("이미지가 너무 큽니다 (최대 50MB)"));
    EXPECT_FALSE(fs::exists(vault() / "attachments/2026-12"));
}

TEST_F(SaveAttachment, StoresOnceAtomicallyAndRefusesASecondTime)
{
    const QByteArray largest(kMaxAttachmentBytes, '\x5a');
    const auto stored = upload(largest, rel);
    ASSERT_TRUE(stored.has_value()) << stored.error().toStdString();
    EXPECT_EQ(AppHarness::jsonOf(stored), QByteArray("\"2026-12/0123456789abcdef.png\""));
    EXPECT_EQ(fs::file_size(vault() / "attachments/2026-12/0123456789abcdef.png"), std::uintmax_t(kMaxAttachmentBytes));
    EXPECT_FALSE(fs::exists(vault() / "attachments/2026-12/0123456789abcdef.part"));

    const auto again = upload(QByteArray("other"), rel);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), QStringLiteral("동일한 이름의 첨부가 이미 존재합니다"));
    EXPECT_TRUE(again.error().contains(QStringLiteral("이미 존재")));
    EXPECT_EQ(fs::file_size(vault() / "attachments/2026-12/0123456789abcdef.png"), std::uintmax_t(kMaxAttachmentBytes));

    const auto original = upload(QByteArray("full size"), QStringLiteral("2026-12/0123456789abcdef.orig.png"));
    ASSERT_TRUE(original.has_value());
    EXPECT_FALSE(fs::exists(vault() / "attachments/2026-12/0123456789abcdef.orig.part"));
}

TEST_F(SaveAttachment, AStaleTemporaryThatIsALinkIsNotWrittenThrough)
{
    const fs::path month = vault() / "attachments/2026-12";
    fs::create_directories(month);
    const fs::path outside = fs::path(harness.home.path().toStdString()) / "outside.txt";
    std::ofstream(outside) << "precious";
    fs::create_symlink(outside, month / "0123456789abcdef.part");

    ASSERT_TRUE(upload(QByteArray("image"), rel).has_value());
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
}

TEST_F(SaveAttachment, AnAttachmentsFolderLinkedOutOfTheVaultIsRefused)
{
    const fs::path outside = fs::path(harness.home.path().toStdString()) / "elsewhere";
    fs::create_directories(outside);
    fs::create_directories(vault());
    fs::create_directory_symlink(outside, vault() / "attachments");
    const auto refused = upload(QByteArray("image"), rel);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST(StoreAttachment, ANameTakenBetweenCheckAndRenameIsNotReplaced)
{
    // Simulates the race: the name is taken right before the rename step.
    QTemporaryDir temp;
    const fs::path root(temp.path().toStdString());
    const fs::path month = root / "attachments/2026-12";
    fs::create_directories(month);
    std::ofstream(month / "tmp.part") << "new";
    std::ofstream(month / "0123456789abcdef.png") << "first";
    bool exists = false;
    const auto moved = vault::moveToNewName(month / "tmp.part", month / "0123456789abcdef.png", exists);
    EXPECT_FALSE(moved.has_value());
    EXPECT_TRUE(exists);
    std::ifstream kept(month / "0123456789abcdef.png");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "first");
}

} // namespace
