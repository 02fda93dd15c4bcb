// Reading, writing, listing, deleting and moving files below a root for the
// page. Every rel from the page goes through vaultPath() before the disk is
// touched; the texts of failures are the command interface's own.
#pragma once

#include "VaultPaths.h"
#include "../shell/core/JsonText.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vault {

// The name of an atomic write's temporary file ends so; no scan lists one.
inline constexpr char kPartSuffix[] = ".part";

struct VaultFileMeta {
    QString rel;
    qint64 mtimeMs = 0;
    quint64 size = 0;

    JsonText json() const;                             // {rel, mtime_ms, size}
    JsonText jsonWithText(const QString &text) const;  // {rel, mtime_ms, size, text}
};

// The most bytes that one read of a vault file takes into memory: the
// attachment store's limit, so above every file that sync moves and every
// text that the page reads (its importer stops at 10 MiB, read in parts).
// A larger file fails the read with a message naming it; a part read
// (readVaultTextPart) is never longer.
inline constexpr quint64 kMaxReadBytes = 50 * 1024 * 1024;

// A regular file's bytes, read whole without ever blocking (a pipe or a
// device at the path is refused, RegularFile.h), with its metadata as it was
// opened. `flags` adds open flags (O_NOFOLLOW). A file longer than `maxSize`
// is not read: the answer is std::errc::file_too_large.
struct FileBytes {
    QByteArray bytes;
    struct stat info {};
};
std::error_code readRegularFile(const fs::path &path, FileBytes &file, int flags = 0, quint64 maxSize = kMaxReadBytes);

// Writes `text` as UTF-8 to base/rel through "<name>.part" and a rename over
// the target, creating missing folders. Also writes the pointer file.
Result<VaultFileMeta> writeAtomic(const fs::path &base, const QString &rel, const QByteArray &bytes);

// writeAtomic in its two steps: the bytes written beside the target (its name
// and ".part") and flushed; then the rename over the target.
struct PreparedWrite {
    fs::path temporary;
    fs::path target;
};
Result<PreparedWrite> prepareWrite(const fs::path &base, const QString &rel, const QByteArray &bytes);
Result<VaultFileMeta> commitWrite(const PreparedWrite &prepared, const QString &rel);

// Writes each (rel, text) as writeAtomic does, in order; the first failure
// ends the list. Answers the metas of the files written and that failure.
struct WrittenFiles {
    QList<VaultFileMeta> written;
    std::optional<QString> error;
};
WrittenFiles writeAtomicMany(const fs::path &base, const QList<std::pair<QString, QByteArray>> &files);

// For each rel: null when the file does not exist, else its meta with its
// text and the lowercase hex SHA-256 of its bytes, or with the reason it was
// not read (a refused rel, a file larger than `maxSize` bytes or than
// kMaxReadBytes, bytes that are not UTF-8), so one bad file never fails the others.
JsonText readVaultFiles(const fs::path &root, const QStringList &rels, quint64 maxSize);

// One part of a file's text: from byte `offset`, at most `maxBytes` bytes
// (at least 4, at most kMaxReadBytes), ending on a whole UTF-8 character, so that the parts decoded
// one by one and joined are the whole text. `next` is where the following
// part starts; nothing at the end of the file. The meta is the file's as the
// part was read, so that a reader sees a file that changed between parts.
// Nothing when the file does not exist. Large files are read this way so
// that no single call holds the window for long.
struct TextPart {
    VaultFileMeta meta;
    QString text;
    std::optional<quint64> next;

    JsonText json() const;  // {rel, mtime_ms, size, text, next}
};
Result<std::optional<TextPart>> readVaultTextPart(const fs::path &root, const QString &rel, quint64 offset, quint64 maxBytes);

// The file's text; nothing when it does not exist.
Result<std::optional<QString>> readVaultText(const fs::path &root, const QString &rel);
// Text and metadata of each rel, null for a missing file; fails as a whole.
Result<QList<std::optional<QString>>> readVaultTexts(const fs::path &root, const QStringList &rels);
Result<JsonText> readVaultEntries(const fs::path &root, const QStringList &rels);
Result<QByteArray> readVaultBytes(const fs::path &root, const QString &rel);

Result<VaultFileMeta> fileMeta(const fs::path &path, const QString &rel);

// Every file below `folder` (links and ".part" files left out), depth first,
// in listing order, with rels relative to `root`. What is neither a file, a
// folder nor a link (a pipe, a socket, a device) is left out too, and named
// in `others` when given.
Result<> scanDir(const fs::path &folder, const fs::path &root, QList<VaultFileMeta> &list, QStringList *others = nullptr);

// Deleting what does not exist succeeds.
Result<> deleteVaultFile(const fs::path &root, const QString &rel);
Result<> deleteVaultDir(const fs::path &root, const QString &rel);
// Deletes each file in order; the first failure ends the call with its message.
Result<> deleteVaultFiles(const fs::path &root, const QStringList &rels);
// Moves a file or folder, replacing a file at `to`; creates to's folders.
Result<> renameVaultPath(const fs::path &root, const QString &from, const QString &to);

} // namespace vault
