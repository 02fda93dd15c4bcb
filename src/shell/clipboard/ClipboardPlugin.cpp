#include "ClipboardPlugin.h"

#include <QClipboard>
#include <QGuiApplication>

bool ClipboardPlugin::invoke(const QString &command, const CommandCall &call)
{
    if (command != QLatin1String("read_text"))
        return false;
    // Empty when the clipboard holds no text.
    call.respond(Answer(QJsonValue(QGuiApplication::clipboard()->text())));
    return true;
}
