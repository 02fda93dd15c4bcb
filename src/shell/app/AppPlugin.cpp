/*
 * Answers four identity queries at once, shell_version being the run-time version of the Qt
 * library; an unknown name returns false unanswered, so that App::route() can send its not-found
 * answer.
 */
#include "AppPlugin.h"

#include "../core/App.h"

bool AppPlugin::invoke(const QString &command, const CommandCall &call)
{
    const AppContext &context = m_app.context();
    QString value;
    if (command == QLatin1String("name"))
        value = context.productName;
    else if (command == QLatin1String("version"))
        value = context.version;
    else if (command == QLatin1String("identifier"))
        value = context.identifier;
    else if (command == QLatin1String("shell_version"))
        value = QString::fromLatin1(qVersion());
    else
        return false;
    call.respond(Answer(QJsonValue(value)));
    return true;
}
