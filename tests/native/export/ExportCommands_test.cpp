// save_binary_file decodes strictly before it touches the disk and writes only
// where the save dialog pointed; printing a web view produces a document.
#include "AppHarness.h"
#include "export/ExportCommands.h"
#include "shell/print/WebViewPrinter.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QWebEngineView>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace exporting;

namespace {

TEST(StrictBase64, AcceptsOnlyTheCanonicalPaddedForm)
{
    const std::pair<const char *, QByteArray> decoded[] = {
        {"", QByteArray()}, {"AA==", QByteArray(1, '\0')}, {"AAE=", QByteArray("\0\1", 2)},
        {"iVBORw0KGgo=", QByteArray("\x89PNG\r\n\x1a\n")}, {"+/+/", QByteArray("\xfb\xff\xbf")},
    };
    for (const auto &[text, bytes] : decoded)
        EXPECT_EQ(decodeStrictBase64(QString::fromLatin1(text)).value(), bytes) << text;

    const std::pair<const char *, const char *> refused[] = {
        {"abc", "Invalid padding"},
        {"a", "Invalid input length."},
        {"AB=C", "Invalid padding"},
        {"A===", "Invalid padding"},
        {"AB-_", "Invalid symbol 45, offset 2."},
        {"AB C", "Invalid symbol 32, offset 2."},
        {"AB==\n", "Invalid input length."},
        {"AB==", "Invalid last symbol 66, offset 1."},
        {"AAF=", "Invalid last symbol 70, offset 2."},
    };
    for (const auto &[text, message] : refused) {
        const auto result = decodeStrictBase64(QString::fromLatin1(text));
        ASSERT_FALSE(result.has_value()) << text;
        EXPECT_EQ(result.error(), QString::fromLatin1(message)) << text;
    }
}

struct SaveBinaryFile : ::testing::Test {
    AppHarness harness;
    QString target = harness.home.path() + QStringLiteral("/메모.png");

    Result<Answer> save(const QString &path, const char *base64)
    {
        return harness.call(QStringLiteral("save_binary_file"),
                            QStringLiteral(R"({"path":"%1","dataBase64":"%2"})").arg(path, QLatin1String(base64)).toUtf8());
    }
};

TEST_F(SaveBinaryFile, WritesOnlyWhereTheSaveDialogPointed)
{
    const auto refused = save(target, "iVBORw0KGgo=");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("저장 대화상자에서 고른 경로가 아닙니다: ") + target);
    EXPECT_FALSE(QFile::exists(target));

    harness.app->savePathScope().allow(target);
    ASSERT_TRUE(save(target, "iVBORw0KGgo=").has_value());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("\x89PNG\r\n\x1a\n"));
    written.close();

    // An existing file is replaced whole.
    ASSERT_TRUE(save(target, "AA==").has_value());
    EXPECT_EQ(QFileInfo(target).size(), 1);
}

TEST_F(SaveBinaryFile, BadBase64WritesNothing)
{
    harness.app->savePathScope().allow(target);
    const auto refused = save(target, "abc");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("Invalid padding"));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(harness.call(QStringLiteral("save_binary_file"), R"({"path":"x"})").error().contains(QStringLiteral("dataBase64")));
}

TEST_F(SaveBinaryFile, AFileSystemFailureIsReported)
{
    const QString inMissingFolder = harness.home.path() + QStringLiteral("/missing/a.png");
    harness.app->savePathScope().allow(inMissingFolder);
    const auto failed = save(inMissingFolder, "AA==");
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(failed.error().isEmpty());
}

TEST_F(SaveBinaryFile, AFailedWriteLeavesTheFileThatWasThere)
{
    harness.app->savePathScope().allow(target);
    ASSERT_TRUE(save(target, "iVBORw0KGgo=").has_value());
    // Files may grow to 4 bytes only: the 8-byte image cannot be written (even as root).
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit small{4, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failed = save(target, "iVBORw0KGgo=");
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousSignal);

    ASSERT_FALSE(failed.has_value());
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("\x89PNG\r\n\x1a\n"));
    // Nothing is left beside it.
    EXPECT_EQ(QDir(harness.home.path()).entryList(QDir::Files), QStringList{QStringLiteral("메모.png")});
}

TEST(PrintWebview, RefusesACallWithoutAViewOnScreen)
{
    AppHarness harness;
    EXPECT_FALSE(harness.call(QStringLiteral("print_webview")).has_value());
}

TEST(WebViewPrinter, PrintsWhatTheViewShows)
{
    // The engine's sandbox cannot run as root (CI, these machines).
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    int argc = 1;
    char name[] = "export_tests";
    char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QTemporaryDir temp;
    const QString pdf = temp.path() + QStringLiteral("/printed.pdf");

    QWebEngineView view;
    view.resize(800, 600);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.setHtml(QStringLiteral("<h1>제목</h1><p>본문</p>"));
    ASSERT_TRUE(loaded.wait(120000));

    QSignalSpy finished(&view, &QWebEngineView::printFinished);
    bool chose = false;
    printWebView(&view, [&](QPrinter &printer) {
        chose = true;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    ASSERT_TRUE(chose);
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(finished.takeFirst().at(0).toBool());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));

    // A cancelled dialog prints nothing.
    QFile::remove(pdf);
    printWebView(&view, [](QPrinter &) { return false; });
    EXPECT_FALSE(finished.wait(500));
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace
