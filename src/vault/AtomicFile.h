// The steps of an atomic file write: the bytes go to a temporary file beside
// the target, are flushed to the disk, and the temporary file is then renamed
// over the target, so readers see the old file or the whole new one.
//
// 1. writeTemporaryFile(): a leftover temporary file is removed, never opened,
//    so a link left under that name is not written through; the new file is
//    created exclusively, written in full and flushed (data and metadata).
//    On a write or flush failure it is deleted again.
// 2. replaceFile() or moveToNewName() puts it in place in one rename step.
#pragma once

#include "VaultPaths.h"

#include <QByteArray>

namespace vault {

// Failures: "파일 생성 실패: {}", "파일 쓰기 실패: {}".
Result<> writeTemporaryFile(const fs::path &temporary, const QByteArray &bytes);

// Renames, replacing whatever file is at `target`. Failure: the system's text.
Result<> replaceFile(const fs::path &temporary, const fs::path &target);

// Renames only when nothing is at `target` yet; the check and the rename are
// one step. Failure: the system's text; `exists` tells that the name was taken.
Result<> moveToNewName(const fs::path &temporary, const fs::path &target, bool &exists);

} // namespace vault
