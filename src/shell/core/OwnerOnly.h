// Files and folders that no other account of the machine may read: the
// program's data folder (0700) and the database with its journal files
// (0600). Tightening takes the group's and others' permissions away and
// keeps the owner's as they are. Nothing here changes the process's umask,
// which the programs it starts and the files of a vault elsewhere inherit.
#pragma once

#include "Result.h"

#include <QString>

// Creates the folder at `path` (and its missing parents) for its owner alone,
// or tightens it when it exists.
Result<> makeOwnerOnlyFolder(const QString &path);

// Creates an empty file at `path` for its owner alone, or tightens it when it
// exists.
Result<> makeOwnerOnlyFile(const QString &path);

// Tightens the file at `path`; a missing file is left missing.
Result<> tightenIfPresent(const QString &path);
