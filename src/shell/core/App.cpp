/*
 * Directs the page's calls to whoever handles them, and the program's events to the page. A name
 * starting with "plugin:" must pass the permission check before its plugin is looked up; other
 * names go to the program's handler. Events are moved to this object's thread, matched with the
 * listening handlers and signalled for the bridge to carry on. Shared state is held by type, and a
 * type registered twice or looked up before registration ends the program.
 */
#include "App.h"

#include "../app/AppPlugin.h"
#include "../event/EventPlugin.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QStandardPaths>
#include <QThread>
#include <QWebEnginePage>

#include <cstdio>

App::App(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler)
    : m_context(std::move(context)), m_handler(handler)
{
    // The shell's own plugins come first; the program's follow in its order.
    m_plugins.push_back(std::make_unique<EventPlugin>(*this));
    m_plugins.push_back(std::make_unique<AppPlugin>(*this));
    for (auto &plugin : plugins)
        m_plugins.push_back(std::move(plugin));
}

App::~App() = default;

QString App::dataDir() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this test an empty base would give "/identifier", a folder at the file system's
    // root.
    return base.isEmpty() ? QString() : base + QLatin1Char('/') + m_context.identifier;
}

void App::registerState(std::type_index type, std::shared_ptr<void> state)
{
    if (!m_states.emplace(type, std::move(state)).second)
        qFatal("state %s is already managed", type.name());
}

std::shared_ptr<void> App::lookupState(std::type_index type) const
{
    const auto it = m_states.find(type);
    if (it == m_states.end())
        qFatal("state %s is not managed", type.name());
    return it->second;
}

void App::emitEvent(const QString &event, const QJsonValue &payload)
{
    if (QThread::currentThread() == thread()) {
        deliverEvent(event, payload);
        return;
    }
    // The lambda holds copies, since the caller's arguments may be gone by the time the event loop
    // runs it.
    QMetaObject::invokeMethod(this, [this, event, payload] { deliverEvent(event, payload); }, Qt::QueuedConnection);
}

void App::deliverEvent(const QString &event, const QJsonValue &payload)
{
    const QList<int> handlers = m_listeners.value(event);
    if (!handlers.isEmpty())
        emit eventReady(handlers, event, payload);
}

void App::listen(const QString &event, int handler)
{
    QList<int> &handlers = m_listeners[event];
    // A handler registered twice is kept once, so one event does not reach it twice.
    if (!handlers.contains(handler))
        handlers.append(handler);
}

void App::unlisten(const QString &event, int handler)
{
    const auto it = m_listeners.find(event);
    if (it == m_listeners.end())
        return;
    it->removeAll(handler);
    if (it->isEmpty())
        m_listeners.erase(it);
}

void App::route(const CommandCall &call, const QString &windowLabel)
{
    const QString &name = call.name();
    const auto notFound = [&] { call.respond(fail(QStringLiteral("Command %1 not found").arg(name))); };

    if (!name.startsWith(QStringLiteral("plugin:"))) {
        if (!m_handler || !m_handler(call))
            notFound();
        return;
    }
    const auto scope = m_context.permissions.allow(windowLabel, name);
    if (!scope) {
        call.respond(fail(QStringLiteral("%1 not allowed for window %2").arg(name, windowLabel)));
        return;
    }
    const qsizetype bar = name.indexOf(QLatin1Char('|'));
    // 7 is the length of "plugin:". In "plugin:app|version" the bar is at 10, so the plugin is the
    // 3 characters "app" and the command is "version".
    const QString pluginName = name.mid(7, bar - 7);
    const QString command = name.mid(bar + 1);
    // The call is const, so the granted scope is set on a copy, and that copy is what the plugin
    // receives.
    CommandCall scoped = call;
    scoped.setScope(*scope);
    // The first plugin of that name takes the call, and no later one is tried even if it declines
    // the command.
    for (const auto &plugin : m_plugins) {
        if (plugin->name() == pluginName) {
            if (!plugin->invoke(command, scoped))
                notFound();
            return;
        }
    }
    notFound();
}

void App::attachWindow(QMainWindow *window, QWebEnginePage *page)
{
    m_window = window;
    m_page = page;
}

void App::restart()
{
    // Set before the loop is asked to end, because the bridge reads it to drop answers that still
    // arrive.
    m_restartRequested = true;
    QCoreApplication::exit(0);
}
