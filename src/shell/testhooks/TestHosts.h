// Test builds only (NILK_TEST_HOOKS): the program's fixed outside hosts
// (embeddings, web search, transcription, holidays, the routed AI host's key
// check) are pointed at fakes on the loopback through the environment variable
// NILK_TEST_HOSTS, "host=http://127.0.0.1:port" entries separated by ";".
// A release build compiles redirect() to the identity and never reads the
// environment; nothing the page sends can set or change the table.
#pragma once

#include <QUrl>

namespace TestHosts {

// The URL with its scheme, host and port replaced when its host is listed;
// path, query and fragment are kept.
QUrl redirect(const QUrl &url);

} // namespace TestHosts
