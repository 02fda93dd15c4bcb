// Which plugin commands a window may call, resolved from the compiled-in grant.
// Everything not granted is refused; the program's own commands are not gated here.
#pragma once

#include "Result.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

class Permissions {
public:
    // Reads a grant document: {"windows": [...], "commands": {plugin: [command...]},
    // "scopes": {plugin: [value...]}}.
    static Result<Permissions> fromJson(const QJsonObject &grant);

    // The scope values that come with `command` ("plugin:sql|load") for the
    // window labelled `window`; nothing when the call is refused.
    std::optional<QJsonArray> allow(const QString &window, const QString &command) const;

    QStringList allowedCommands() const;

private:
    QStringList m_windows;
    QSet<QString> m_commands;              // full names
    QHash<QString, QJsonArray> m_scopes;   // by plugin name
};
