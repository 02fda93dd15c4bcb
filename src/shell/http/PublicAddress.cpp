#include "PublicAddress.h"

#include <QList>
#include <QPair>

namespace {

using Subnet = QPair<QHostAddress, int>;

Subnet subnet(const char *text)
{
    return QHostAddress::parseSubnet(QString::fromLatin1(text));
}

bool inAny(const QHostAddress &address, const QList<Subnet> &subnets)
{
    for (const Subnet &net : subnets) {
        if (address.isInSubnet(net))
            return true;
    }
    return false;
}

bool isPublicIPv4(quint32 v4)
{
    static const QList<Subnet> nonPublic = {
        subnet("0.0.0.0/8"),      // unspecified, "this network"
        subnet("10.0.0.0/8"),     // private
        subnet("100.64.0.0/10"),  // shared address space (CGNAT)
        subnet("127.0.0.0/8"),    // loopback
        subnet("169.254.0.0/16"), // link-local
        subnet("172.16.0.0/12"),  // private
        subnet("192.168.0.0/16"), // private
        subnet("224.0.0.0/3"),    // multicast, reserved and broadcast
    };
    return !inAny(QHostAddress(v4), nonPublic);
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicIPv4(address.toIPv4Address());
    // An IPv4 address in IPv6 form reaches that IPv4 address: judge it as one.
    static const QList<Subnet> embeddingIPv4 = {
        subnet("::ffff:0:0/96"),  // IPv4-mapped
        subnet("64:ff9b::/96"),   // the well-known NAT64 prefix
    };
    if (inAny(address, embeddingIPv4)) {
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        return isPublicIPv4(quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | bytes[15]);
    }
    static const QList<Subnet> nonPublic = {
        subnet("::/96"),      // unspecified, loopback and the deprecated IPv4-compatible form
        subnet("fc00::/7"),   // unique local
        subnet("fe80::/10"),  // link-local
        subnet("fec0::/10"),  // site-local (deprecated, private)
        subnet("ff00::/8"),   // multicast
    };
    return !inAny(address, nonPublic);
}

bool isLocalName(const QString &host)
{
    const QString name = host.toLower();
    const QString bare = name.endsWith(u'.') ? name.chopped(1) : name;
    return bare == QLatin1String("localhost") || bare.endsWith(QLatin1String(".localhost"));
}
