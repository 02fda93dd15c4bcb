// Where the vault is: the default folder in the application data folder, or
// the folder named by the pointer file "vault.json" there. The root is read
// afresh on every call; nothing is cached.
#pragma once

#include "VaultPaths.h"

#include <array>

namespace vault {

inline constexpr char kPointerFile[] = "vault.json";
inline constexpr char kResetFlagFile[] = "vault-reset.flag";
inline constexpr char kDefaultFolder[] = "vault";
inline constexpr char kAttachmentsFolder[] = "attachments";

// Created by ensureVaultDirs(), in this order.
inline constexpr std::array<const char *, 4> kFixedFolders{"notes", "attachments", ".corviknote/tombstones",
                                                           ".corviknote/cards"};

// The application data folder as the shell names it (App::dataDir()); an
// empty text means the system named none.
Result<fs::path> appDataFolder(const QString &dataDir);

// The vault root: the pointer file's `path` when it is a non-blank string,
// the default folder otherwise. Neither checked nor created.
Result<fs::path> resolveVaultRoot(const QString &dataDir);

// Creates the fixed folders (and the root) that are missing.
Result<> ensureVaultDirs(const fs::path &root);

} // namespace vault
