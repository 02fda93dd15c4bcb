#include "VaultFiles.h"

#include "AtomicFile.h"
#include "VaultMessages.h"
#include "../shell/core/RegularFile.h"
#include "../shell/testhooks/ReadHolds.h"

#include <QCryptographicHash>

#include <atomic>
#include <cerrno>
#include <set>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

// Files of one batch written at once.
constexpr qsizetype kWriters = 4;

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

QString readFailure(const QString &rel, const QString &error)
{
    return QStringLiteral("파일 읽기 실패(%1): %2").arg(rel, error);
}

QString tooLargeFailure(const QString &rel, quint64 size, quint64 limit)
{
    return QStringLiteral("파일이 너무 큽니다(%1): %2바이트, 한도 %3바이트").arg(rel).arg(size).arg(limit);
}

Result<> scanFolder(const fs::path &folder, const QByteArray &relPrefix, QList<VaultFileMeta> &list, QStringList *others)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error == std::errc::no_such_file_or_directory)
        return {};
    if (error)
        return fail(QStringLiteral("폴더 읽기 실패: %1").arg(errorText(error)));
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return fail(QStringLiteral("폴더 항목 읽기 실패: %1").arg(errorText(error)));
        const fs::path &path = entries->path();
        const auto stat = statPath(path, false);
        if (!stat)
            return fail(QStringLiteral("폴더 항목 읽기 실패: %1").arg(stat.error()));
        const QByteArray rel = relPrefix + QByteArray::fromStdString(path.filename().native());
        if (stat->isLink)
            continue;
        if (stat->isDirectory) {
            if (auto inner = scanFolder(path, rel + '/', list, others); !inner)
                return inner;
            continue;
        }
        if (!stat->isRegular) {
            if (others)
                others->append(QString::fromUtf8(rel));
            continue;
        }
        if (rel.endsWith(kPartSuffix))
            continue;
        const auto text = strictUtf8(rel);
        if (!text)
            continue;
        list.append({*text, stat->mtimeMs, stat->size});
    }
    if (error)
        return fail(QStringLiteral("폴더 항목 읽기 실패: %1").arg(errorText(error)));
    return {};
}

} // namespace

Result<PreparedWrite> prepareWrite(const fs::path &base, const QString &rel, const QByteArray &bytes)
{
    const auto target = vaultPath(base, rel, Access::NameOnly);
    if (!target)
        return fail(target.error());
    const fs::path parent = target->parent_path();
    if (parent.empty())
        return fail(messages::InvalidSavePath);
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return fail(QStringLiteral("폴더 생성 실패: %1").arg(errorText(error)));
    const fs::path name = target->filename();
    if (name.empty())
        return fail(messages::InvalidFileName);

    const fs::path temporary = parent / (name.native() + kPartSuffix);
    if (auto written = writeTemporaryFile(temporary, bytes); !written)
        return fail(written.error());
    return PreparedWrite{temporary, *target};
}

Result<VaultFileMeta> commitWrite(const PreparedWrite &prepared, const QString &rel)
{
    if (auto moved = replaceFile(prepared.temporary, prepared.target); !moved)
        return fail(QStringLiteral("파일 저장 실패: %1").arg(moved.error()));
    return fileMeta(prepared.target, rel);
}

std::error_code readRegularFile(const fs::path &path, FileBytes &file, int flags, quint64 maxSize)
{
    std::error_code error;
    const int fd = RegularFile::openForReading(path.c_str(), flags, file.info, error);
    if (fd < 0)
        return error;
    file.bytes.clear();
    if (quint64(file.info.st_size) > maxSize) {
        ::close(fd);
        return std::make_error_code(std::errc::file_too_large);
    }
    if (file.info.st_size > 0)
        file.bytes.reserve(qsizetype(file.info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        file.bytes.append(buffer, got);
        // A file that grows while it is read stops at the limit too.
        if (quint64(file.bytes.size()) > maxSize) {
            file.bytes.clear();
            ::close(fd);
            return std::make_error_code(std::errc::file_too_large);
        }
    }
    ::close(fd);
    return {};
}

JsonText VaultFileMeta::json() const
{
    return JsonText::record({{"rel", JsonText::of(rel)}, {"mtime_ms", JsonText::of(mtimeMs)},
                             {"size", JsonText::of(qint64(size))}});
}

JsonText VaultFileMeta::jsonWithText(const QString &text) const
{
    return JsonText::record({{"rel", JsonText::of(rel)},
                             {"mtime_ms", JsonText::of(mtimeMs)},
                             {"size", JsonText::of(qint64(size))},
                             {"text", JsonText::of(text)}});
}

Result<VaultFileMeta> writeAtomic(const fs::path &base, const QString &rel, const QByteArray &bytes)
{
    const auto prepared = prepareWrite(base, rel, bytes);
    if (!prepared)
        return fail(prepared.error());
    return commitWrite(*prepared, rel);
}

WrittenFiles writeAtomicMany(const fs::path &base, const QList<std::pair<QString, QByteArray>> &files)
{
    WrittenFiles result;
    result.written.reserve(files.size());
    const auto settle = [&result](Result<VaultFileMeta> meta) {
        if (!meta)
            result.error = meta.error();
        else
            result.written.append(std::move(*meta));
        return meta.has_value();
    };
    // A path named twice would share its ".part" file: such a batch is written one file after another.
    std::set<fs::path> targets;
    for (const auto &[rel, bytes] : files) {
        const auto target = vaultPath(base, rel, Access::NameOnly);
        if (target && !targets.insert(target->lexically_normal()).second) {
            for (const auto &file : files)
                if (!settle(writeAtomic(base, file.first, file.second)))
                    break;
            return result;
        }
    }

    // The flush to disk is what a write costs, and the file system commits
    // flushes that wait together: a few writers fill and flush the temporary
    // files at once. The renames then follow in order, so the files that
    // appear are still those before the first failure and no later one.
    const qsizetype count = files.size();
    std::vector<std::optional<Result<PreparedWrite>>> prepared(static_cast<std::size_t>(count));
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> firstFailure{count};
    const auto prepareNext = [&] {
        for (qsizetype at = next++; at < count && at < firstFailure; at = next++) {
            auto &outcome = prepared[static_cast<std::size_t>(at)];
            outcome = prepareWrite(base, files[at].first, files[at].second);
            for (qsizetype failed = firstFailure; !*outcome && at < failed;)
                firstFailure.compare_exchange_weak(failed, at);
        }
    };
    std::vector<std::thread> writers;
    for (qsizetype extra = std::min<qsizetype>(kWriters, count) - 1; extra > 0; --extra)
        writers.emplace_back(prepareNext);
    prepareNext();
    for (std::thread &writer : writers)
        writer.join();

    qsizetype at = 0;
    for (; at < count && prepared[static_cast<std::size_t>(at)]; ++at) {
        const auto &outcome = *prepared[static_cast<std::size_t>(at)];
        if (!settle(outcome ? commitWrite(*outcome, files[at].first) : fail(outcome.error()))) {
            ++at;
            break;
        }
    }
    for (; at < count; ++at)
        if (const auto &outcome = prepared[static_cast<std::size_t>(at)]; outcome && *outcome)
            ::unlink((*outcome)->temporary.c_str());
    return result;
}

JsonText readVaultFiles(const fs::path &root, const QStringList &rels, quint64 maxSize)
{
    QList<JsonText> entries;
    entries.reserve(rels.size());
    for (const QString &rel : rels) {
        const auto withError = [&rel](const VaultFileMeta &meta, const QString &error) {
            return JsonText::record({{"rel", JsonText::of(rel)}, {"mtime_ms", JsonText::of(meta.mtimeMs)},
                                     {"size", JsonText::of(qint64(meta.size))}, {"error", JsonText::of(error)}});
        };
        const auto path = vaultPath(root, rel, Access::Follow);
        if (!path) {
            entries.append(withError({rel}, path.error()));
            continue;
        }
        FileBytes file;
        const quint64 limit = std::min(maxSize, kMaxReadBytes);
        const std::error_code error = readRegularFile(*path, file, 0, limit);
        const bool tooLarge = error == std::errc::file_too_large;
        if (error && !tooLarge) {
            entries.append(error == std::errc::no_such_file_or_directory ? JsonText::null()
                                                                          : withError({rel}, readFailure(rel, errorText(error))));
            continue;
        }
        // The meta is taken after the read: a file that changes in between
        // pairs a new time with the old text, and its next change event
        // brings the new text.
        const auto meta = fileMeta(*path, rel);
        if (!meta) {
            entries.append(withError({rel}, meta.error()));
            continue;
        }
        if (tooLarge) {
            entries.append(withError(*meta, tooLargeFailure(rel, meta->size, limit)));
            continue;
        }
        const auto text = strictUtf8(file.bytes);
        if (!text) {
            entries.append(withError(*meta, readFailure(rel, QStringLiteral("stream did not contain valid UTF-8"))));
            continue;
        }
        // The page tells known texts by their hash: taken here, beside the read, not in the page.
        const QByteArray hash = QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256).toHex();
        entries.append(JsonText::record({{"rel", JsonText::of(rel)},
                                         {"mtime_ms", JsonText::of(meta->mtimeMs)},
                                         {"size", JsonText::of(qint64(meta->size))},
                                         {"text", JsonText::of(*text)},
                                         {"hash", JsonText::of(QString::fromLatin1(hash))}}));
    }
    ReadHolds::afterRead(rels);
    return JsonText::list(entries);
}

namespace {

// The length of `bytes` cut back so that it does not end inside a UTF-8
// sequence; a cut that would leave nothing keeps the bytes as they are (the
// decoder then reports them).
qsizetype wholeCharacters(const QByteArray &bytes)
{
    qsizetype lead = bytes.size();
    for (int back = 0; back < 4 && lead > 0; ++back) {
        const uchar byte = uchar(bytes[lead - 1]);
        if ((byte & 0xC0) != 0x80) {
            const int length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
            const qsizetype start = lead - 1;
            return start + length <= bytes.size() ? bytes.size() : (start > 0 ? start : bytes.size());
        }
        --lead;
    }
    return bytes.size();
}

} // namespace

JsonText TextPart::json() const
{
    return JsonText::record({{"rel", JsonText::of(meta.rel)},
                             {"mtime_ms", JsonText::of(meta.mtimeMs)},
                             {"size", JsonText::of(qint64(meta.size))},
                             {"text", JsonText::of(text)},
                             {"next", next ? JsonText::of(qint64(*next)) : JsonText::null()}});
}

Result<std::optional<TextPart>> readVaultTextPart(const fs::path &root, const QString &rel, quint64 offset, quint64 maxBytes)
{
    const auto path = vaultPath(root, rel, Access::Follow);
    if (!path)
        return fail(path.error());
    struct stat info;
    std::error_code openError;
    const int fd = RegularFile::openForReading(path->c_str(), 0, info, openError);
    if (fd < 0) {
        if (openError == std::errc::no_such_file_or_directory)
            return std::optional<TextPart>();
        return fail(readFailure(rel, errorText(openError)));
    }
    const quint64 size = quint64(info.st_size);
    const quint64 start = std::min(offset, size);
    QByteArray bytes(qsizetype(std::min({std::max<quint64>(maxBytes, 4), kMaxReadBytes, size - start})), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(start + quint64(got)));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            const std::error_code error = lastError();
            ::close(fd);
            return fail(readFailure(rel, errorText(error)));
        }
        if (read == 0)
            break;
        got += read;
    }
    ::close(fd);
    bytes.truncate(got);
    const bool last = start + quint64(got) >= size;
    if (!last)
        bytes.truncate(wholeCharacters(bytes));
    // The decoder keeps a byte order mark as a character wherever a part
    // starts, so the parts join to the whole file's text.
    auto text = strictUtf8(bytes);
    if (!text)
        return fail(readFailure(rel, QStringLiteral("stream did not contain valid UTF-8")));
    TextPart part{{rel, fileStatOf(info).mtimeMs, size}, std::move(*text), std::nullopt};
    if (!last)
        part.next = start + quint64(bytes.size());
    return std::optional<TextPart>(std::move(part));
}

Result<std::optional<QString>> readVaultText(const fs::path &root, const QString &rel)
{
    const auto path = vaultPath(root, rel, Access::Follow);
    if (!path)
        return fail(path.error());
    FileBytes file;
    if (const std::error_code error = readRegularFile(*path, file)) {
        if (error == std::errc::no_such_file_or_directory)
            return std::optional<QString>();
        if (error == std::errc::file_too_large)
            return fail(tooLargeFailure(rel, quint64(file.info.st_size), kMaxReadBytes));
        return fail(readFailure(rel, errorText(error)));
    }
    auto text = strictUtf8(file.bytes);
    if (!text)
        return fail(readFailure(rel, QStringLiteral("stream did not contain valid UTF-8")));
    return text;
}

Result<QList<std::optional<QString>>> readVaultTexts(const fs::path &root, const QStringList &rels)
{
    QList<std::optional<QString>> texts;
    for (const QString &rel : rels) {
        auto text = readVaultText(root, rel);
        if (!text)
            return fail(text.error());
        texts.append(std::move(*text));
    }
    return texts;
}

Result<JsonText> readVaultEntries(const fs::path &root, const QStringList &rels)
{
    QList<JsonText> entries;
    for (const QString &rel : rels) {
        // The text comes first, so a file that changes in between pairs a new
        // time with the old text; the next change event corrects it.
        const auto text = readVaultText(root, rel);
        if (!text)
            return fail(text.error());
        if (!*text) {
            entries.append(JsonText::null());
            continue;
        }
        const auto path = vaultPath(root, rel, Access::Follow);
        if (!path)
            return fail(path.error());
        const auto meta = fileMeta(*path, rel);
        if (!meta)
            return fail(meta.error());
        entries.append(meta->jsonWithText(**text));
    }
    return JsonText::list(entries);
}

Result<QByteArray> readVaultBytes(const fs::path &root, const QString &rel)
{
    const auto path = vaultPath(root, rel, Access::Follow);
    if (!path)
        return fail(path.error());
    FileBytes file;
    if (const std::error_code error = readRegularFile(*path, file)) {
        if (error == std::errc::no_such_file_or_directory)
            return fail(QStringLiteral("파일이 없습니다: %1").arg(rel));
        if (error == std::errc::file_too_large)
            return fail(tooLargeFailure(rel, quint64(file.info.st_size), kMaxReadBytes));
        return fail(QStringLiteral("파일 읽기 실패: %1").arg(errorText(error)));
    }
    return std::move(file.bytes);
}

Result<VaultFileMeta> fileMeta(const fs::path &path, const QString &rel)
{
    const auto stat = statPath(path, true);
    if (!stat)
        return fail(QStringLiteral("파일 정보 조회 실패(%1): %2").arg(rel, stat.error()));
    return VaultFileMeta{rel, stat->mtimeMs, stat->size};
}

Result<> scanDir(const fs::path &folder, const fs::path &root, QList<VaultFileMeta> &list, QStringList *others)
{
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    QByteArray prefix;
    if (!relative.empty() && relative != ".")
        prefix = QByteArray::fromStdString(relative.native()) + '/';
    return scanFolder(folder, prefix, list, others);
}

Result<> deleteVaultFile(const fs::path &root, const QString &rel)
{
    const auto path = vaultPath(root, rel, Access::NameOnly);
    if (!path)
        return fail(path.error());
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("파일 삭제 실패(%1): %2").arg(rel, errorText(lastError())));
    return {};
}

Result<> deleteVaultDir(const fs::path &root, const QString &rel)
{
    const auto path = vaultPath(root, rel, Access::NameOnly);
    if (!path)
        return fail(path.error());
    const auto failure = [&rel](const std::error_code &error) {
        return fail(QStringLiteral("폴더 삭제 실패(%1): %2").arg(rel, errorText(error)));
    };
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*path, error);
    if (status.type() == fs::file_type::not_found)
        return {};
    if (error)
        return failure(error);
    // A link is removed itself, never followed.
    if (status.type() != fs::file_type::directory && status.type() != fs::file_type::symlink)
        return failure(std::make_error_code(std::errc::not_a_directory));
    fs::remove_all(*path, error);
    if (error)
        return failure(error);
    return {};
}

Result<> deleteVaultFiles(const fs::path &root, const QStringList &rels)
{
    for (const QString &rel : rels) {
        if (auto deleted = deleteVaultFile(root, rel); !deleted)
            return deleted;
    }
    return {};
}

Result<> renameVaultPath(const fs::path &root, const QString &from, const QString &to)
{
    const auto source = vaultPath(root, from, Access::NameOnly);
    if (!source)
        return fail(source.error());
    const auto target = vaultPath(root, to, Access::NameOnly);
    if (!target)
        return fail(target.error());
    if (const fs::path parent = target->parent_path(); !parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error)
            return fail(QStringLiteral("폴더 생성 실패: %1").arg(errorText(error)));
    }
    if (auto moved = replaceFile(*source, *target); !moved)
        return fail(QStringLiteral("이동 실패(%1 → %2): %3").arg(from, to, moved.error()));
    return {};
}

} // namespace vault
