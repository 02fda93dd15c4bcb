// The updater as the shell sets it up at start: it holds the public key of the
// compiled-in configuration ("updater" settings). It has no endpoint of its
// own (each check builds one from the user's server address) and no command
// that the page may call.
#pragma once

#include "../shell/core/Plugin.h"

class UpdaterPlugin : public Plugin {
public:
    QString name() const override { return QStringLiteral("updater"); }
    Result<> setup(App &app) override;
    bool invoke(const QString &command, const CommandCall &call) override;

    // The minisign public-key file, base64; empty when none is configured.
    QString publicKey() const;
    // How long an update request may wait for its next byte.
    int idleTimeoutMs() const;

    // The plugin registered with `app`, or nullptr.
    static const UpdaterPlugin *of(const App &app);

private:
    QString m_configuredKey;
};
