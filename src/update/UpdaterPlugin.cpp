#include "UpdaterPlugin.h"
#include "Updater.h"

#include "../shell/core/App.h"
#include "../shell/testhooks/TestUpdater.h"

#include <QCoreApplication>

Result<> UpdaterPlugin::setup(App &app)
{
    const QJsonValue settings = app.context().pluginSettings.value(name());
    const QJsonValue key = settings.toObject().value(QStringLiteral("pubkey"));
    if (!settings.isUndefined() && !key.isUndefined() && !key.isString())
        return fail(QStringLiteral("the updater's `pubkey` setting must be text"));
    m_configuredKey = key.toString().trimmed();
    // Asked here, on the main thread and before any install: Qt keeps the path
    // from the first question, and once the file is replaced the running
    // image's path reads "(deleted)".
    m_executable = QCoreApplication::applicationFilePath();
    // Quitting must not wait for a server: the event loops that the commands
    // wait in still run now, and no longer once the application is gone.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &app,
                     [tasks = m_tasks] { tasks.close(kQuitWait); });
    return {};
}

bool UpdaterPlugin::invoke(const QString &command, const CommandCall &call)
{
    Q_UNUSED(command);
    Q_UNUSED(call);
    return false;
}

QString UpdaterPlugin::publicKey() const
{
    return TestUpdater::publicKey().value_or(m_configuredKey);
}

int UpdaterPlugin::idleTimeoutMs() const
{
    return TestUpdater::idleTimeoutMs().value_or(update::Updater::kIdleTimeoutMs);
}

const UpdaterPlugin *UpdaterPlugin::of(const App &app)
{
    for (const auto &plugin : app.plugins()) {
        if (const auto *updater = dynamic_cast<const UpdaterPlugin *>(plugin.get()))
            return updater;
    }
    return nullptr;
}
