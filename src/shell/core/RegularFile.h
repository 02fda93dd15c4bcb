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

// An open read-only descriptor of the regular file at `path` and its metadata,
// or -1 with `error` set. `flags` adds open flags (O_NOFOLLOW and the like).
// A folder fails with the system's EISDIR; a pipe, a socket or a device with
// an error of its own that says it is not a regular file.
int openForReading(const char *path, int flags, struct stat &info, std::error_code &error);

} // namespace RegularFile
