// Refusals of the vault and attachment commands that the page tells apart by
// their text: its sync engine passes a remote file over for good on the first
// six and counts the last as stored. The page keeps the same texts in
// page/sync/nativeRefusals.ts, and a page test compares the two files.
#pragma once

#include <QString>

namespace vault::messages {

inline const QString InvalidVaultPath = QStringLiteral("잘못된 vault 경로입니다");
inline const QString InvalidSavePath = QStringLiteral("잘못된 저장 경로입니다");
inline const QString InvalidFileName = QStringLiteral("잘못된 파일명입니다");
inline const QString InvalidAttachmentPath = QStringLiteral("잘못된 첨부 경로입니다");
inline const QString EmptyFile = QStringLiteral("빈 파일은 저장할 수 없습니다");
inline const QString ImageTooLarge = QStringLiteral("이미지가 너무 큽니다 (최대 50MB)");
inline const QString AttachmentExists = QStringLiteral("동일한 이름의 첨부가 이미 존재합니다");

} // namespace vault::messages
