#include "VaultCommands.h"

#include "VaultFiles.h"
#include "VaultLocation.h"
#include "VaultRoot.h"
#include "../shell/core/App.h"

#include <QJsonArray>

namespace vault {

namespace {

const Answer kNull = Answer(QJsonValue());

Result<fs::path> rootOf(const CommandCall &call)
{
    return resolveVaultRoot(call.app().dataDir());
}

QJsonValue textOrNull(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

} // namespace

Result<Answer> vaultRootCommand(const CommandCall &call)
{
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    if (auto ready = ensureVaultDirs(*root); !ready)
        return fail(ready.error());
    return Answer(QJsonValue(pathText(*root)));
}

Result<Answer> vaultReadCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    const auto text = readVaultText(*root, *rel);
    if (!text)
        return fail(text.error());
    return Answer(textOrNull(*text));
}

Result<Answer> vaultReadManyCommand(const CommandCall &call)
{
    const auto rels = call.textList(QStringLiteral("rels"));
    if (!rels)
        return fail(rels.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    const auto texts = readVaultTexts(*root, *rels);
    if (!texts)
        return fail(texts.error());
    QJsonArray list;
    for (const auto &text : *texts)
        list.append(textOrNull(text));
    return Answer(QJsonValue(list));
}

Result<Answer> vaultReadEntriesCommand(const CommandCall &call)
{
    const auto rels = call.textList(QStringLiteral("rels"));
    if (!rels)
        return fail(rels.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    auto entries = readVaultEntries(*root, *rels);
    if (!entries)
        return fail(entries.error());
    return Answer(std::move(*entries));
}

Result<Answer> vaultReadBytesCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    auto bytes = readVaultBytes(*root, *rel);
    if (!bytes)
        return fail(bytes.error());
    return Answer(std::move(*bytes));
}

Result<Answer> vaultWriteCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto content = call.text(QStringLiteral("content"));
    if (!content)
        return fail(content.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    const auto meta = writeAtomic(*root, *rel, content->toUtf8());
    if (!meta)
        return fail(meta.error());
    return Answer(meta->json());
}

Result<Answer> vaultDeleteCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    if (auto deleted = deleteVaultFile(*root, *rel); !deleted)
        return fail(deleted.error());
    return kNull;
}

Result<Answer> vaultDeleteDirCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    if (auto deleted = deleteVaultDir(*root, *rel); !deleted)
        return fail(deleted.error());
    return kNull;
}

Result<Answer> vaultRenameCommand(const CommandCall &call)
{
    const auto from = call.text(QStringLiteral("from"));
    if (!from)
        return fail(from.error());
    const auto to = call.text(QStringLiteral("to"));
    if (!to)
        return fail(to.error());
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    if (auto moved = renameVaultPath(*root, *from, *to); !moved)
        return fail(moved.error());
    return kNull;
}

Result<Answer> vaultScanCommand(const CommandCall &call)
{
    const auto root = rootOf(call);
    if (!root)
        return fail(root.error());
    if (auto ready = ensureVaultDirs(*root); !ready)
        return fail(ready.error());
    QList<VaultFileMeta> files;
    if (auto scanned = scanDir(*root, *root, files); !scanned)
        return fail(scanned.error());
    QList<JsonText> list;
    list.reserve(files.size());
    for (const VaultFileMeta &file : files)
        list.append(file.json());
    return Answer(JsonText::list(list));
}

Result<Answer> vaultInspectPathCommand(const CommandCall &call)
{
    const auto path = call.text(QStringLiteral("path"));
    if (!path)
        return fail(path.error());
    const auto info = inspectVaultPath(call.app().dataDir(), *path);
    if (!info)
        return fail(info.error());
    return Answer(info->json());
}

Result<Answer> vaultLocationInfoCommand(const CommandCall &call)
{
    const auto info = vaultLocationInfo(call.app().dataDir());
    if (!info)
        return fail(info.error());
    return Answer(info->json());
}

Result<Answer> vaultChangeLocationCommand(const CommandCall &call)
{
    const auto path = call.text(QStringLiteral("path"));
    if (!path)
        return fail(path.error());
    const auto mode = call.text(QStringLiteral("mode"));
    if (!mode)
        return fail(mode.error());
    if (auto changed = changeVaultLocation(call.app().dataDir(), *path, *mode); !changed)
        return fail(changed.error());
    // The new process resolves the new root at its start; this call is not answered.
    call.app().restart();
    return kNull;
}

Result<Answer> vaultResetPendingCommand(const CommandCall &call)
{
    const auto pending = isVaultResetPending(call.app().dataDir());
    if (!pending)
        return fail(pending.error());
    return Answer(QJsonValue(*pending));
}

Result<Answer> vaultClearResetFlagCommand(const CommandCall &call)
{
    if (auto cleared = clearVaultResetFlag(call.app().dataDir()); !cleared)
        return fail(cleared.error());
    return kNull;
}

Result<Answer> vaultMigrateAttachmentsCommand(const CommandCall &call)
{
    const auto moved = migrateLegacyAttachments(call.app().dataDir());
    if (!moved)
        return fail(moved.error());
    return Answer(QJsonValue(*moved));
}

} // namespace vault
