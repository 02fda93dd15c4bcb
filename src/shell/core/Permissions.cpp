#include "Permissions.h"

#include <algorithm>

Result<Permissions> Permissions::fromJson(const QJsonObject &grant)
{
    Permissions permissions;
    for (const QJsonValue &window : grant.value(QStringLiteral("windows")).toArray())
        permissions.m_windows.append(window.toString());
    if (permissions.m_windows.isEmpty())
        return fail(QStringLiteral("permission grant names no window"));

    const QJsonObject commands = grant.value(QStringLiteral("commands")).toObject();
    for (auto plugin = commands.begin(); plugin != commands.end(); ++plugin) {
        if (!plugin.value().isArray())
            return fail(QStringLiteral("permission grant of %1 is not a list").arg(plugin.key()));
        for (const QJsonValue &command : plugin.value().toArray()) {
            const QString full = QStringLiteral("plugin:%1|%2").arg(plugin.key(), command.toString());
            if (command.toString().isEmpty() || permissions.m_commands.contains(full))
                return fail(QStringLiteral("permission grant has a bad or repeated command: %1").arg(full));
            permissions.m_commands.insert(full);
        }
    }
    const QJsonObject scopes = grant.value(QStringLiteral("scopes")).toObject();
    for (auto plugin = scopes.begin(); plugin != scopes.end(); ++plugin)
        permissions.m_scopes.insert(plugin.key(), plugin.value().toArray());
    return permissions;
}

std::optional<QJsonArray> Permissions::allow(const QString &window, const QString &command) const
{
    if (!m_windows.contains(window) || !m_commands.contains(command))
        return std::nullopt;
    const QString plugin = command.mid(7, command.indexOf(QLatin1Char('|')) - 7);
    return m_scopes.value(plugin);
}

QStringList Permissions::allowedCommands() const
{
    QStringList list(m_commands.begin(), m_commands.end());
    std::sort(list.begin(), list.end());
    return list;
}
