#include "HeldFiles.h"

#include "AtomicFile.h"

#include <QCryptographicHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// What stands at a path, as read for an act on it.
struct Look {
    enum Standing { Absent, Holds, Other } standing = Other;
    struct stat info {};
};

// Reads the file at `path` without following a link and without blocking,
// and compares its bytes with the texts held. A file above the read cap is
// not read, so it holds nothing the caller knows.
Look lookAt(const fs::path &path, const HeldTexts &held)
{
    FileBytes file;
    if (const std::error_code error = readRegularFile(path, file, O_NOFOLLOW)) {
        const bool absent = error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
        return {absent ? Look::Absent : Look::Other};
    }
    const QByteArray hash = QCryptographicHash::hash(file.bytes, QCryptographicHash::Sha256).toHex();
    return {held.hashes.contains(hash) ? Look::Holds : Look::Other, file.info};
}

// The file at `path` is still the one read: no save replaced it (another
// inode) or wrote into it (another time or length) since it was opened.
bool stillTheOneRead(const fs::path &path, const struct stat &read)
{
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && now.st_dev == read.st_dev && now.st_ino == read.st_ino
        && now.st_size == read.st_size && now.st_mtim.tv_sec == read.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == read.st_mtim.tv_nsec;
}

// True when the caller may act on what stands at `path` now.
bool mayActOn(const fs::path &path, const HeldTexts &held)
{
    const Look look = lookAt(path, held);
    if (look.standing == Look::Absent)
        return held.absent;
    return look.standing == Look::Holds && stillTheOneRead(path, look.info);
}

// Removes a folder emptied; false when something was saved into it
// meanwhile, which stays for the watcher to report.
bool removeEmptyFolder(const fs::path &folder, std::error_code &error)
{
    error.clear();
    if (::rmdir(folder.c_str()) == 0 || errno == ENOENT)
        return true;
    if (errno != ENOTEMPTY && errno != EEXIST)
        error = lastError();
    return false;
}

// Empties the folder `folder` (vault-relative `rel`) of what deleteHeldDir
// deletes; answers whether it is empty now, with what stays named in `left`.
Result<bool> emptyFolder(const fs::path &folder, const QString &rel, const QHash<QString, HeldTexts> &held, QStringList &left,
                         const QString &topRel)
{
    const auto failure = [&topRel](const std::error_code &error) {
        return fail(QStringLiteral("폴더 삭제 실패(%1): %2").arg(topRel, errorText(error)));
    };
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return failure(error);
    bool empty = true;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return failure(error);
        const fs::path path = entries->path();
        const QString entryRel = rel + QLatin1Char('/') + pathText(path.filename());
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            return failure(error);
        if (status.type() == fs::file_type::directory) {
            const auto inner = emptyFolder(path, entryRel, held, left, topRel);
            if (!inner)
                return inner;
            if (!*inner || !removeEmptyFolder(path, error)) {
                if (error)
                    return failure(error);
                empty = false;
            }
            continue;
        }
        // Links, pipes and the like hold no text, and a ".part" file is an unfinished write.
        const bool text = status.type() == fs::file_type::regular && !entryRel.endsWith(QLatin1String(kPartSuffix));
        const auto known = held.constFind(entryRel);
        if (text && (known == held.cend() || !mayActOn(path, *known))) {
            left.append(entryRel);
            empty = false;
            continue;
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return failure(lastError());
    }
    if (error)
        return failure(error);
    return empty;
}

} // namespace

Result<bool> deleteHeldFile(const fs::path &root, const QString &rel, const HeldTexts &held)
{
    const auto path = vaultPath(root, rel, Access::NameOnly);
    if (!path)
        return fail(path.error());
    const Look look = lookAt(*path, held);
    if (look.standing == Look::Absent)
        return true;
    if (look.standing != Look::Holds || !stillTheOneRead(*path, look.info))
        return false;
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("파일 삭제 실패(%1): %2").arg(rel, errorText(lastError())));
    return true;
}

Result<QStringList> deleteHeldFiles(const fs::path &root, const QList<std::pair<QString, HeldTexts>> &files)
{
    QStringList left;
    for (const auto &[rel, held] : files) {
        const auto gone = deleteHeldFile(root, rel, held);
        if (!gone)
            return fail(gone.error());
        if (!*gone)
            left.append(rel);
    }
    return left;
}

Result<QStringList> deleteHeldDir(const fs::path &root, const QString &rel, const QHash<QString, HeldTexts> &held)
{
    const auto path = vaultPath(root, rel, Access::NameOnly);
    if (!path)
        return fail(path.error());
    std::error_code error;
    const fs::file_status status = fs::symlink_status(*path, error);
    if (status.type() == fs::file_type::not_found)
        return QStringList();
    // A link, or anything that is no folder, is deleteVaultDir's to answer.
    if (error || status.type() != fs::file_type::directory) {
        if (auto deleted = deleteVaultDir(root, rel); !deleted)
            return fail(deleted.error());
        return QStringList();
    }
    QStringList left;
    const auto empty = emptyFolder(*path, rel, held, left, rel);
    if (!empty)
        return fail(empty.error());
    if (*empty && !removeEmptyFolder(*path, error) && error)
        return fail(QStringLiteral("폴더 삭제 실패(%1): %2").arg(rel, errorText(error)));
    return left;
}

Result<bool> renameHeld(const fs::path &root, const QString &from, const QString &to, const QString &heldRel, const HeldTexts &held)
{
    const auto guard = vaultPath(root, heldRel, Access::NameOnly);
    if (!guard)
        return fail(guard.error());
    if (!mayActOn(*guard, held))
        return false;
    if (auto moved = renameVaultPath(root, from, to); !moved)
        return fail(moved.error());
    return true;
}

Result<std::optional<VaultFileMeta>> writeHeld(const fs::path &root, const QString &rel, const QByteArray &bytes, const HeldTexts &held)
{
    // The slow part, the flush, comes before the compare, so that the compare and the rename stay close.
    const auto prepared = prepareWrite(root, rel, bytes);
    if (!prepared)
        return fail(prepared.error());
    const Look look = lookAt(prepared->target, held);
    if (look.standing == Look::Absent && held.absent) {
        // Nothing may appear at the name in between: the rename refuses a taken name.
        bool exists = false;
        if (auto moved = moveToNewName(prepared->temporary, prepared->target, exists); !moved) {
            if (!exists)
                return fail(QStringLiteral("파일 저장 실패: %1").arg(moved.error()));
            ::unlink(prepared->temporary.c_str());
            return std::optional<VaultFileMeta>();
        }
        auto meta = fileMeta(prepared->target, rel);
        if (!meta)
            return fail(meta.error());
        return std::optional<VaultFileMeta>(std::move(*meta));
    }
    if (look.standing != Look::Holds || !stillTheOneRead(prepared->target, look.info)) {
        ::unlink(prepared->temporary.c_str());
        return std::optional<VaultFileMeta>();
    }
    auto meta = commitWrite(*prepared, rel);
    if (!meta)
        return fail(meta.error());
    return std::optional<VaultFileMeta>(std::move(*meta));
}

} // namespace vault
