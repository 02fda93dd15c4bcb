// What a request that must not reach the user's own machine or network (the
// pages behind web search results) may connect to. The facility resolves the
// name itself, judges every address it resolves to, and connects only to one
// of those addresses, so a record that changes between the check and the
// connection (DNS rebinding) gains nothing.
#pragma once

#include <QHostAddress>
#include <QString>

// False for every address that the IANA special-purpose address registries
// mark as not globally reachable (loopback, private, link-local, unique-local,
// shared (CGNAT), benchmarking, documentation, local NAT64...), and for
// multicast, reserved and unspecified addresses. An IPv6 address that carries
// an IPv4 address (mapped, translated, NAT64, 6to4) is judged by that address.
bool isPublicAddress(const QHostAddress &address);

// "localhost" and the names below it, which always mean this machine.
bool isLocalName(const QString &host);
