/*
 * Builds the application's context from two JSON texts, an icon and the page's files, or fails
 * with a message at the first part it cannot use. Both texts are parsed before a field is filled,
 * then the configuration is taken section by section, with small helpers turning JSON maps and
 * arrays into policy text and string lists. A bad version, window count, development address, icon
 * or permission grant stops the build. Other settings that are missing or of the wrong type
 * quietly become empty, zero or a stated default.
 */
#include "AppContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace {

Result<QJsonObject> parseObject(const QByteArray &text, const char *what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Valid JSON is not enough: a text whose top level is an array is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("%1 is not a JSON object: %2").arg(QLatin1String(what), error.errorString()));
    return document.object();
}

// The directive map as one policy text, directives in the map's (sorted) order.
QString policyText(const QJsonObject &directives)
{
    // For example, {"default-src": "'self'", "img-src": "*"} becomes "default-src 'self'; img-src
    // *".
    QStringList parts;
    for (auto it = directives.begin(); it != directives.end(); ++it)
        parts.append(it.key() + QLatin1Char(' ') + it.value().toString());
    return parts.join(QStringLiteral("; "));
}

QStringList strings(const QJsonValue &value)
{
    // A value that is not an array gives an empty list, while an item that is not a string stays
    // in the list as an empty string.
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list.append(item.toString());
    return list;
}

} // namespace

Result<SemanticVersion> SemanticVersion::parse(const QString &text)
{
    // Exactly three numbers without leading zeros: "1.20.3" gives 1, 20 and 3, while "1.2",
    // "1.02.3" and "1.2.3-beta" fail. The pattern is static, so it is built once.
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9]\\d*)\\.(0|[1-9]\\d*)\\.(0|[1-9]\\d*)$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return fail(QStringLiteral("version \"%1\" is not a semantic version").arg(text));
    return SemanticVersion{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

Result<AppContext> AppContext::fromDocuments(const QByteArray &config, const QByteArray &grant,
                                             const QByteArray &windowIconPng, EmbeddedAssets assets)
{
    auto root = parseObject(config, "configuration");
    if (!root)
        return fail(root.error());
    auto grantObject = parseObject(grant, "permission grant");
    if (!grantObject)
        return fail(grantObject.error());

    AppContext context;
    context.productName = root->value(QStringLiteral("productName")).toString();
    context.version = root->value(QStringLiteral("version")).toString();
    context.identifier = root->value(QStringLiteral("identifier")).toString();
    auto version = SemanticVersion::parse(context.version);
    if (!version)
        return fail(version.error());
    context.packageVersion = *version;

    const QJsonObject app = root->value(QStringLiteral("app")).toObject();
    const QJsonArray windows = app.value(QStringLiteral("windows")).toArray();
    // Also covers a missing list, which reads as empty; first() below needs an element to be
    // there.
    if (windows.size() != 1)
        return fail(QStringLiteral("configuration must name exactly one window"));
    const QJsonObject window = windows.first().toObject();
    context.window.label = window.value(QStringLiteral("label")).toString();
    context.window.url = window.value(QStringLiteral("url")).toString();
    context.window.title = window.value(QStringLiteral("title")).toString();
    context.window.width = window.value(QStringLiteral("width")).toInt();
    context.window.height = window.value(QStringLiteral("height")).toInt();
    context.window.minWidth = window.value(QStringLiteral("minWidth")).toInt();
    context.window.minHeight = window.value(QStringLiteral("minHeight")).toInt();
    // Dropping files is on unless the configuration turns it off, whereas a missing size above
    // reads as 0.
    context.window.dragDropEnabled = window.value(QStringLiteral("dragDropEnabled")).toBool(true);

    const QJsonObject security = app.value(QStringLiteral("security")).toObject();
    context.releasePolicy = policyText(security.value(QStringLiteral("csp")).toObject());
    context.developmentPolicy = policyText(security.value(QStringLiteral("devCsp")).toObject());
    context.assetScope = strings(security.value(QStringLiteral("assetProtocol")).toObject().value(QStringLiteral("scope")));

    const QJsonObject build = root->value(QStringLiteral("build")).toObject();
    context.devUrl = QUrl(build.value(QStringLiteral("devUrl")).toString(), QUrl::StrictMode);
    // A missing address reads as an empty one, which is not valid, so the configuration must
    // always name it.
    if (!context.devUrl.isValid())
        return fail(QStringLiteral("development address is not a URL"));
    context.bundleIcons = strings(root->value(QStringLiteral("bundle")).toObject().value(QStringLiteral("icon")));
    context.pluginSettings = root->value(QStringLiteral("plugins")).toObject();

    if (!context.windowIcon.loadFromData(windowIconPng, "PNG"))
        return fail(QStringLiteral("window icon is not a PNG image"));
    // A PNG may load in one of several pixel layouts; from here on the icon has four bytes a
    // pixel, in the order red, green, blue, alpha.
    context.windowIcon = context.windowIcon.convertToFormat(QImage::Format_RGBA8888);

    auto permissions = Permissions::fromJson(*grantObject);
    if (!permissions)
        return fail(permissions.error());
    context.permissions = std::move(*permissions);
    // Copies only the view of the file table; the table itself must outlive the context.
    context.assets = assets;
    return context;
}
