// A test-only window on one page bundle, for end-to-end tests of page
// components in the real web engine. It serves the bundle folder under
// app://localhost/ with the program's release policy, files below an optional
// folder through the asset scheme, and keeps the program's navigation guard.
// Usage: nilk-pagehost <bundle folder> [--asset-dir <folder>]
#include "BundleSchemeHandler.h"

#include "lib/Startup.h"
#include "shell/core/ShellBuilder.h"
#include "shell/schemes/AssetSchemeHandler.h"
#include "shell/schemes/AssetScope.h"
#include "shell/window/WebPage.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char **argv)
{
    registerShellSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("bundle"), QStringLiteral("folder of the page bundle"));
    const QCommandLineOption assetDir(QStringLiteral("asset-dir"), QStringLiteral("folder the asset scheme serves"),
                                      QStringLiteral("folder"));
    parser.addOption(assetDir);
    parser.process(application);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "usage: nilk-pagehost <bundle folder> [--asset-dir <folder>]\n");
        return 2;
    }

    const auto context = buildAppContext();
    if (!context) {
        std::fprintf(stderr, "configuration: %s\n", qPrintable(context.error()));
        return 1;
    }
    AssetScope scope;
    if (parser.isSet(assetDir)) {
        if (const auto allowed = scope.allowDirectory(parser.value(assetDir), true); !allowed) {
            std::fprintf(stderr, "asset folder: %s\n", qPrintable(allowed.error()));
            return 1;
        }
    }

    auto *profile = new QWebEngineProfile(&application);
    profile->installUrlSchemeHandler(
        "app", new BundleSchemeHandler(parser.positionalArguments().first(), context->releasePolicy, profile));
    profile->installUrlSchemeHandler("asset", new AssetSchemeHandler(scope, profile));

    QWebEngineView view;
    auto *page = new WebPage(profile, QUrl(QStringLiteral("app://localhost")), &view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view.setPage(page);
    view.resize(1280, 800);
    view.setWindowTitle(QStringLiteral("page host"));
    view.load(QUrl(QStringLiteral("app://localhost/index.html")));
    view.show();
    return QApplication::exec();
}
