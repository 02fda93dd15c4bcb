// The table of the program's own commands. Each entry takes its arguments
// from the call, in the order listed, and runs its body. A name that is not
// here answers as an unknown command.
#include "Dispatcher.h"

std::vector<Command> programCommands()
{
    return {};
}
