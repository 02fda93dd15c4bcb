/*
 * Passes the page's listen, unlisten and emit commands on to App, keeping no listener list of its
 * own. Each known command checks its arguments before touching App, answers the call once and
 * returns true; false means the command is unknown.
 */
#include "EventPlugin.h"

#include "../core/App.h"

namespace {

Result<int> handlerId(const CommandCall &call, const QString &key)
{
    const QJsonValue value = call.args().value(key);
    // JSON has a single number type, so isDouble() also holds for a whole id such as 7.
    if (!value.isDouble())
        return fail(QStringLiteral("invalid args `%1` for command `%2`: expected a number").arg(key, call.name()));
    return value.toInt();
}

} // namespace

bool EventPlugin::invoke(const QString &command, const CommandCall &call)
{
    if (command == QLatin1String("listen")) {
        const auto event = call.text(QStringLiteral("event"));
        const auto handler = handlerId(call, QStringLiteral("handler"));
        if (!event || !handler) {
            call.respond(fail(!event ? event.error() : handler.error()));
            return true;
        }
        m_app.listen(*event, *handler);
        // The handler number doubles as the listener's id: listening with 7 answers 7, which
        // unlisten takes back as eventId.
        call.respond(Answer(QJsonValue(*handler)));
        return true;
    }
    if (command == QLatin1String("unlisten")) {
        const auto event = call.text(QStringLiteral("event"));
        const auto handler = handlerId(call, QStringLiteral("eventId"));
        if (!event || !handler) {
            call.respond(fail(!event ? event.error() : handler.error()));
            return true;
        }
        m_app.unlisten(*event, *handler);
        call.respond(Answer(QJsonValue()));
        return true;
    }
    if (command == QLatin1String("emit") || command == QLatin1String("emit_to")) {
        const auto event = call.text(QStringLiteral("event"));
        if (!event) {
            call.respond(fail(event.error()));
            return true;
        }
        // The payload is optional: when absent, value() yields an undefined QJsonValue, which is
        // passed on without an error.
        m_app.emitEvent(*event, call.args().value(QStringLiteral("payload")));
        call.respond(Answer(QJsonValue()));
        return true;
    }
    return false;
}
