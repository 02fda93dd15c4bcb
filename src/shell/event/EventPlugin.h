// The event channel between page and shell: the page registers listeners by
// event name and emits events that reach every listener of that name.
#pragma once

#include "../core/Plugin.h"

class EventPlugin : public Plugin {
public:
    explicit EventPlugin(App &app) : m_app(app) {}
    QString name() const override { return QStringLiteral("event"); }
    bool invoke(const QString &command, const CommandCall &call) override;

private:
    App &m_app;
};
