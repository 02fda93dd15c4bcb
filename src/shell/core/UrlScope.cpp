/*
 * Turns a scope's JSON values into patterns once, then tests parsed URLs against them. fromValues
 * splits each text and lower-cases scheme and host, so matches can compare plain strings. allows
 * refuses an invalid URL and accepts on the first pattern that fits, so an empty scope allows
 * nothing.
 */
#include "UrlScope.h"

#include <QJsonObject>

UrlScope UrlScope::fromValues(const QJsonArray &values)
{
    UrlScope scope;
    for (const QJsonValue &value : values) {
        const QString text = value.toObject().value(QStringLiteral("url")).toString();
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // Without a scheme before the colon the value is skipped; the other values still count.
        if (colon <= 0)
            continue;
        Pattern pattern;
        pattern.scheme = text.left(colon).toLower();
        const QString rest = text.mid(colon + 1);
        if (!rest.startsWith(QStringLiteral("//"))) {
            pattern.schemeOnly = true;
            scope.m_patterns.append(pattern);
            continue;
        }
        QString authority = rest.mid(2);
        // left() with -1 keeps the whole string, so "name:80" without a slash stays intact, while
        // "name:80/a" loses its path.
        authority = authority.left(authority.indexOf(QLatin1Char('/')));
        const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        const QString host = (portColon < 0 ? authority : authority.left(portColon)).toLower();
        const QString port = portColon < 0 ? QString() : authority.mid(portColon + 1);
        if (host == QLatin1String("*") && port.isEmpty()) {
            pattern.port = Port::Any;
        } else {
            // An empty host stands for any host: "**:8080" becomes an empty host with Exact and
            // 8080.
            pattern.host = host == QLatin1String("**") ? QString() : host;
            if (port == QLatin1String("*"))
                pattern.port = Port::AnyExplicit;
            else if (!port.isEmpty()) {
                pattern.port = Port::Exact;
                pattern.number = port.toInt();
            }
        }
        scope.m_patterns.append(pattern);
    }
    return scope;
}

bool UrlScope::matches(const Pattern &pattern, const QUrl &url)
{
    if (url.scheme().toLower() != pattern.scheme)
        return false;
    if (pattern.schemeOnly)
        return true;
    if (url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (!pattern.host.isEmpty() && url.host().toLower() != pattern.host)
        return false;
    switch (pattern.port) {
    // QUrl answers -1 unless the URL spells out a port, so an https pattern without a port refuses
    // an explicit :443.
    case Port::None: return url.port() == -1;
    case Port::AnyExplicit: return url.port() != -1;
    case Port::Any: return true;
    case Port::Exact: return url.port() == pattern.number;
    }
    return false;
}

bool UrlScope::allows(const QUrl &url) const
{
    if (!url.isValid())
        return false;
    for (const Pattern &pattern : m_patterns) {
        if (matches(pattern, url))
            return true;
    }
    return false;
}
