#include "MainWindow.h"

#include "WebPage.h"
#include "../bridge/Bridge.h"
#include "../core/App.h"
#include "../print/WebViewPrinter.h"
#include "../schemes/AppSchemeHandler.h"
#include "../schemes/AssetSchemeHandler.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

extern const char kBridgeScript[];
extern const char kWindowScript[];

namespace {

// Each script runs in its own function scope and only in the app's document.
QString guarded(const QString &script, const QUrl &origin)
{
    const QString originText = origin.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
    return QStringLiteral("(function () {\nif (location.origin !== '%1') return;\n%2\n})();\n")
        .arg(originText, script);
}

void addScript(QWebEngineProfile *profile, const QString &name, const QString &source)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    profile->scripts()->insert(script);
}

} // namespace

MainWindow::MainWindow(App &app, const WindowConfig &config, const QUrl &origin, const QStringList &pageScripts)
    : m_view(new QWebEngineView(this))
{
    setWindowTitle(config.title);
    setWindowIcon(QIcon(QPixmap::fromImage(app.context().windowIcon)));
    resize(config.width, config.height);
    setMinimumSize(config.minWidth, config.minHeight);

    // A named profile keeps the page's local storage across runs.
    auto *profile = new QWebEngineProfile(QStringLiteral("main"), this);
    if (!app.dataDir().isEmpty()) {
        profile->setPersistentStoragePath(app.dataDir() + QStringLiteral("/webview"));
        profile->setCachePath(app.dataDir() + QStringLiteral("/webview/cache"));
    }
    profile->installUrlSchemeHandler(
        "app", new AppSchemeHandler(app.context().assets, QLatin1Char('/') + config.url, app.context().releasePolicy,
                                    profile));
    profile->installUrlSchemeHandler("asset", new AssetSchemeHandler(app.assetScope(), profile));

    // The bridge comes first so that the plugins' scripts can call it.
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    channelScript.open(QIODevice::ReadOnly);
    addScript(profile, QStringLiteral("bridge"),
              guarded(QString::fromUtf8(channelScript.readAll()) + QString::fromUtf8(kBridgeScript), origin));
    addScript(profile, QStringLiteral("window"), guarded(QString::fromUtf8(kWindowScript), origin));
    for (qsizetype i = 0; i < pageScripts.size(); ++i)
        addScript(profile, QStringLiteral("plugin-%1").arg(i), guarded(pageScripts[i], origin));

    auto *page = new WebPage(profile, origin, m_view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("bridge"), new Bridge(app, page, config.label, origin, channel));
    page->setWebChannel(channel);
    m_view->setPage(page);
    setCentralWidget(m_view);
    connect(m_view, &QWebEngineView::printRequested, this, [this] { printWithDialog(m_view); });
}

QWebEnginePage *MainWindow::page() const
{
    return m_view->page();
}

void MainWindow::load(const QUrl &url)
{
    m_view->load(url);
}
