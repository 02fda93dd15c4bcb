// The program's own commands: a table from name to body, and the handler that
// the shell calls for every call that is not addressed to a plugin.
#pragma once

#include "../shell/core/CommandCall.h"

#include <vector>

enum class Runs {
    Sync,    // inside the dispatch, on the main thread
    Async,   // as a task on the worker pool; answers whenever it ends
};

using CommandBody = Result<Answer> (*)(const CommandCall &call);

struct Command {
    const char *name;
    Runs runs;
    CommandBody body;
};

class Dispatcher {
public:
    // A name listed twice stops the program: the table is a constant.
    explicit Dispatcher(std::vector<Command> commands);

    // Runs the command named by the call and answers it. False, with nothing
    // answered, when no command has that name (matched byte for byte).
    bool dispatch(const CommandCall &call) const;

private:
    std::vector<Command> m_commands;
};

// The commands whose bodies the program has, in the dispatcher's table order.
std::vector<Command> programCommands();

// The shell's command handler over programCommands().
bool invokeHandler(const CommandCall &call);
