#include "OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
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

Result<> makeOwnerOnlyFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return fail(QStringLiteral("cannot create %1: %2").arg(path, systemError()));
    struct stat status;
    const bool done = ::fstat(fd, &status) == 0
        && ((status.st_mode & kOthers) == 0 || ::fchmod(fd, tightened(status.st_mode)) == 0);
    const QString failure = done ? QString() : cannotTighten(path);
    ::close(fd);
    if (!done)
        return fail(failure);
    return {};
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
