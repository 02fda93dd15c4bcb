#include "ShellBuilder.h"

#include "../window/MainWindow.h"

#include <QApplication>
#include <QProcess>
#include <QWebEngineUrlScheme>

namespace {

// The app's own document origin and the local-file origin of the asset scheme.
// Both must be known to the web engine before the application object exists.
void registerSchemes()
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
    registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The program reads no command line of its own; Qt gets only the name.
    static int argc = 1;
    static char name[] = "nilk-note";
    static char *argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QApplication::setApplicationName(context.productName);
    QApplication::setApplicationVersion(context.version);
    QApplication::setDesktopFileName(context.identifier);

    const WindowConfig windowConfig = context.window;
    const QUrl origin = appOrigin(context);
    const QUrl start = startUrl(context);
    App app(std::move(context), std::move(m_plugins), m_handler);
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
    window.show();

    const int code = QApplication::exec();
    if (app.restartRequested() && !QProcess::startDetached(QCoreApplication::applicationFilePath(), {}))
        return fail(QStringLiteral("restart failed: the program could not be started again"));
    return code;
}
