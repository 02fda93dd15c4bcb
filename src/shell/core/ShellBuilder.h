// Assembles the application the way start-up needs it: plugins in order,
// managed state, the command handler and the setup hook; then runs it.
#pragma once

#include "App.h"
#include "AppContext.h"
#include "Plugin.h"
#include "Result.h"

#include <functional>
#include <memory>
#include <vector>

using SetupHook = void (*)(App &app);

// Makes the app's own document origin ("app") and the local-file origin of the
// asset scheme ("asset") known to the web engine. Must run before the
// application object exists; later calls do nothing.
void registerShellSchemes();

class ShellBuilder {
public:
    ShellBuilder &plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    ShellBuilder &manage(std::shared_ptr<T> state)
    {
        m_states.push_back([state](App &app) { app.manage<T>(state); });
        return *this;
    }
    ShellBuilder &invokeHandler(InvokeHandler handler);
    ShellBuilder &setup(SetupHook hook);

    // Creates the application with `context`, sets up the plugins in order,
    // opens the main window, calls the setup hook and runs the event loop.
    // Answers the loop's exit code, or why the application could not run.
    Result<int> run(AppContext context);

private:
    struct Ended {
        int code = 0;
        QString restartProgram;   // the executable to start again; empty for none
    };
    // The whole life of the application objects; they are gone when it returns.
    Result<Ended> runApplication(AppContext context);

    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::vector<std::function<void(App &)>> m_states;
    InvokeHandler m_handler = nullptr;
    SetupHook m_setup = nullptr;
};
