// Whether this process holds a POSIX read lock on a range of a file, as
// another process sees it: a descriptor opened and closed here to ask would
// itself drop every lock the process holds on the file.
#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// Where SQLite's connections hold their shared lock on a database file.
inline constexpr off_t kSqliteSharedFirst = 0x40000000 + 2;
inline constexpr off_t kSqliteSharedSize = 510;

inline bool holdsReadLock(const QString &path, off_t start = kSqliteSharedFirst, off_t length = kSqliteSharedSize)
{
    const QByteArray name = QFile::encodeName(path);
    const pid_t owner = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork.
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = start;
        lock.l_len = length;
        const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type == F_RDLCK && lock.l_pid == owner;
        ::_exit(held ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
