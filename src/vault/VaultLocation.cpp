/*
 * Tells where the vault lives and changes it. The inspecting functions build their answers from
 * small probes of a folder (exists, writable, empty, notes inside), and changeVaultLocation()
 * applies the same probes as refusals before it writes its own files. Its state is on disk: a
 * pointer file in the app data folder names a vault away from the default place, and a marker file
 * beside it says that a reset is pending. A change does its copying or marking first and updates
 * the pointer last, so a failure before that leaves the old location in force.
 */
#include "VaultLocation.h"

#include "VaultFiles.h"
#include "VaultRoot.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vault {

namespace {

// Reads errno, so it must run straight after the failed call, before another call can overwrite
// it.
std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

// Follows links, and answers false for a path that is missing or cannot be read.
bool isDirectory(const fs::path &path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

// Removes `path` with everything below it; failures are ignored.
void removeTree(const fs::path &path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

// Recurses with `boundary` unchanged: it stays the top of the copied tree while `source` moves
// down. A link in one subfolder to a file in another is therefore still copied as that file. The
// first failure ends the copy and leaves what was already written; copyVault() cleans up after it.
Result<> copyTree(const fs::path &source, const fs::path &target, const fs::path &boundary)
{
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return fail(QStringLiteral("폴더 생성 실패: %1").arg(errorText(error)));
    fs::directory_iterator entries(source, error);
    if (error)
        return fail(QStringLiteral("폴더 읽기 실패: %1").arg(errorText(error)));
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            return fail(errorText(error));
        const fs::path from = entries->path();
        const fs::path to = target / from.filename();
        // symlink_status() does not follow links, so a link to a folder is not taken for a folder
        // and the recursion cannot run in a circle.
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            return fail(errorText(error));
        if (status.type() == fs::file_type::directory) {
            if (auto inner = copyTree(from, to, boundary); !inner)
                return inner;
            continue;
        }
        // Tested after the folder case, so a folder whose name ends in ".part" is still copied.
        if (from.filename().native().ends_with(".part"))
            continue;
        // A link that leads out of the copied tree is not followed.
        if (status.type() == fs::file_type::symlink && !isInside(normalizePath(from), boundary))
            continue;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
        if (error)
            return fail(QStringLiteral("복사 실패: %1").arg(errorText(error)));
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop before
    // the check inside it runs. Without this check a listing that broke off halfway would pass for
    // a complete copy.
    if (error)
        return fail(errorText(error));
    return {};
}

// The paths as the resolvers answer them; vaultLocationInfo() and changeVaultLocation() normalize
// them before comparing.
struct Location {
    fs::path appData;
    fs::path root;
};

Result<Location> locate(const QString &dataDir)
{
    auto appData = appDataFolder(dataDir);
    if (!appData)
        return fail(appData.error());
    auto root = resolveVaultRoot(dataDir);
    if (!root)
        return fail(root.error());
    return Location{std::move(*appData), std::move(*root)};
}

// The marker counts by being there: isVaultResetPending() looks for the file and does not read its
// content. O_TRUNC lets a marker left from an earlier switch be written again without an error.
Result<> writeResetFlag(const fs::path &appData)
{
    const fs::path flag = appData / kResetFlagFile;
    const int fd = ::open(flag.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(QStringLiteral("리셋 마커 생성 실패: %1").arg(errorText(lastError())));
    const bool written = ::write(fd, "1", 1) == 1;
    // Taken before close(), which may set errno itself; it has a meaning only when the write
    // failed.
    const std::error_code error = lastError();
    ::close(fd);
    if (!written)
        return fail(QStringLiteral("리셋 마커 생성 실패: %1").arg(errorText(error)));
    return {};
}

// The default location is stored as the absence of a pointer file, so choosing it deletes the
// file, and a file already gone is fine. Any other target is written as compact JSON, such as
// {"path":"/data/vault"}. `target` must be normalized, as it is compared with the normalized
// default.
Result<> updatePointer(const fs::path &appData, const fs::path &target)
{
    if (samePath(target, normalizePath(appData / kDefaultFolder))) {
        const fs::path pointer = appData / kPointerFile;
        if (::unlink(pointer.c_str()) != 0 && errno != ENOENT)
            return fail(QStringLiteral("vault 포인터 삭제 실패: %1").arg(errorText(lastError())));
        return {};
    }
    const QByteArray json = QJsonDocument(QJsonObject{{QStringLiteral("path"), pathText(target)}})
                                .toJson(QJsonDocument::Compact);
    if (auto written = writeAtomic(appData, QString::fromLatin1(kPointerFile), json); !written)
        return fail(written.error());
    return {};
}

} // namespace

JsonText VaultPathInfo::json() const
{
    return JsonText::record({{"path", JsonText::of(path)},
                             {"exists", JsonText::of(exists)},
                             {"writable", JsonText::of(writable)},
                             {"empty", JsonText::of(empty)},
                             {"is_nilk_vault", JsonText::of(isNilkVault)},
                             {"note_count", JsonText::of(qint64(noteCount))},
                             {"same_as_current", JsonText::of(sameAsCurrent)},
                             {"overlaps_current", JsonText::of(overlapsCurrent)}});
}

JsonText VaultLocationInfo::json() const
{
    return JsonText::record({{"path", JsonText::of(path)},
                             {"default_path", JsonText::of(defaultPath)},
                             {"is_default", JsonText::of(isDefault)}});
}

bool isDirEmpty(const fs::path &folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return true;
    // The first entry other than ".DS_Store" settles the answer. A listing that breaks off before
    // one is found still answers true.
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        if (entries->path().filename() != ".DS_Store")
            return false;
    }
    return true;
}

// Climbs from `path` to the first ancestor that can be queried and probes there. For /data/a/b
// with only /data present, the probe file is made in /data. A file in the place of a folder
// answers false, as does running out of parents.
bool isWritableDir(const fs::path &path)
{
    fs::path current = path;
    while (true) {
        std::error_code error;
        const fs::file_status status = fs::status(current, error);
        if (!error) {
            if (status.type() != fs::file_type::directory)
                return false;
            // The process id keeps two running programs from using the same probe name.
            const fs::path probe = current / (".nilk-write-probe-" + std::to_string(::getpid()));
            // A leftover probe is ours to remove; a link there is never opened.
            ::unlink(probe.c_str());
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0)
                return false;
            ::close(fd);
            ::unlink(probe.c_str());
            return true;
        }
        const fs::path parent = current.parent_path();
        if (parent.empty() || parent == current)
            return false;
        current = parent;
    }
}

bool looksLikeVault(const fs::path &folder)
{
    return isDirectory(folder / "notes") || isDirectory(folder / ".corviknote");
}

// Never fails: a folder that cannot be opened adds 0 and an entry that cannot be queried is passed
// over, so the count may be too low. A folder with a.md, x/b.md and x/_folder.md gives 2. The
// suffix is case-sensitive, so "A.MD" is not counted.
quint64 countNotes(const fs::path &folder)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return 0;
    quint64 count = 0;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        // Links are neither counted nor entered, which also keeps a link to a parent folder from
        // causing endless recursion.
        const fs::file_status status = entries->symlink_status(error);
        if (error)
            continue;
        if (status.type() == fs::file_type::directory) {
            count += countNotes(entries->path());
            continue;
        }
        const std::string name = entries->path().filename().native();
        if (status.type() == fs::file_type::regular && name.ends_with(".md") && name != "_folder.md")
            ++count;
    }
    return count;
}

Result<> copyDir(const fs::path &source, const fs::path &target)
{
    return copyTree(source, target, normalizePath(source));
}

Result<> copyVault(const fs::path &source, const fs::path &target)
{
    // Must be asked before copyDir(), which creates the target and would make the answer true
    // every time.
    const bool existed = hasMetadata(target);
    const auto copied = copyDir(source, target);
    if (copied)
        return {};
    if (!existed) {
        removeTree(target);
    } else {
        std::error_code error;
        // The target folder was there before, so it stays, and what goes are the entries named
        // like the source's top-level ones. That includes an entry of such a name that the target
        // already held, so callers should pass an empty target, as the "move" mode does.
        for (fs::directory_iterator entries(source, error); !error && entries != fs::directory_iterator();
             entries.increment(error))
            removeTree(target / entries->path().filename());
    }
    return fail(QStringLiteral("vault 복사 실패 — 기존 위치를 계속 사용합니다: %1").arg(copied.error()));
}

// Changes nothing but for the short-lived probe file of isWritableDir(). A candidate that does not
// exist yet is a valid answer: exists is false, empty is true, the note count is 0, and writable
// speaks for its nearest existing ancestor.
Result<VaultPathInfo> inspectVaultPath(const QString &dataDir, const QString &path)
{
    const auto root = resolveVaultRoot(dataDir);
    if (!root)
        return fail(root.error());
    const fs::path current = normalizePath(*root);
    const fs::path candidate = normalizePath(toPath(path));

    VaultPathInfo info;
    info.sameAsCurrent = samePath(candidate, current);
    info.path = pathText(candidate);
    info.exists = isDirectory(candidate);
    info.writable = isWritableDir(candidate) && (!hasMetadata(candidate) || isDirectory(candidate));
    info.empty = isDirEmpty(candidate);
    info.isNilkVault = looksLikeVault(candidate);
    info.noteCount = countNotes(candidate / "notes");
    // Needs sameAsCurrent set above, so that the two flags are never both true.
    info.overlapsCurrent = !info.sameAsCurrent && (isInside(candidate, current) || isInside(current, candidate));
    return info;
}

Result<VaultLocationInfo> vaultLocationInfo(const QString &dataDir)
{
    const auto location = locate(dataDir);
    if (!location)
        return fail(location.error());
    const fs::path current = normalizePath(location->root);
    const fs::path defaultRoot = normalizePath(location->appData / kDefaultFolder);
    return VaultLocationInfo{pathText(current), pathText(defaultRoot), samePath(current, defaultRoot)};
}

Result<> changeVaultLocation(const QString &dataDir, const QString &path, const QString &mode)
{
    const auto location = locate(dataDir);
    if (!location)
        return fail(location.error());
    const fs::path &appData = location->appData;
    const fs::path current = normalizePath(location->root);
    const fs::path target = normalizePath(toPath(path));

    if (samePath(target, current))
        return fail(QStringLiteral("이미 사용 중인 위치입니다"));
    // Refused in both directions: with the vault at /a/v, neither /a/v/sub nor /a is accepted. A
    // copy into a subfolder of its own source would meet its own output while walking.
    if (isInside(target, current) || isInside(current, target))
        return fail(QStringLiteral("현재 vault와 겹치는 경로는 사용할 수 없습니다"));
    // Comes before the writability test, which would also refuse a plain file but with a message
    // about permissions.
    if (hasMetadata(target) && !isDirectory(target))
        return fail(QStringLiteral("폴더가 아닙니다"));
    if (!isWritableDir(target))
        return fail(QStringLiteral("쓰기 권한이 없는 위치입니다"));

    // "move" copies and leaves the old folder as it is, without setting the reset marker. "switch"
    // copies nothing and sets the marker. Another mode fails here, before the pointer is touched.
    if (mode == QLatin1String("move")) {
        if (!isDirEmpty(target))
            return fail(QStringLiteral("이전(복사)하려면 빈 폴더를 선택해야 합니다"));
        if (auto copied = copyVault(current, target); !copied)
            return copied;
    } else if (mode == QLatin1String("switch")) {
        if (!isDirEmpty(target) && !looksLikeVault(target))
            return fail(QStringLiteral("빈 폴더 또는 기존 Nilk Note vault 폴더만 선택할 수 있습니다"));
        if (auto marked = writeResetFlag(appData); !marked)
            return marked;
    } else {
        return fail(QStringLiteral("잘못된 모드: %1").arg(mode));
    }

    if (auto pointed = updatePointer(appData, target); !pointed) {
        // The old location stays in force, so no reset may follow.
        ::unlink((appData / kResetFlagFile).c_str());
        return pointed;
    }
    return {};
}

Result<bool> isVaultResetPending(const QString &dataDir)
{
    const auto appData = appDataFolder(dataDir);
    if (!appData)
        return fail(appData.error());
    return hasMetadata(*appData / kResetFlagFile);
}

// A marker that is already gone counts as success, so the call can be repeated.
Result<> clearVaultResetFlag(const QString &dataDir)
{
    const auto appData = appDataFolder(dataDir);
    if (!appData)
        return fail(appData.error());
    if (::unlink((*appData / kResetFlagFile).c_str()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("리셋 마커 삭제 실패: %1").arg(errorText(lastError())));
    return {};
}

Result<bool> migrateLegacyAttachments(const QString &dataDir)
{
    const auto location = locate(dataDir);
    if (!location)
        return fail(location.error());
    const fs::path legacy = location->appData / kAttachmentsFolder;
    const fs::path destination = location->root / kAttachmentsFolder;

    // The two are the same folder when the vault root is the app data folder itself; there is then
    // nothing to move.
    if (samePath(legacy, destination) || !hasMetadata(legacy))
        return false;
    std::error_code error;
    // Stricter than isDirEmpty(): any entry, even ".DS_Store", makes the destination count as
    // filled. A destination that cannot be opened, usually because it is missing, lets the
    // migration go on.
    if (fs::directory_iterator entries(destination, error); !error && entries != fs::directory_iterator())
        return false;

    ::rmdir(destination.c_str());
    // Every failed rename leads to the copy below, not just one across file systems. If the vault
    // folder does not exist yet, rename() fails and copyDir() creates the missing folders.
    if (::rename(legacy.c_str(), destination.c_str()) == 0)
        return true;
    // Across file systems a rename cannot work: copy, and keep the old folder.
    if (auto copied = copyDir(legacy, destination); !copied)
        return fail(copied.error());
    return true;
}

} // namespace vault
