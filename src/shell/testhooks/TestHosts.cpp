#include "TestHosts.h"

#ifdef NILK_TEST_HOOKS
#include <QHash>

namespace {

struct Entry {
    QUrl standIn;                 // valid for a stand-in
    QList<QHostAddress> answer;   // non-empty for a name lookup's answer
};

// "a,b" as addresses; empty when any part is not one.
QList<QHostAddress> addressList(const QString &text)
{
    QList<QHostAddress> list;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QHostAddress address;
        if (!address.setAddress(part.trimmed()))
            return {};
        list.append(address);
    }
    return list;
}

QHash<QString, Entry> readTable()
{
    QHash<QString, Entry> table;
    const QString value = qEnvironmentVariable("NILK_TEST_HOSTS");
    for (const QString &entry : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString host = entry.left(equals).trimmed().toLower();
        const QString target = entry.mid(equals + 1).trimmed();
        if (const QList<QHostAddress> answer = addressList(target); !answer.isEmpty()) {
            table.insert(host, Entry{{}, answer});
            continue;
        }
        const QUrl url(target);
        if (url.isValid() && !url.host().isEmpty())
            table.insert(host, Entry{url, {}});
    }
    return table;
}

} // namespace

QUrl TestHosts::redirect(const QUrl &url)
{
    // Read at each call: tests start their fakes on ports chosen at run time.
    const QHash<QString, Entry> table = readTable();
    const auto it = table.constFind(url.host().toLower());
    if (it == table.constEnd() || !it->standIn.isValid())
        return url;
    QUrl redirected = url;
    redirected.setScheme(it->standIn.scheme());
    redirected.setHost(it->standIn.host());
    redirected.setPort(it->standIn.port());
    return redirected;
}

std::optional<QList<QHostAddress>> TestHosts::addresses(const QString &host)
{
    const QHash<QString, Entry> table = readTable();
    const auto it = table.constFind(host.toLower());
    if (it == table.constEnd() || it->answer.isEmpty())
        return std::nullopt;
    return it->answer;
}

#else

QUrl TestHosts::redirect(const QUrl &url)
{
    return url;
}

std::optional<QList<QHostAddress>> TestHosts::addresses(const QString &)
{
    return std::nullopt;
}

#endif
