#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vault {

namespace {

std::error_code lastError()
{
    return std::error_code(errno, std::generic_category());
}

Result<> writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errorText(lastError()));
        }
        if (written == 0)
            return fail(errorText(std::make_error_code(std::errc::io_error)));
        data += written;
        left -= written;
    }
    return {};
}

} // namespace

Result<> writeTemporaryFile(const fs::path &temporary, const QByteArray &bytes)
{
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("파일 생성 실패: %1").arg(errorText(lastError())));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail(QStringLiteral("파일 생성 실패: %1").arg(errorText(lastError())));

    auto written = writeAll(fd, bytes);
    if (written && ::fsync(fd) != 0)
        written = fail(errorText(lastError()));
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return fail(QStringLiteral("파일 쓰기 실패: %1").arg(written.error()));
    }
    return {};
}

Result<> replaceFile(const fs::path &temporary, const fs::path &target)
{
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(errorText(lastError()));
    return {};
}

Result<> moveToNewName(const fs::path &temporary, const fs::path &target, bool &exists)
{
    exists = false;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS) {
        exists = errno == EEXIST;
        return fail(errorText(lastError()));
    }
    // File systems without RENAME_NOREPLACE: a hard link fails just the same
    // when the name is taken.
    if (::link(temporary.c_str(), target.c_str()) != 0) {
        exists = errno == EEXIST;
        return fail(errorText(lastError()));
    }
    ::unlink(temporary.c_str());
    return {};
}

} // namespace vault
