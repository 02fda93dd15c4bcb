// Choosing where the vault lives: inspecting a candidate folder, telling the
// current and the default location, moving or switching to another folder
// (the caller restarts the program afterwards), the reset marker that a switch
// leaves for the page, and the one-time move of pre-vault attachments.
#pragma once

#include "VaultPaths.h"
#include "../shell/core/JsonText.h"

namespace vault {

struct VaultPathInfo {
    QString path;
    bool exists = false;
    bool writable = false;
    bool empty = false;
    bool isNilkVault = false;
    quint64 noteCount = 0;
    bool sameAsCurrent = false;
    bool overlapsCurrent = false;

    JsonText json() const;
};

struct VaultLocationInfo {
    QString path;
    QString defaultPath;
    bool isDefault = false;

    JsonText json() const;
};

// Missing or unreadable folders count as empty; ".DS_Store" alone is empty too.
bool isDirEmpty(const fs::path &folder);
// A new file can be made in the folder, or in its nearest existing ancestor
// when it does not exist yet. Creates and deletes a probe file.
bool isWritableDir(const fs::path &path);
// Holds a `notes` or a `.corviknote` folder.
bool looksLikeVault(const fs::path &folder);
// Files named "*.md" below the folder, "_folder.md" and links left out.
quint64 countNotes(const fs::path &folder);

// Copies a tree; ".part" files are skipped, links are copied as the files
// they lead to, except links that lead outside `source`, which are skipped.
Result<> copyDir(const fs::path &source, const fs::path &target);
// copyDir(), rolling back what it copied when it fails.
Result<> copyVault(const fs::path &source, const fs::path &target);

Result<VaultPathInfo> inspectVaultPath(const QString &dataDir, const QString &path);
Result<VaultLocationInfo> vaultLocationInfo(const QString &dataDir);
// Checks, copies ("move") or marks for reset ("switch"), and updates the
// pointer file. On success the caller must restart the program.
Result<> changeVaultLocation(const QString &dataDir, const QString &path, const QString &mode);
Result<bool> isVaultResetPending(const QString &dataDir);
Result<> clearVaultResetFlag(const QString &dataDir);
// Moves (or copies) <app data>/attachments into the vault when the vault has
// none yet; true when it did.
Result<bool> migrateLegacyAttachments(const QString &dataDir);

} // namespace vault
