// Queries of the application's identity: name, version, identifier.
#pragma once

#include "../core/Plugin.h"

class AppPlugin : public Plugin {
public:
    explicit AppPlugin(App &app) : m_app(app) {}
    QString name() const override { return QStringLiteral("app"); }
    bool invoke(const QString &command, const CommandCall &call) override;

private:
    App &m_app;
};
