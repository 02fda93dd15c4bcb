#include "OpenerPlugin.h"

#include "../core/UrlScope.h"

#include <QDesktopServices>

extern const char kOpenerScript[];

QString OpenerPlugin::pageScript() const
{
    return QString::fromUtf8(kOpenerScript);
}

bool OpenerPlugin::invoke(const QString &command, const CommandCall &call)
{
    if (command != QLatin1String("open_url"))
        return false;
    const auto text = call.text(QStringLiteral("url"));
    if (!text) {
        call.respond(fail(text.error()));
        return true;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!UrlScope::fromValues(call.scope()).allows(url)) {
        call.respond(fail(QStringLiteral("Not allowed to open url %1").arg(*text)));
        return true;
    }
    if (!QDesktopServices::openUrl(url)) {
        call.respond(fail(QStringLiteral("Failed to open url %1").arg(*text)));
        return true;
    }
    call.respond(Answer(QJsonValue()));
    return true;
}
