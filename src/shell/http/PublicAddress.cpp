#include "PublicAddress.h"

#include <QHostAddress>

namespace {

bool isPublicAddress(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        static const QPair<QHostAddress, int> nonPublic[] = {
            QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),     QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")), QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
            QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
            QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")), QHostAddress::parseSubnet(QStringLiteral("224.0.0.0/3")),
        };
        const QHostAddress plain(v4);
        for (const auto &subnet : nonPublic) {
            if (plain.isInSubnet(subnet))
                return false;
        }
        return true;
    }
    static const QPair<QHostAddress, int> nonPublic6[] = {
        QHostAddress::parseSubnet(QStringLiteral("::/127")),   // unspecified and loopback
        QHostAddress::parseSubnet(QStringLiteral("fc00::/7")), // unique local
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")), // link-local
        QHostAddress::parseSubnet(QStringLiteral("fec0::/10")), // site-local
        QHostAddress::parseSubnet(QStringLiteral("ff00::/8")), // multicast
    };
    for (const auto &subnet : nonPublic6) {
        if (address.isInSubnet(subnet))
            return false;
    }
    return true;
}

} // namespace

bool isPublicHost(const QUrl &url)
{
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    const QString bare = host.endsWith(u'.') ? host.chopped(1) : host;
    if (bare == QLatin1String("localhost") || bare.endsWith(QLatin1String(".localhost")))
        return false;
    QHostAddress address;
    if (address.setAddress(bare))
        return isPublicAddress(address);
    return true;
}
