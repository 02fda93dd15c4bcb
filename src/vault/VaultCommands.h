// The vault's native commands: each takes its arguments from the call, runs
// its body, and answers JSON (records with their keys in interface order),
// raw bytes, or the body's failure text unchanged.
#pragma once

#include "../shell/core/CommandCall.h"

namespace vault {

Result<Answer> vaultRootCommand(const CommandCall &call);
Result<Answer> vaultReadCommand(const CommandCall &call);
Result<Answer> vaultReadManyCommand(const CommandCall &call);
Result<Answer> vaultReadEntriesCommand(const CommandCall &call);
Result<Answer> vaultReadBytesCommand(const CommandCall &call);
Result<Answer> vaultWriteCommand(const CommandCall &call);
// Many files in one call, for the bulk work of export and import.
Result<Answer> vaultWriteManyCommand(const CommandCall &call);
Result<Answer> vaultDeleteManyCommand(const CommandCall &call);
Result<Answer> vaultReadFilesCommand(const CommandCall &call);
// One part of a large file's text, so that reading it never holds the window for long.
Result<Answer> vaultReadPartCommand(const CommandCall &call);
// The start-up reconcile's changed and missing paths, without moving the whole scan and index.
Result<Answer> vaultScanChangesCommand(const CommandCall &call);
Result<Answer> vaultDeleteCommand(const CommandCall &call);
Result<Answer> vaultDeleteDirCommand(const CommandCall &call);
Result<Answer> vaultRenameCommand(const CommandCall &call);
Result<Answer> vaultScanCommand(const CommandCall &call);
Result<Answer> vaultInspectPathCommand(const CommandCall &call);
Result<Answer> vaultLocationInfoCommand(const CommandCall &call);
// Restarts the program on success; the call then never gets an answer.
Result<Answer> vaultChangeLocationCommand(const CommandCall &call);
Result<Answer> vaultResetPendingCommand(const CommandCall &call);
Result<Answer> vaultClearResetFlagCommand(const CommandCall &call);
Result<Answer> vaultMigrateAttachmentsCommand(const CommandCall &call);

} // namespace vault
