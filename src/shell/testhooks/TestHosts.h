// Test builds only (NILK_TEST_HOOKS): a host table in the environment variable
// NILK_TEST_HOSTS, entries separated by ";", of two kinds:
//  - "host=http://127.0.0.1:port": a stand-in. The program's fixed outside
//    hosts (embeddings, web search and its result pages, transcription,
//    holidays, the routed AI host's key check) are served by a fake on the
//    loopback. A stand-in takes the place of a server on the internet, so a
//    request for public addresses only accepts it.
//  - "host=address[,address...]": what a name lookup answers for the host,
//    as a DNS record or /etc/hosts would; the facility's own lookups (those of
//    requests for public addresses only) read it before asking the system.
// A release build compiles both to "not listed" and never reads the
// environment; nothing the page sends can set or change the table.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace TestHosts {

// The URL with its scheme, host and port replaced when its host is a stand-in;
// path, query and fragment are kept.
QUrl redirect(const QUrl &url);

// The addresses the table gives `host`, or std::nullopt when it lists none.
std::optional<QList<QHostAddress>> addresses(const QString &host);

} // namespace TestHosts
