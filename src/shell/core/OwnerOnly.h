// Files and folders that no other account of the machine may read: the
// program's data folder (0700), the database with its journal files and the
// secret key (0600). Tightening takes the group's and others' permissions
// away and keeps the owner's as they are. Nothing here changes the process's
// umask, which the programs it starts and the files of a vault elsewhere
// inherit. Nothing here opens a file that may already exist: closing any
// descriptor of a file drops every POSIX lock the process holds on it, such
// as SQLite's on a database that is open.
#pragma once

#include "Result.h"

#include <QByteArrayView>
#include <QString>

// Creates the folder at `path` (and its missing parents) for its owner alone,
// or tightens it when it exists.
Result<> makeOwnerOnlyFolder(const QString &path);

// Creates the file at `path` for its owner alone, holding `contents` whole,
// unless a file is there already (then kept as it is): written under another
// name and linked into place, so that the file is complete or absent.
Result<> createOwnerOnlyFile(const QString &path, QByteArrayView contents = {});

// Creates an empty file at `path` for its owner alone, or tightens it when it
// exists.
Result<> makeOwnerOnlyFile(const QString &path);

// Tightens the file at `path`; a missing file is left missing.
Result<> tightenIfPresent(const QString &path);
