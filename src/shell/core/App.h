// The running application as commands and plugins see it: its configuration,
// folders, managed state, the event channel to the page, the asset scope,
// the main window and restart. Lives on the main thread for the whole run.
#pragma once

#include "AppContext.h"
#include "CommandCall.h"
#include "Plugin.h"
#include "../dialogs/SavePathScope.h"
#include "../schemes/AssetScope.h"

#include <QHash>
#include <QMainWindow>
#include <QWebEnginePage>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

// Handles a call to one of the program's own commands; answers false when the
// name is not one of them.
using InvokeHandler = bool (*)(const CommandCall &call);

class App : public QObject {
    Q_OBJECT
public:
    App(AppContext context, std::vector<std::unique_ptr<Plugin>> plugins, InvokeHandler handler);
    ~App() override;

    const AppContext &context() const { return m_context; }
    // The per-user data folder named by the identifier. Empty when the system
    // names no data location.
    QString dataDir() const;
    AssetScope &assetScope() { return m_assetScope; }
    // Paths chosen in the save dialog; the only ones the page may have bytes written to.
    SavePathScope &savePathScope() { return m_savePathScope; }
    const std::vector<std::unique_ptr<Plugin>> &plugins() const { return m_plugins; }

    // Managed state, one value per type, registered before the window exists.
    template <class T>
    void manage(std::shared_ptr<T> state) { registerState(typeid(T), std::move(state)); }
    template <class T>
    T &state() const { return *static_cast<T *>(lookupState(typeid(T)).get()); }
    // For threads that may outlive the application.
    template <class T>
    std::shared_ptr<T> sharedState() const { return std::static_pointer_cast<T>(lookupState(typeid(T))); }

    // Sends an event to the page's listeners of `event`. Safe from any thread.
    void emitEvent(const QString &event, const QJsonValue &payload);
    // Page listeners, kept by the event plugin.
    void listen(const QString &event, int handler);
    void unlisten(const QString &event, int handler);

    // Routes one call from the page: plugin commands through the permission
    // gate, everything else to the program's handler.
    void route(const CommandCall &call, const QString &windowLabel);

    QMainWindow *mainWindow() const { return m_window; }
    QWebEnginePage *page() const { return m_page; }
    void attachWindow(QMainWindow *window, QWebEnginePage *page);

    // Ends this run; a new process of the program starts once the event loop
    // has ended. Calls in flight get no answer from then on.
    void restart();
    bool restartRequested() const { return m_restartRequested; }

signals:
    // One event for the listed page handlers; the bridge carries it to the page.
    void eventReady(const QList<int> &handlers, const QString &event, const QJsonValue &payload);

private:
    void registerState(std::type_index type, std::shared_ptr<void> state);
    std::shared_ptr<void> lookupState(std::type_index type) const;
    void deliverEvent(const QString &event, const QJsonValue &payload);

    AppContext m_context;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    InvokeHandler m_handler;
    AssetScope m_assetScope;
    SavePathScope m_savePathScope;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_states;
    QHash<QString, QList<int>> m_listeners;
    QPointer<QMainWindow> m_window;
    QPointer<QWebEnginePage> m_page;
    bool m_restartRequested = false;
};
