// Test builds only (NILK_TEST_HOOKS): lets an end-to-end test change a file
// at a known moment after the program has read it. The environment variable
// NILK_TEST_HOLD_READS names a folder; when the program has read a file of
// the vault (by its name, say "a.md") while "a.md.hold" lies in that folder,
// it writes "a.md.read" there and waits, with the answer of that read, until
// "a.md.hold" is gone. A release build compiles it to nothing and never reads
// the environment.
#pragma once

#include <QStringList>

namespace ReadHolds {

// Called with the vault-relative paths just read, on the worker that read them.
void afterRead(const QStringList &rels);

} // namespace ReadHolds
