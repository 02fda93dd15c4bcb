// The native side of printing and image export: printing the calling web view
// and writing an exported image to the file the user chose.
#pragma once

#include "../shell/core/CommandCall.h"

#include <QByteArray>
#include <QString>

namespace exporting {

// Standard base64 in its canonical form only ("=" padding required, no
// stray bits in the last symbol). Failure: the decoder's text.
Result<QByteArray> decodeStrictBase64(const QString &text);

// Opens the print dialog for the calling web view and answers null at once.
Result<Answer> printWebviewCommand(const CommandCall &call);
// Decodes `dataBase64` and writes it to `path`, which must be a path that the
// save dialog answered during this run.
Result<Answer> saveBinaryFileCommand(const CommandCall &call);

} // namespace exporting
