// The updater as the shell sets it up at start: it holds the public key of the
// compiled-in configuration ("updater" settings) and the update commands' work
// in flight, which it ends when the application quits. It has no endpoint of
// its own (each check builds one from the user's server address) and no
// command that the page may call.
#pragma once

#include "UpdateTasks.h"
#include "../shell/core/Plugin.h"

class UpdaterPlugin : public Plugin {
public:
    // Longest that quitting waits for the update commands to leave once
    // stopped; each needs far less.
    static constexpr std::chrono::milliseconds kQuitWait{1000};

    QString name() const override { return QStringLiteral("updater"); }
    Result<> setup(App &app) override;
    bool invoke(const QString &command, const CommandCall &call) override;

    // The minisign public-key file, base64; empty when none is configured.
    QString publicKey() const;
    // How long an update request may wait for its next byte.
    int idleTimeoutMs() const;
    // The executable that an install replaces and a restart starts again.
    QString executable() const { return m_executable; }
    const update::UpdateTasks &tasks() const { return m_tasks; }

    // The plugin registered with `app`, or nullptr.
    static const UpdaterPlugin *of(const App &app);

private:
    QString m_configuredKey;
    QString m_executable;
    update::UpdateTasks m_tasks;
};
