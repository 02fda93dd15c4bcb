#include "OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kOthers = S_IRWXG | S_IRWXO;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString cannotTighten(const QString &path)
{
    return QStringLiteral("cannot make %1 private to its owner: %2").arg(path, systemError());
}

mode_t tightened(mode_t mode)
{
    return mode & 07777 & ~kOthers;
}

// Takes the others' permissions from the file or folder `name` of `status`.
bool tighten(const QByteArray &name, const struct stat &status)
{
    return (status.st_mode & kOthers) == 0 || ::chmod(name.constData(), tightened(status.st_mode)) == 0;
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

Result<> makeOwnerOnlyFolder(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(QStringLiteral("cannot create the folder of %1").arg(path));
    // Made 0700 from the start: never a moment open to others.
    if (::mkdir(name.constData(), S_IRWXU) == 0)
        return {};
    if (errno != EEXIST)
        return fail(QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return fail(cannotTighten(path));
    if (!S_ISDIR(status.st_mode))
        return fail(QStringLiteral("%1 is not a folder").arg(path));
    if (!tighten(name, status))
        return fail(cannotTighten(path));
    return {};
}

Result<> createOwnerOnlyFile(const QString &path, QByteArrayView contents)
{
    // A private file of a unique name, written whole, then linked into place.
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    const bool written = writeAll(fd, contents) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        errno = writeError;
        return fail(QStringLiteral("cannot write %1: %2").arg(path, systemError()));
    }
    const int linked = ::link(temp.constData(), QFile::encodeName(path).constData());
    const int linkError = errno;
    ::unlink(temp.constData());
    if (linked != 0 && linkError != EEXIST) {
        errno = linkError;
        return fail(QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    }
    return {};
}

Result<> makeOwnerOnlyFile(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        if (const auto created = createOwnerOnlyFile(path); !created)
            return created;
    }
    return tightenIfPresent(path);
}

Result<> tightenIfPresent(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status;
    if (::stat(name.constData(), &status) != 0)
        return errno == ENOENT ? Result<>() : fail(cannotTighten(path));
    if (!tighten(name, status))
        return fail(cannotTighten(path));
    return {};
}
