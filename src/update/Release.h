// The update server's release description and the rules read from it: which
// package belongs to this build, whether the offered version is newer, and
// the release date in the form the page is given.
#pragma once

#include "../shell/core/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace update {

struct Release {
    QString version;
    std::optional<QString> date;    // already in the page's form
    std::optional<QString> notes;
    QUrl url;                       // the package
    QString signature;              // the minisign signature file, base64
};

// Reads the description (the keys "version", "notes", "pub_date", and "url"
// and "signature" either at the top level or under "platforms" for
// "{target}-{arch}"). Answers the release when its version is newer than
// `current`, std::nullopt when it is not, or why the description is unusable.
Result<std::optional<Release>> readRelease(const QByteArray &json, const QString &platformKey, const QString &current);

// Orders two versions by semantic-versioning precedence: negative, 0 or
// positive. A leading "v" is allowed; std::nullopt when either does not parse.
std::optional<int> compareVersions(const QString &left, const QString &right);

// An RFC 3339 time ("2025-03-01T09:05:00Z") written as "2025-03-01 9:05:00.0 +00:00:00",
// at its own offset; std::nullopt when it is not such a time.
std::optional<QString> formatReleaseDate(const QString &rfc3339);

} // namespace update
