// URL patterns of a permission scope, matched against a parsed URL, never
// against the text. A pattern is "<scheme>:*" (any URL of the scheme) or
// "<scheme>://<host>[:<port>]" where the host is a name, "**" for any host,
// or "*" for any host with any port; the port is absent (no explicit port), a
// number or "*" (any explicit port). URLs with user info never match. Paths,
// queries and fragments are not restricted.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QUrl>

class UrlScope {
public:
    // Reads scope values of the form {"url": "<pattern>"}.
    static UrlScope fromValues(const QJsonArray &values);

    bool allows(const QUrl &url) const;
    bool isEmpty() const { return m_patterns.isEmpty(); }

private:
    enum class Port { None, AnyExplicit, Any, Exact };
    struct Pattern {
        QString scheme;
        bool schemeOnly = false;
        QString host;       // lower case; empty for any host
        Port port = Port::None;
        int number = -1;
    };
    static bool matches(const Pattern &pattern, const QUrl &url);
    QList<Pattern> m_patterns;
};
