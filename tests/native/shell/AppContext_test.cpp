// The compiled-in configuration reads into the values the program runs with.
#include "shell/core/AppContext.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// The path is relative to the source root compiled in as NILK_SOURCE_DIR, so the tests do not
// depend on the working directory.
QByteArray sourceFile(const char *path)
{
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/") + QString::fromLatin1(path));
    // ASSERT_TRUE needs a function returning void, so a failed open is only recorded here and the
    // caller goes on with an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

// Only the configuration varies between tests; the capabilities and icon come from the source
// tree, and the assets are default-constructed.
Result<AppContext> contextFrom(const QByteArray &config)
{
    return AppContext::fromDocuments(config, sourceFile("config/capabilities/main.json"),
                                     sourceFile("config/icons/32x32.png"), EmbeddedAssets());
}

TEST(AppConfiguration, DescribesTheProgramAndItsWindow)
{
    const auto context = contextFrom(sourceFile("config/app.json"));
    // Stops the test before the result is dereferenced, and prints the error it holds instead.
    ASSERT_TRUE(context.has_value()) << qPrintable(context.error());
    EXPECT_EQ(context->productName, QStringLiteral("Nilk Note"));
    EXPECT_EQ(context->version, QStringLiteral("1.4.5"));
    EXPECT_EQ(context->packageVersion.major, 1);
    EXPECT_EQ(context->packageVersion.minor, 4);
    EXPECT_EQ(context->packageVersion.patch, 5);
    EXPECT_EQ(context->identifier, QStringLiteral("com.nubro.corvik-note"));
    EXPECT_EQ(context->window.label, QStringLiteral("main"));
    EXPECT_EQ(context->window.title, QStringLiteral("Nilk"));
    EXPECT_EQ(context->window.url, QStringLiteral("index.html"));
    EXPECT_EQ(QSize(context->window.width, context->window.height), QSize(1440, 900));
    EXPECT_EQ(QSize(context->window.minWidth, context->window.minHeight), QSize(1000, 700));
    EXPECT_FALSE(context->window.dragDropEnabled);
    EXPECT_EQ(context->devUrl, QUrl(QStringLiteral("http://localhost:1420/")));
    EXPECT_EQ(context->assetScope, QStringList{QStringLiteral("$APPDATA/vault/attachments/**")});
    EXPECT_EQ(context->windowIcon.size(), QSize(32, 32));
    // 32 x 32 pixels at 4 bytes each make 4096 bytes.
    EXPECT_EQ(context->windowIcon.sizeInBytes(), 4096);
    // A missing key yields an empty value at each step, so the comparison fails without a crash.
    EXPECT_EQ(context->pluginSettings.value(QStringLiteral("sql")).toObject().value(QStringLiteral("preload")).toArray(),
              QJsonArray{QStringLiteral("sqlite:corvik-note.db")});
}

TEST(AppConfiguration, ReleasePolicyAdmitsOnlyTheShellsOrigins)
{
    const auto context = contextFrom(sourceFile("config/app.json"));
    ASSERT_TRUE(context.has_value());
    // The whole string is compared, so an added source or a changed order of directives, here
    // alphabetical, fails the test.
    EXPECT_EQ(context->releasePolicy,
              QStringLiteral("connect-src ipc: http://ipc.localhost https://ipc.localhost asset: http://asset.localhost "
                             "https://asset.localhost; default-src 'self'; font-src 'self' data:; frame-src 'none'; "
                             "img-src 'self' asset: http://asset.localhost https://asset.localhost data: blob: https:; "
                             "object-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'"));
    // Only fragments are checked: the development policy also admits the local server, its web
    // socket and inline scripts, which the release policy's script-src leaves out.
    EXPECT_TRUE(context->developmentPolicy.contains(QStringLiteral("ws://localhost:1420 http://localhost:1420")));
    EXPECT_TRUE(context->developmentPolicy.contains(QStringLiteral("script-src 'self' 'unsafe-inline'")));
}

TEST(AppConfiguration, UnparsableConstantsStopTheBuild)
{
    QByteArray badVersion = sourceFile("config/app.json");
    // The replacement does nothing when the text is not found. The configuration would then still
    // parse and the expectation below would fail, so this text must follow the version in
    // app.json.
    badVersion.replace("\"version\": \"1.4.5\"", "\"version\": \"1.4\"");
    EXPECT_FALSE(contextFrom(badVersion).has_value());
    EXPECT_FALSE(contextFrom("{ not json").has_value());
    QByteArray badUrl = sourceFile("config/app.json");
    // The bracket opens an IPv6 host that is never closed, which makes the URL invalid while the
    // JSON around it stays well formed.
    badUrl.replace("http://localhost:1420/", "http://[bad");
    EXPECT_FALSE(contextFrom(badUrl).has_value());
}

} // namespace
