#include "TestHosts.h"

#ifdef NILK_TEST_HOOKS
#include <QHash>
#include <QString>

namespace {

QHash<QString, QUrl> readTable()
{
    QHash<QString, QUrl> table;
    const QString value = qEnvironmentVariable("NILK_TEST_HOSTS");
    for (const QString &entry : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QUrl target(entry.mid(equals + 1).trimmed());
        if (target.isValid() && !target.host().isEmpty())
            table.insert(entry.left(equals).trimmed().toLower(), target);
    }
    return table;
}

} // namespace

QUrl TestHosts::redirect(const QUrl &url)
{
    // Read at each call: tests start their fakes on ports chosen at run time.
    const QHash<QString, QUrl> table = readTable();
    const auto it = table.constFind(url.host().toLower());
    if (it == table.constEnd())
        return url;
    QUrl redirected = url;
    redirected.setScheme(it->scheme());
    redirected.setHost(it->host());
    redirected.setPort(it->port());
    return redirected;
}

#else

QUrl TestHosts::redirect(const QUrl &url)
{
    return url;
}

#endif
