#include "Dispatcher.h"

#include <QSet>
#include <QThreadPool>

Dispatcher::Dispatcher(std::vector<Command> commands) : m_commands(std::move(commands))
{
    QSet<QByteArray> names;
    for (const Command &command : m_commands) {
        if (names.contains(command.name))
            qFatal("command %s is listed twice", command.name);
        names.insert(command.name);
    }
}

bool Dispatcher::dispatch(const CommandCall &call) const
{
    const QByteArray name = call.name().toUtf8();
    for (const Command &command : m_commands) {
        if (name != command.name)
            continue;
        if (command.runs == Runs::Sync) {
            call.respond(command.body(call));
        } else {
            const CommandBody body = command.body;
            QThreadPool::globalInstance()->start([body, call] { call.respond(body(call)); });
        }
        return true;
    }
    return false;
}

bool invokeHandler(const CommandCall &call)
{
    static const Dispatcher dispatcher(programCommands());
    return dispatcher.dispatch(call);
}
