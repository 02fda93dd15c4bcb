// What a request that must not reach the user's own machine or network (the
// pages behind web search results) may connect to. The facility resolves the
// name itself, judges every address it resolves to, and connects only to one
// of those addresses, so a record that changes between the check and the
// connection (DNS rebinding) gains nothing.
#pragma once

#include <QHostAddress>
#include <QString>

// False for loopback, private, link-local, unique-local, shared (CGNAT),
// multicast, reserved and unspecified addresses, IPv4 written as IPv6 included.
bool isPublicAddress(const QHostAddress &address);

// "localhost" and the names below it, which always mean this machine.
bool isLocalName(const QString &host);
