#include "Release.h"

#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace update {

namespace {

struct Version {
    quint64 major = 0, minor = 0, patch = 0;
    QStringList pre;   // pre-release identifiers; empty for a release
};

std::optional<quint64> numericPart(const QString &text)
{
    // Semantic versions forbid leading zeros in numbers.
    if (text.isEmpty() || (text.size() > 1 && text.startsWith(QLatin1Char('0'))))
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<Version> parseVersion(QString text)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    if (text.startsWith(QLatin1Char('v')))
        text.remove(0, 1);
    const auto match = shape.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const auto major = numericPart(match.captured(1));
    const auto minor = numericPart(match.captured(2));
    const auto patch = numericPart(match.captured(3));
    if (!major || !minor || !patch)
        return std::nullopt;
    Version version{*major, *minor, *patch, {}};
    if (match.hasCaptured(4))
        version.pre = match.captured(4).split(QLatin1Char('.'));
    return version;
}

int comparePre(const QStringList &left, const QStringList &right)
{
    // A release ranks above any pre-release of the same numbers.
    if (left.isEmpty() != right.isEmpty())
        return left.isEmpty() ? 1 : -1;
    for (qsizetype i = 0; i < std::min(left.size(), right.size()); ++i) {
        bool leftNumeric = false, rightNumeric = false;
        const quint64 l = left[i].toULongLong(&leftNumeric);
        const quint64 r = right[i].toULongLong(&rightNumeric);
        if (leftNumeric && rightNumeric) {
            if (l != r)
                return l < r ? -1 : 1;
        } else if (leftNumeric != rightNumeric) {
            return leftNumeric ? -1 : 1;
        } else if (const int order = QString::compare(left[i], right[i]); order != 0) {
            return order < 0 ? -1 : 1;
        }
    }
    return left.size() == right.size() ? 0 : (left.size() < right.size() ? -1 : 1);
}

QString field(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

std::optional<int> compareVersions(const QString &left, const QString &right)
{
    const auto l = parseVersion(left);
    const auto r = parseVersion(right);
    if (!l || !r)
        return std::nullopt;
    if (l->major != r->major)
        return l->major < r->major ? -1 : 1;
    if (l->minor != r->minor)
        return l->minor < r->minor ? -1 : 1;
    if (l->patch != r->patch)
        return l->patch < r->patch ? -1 : 1;
    return comparePre(l->pre, r->pre);
}

std::optional<QString> formatReleaseDate(const QString &rfc3339)
{
    static const QRegularExpression shape(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
    const auto match = shape.match(rfc3339.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const int hour = number(4), minute = number(5), second = number(6);
    if (!QDate(number(1), number(2), number(3)).isValid() || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const bool utc = match.hasCaptured(8);
    const int offsetHours = utc ? 0 : number(10), offsetMinutes = utc ? 0 : number(11);
    if (offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;

    QString fraction = match.captured(7).left(9);   // nanoseconds at most
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.isEmpty())
        fraction = QStringLiteral("0");
    // "-00:00" is UTC with an unknown local offset; it is written as "+".
    const QString sign = !utc && match.captured(9) == QLatin1String("-") && (offsetHours || offsetMinutes)
        ? QStringLiteral("-") : QStringLiteral("+");
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1-%2-%3 %4:%5:%6.%7 %8%9:%10:00")
        .arg(match.captured(1), match.captured(2), match.captured(3), QString::number(hour), two(minute), two(second),
             fraction, sign, two(offsetHours), two(offsetMinutes));
}

Result<std::optional<Release>> readRelease(const QByteArray &json, const QString &platformKey, const QString &current)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return fail(QStringLiteral("the update server's answer is not a release description"));
    const QJsonObject description = document.object();

    Release release;
    release.version = field(description, "version");
    if (release.version.isEmpty())
        return fail(QStringLiteral("the `version` field was not set on the updater response"));
    if (description.value(QLatin1String("notes")).isString())
        release.notes = field(description, "notes");
    if (const QJsonValue published = description.value(QLatin1String("pub_date")); published.isString()) {
        release.date = formatReleaseDate(published.toString());
        if (!release.date)
            return fail(QStringLiteral("the `pub_date` field is not an RFC 3339 time: %1").arg(published.toString()));
    }

    QJsonObject package = description;
    if (description.contains(QLatin1String("platforms"))) {
        const QJsonValue entry = description.value(QLatin1String("platforms")).toObject().value(platformKey);
        if (!entry.isObject())
            return fail(QStringLiteral("the platform `%1` was not found on the response `platforms` object").arg(platformKey));
        package = entry.toObject();
    }
    const QString url = field(package, "url");
    if (url.isEmpty())
        return fail(QStringLiteral("the `url` field was not set on the updater response"));
    release.signature = field(package, "signature");
    if (release.signature.isEmpty())
        return fail(QStringLiteral("the `signature` field was not set on the updater response"));
    release.url = QUrl(url, QUrl::StrictMode);
    if (!release.url.isValid())
        return fail(QStringLiteral("the `url` field is not a valid URL: %1").arg(url));

    const auto order = compareVersions(release.version, current);
    if (!order)
        return fail(QStringLiteral("the offered version `%1` is not a semantic version").arg(release.version));
    if (*order <= 0)
        return std::optional<Release>();
    return std::optional<Release>(std::move(release));
}

} // namespace update
