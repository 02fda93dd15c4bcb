// A facility of the shell that the page reaches as "plugin:<name>|<command>".
// Plugins are set up once, in registration order, before the window exists.
#pragma once

#include "CommandCall.h"
#include "Result.h"

#include <QString>

class App;
class QMainWindow;

class Plugin {
public:
    virtual ~Plugin() = default;

    // The name in "plugin:<name>|..." and in the configuration's plugin settings.
    virtual QString name() const = 0;

    // Runs before the window is created; a failure stops start-up.
    virtual Result<> setup(App &app)
    {
        Q_UNUSED(app);
        return {};
    }

    // Runs once the main window exists, before the page loads.
    virtual void windowCreated(App &app, QMainWindow &window)
    {
        Q_UNUSED(app);
        Q_UNUSED(window);
    }

    // Script run in the app's document before the page's own scripts; empty for none.
    virtual QString pageScript() const { return {}; }

    // Handles one command of this plugin; the permission gate has already let
    // it through and put the grant's scope on the call. Answers false when the
    // plugin has no such command.
    virtual bool invoke(const QString &command, const CommandCall &call) = 0;
};
