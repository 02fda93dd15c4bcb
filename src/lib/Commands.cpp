// The table of the program's own commands. Each entry takes its arguments
// from the call, in the order listed, and runs its body. A name that is not
// here answers as an unknown command.
#include "Dispatcher.h"

#include "../attachments/AttachmentStore.h"
#include "../export/ExportCommands.h"
#include "../update/UpdateCommands.h"
#include "../stt/RtSession.h"
#include "../stt/SttCommands.h"
#include "../vault/VaultCommands.h"

std::vector<Command> programCommands()
{
    return {
        {"vault_root", Runs::Sync, vault::vaultRootCommand},
        {"vault_read", Runs::Sync, vault::vaultReadCommand},
        {"vault_read_many", Runs::Sync, vault::vaultReadManyCommand},
        {"vault_read_entries", Runs::Sync, vault::vaultReadEntriesCommand},
        {"vault_read_bytes", Runs::Sync, vault::vaultReadBytesCommand},
        {"vault_write", Runs::Sync, vault::vaultWriteCommand},
        // Off the main thread: a long list of synced writes must not stall the window.
        {"vault_write_many", Runs::Async, vault::vaultWriteManyCommand},
        {"vault_delete_many", Runs::Sync, vault::vaultDeleteManyCommand},
        // Off the main thread: reading and hashing a batch of files must not stall the window.
        {"vault_read_files", Runs::Async, vault::vaultReadFilesCommand},
        // Off the main thread: a large file comes in many parts, each read, checked and escaped here.
        {"vault_read_part", Runs::Async, vault::vaultReadPartCommand},
        {"vault_delete", Runs::Sync, vault::vaultDeleteCommand},
        // Off the main thread: a folder's deletion reads every file below it first, to keep what another program saved.
        {"vault_delete_dir", Runs::Async, vault::vaultDeleteDirCommand},
        {"vault_rename", Runs::Sync, vault::vaultRenameCommand},
        {"vault_scan", Runs::Sync, vault::vaultScanCommand},
        // Off the main thread: the start's walk of a large vault must not stall the window.
        {"vault_scan_changes", Runs::Async, vault::vaultScanChangesCommand},
        {"vault_inspect_path", Runs::Sync, vault::vaultInspectPathCommand},
        {"vault_location_info", Runs::Sync, vault::vaultLocationInfoCommand},
        {"vault_change_location", Runs::Sync, vault::vaultChangeLocationCommand},
        {"vault_reset_pending", Runs::Sync, vault::vaultResetPendingCommand},
        {"vault_clear_reset_flag", Runs::Sync, vault::vaultClearResetFlagCommand},
        {"vault_migrate_attachments", Runs::Sync, vault::vaultMigrateAttachmentsCommand},
        {"save_attachment", Runs::Sync, attachments::saveAttachmentCommand},
        {"print_webview", Runs::Sync, exporting::printWebviewCommand},
        {"save_binary_file", Runs::Sync, exporting::saveBinaryFileCommand},
        {"update_check", Runs::Async, update::updateCheckCommand},
        {"update_install", Runs::Async, update::updateInstallCommand},
        {"update_restart", Runs::Sync, update::updateRestartCommand},
        {"stt_start", Runs::Sync, stt::sttStartCommand},
        {"stt_stop", Runs::Sync, stt::sttStopCommand},
        {"stt_take_chunk", Runs::Sync, stt::sttTakeChunkCommand},
        {"stt_rt_start", Runs::Async, stt::sttRtStartCommand},
        {"stt_rt_stop", Runs::Sync, stt::sttRtStopCommand},
    };
}
