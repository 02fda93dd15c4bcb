// Opening a file for reading without ever blocking the thread. A plain open
// of a named pipe waits until some program opens it for writing, which may be
// never; a vault, an attachment folder or any folder that other programs
// write into can hold one, or a device, under a file's name. So files are
// opened with O_NONBLOCK (which regular files ignore) and only a regular
// file is kept.
#pragma once

#include <system_error>

#include <sys/stat.h>

namespace RegularFile {

// The error of something at a file's path that is neither a regular file nor
// a folder (a pipe, a socket, a device). A folder keeps the system's EISDIR.
std::error_code notRegular();

// An open read-only descriptor of the regular file at `path` and its metadata,
// or -1 with `error` set. `flags` adds open flags (O_NOFOLLOW and the like).
int openForReading(const char *path, int flags, struct stat &info, std::error_code &error);

} // namespace RegularFile
