// The program's whole start sequence, from the entry function to the end of
// the event loop.
#pragma once

#include "../shell/core/AppContext.h"
#include "../shell/core/Plugin.h"

#include <memory>
#include <vector>

class App;
class SqlPlugin;

// The replaceable parts of start-up; tests swap them to reach failure paths.
struct StartupParts {
    Result<AppContext> (*buildContext)();
    std::vector<std::unique_ptr<Plugin>> (*plugins)();
};

// Exit code of the process: 0 after a normal end, 101 after a fatal failure.
int runApp();
int runApp(const StartupParts &parts);

// The shell's setup hook: connects the vault to the window. Never fails.
void setupApp(App &app);

// The compiled-in configuration, grant and page files.
Result<AppContext> buildAppContext();
// The shell's plugins in their fixed order.
std::vector<std::unique_ptr<Plugin>> standardPlugins();
// The SQL facility as the program sets it up: the database's migrations and
// the semantic index's commands.
std::unique_ptr<SqlPlugin> programSqlPlugin();
