// The one update endpoint of the user's server address. The address comes
// from the page on every check, so nothing here is kept between calls.
#pragma once

#include "../shell/core/Result.h"

#include <QString>
#include <QUrl>

namespace update {

// The platform and processor this program was built for, as the update
// server names them ("linux" and "x86_64" here): a program must never fetch
// a package made for another platform.
QString buildTarget();
QString buildArch();

// "{server}/api/updater/latest?target=…&arch=…" for the page's server address,
// or the Korean message that says why the address is refused. Plain http is
// accepted only when the parsed host is exactly "localhost" or "127.0.0.1".
Result<QUrl> updateEndpoint(const QString &base);

// True for https URLs and for plain http to the two loopback names; the
// check, the package download and every redirect are held to this.
bool isAllowedUpdateUrl(const QUrl &url);

} // namespace update
