#include "UpdateEndpoint.h"

#include <QSysInfo>

namespace update {

QString buildTarget()
{
#if defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("darwin");
#else
    return QStringLiteral("linux");
#endif
}

QString buildArch()
{
    // The update server's names, as the package builds are called.
    const QString arch = QSysInfo::buildCpuArchitecture();
    if (arch == QLatin1String("arm64"))
        return QStringLiteral("aarch64");
    if (arch == QLatin1String("i386"))
        return QStringLiteral("i686");
    return arch;
}

bool isAllowedUpdateUrl(const QUrl &url)
{
    if (!url.isValid() || !url.userInfo().isEmpty() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Parsed, not a text prefix: "http://localhost.evil.example" and
    // "http://localhost@evil.example" are other hosts.
    return url.scheme() == QLatin1String("http")
        && (url.host() == QLatin1String("localhost") || url.host() == QLatin1String("127.0.0.1"));
}

Result<QUrl> updateEndpoint(const QString &base)
{
    QString address = base.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    if (address.isEmpty())
        return fail(QStringLiteral("업데이트 주소를 입력하세요"));

    const bool https = address.startsWith(QLatin1String("https://"));
    const bool http = address.startsWith(QLatin1String("http://"));
    if (!https && !http)
        return fail(QStringLiteral("업데이트 서버 주소는 https 여야 합니다"));

    const QString text = QStringLiteral("%1/api/updater/latest?target=%2&arch=%3").arg(address, buildTarget(), buildArch());
    const QUrl endpoint(text, QUrl::StrictMode);
    if (http && !isAllowedUpdateUrl(endpoint)) {
        // A loopback address that does not parse (a bad port) gets the parser's word.
        const bool loopbackText = address.startsWith(QLatin1String("http://localhost"))
            || address.startsWith(QLatin1String("http://127.0.0.1"));
        if (endpoint.isValid() || !loopbackText)
            return fail(QStringLiteral("업데이트 서버 주소는 https 여야 합니다"));
    }
    if (!endpoint.isValid())
        return fail(QStringLiteral("잘못된 서버 주소: %1").arg(endpoint.errorString()));
    return endpoint;
}

} // namespace update
