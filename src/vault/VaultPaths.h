// Paths of the vault: turning a vault-relative path from the page into a path
// that stays below the root, bringing two paths to one comparable form, and the
// conversions between Qt's text and the platform's path type.
// Nothing here writes to the disk.
#pragma once

#include "../shell/core/Result.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace vault {

namespace fs = std::filesystem;

// The path as text; bytes that are not UTF-8 become U+FFFD.
QString pathText(const fs::path &path);
fs::path toPath(const QString &text);
// The bytes as text when they are valid UTF-8 throughout; a leading
// byte-order mark is kept as a character.
std::optional<QString> strictUtf8(const QByteArray &bytes);
// The text of a file-system error, as the system words it.
QString errorText(const std::error_code &error);

// Root joined with `rel`, or "잘못된 vault 경로입니다: {rel}" when rel is empty,
// holds a backslash or NUL, is absolute, opens with a drive ("C:"), or has a
// component that is ".." or a leading ".". The text of rel is kept as sent.
// This is the textual rule only; use vaultPath() before touching the disk.
Result<fs::path> safeJoin(const fs::path &root, const QString &rel);

// How an operation treats the last component of a vault path.
enum class Access {
    Follow,    // the file is opened: the path with every link resolved must stay in the vault
    NameOnly,  // the name itself is replaced, renamed or removed: only its folder must stay in the vault
};

// safeJoin(), and also refused when a link inside the vault leads outside it.
Result<fs::path> vaultPath(const fs::path &root, const QString &rel, Access access);

// The canonical form of `path`, or, when it does not exist, the canonical form
// of its nearest existing ancestor followed by the missing names. Never fails.
fs::path normalizePath(const fs::path &path);
// Component-wise, byte for byte.
bool samePath(const fs::path &a, const fs::path &b);
// `inner` lies strictly below `outer`.
bool isInside(const fs::path &inner, const fs::path &outer);

// The metadata of `path` can be read, links followed: something is there.
bool hasMetadata(const fs::path &path);

// File-system metadata: the last modification in milliseconds since the epoch
// (0 before it), the length, and the kind.
struct FileStat {
    qint64 mtimeMs = 0;
    quint64 size = 0;
    bool isRegular = false;
    bool isDirectory = false;
    bool isLink = false;
};
Result<FileStat> statPath(const fs::path &path, bool followLinks);
// The same from metadata already read (of an open file, for one).
FileStat fileStatOf(const struct stat &info);

} // namespace vault
