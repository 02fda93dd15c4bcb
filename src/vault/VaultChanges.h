// What the start-up reconcile must look at, worked out beside the files: the
// vault's markdown and JSON files that differ from their `vault_index` row
// (or have none), and the indexed paths no longer on disk. Only these short
// lists reach the page, not the whole scan and the whole index.
#pragma once

#include "VaultPaths.h"
#include "../shell/core/JsonText.h"

namespace vault {

// {changed: [rel], missing: [rel]}. Files that can never be imported (not
// ".md" or ".json") are left out of `changed`; the page sorts out the rest.
// The index is read from the database file at `databasePath`.
Result<JsonText> scanChanges(const fs::path &root, const QString &databasePath);

} // namespace vault
