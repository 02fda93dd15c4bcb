// Acting on a vault file only while it still holds a text the page knows:
// deleting it, moving it, writing over it. The page decides from what it
// read some calls earlier; here the file is read again and compared in the
// same step as the act, so that an edit another program saved after the
// page's read is never deleted or written over. The few microseconds between
// the compare and the act are watched too: the file must still be the one
// that was read (same inode, time and size). Anything that is not a regular
// file at the path (a pipe, a device, a link) holds no text the page knows,
// and is never read nor acted on.
#pragma once

#include "VaultFiles.h"

#include <QHash>
#include <QSet>

namespace vault {

// The texts a file may hold for the caller to act on it: the lowercase hex
// SHA-256 of its bytes, and with `absent`, no file at all.
struct HeldTexts {
    QSet<QByteArray> hashes;
    bool absent = false;
};

// Deletes rel when it holds one of `held`; a file already gone needs nothing.
// True when no file stands at rel now, false when it was left.
Result<bool> deleteHeldFile(const fs::path &root, const QString &rel, const HeldTexts &held);

// Each file as deleteHeldFile; answers the rels left, in order.
Result<QStringList> deleteHeldFiles(const fs::path &root, const QList<std::pair<QString, HeldTexts>> &files);

// Deletes the folder rel as deleteVaultDir does, except for the regular files
// below it that do not hold what `held` (by vault-relative path) lists: they
// stay, with the folders that hold them; ".part" files of unfinished writes
// go. Answers the rels of the files left.
Result<QStringList> deleteHeldDir(const fs::path &root, const QString &rel, const QHash<QString, HeldTexts> &held);

// Moves `from` to `to` as renameVaultPath does, when the file at `heldRel`
// (`from` itself, or a file inside the folder `from`) holds one of `held`.
// True when moved, false when left.
Result<bool> renameHeld(const fs::path &root, const QString &from, const QString &to, const QString &heldRel, const HeldTexts &held);

// Writes as writeAtomic does, when what stands at rel holds one of `held` (or
// nothing stands there and `held.absent`); nothing when it was left.
Result<std::optional<VaultFileMeta>> writeHeld(const fs::path &root, const QString &rel, const QByteArray &bytes, const HeldTexts &held);

} // namespace vault
