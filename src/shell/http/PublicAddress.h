// Whether a URL names a host on the public internet. A request that must not
// reach the user's own machine or network (the pages behind web search
// results) is refused for loopback, link-local, private and unspecified
// addresses and for "localhost" names, at the start and on every redirect.
// Host names are judged as written: the name lookup is the network's.
#pragma once

#include <QUrl>

bool isPublicHost(const QUrl &url);
