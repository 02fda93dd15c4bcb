// Stores one image file of an attachment below the vault's `attachments`
// folder: checks the path grammar and the size, refuses to replace a stored
// file, and writes through a ".part" file that is renamed into place.
#pragma once

#include "../shell/core/CommandCall.h"

#include <QByteArray>
#include <QString>

#include <filesystem>

namespace attachments {

inline constexpr qsizetype kMaxAttachmentBytes = 50 * 1024 * 1024;

// "YYYY-MM/<16 lower-case hex>[.orig].<png|jpg|jpeg|gif|webp|svg>".
bool isAttachmentPath(const QString &relPath);

// The path grammar, then the size (1 byte to 50 MiB).
Result<> checkAttachment(const QString &relPath, const QByteArray &bytes);

// Writes a checked upload below root/attachments unless that name is taken.
// Answers the rel path as received.
Result<QString> storeAttachment(const std::filesystem::path &root, const QString &relPath, const QByteArray &bytes);

// The command: the raw body and the "rel-path" header of the call.
Result<Answer> saveAttachmentCommand(const CommandCall &call);

} // namespace attachments
