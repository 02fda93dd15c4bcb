#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace RegularFile {

namespace {

class Category final : public std::error_category {
public:
    const char *name() const noexcept override { return "RegularFile"; }
    std::string message(int) const override { return "일반 파일이 아닙니다"; }
};

std::error_code notRegular()
{
    static const Category category;
    return {1, category};
}

} // namespace

int openForReading(const char *path, int flags, struct stat &info, std::error_code &error)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
    if (fd < 0) {
        // A read-only open fails so only on a socket or a device without its driver.
        error = errno == ENXIO ? notRegular() : std::error_code(errno, std::generic_category());
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        error = std::error_code(errno, std::generic_category());
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? std::make_error_code(std::errc::is_a_directory) : notRegular();
        ::close(fd);
        return -1;
    }
    error.clear();
    return fd;
}

} // namespace RegularFile
