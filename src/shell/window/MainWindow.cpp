#include "MainWindow.h"

#include "WebPage.h"
#include "../bridge/Bridge.h"
#include "../core/App.h"
#include "../core/KoreanLocale.h"
#include "../print/WebViewPrinter.h"
#include "../schemes/AppSchemeHandler.h"
#include "../schemes/AssetSchemeHandler.h"
#include "../windowstate/WindowState.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>

#include <memory>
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

// The page marks its document "listening" when it can save on request, and
// "saved" once it has. A page that never listened (still loading, or broken)
// is not waited for.
const char kAskPageToSave[] = R"((() => {
  const root = document.documentElement;
  if (root.dataset.beforeClose !== 'listening') return true;
  root.dataset.beforeClose = 'saving';
  window.dispatchEvent(new Event('nilk-before-close'));
  return false;
})())";
const char kPageSaved[] = "document.documentElement.dataset.beforeClose === 'saved'";

constexpr int kSavePollMs = 20;
constexpr int kSaveWaitMs = 5000;

} // namespace

MainWindow::MainWindow(App &app, const WindowConfig &config, const QUrl &origin, const QStringList &pageScripts)
    : m_view(new QWebEngineView(this))
{
    setWindowTitle(config.title);
    setWindowIcon(QIcon(QPixmap::fromImage(app.context().windowIcon)));
    // The configured first size where the screen holds it, else the screen's available area.
    resize(sizeWithin(QSize(config.width, config.height), screen()->availableGeometry()));
    setMinimumSize(config.minWidth, config.minHeight);

    // A named profile keeps the page's local storage across runs.
    auto *profile = new QWebEngineProfile(QStringLiteral("main"), this);
    profile->setHttpAcceptLanguage(QString::fromLatin1(kAcceptLanguage));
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

void MainWindow::closeAndQuit()
{
    m_quitWhenClosed = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing == Closing::Done) {
        QMainWindow::closeEvent(event);
        if (m_quitWhenClosed)
            QCoreApplication::quit();
        return;
    }
    event->ignore();
    if (m_closing == Closing::WaitingForPage)
        return;
    m_closing = Closing::WaitingForPage;
    waitForPageSaved([this] {
        m_closing = Closing::Done;
        close();
    });
}

void MainWindow::waitForPageSaved(std::function<void()> then)
{
    auto finish = std::make_shared<std::function<void()>>(std::move(then));
    page()->runJavaScript(QString::fromLatin1(kAskPageToSave), [this, finish](const QVariant &nothingToWaitFor) {
        if (nothingToWaitFor.toBool()) {
            (*finish)();
            return;
        }
        auto *poll = new QTimer(this);
        poll->setInterval(kSavePollMs);
        auto tries = std::make_shared<int>(kSaveWaitMs / kSavePollMs);
        connect(poll, &QTimer::timeout, this, [this, poll, tries, finish] {
            page()->runJavaScript(QString::fromLatin1(kPageSaved), [poll, tries, finish](const QVariant &saved) {
                if (!poll->isActive())
                    return;
                if (saved.toBool() || --*tries <= 0) {
                    poll->stop();
                    poll->deleteLater();
                    (*finish)();
                }
            });
        });
        poll->start();
    });
}
