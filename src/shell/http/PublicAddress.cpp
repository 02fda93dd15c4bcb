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

// The ranges below follow the IANA special-purpose address registries: every
// range marked not globally reachable, with the reachable ones carved out of
// it, plus multicast and the reserved rest.

bool isPublicIPv4(quint32 v4)
{
    static const QList<Subnet> reachableInside = {
        subnet("192.0.0.9/32"),   // Port Control Protocol anycast
        subnet("192.0.0.10/32"),  // TURN anycast
    };
    static const QList<Subnet> nonPublic = {
        subnet("0.0.0.0/8"),       // unspecified, "this network"
        subnet("10.0.0.0/8"),      // private
        subnet("100.64.0.0/10"),   // shared address space (CGNAT)
        subnet("127.0.0.0/8"),     // loopback
        subnet("169.254.0.0/16"),  // link-local
        subnet("172.16.0.0/12"),   // private
        subnet("192.0.0.0/24"),    // IETF protocol assignments (DS-Lite, NAT64 discovery...)
        subnet("192.0.2.0/24"),    // documentation
        subnet("192.168.0.0/16"),  // private
        subnet("198.18.0.0/15"),   // benchmarking
        subnet("198.51.100.0/24"), // documentation
        subnet("203.0.113.0/24"),  // documentation
        subnet("224.0.0.0/3"),     // multicast, reserved and broadcast
    };
    const QHostAddress address(v4);
    return inAny(address, reachableInside) || !inAny(address, nonPublic);
}

quint32 ipv4At(const Q_IPV6ADDR &bytes, int offset)
{
    return quint32(bytes[offset]) << 24 | quint32(bytes[offset + 1]) << 16 | quint32(bytes[offset + 2]) << 8
        | bytes[offset + 3];
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return isPublicIPv4(address.toIPv4Address());
    // An IPv6 address that carries an IPv4 address reaches that IPv4 address
    // (or a translator or relay sends it there): judge it as one.
    static const QList<Subnet> carryingIPv4Last = {
        subnet("::ffff:0:0/96"),    // IPv4-mapped
        subnet("::ffff:0:0:0/96"),  // IPv4-translated (SIIT)
        subnet("64:ff9b::/96"),     // the well-known NAT64 prefix
    };
    static const Subnet sixToFour = subnet("2002::/16");   // 6to4: the IPv4 address follows the prefix
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    if (inAny(address, carryingIPv4Last))
        return isPublicIPv4(ipv4At(bytes, 12));
    if (address.isInSubnet(sixToFour))
        return isPublicIPv4(ipv4At(bytes, 2));
    static const QList<Subnet> reachableInside = {
        subnet("2001:1::1/128"),    // Port Control Protocol anycast
        subnet("2001:1::2/128"),    // TURN anycast
        subnet("2001:1::3/128"),    // DNS-SD service registration anycast
        subnet("2001:3::/32"),      // AMT
        subnet("2001:4:112::/48"),  // AS112
        subnet("2001:20::/28"),     // ORCHIDv2
        subnet("2001:30::/28"),     // drone remote ID entity tags
    };
    static const QList<Subnet> nonPublic = {
        subnet("::/96"),            // unspecified, loopback and the deprecated IPv4-compatible form
        subnet("64:ff9b:1::/48"),   // local-use NAT64: reaches the local network's IPv4 addresses
        subnet("100::/64"),         // discard-only
        subnet("100:0:0:1::/64"),   // dummy prefix
        subnet("2001::/23"),        // IETF protocol assignments (Teredo, benchmarking, ORCHID...)
        subnet("2001:db8::/32"),    // documentation
        subnet("3fff::/20"),        // documentation
        subnet("5f00::/16"),        // segment routing identifiers
        subnet("fc00::/7"),         // unique local
        subnet("fe80::/10"),        // link-local
        subnet("fec0::/10"),        // site-local (deprecated, private)
        subnet("ff00::/8"),         // multicast
    };
    return inAny(address, reachableInside) || !inAny(address, nonPublic);
}

bool isLocalName(const QString &host)
{
    const QString name = host.toLower();
    const QString bare = name.endsWith(u'.') ? name.chopped(1) : name;
    return bare == QLatin1String("localhost") || bare.endsWith(QLatin1String(".localhost"));
}
