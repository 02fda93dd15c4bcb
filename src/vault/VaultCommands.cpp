#include "VaultCommands.h"

#include "HeldFiles.h"
#include "VaultChanges.h"
#include "VaultFiles.h"
#include "VaultLocation.h"
#include "VaultRoot.h"
#include "VaultWatcher.h"
#include "../lib/Migrations.h"
#include "../shell/core/App.h"

#include <QJsonArray>
#include <QJsonObject>

namespace vault {

namespace {

// A command's last argument and then the vault root, taken in this order.
template <class Argument>
struct Taken {
    Argument argument;
    fs::path root;
};

template <class Argument>
Result<Taken<Argument>> withRoot(const CommandCall &call, Result<Argument> argument)
{
    if (!argument)
        return fail(argument.error());
    auto root = resolveVaultRoot(call.app().dataDir());
    if (!root)
        return fail(root.error());
    return Taken<Argument>{std::move(*argument), std::move(*root)};
}

Result<Taken<QString>> relAndRoot(const CommandCall &call)
{
    return withRoot(call, call.text(QStringLiteral("rel")));
}

Result<Taken<QStringList>> relsAndRoot(const CommandCall &call)
{
    return withRoot(call, call.textList(QStringLiteral("rels")));
}

// The body's value as an answer, or its failure text unchanged.
template <class T, class Convert>
Result<Answer> answer(Result<T> value, Convert convert)
{
    if (!value)
        return fail(value.error());
    return convert(std::move(*value));
}

Result<Answer> nullAnswer(const Result<> &done)
{
    if (!done)
        return fail(done.error());
    return Answer(QJsonValue());
}

Answer jsonAnswer(const QJsonValue &value)
{
    return Answer(value);
}

QJsonValue textValue(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue();
}

Answer textOrNull(const std::optional<QString> &text)
{
    return jsonAnswer(textValue(text));
}

// A number of bytes or an offset, given as a JSON number.
Result<quint64> byteCount(const CommandCall &call, const char *key)
{
    const QJsonValue value = call.args().value(QLatin1String(key));
    if (!value.isDouble() || value.toDouble() < 0)
        return fail(QStringLiteral("invalid args `%1` for command `%2`: expected a number of bytes").arg(QLatin1String(key), call.name()));
    return quint64(value.toDouble());
}

// The optional argument `key` that guards an act (HeldFiles.h): absent or
// null when the act is not guarded.
std::optional<QJsonValue> guard(const CommandCall &call, const char *key)
{
    const QJsonValue value = call.args().value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

QString guardError(const CommandCall &call, const char *key, const char *expected)
{
    return QStringLiteral("invalid args `%1` for command `%2`: expected %3").arg(QLatin1String(key), call.name(), QLatin1String(expected));
}

// The texts a file may hold: a list of hex SHA-256 texts, null standing for no file.
Result<HeldTexts> heldTexts(const CommandCall &call, const char *key, const QJsonValue &value)
{
    if (!value.isArray())
        return fail(guardError(call, key, "a list of hashes"));
    HeldTexts held;
    for (const QJsonValue &hash : value.toArray()) {
        if (hash.isNull())
            held.absent = true;
        else if (hash.isString())
            held.hashes.insert(hash.toString().toLatin1());
        else
            return fail(guardError(call, key, "a list of hashes"));
    }
    return held;
}

QJsonValue textList(const QStringList &texts)
{
    return QJsonArray::fromStringList(texts);
}

} // namespace

Result<Answer> vaultRootCommand(const CommandCall &call)
{
    const auto root = resolveVaultRoot(call.app().dataDir());
    if (!root)
        return fail(root.error());
    if (auto ready = ensureVaultDirs(*root); !ready)
        return fail(ready.error());
    return Answer(QJsonValue(pathText(*root)));
}

Result<Answer> vaultReadCommand(const CommandCall &call)
{
    const auto taken = relAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return answer(readVaultText(taken->root, taken->argument), textOrNull);
}

Result<Answer> vaultReadManyCommand(const CommandCall &call)
{
    const auto taken = relsAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return answer(readVaultTexts(taken->root, taken->argument), [](const QList<std::optional<QString>> &texts) {
        QJsonArray list;
        for (const auto &text : texts)
            list.append(textValue(text));
        return jsonAnswer(list);
    });
}

Result<Answer> vaultReadEntriesCommand(const CommandCall &call)
{
    const auto taken = relsAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return answer(readVaultEntries(taken->root, taken->argument), [](JsonText list) { return Answer(std::move(list)); });
}

Result<Answer> vaultReadBytesCommand(const CommandCall &call)
{
    const auto taken = relAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return answer(readVaultBytes(taken->root, taken->argument), [](QByteArray bytes) { return Answer(std::move(bytes)); });
}

Result<Answer> vaultWriteCommand(const CommandCall &call)
{
    const auto rel = call.text(QStringLiteral("rel"));
    if (!rel)
        return fail(rel.error());
    const auto taken = withRoot(call, call.text(QStringLiteral("content")));
    if (!taken)
        return fail(taken.error());
    if (const auto value = guard(call, "held")) {
        const auto held = heldTexts(call, "held", *value);
        if (!held)
            return fail(held.error());
        return answer(writeHeld(taken->root, *rel, taken->argument.toUtf8(), *held), [](const std::optional<VaultFileMeta> &meta) {
            return meta ? Answer(meta->json()) : Answer(QJsonValue());
        });
    }
    return answer(writeAtomic(taken->root, *rel, taken->argument.toUtf8()),
                  [](const VaultFileMeta &meta) { return Answer(meta.json()); });
}

// {files: [{rel, content}]} → {written: [meta], error: text or null}: the
// files are written in order until the first failure.
Result<Answer> vaultWriteManyCommand(const CommandCall &call)
{
    const QJsonValue filesArg = call.args().value(QStringLiteral("files"));
    if (!filesArg.isArray())
        return fail(QStringLiteral("invalid args `files` for command `%1`: expected a sequence").arg(call.name()));
    QList<std::pair<QString, QByteArray>> files;
    for (const QJsonValue &file : filesArg.toArray()) {
        const QJsonValue rel = file.toObject().value(QStringLiteral("rel"));
        const QJsonValue content = file.toObject().value(QStringLiteral("content"));
        if (!rel.isString() || !content.isString())
            return fail(QStringLiteral("invalid args `files` for command `%1`: each needs `rel` and `content` texts")
                            .arg(call.name()));
        files.append({rel.toString(), content.toString().toUtf8()});
    }
    const auto root = resolveVaultRoot(call.app().dataDir());
    if (!root)
        return fail(root.error());
    const WrittenFiles result = writeAtomicMany(*root, files);
    QList<JsonText> written;
    written.reserve(result.written.size());
    for (const VaultFileMeta &meta : result.written)
        written.append(meta.json());
    return Answer(JsonText::record({{"written", JsonText::list(written)},
                                    {"error", result.error ? JsonText::of(*result.error) : JsonText::null()}}));
}

// With `held` (a list parallel to `rels` of the texts each may hold), only
// files holding theirs are deleted, and the answer is the rels left.
Result<Answer> vaultDeleteManyCommand(const CommandCall &call)
{
    const auto taken = relsAndRoot(call);
    if (!taken)
        return fail(taken.error());
    const auto value = guard(call, "held");
    if (!value)
        return nullAnswer(deleteVaultFiles(taken->root, taken->argument));
    const QJsonArray lists = value->toArray();
    if (!value->isArray() || lists.size() != taken->argument.size())
        return fail(guardError(call, "held", "a list of hash lists, one per rel"));
    QList<std::pair<QString, HeldTexts>> files;
    for (qsizetype at = 0; at < lists.size(); ++at) {
        const auto held = heldTexts(call, "held", lists[at]);
        if (!held)
            return fail(held.error());
        files.append({taken->argument[at], *held});
    }
    return answer(deleteHeldFiles(taken->root, files), [](const QStringList &left) { return jsonAnswer(textList(left)); });
}

// {rels, max_size} → per rel: null (missing), {rel, mtime_ms, size, text, hash} or
// {rel, mtime_ms, size, error}.
Result<Answer> vaultReadFilesCommand(const CommandCall &call)
{
    const auto maxSize = byteCount(call, "max_size");
    if (!maxSize)
        return fail(maxSize.error());
    const auto taken = relsAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return Answer(readVaultFiles(taken->root, taken->argument, *maxSize));
}

// {rel, offset, max_bytes} → null (missing) or {rel, mtime_ms, size, text, next}.
Result<Answer> vaultReadPartCommand(const CommandCall &call)
{
    const auto offset = byteCount(call, "offset");
    if (!offset)
        return fail(offset.error());
    const auto maxBytes = byteCount(call, "max_bytes");
    if (!maxBytes)
        return fail(maxBytes.error());
    const auto taken = relAndRoot(call);
    if (!taken)
        return fail(taken.error());
    return answer(readVaultTextPart(taken->root, taken->argument, *offset, *maxBytes),
                  [](const std::optional<TextPart> &part) { return part ? Answer(part->json()) : Answer(QJsonValue()); });
}

// With `held`, only a file holding one of those texts is deleted, and the
// answer says whether no file stands there now.
Result<Answer> vaultDeleteCommand(const CommandCall &call)
{
    const auto taken = relAndRoot(call);
    if (!taken)
        return fail(taken.error());
    if (const auto value = guard(call, "held")) {
        const auto held = heldTexts(call, "held", *value);
        if (!held)
            return fail(held.error());
        return answer(deleteHeldFile(taken->root, taken->argument, *held), [](bool gone) { return jsonAnswer(gone); });
    }
    return nullAnswer(deleteVaultFile(taken->root, taken->argument));
}

// With `held` ({rel: texts} of the files below), only files holding theirs
// are deleted, with the folders left empty; the answer is the rels left.
Result<Answer> vaultDeleteDirCommand(const CommandCall &call)
{
    const auto taken = relAndRoot(call);
    if (!taken)
        return fail(taken.error());
    const auto value = guard(call, "held");
    if (!value)
        return nullAnswer(deleteVaultDir(taken->root, taken->argument));
    if (!value->isObject())
        return fail(guardError(call, "held", "an object of hash lists by rel"));
    QHash<QString, HeldTexts> files;
    const QJsonObject byRel = value->toObject();
    for (auto it = byRel.begin(); it != byRel.end(); ++it) {
        const auto held = heldTexts(call, "held", it.value());
        if (!held)
            return fail(held.error());
        files.insert(it.key(), *held);
    }
    return answer(deleteHeldDir(taken->root, taken->argument, files), [](const QStringList &left) { return jsonAnswer(textList(left)); });
}

// With `held`, the move happens only while the file `held_at` (by default
// `from`) holds one of those texts, and the answer says whether it did.
Result<Answer> vaultRenameCommand(const CommandCall &call)
{
    const auto from = call.text(QStringLiteral("from"));
    if (!from)
        return fail(from.error());
    const auto taken = withRoot(call, call.text(QStringLiteral("to")));
    if (!taken)
        return fail(taken.error());
    if (const auto value = guard(call, "held")) {
        const auto held = heldTexts(call, "held", *value);
        if (!held)
            return fail(held.error());
        const auto heldAt = call.optionalText(QStringLiteral("held_at"));
        if (!heldAt)
            return fail(heldAt.error());
        return answer(renameHeld(taken->root, *from, taken->argument, heldAt->value_or(*from), *held),
                      [](bool moved) { return jsonAnswer(moved); });
    }
    return nullAnswer(renameVaultPath(taken->root, *from, taken->argument));
}

Result<Answer> vaultScanCommand(const CommandCall &call)
{
    const auto root = resolveVaultRoot(call.app().dataDir());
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

Result<Answer> vaultScanChangesCommand(const CommandCall &call)
{
    const auto root = resolveVaultRoot(call.app().dataDir());
    if (!root)
        return fail(root.error());
    waitUntilWatching();
    // The page's one database, as the SQL facility names it ("sqlite:" and a file in the data folder).
    const QString database = call.app().dataDir() + QLatin1Char('/') + QString::fromLatin1(kDatabaseUrl).section(QLatin1Char(':'), 1);
    return answer(scanChanges(*root, database), [](JsonText changes) { return Answer(std::move(changes)); });
}

Result<Answer> vaultInspectPathCommand(const CommandCall &call)
{
    const auto path = call.text(QStringLiteral("path"));
    if (!path)
        return fail(path.error());
    return answer(inspectVaultPath(call.app().dataDir(), *path), [](const VaultPathInfo &info) { return Answer(info.json()); });
}

Result<Answer> vaultLocationInfoCommand(const CommandCall &call)
{
    return answer(vaultLocationInfo(call.app().dataDir()), [](const VaultLocationInfo &info) { return Answer(info.json()); });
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
    return Answer(QJsonValue());
}

Result<Answer> vaultResetPendingCommand(const CommandCall &call)
{
    return answer(isVaultResetPending(call.app().dataDir()), jsonAnswer);
}

Result<Answer> vaultClearResetFlagCommand(const CommandCall &call)
{
    return nullAnswer(clearVaultResetFlag(call.app().dataDir()));
}

Result<Answer> vaultMigrateAttachmentsCommand(const CommandCall &call)
{
    return answer(migrateLegacyAttachments(call.app().dataDir()), jsonAnswer);
}

} // namespace vault
