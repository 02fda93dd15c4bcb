#include "ShellBuilder.h"

#include "KoreanLocale.h"
#include "OwnerOnly.h"
#include "../window/MainWindow.h"
#include "../window/SceneRenderer.h"

#include <QApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QWebEngineUrlScheme>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Closes the window and ends the event loop on SIGTERM, SIGINT and SIGHUP as a
// quit by the user would, so that the page and the plugins save their state
// when the session or a terminal ends the program. A second signal ends it at once.
void quitOnTerminationSignals(MainWindow *window)
{
    static int wakeup[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeup) != 0)
        return;
    auto *notifier = new QSocketNotifier(wakeup[1], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte;
        if (::read(wakeup[1], &byte, 1) == 1)
            window->closeAndQuit();
    });
    struct sigaction action = {};
    action.sa_handler = [](int signal) {
        std::signal(signal, SIG_DFL);
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(wakeup[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

QUrl appOrigin(const AppContext &context)
{
#ifdef NILK_DEV_SERVER
    return context.devUrl.adjusted(QUrl::RemovePath);
#else
    Q_UNUSED(context);
    return QUrl(QStringLiteral("app://localhost"));
#endif
}

QUrl startUrl(const AppContext &context)
{
#ifdef NILK_DEV_SERVER
    return context.devUrl;
#else
    return QUrl(QStringLiteral("app://localhost/") + context.window.url);
#endif
}

} // namespace

void registerShellSchemes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    for (const char *name : {"app", "asset"}) {
        QWebEngineUrlScheme scheme(name);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
}

ShellBuilder &ShellBuilder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ShellBuilder &ShellBuilder::invokeHandler(InvokeHandler handler)
{
    m_handler = handler;
    return *this;
}

ShellBuilder &ShellBuilder::setup(SetupHook hook)
{
    m_setup = hook;
    return *this;
}

Result<int> ShellBuilder::run(AppContext context)
{
    const auto ended = runApplication(std::move(context));
    if (!ended)
        return fail(ended.error());
    // The new process starts only once this one has let go of its window, its
    // web engine and everything they held (files, sockets).
    if (!ended->restartProgram.isEmpty() && !QProcess::startDetached(ended->restartProgram, {}))
        return fail(QStringLiteral("restart failed: the program could not be started again"));
    return ended->code;
}

Result<ShellBuilder::Ended> ShellBuilder::runApplication(AppContext context)
{
    registerShellSchemes();
    useKoreanLocale();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The program reads no command line of its own; Qt gets only the name.
    static int argc = 1;
    static char name[] = "nilk-note";
    static char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName(context.productName);
    QApplication::setApplicationVersion(context.version);
    QApplication::setDesktopFileName(context.identifier);
    chooseSceneRenderer();
    for (const QString &missing : installKoreanTranslations(application))
        std::fprintf(stderr, "[locale] Qt의 한국어 번역을 찾지 못했습니다: %s\n", qPrintable(missing));

    const WindowConfig windowConfig = context.window;
    const QUrl origin = appOrigin(context);
    const QUrl start = startUrl(context);
    App app(std::move(context), std::move(m_plugins), m_handler);
    // Every memo, key and setting lives below the data folder: it is the
    // owner's alone before any plugin writes there, and what an older build
    // made with the umask's permissions is tightened. A folder that cannot be
    // made private still serves.
    if (const QString dataDir = app.dataDir(); !dataDir.isEmpty()) {
        if (const auto made = makeOwnerOnlyFolder(dataDir); !made)
            std::fprintf(stderr, "[app] %s\n", qPrintable(made.error()));
    }
    for (const auto &registerState : m_states)
        registerState(app);
    for (const QString &pattern : app.context().assetScope) {
        if (const auto added = app.assetScope().allowPattern(pattern, app.dataDir()); !added)
            return fail(added.error());
    }
    for (const auto &plugin : app.plugins()) {
        if (const auto ready = plugin->setup(app); !ready)
            return fail(QStringLiteral("plugin %1: %2").arg(plugin->name(), ready.error()));
    }

    QStringList scripts;
    for (const auto &plugin : app.plugins()) {
        if (const QString script = plugin->pageScript(); !script.isEmpty())
            scripts.append(script);
    }
    MainWindow window(app, windowConfig, origin, scripts);
    app.attachWindow(&window, window.page());
    for (const auto &plugin : app.plugins())
        plugin->windowCreated(app, window);
    if (m_setup)
        m_setup(app);
    window.load(start);
    // A plugin may have restored the window as hidden.
    if (!window.testAttribute(Qt::WA_WState_ExplicitShowHide))
        window.show();
    quitOnTerminationSignals(&window);

    const int code = QApplication::exec();
    return Ended{code, app.restartRequested() ? QCoreApplication::applicationFilePath() : QString()};
}
