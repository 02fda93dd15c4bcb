#include "VaultFiles.h"

#include "AtomicFile.h"
#include "VaultMessages.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

constexpr char kPartSuffix[] = ".part";

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// The whole file; the error code of the system when it cannot be read.
// A file longer than `maxSize` is not read: `tooLarge` is set instead.
std::error_code readWholeFile(const fs::path &path, QByteArray &bytes, quint64 maxSize = UINT64_MAX,
                              bool *tooLarge = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    bytes.clear();
    struct stat info;
    if (::fstat(fd, &info) == 0 && quint64(info.st_size) > maxSize && tooLarge) {
        *tooLarge = true;
        ::close(fd);
        return {};
    }
    if (info.st_size > 0)
        bytes.reserve(qsizetype(info.st_size));
    char buffer[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const std::error_code error = lastError();
            ::close(fd);
            return error;
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return {};
}

QString readFailure(const QString &rel, const QString &error)
{
    return QStringLiteral("파일 읽기 실패(%1): %2").arg(rel, error);
}

Result<> scanFolder(const fs::path &folder, const QByteArray &relPrefix, QList<VaultFileMeta> &list)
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
            if (auto inner = scanFolder(path, rel + '/', list); !inner)
                return inner;
            continue;
        }
        if (!stat->isRegular || rel.endsWith(kPartSuffix))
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
    if (auto moved = replaceFile(temporary, *target); !moved)
        return fail(QStringLiteral("파일 저장 실패: %1").arg(moved.error()));
    return fileMeta(*target, rel);
}

WrittenFiles writeAtomicMany(const fs::path &base, const QList<std::pair<QString, QByteArray>> &files)
{
    WrittenFiles result;
    result.written.reserve(files.size());
    for (const auto &[rel, bytes] : files) {
        auto meta = writeAtomic(base, rel, bytes);
        if (!meta) {
            result.error = meta.error();
            break;
        }
        result.written.append(std::move(*meta));
    }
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
        QByteArray bytes;
        bool tooLarge = false;
        if (const std::error_code error = readWholeFile(*path, bytes, maxSize, &tooLarge)) {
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
            entries.append(withError(*meta, QStringLiteral("파일이 너무 큽니다(%1): %2바이트, 한도 %3바이트")
                                                .arg(rel).arg(meta->size).arg(maxSize)));
            continue;
        }
        const auto text = strictUtf8(bytes);
        if (!text) {
            entries.append(withError(*meta, readFailure(rel, QStringLiteral("stream did not contain valid UTF-8"))));
            continue;
        }
        entries.append(meta->jsonWithText(*text));
    }
    return JsonText::list(entries);
}

Result<std::optional<QString>> readVaultText(const fs::path &root, const QString &rel)
{
    const auto path = vaultPath(root, rel, Access::Follow);
    if (!path)
        return fail(path.error());
    QByteArray bytes;
    if (const std::error_code error = readWholeFile(*path, bytes)) {
        if (error == std::errc::no_such_file_or_directory)
            return std::optional<QString>();
        return fail(readFailure(rel, errorText(error)));
    }
    auto text = strictUtf8(bytes);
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
    QByteArray bytes;
    if (const std::error_code error = readWholeFile(*path, bytes)) {
        if (error == std::errc::no_such_file_or_directory)
            return fail(QStringLiteral("파일이 없습니다: %1").arg(rel));
        return fail(QStringLiteral("파일 읽기 실패: %1").arg(errorText(error)));
    }
    return bytes;
}

Result<VaultFileMeta> fileMeta(const fs::path &path, const QString &rel)
{
    const auto stat = statPath(path, true);
    if (!stat)
        return fail(QStringLiteral("파일 정보 조회 실패(%1): %2").arg(rel, stat.error()));
    return VaultFileMeta{rel, stat->mtimeMs, stat->size};
}

Result<> scanDir(const fs::path &folder, const fs::path &root, QList<VaultFileMeta> &list)
{
    const fs::path relative = folder.lexically_normal().lexically_relative(root.lexically_normal());
    QByteArray prefix;
    if (!relative.empty() && relative != ".")
        prefix = QByteArray::fromStdString(relative.native()) + '/';
    return scanFolder(folder, prefix, list);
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
