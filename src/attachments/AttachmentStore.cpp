#include "AttachmentStore.h"

#include "../shell/core/App.h"
#include "../vault/AtomicFile.h"
#include "../vault/VaultMessages.h"
#include "../vault/VaultRoot.h"

#include <algorithm>
#include <unistd.h>

namespace attachments {

namespace fs = std::filesystem;

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowerHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

bool isMonth(QByteArrayView month)
{
    return month.size() == 7 && isDigit(month[0]) && isDigit(month[1]) && isDigit(month[2]) && isDigit(month[3])
        && month[4] == '-' && isDigit(month[5]) && isDigit(month[6]);
}

bool isFileName(QByteArrayView name)
{
    if (name.size() < 17 || !std::all_of(name.begin(), name.begin() + 16, isLowerHex))
        return false;
    QByteArrayView rest = name.sliced(16);
    if (rest.size() > 4 && rest.startsWith(".orig"))
        rest = rest.sliced(5);
    for (const char *extension : {".png", ".jpg", ".gif", ".svg", ".jpeg", ".webp"}) {
        if (rest == QByteArrayView(extension))
            return true;
    }
    return false;
}

// A header value is printable ASCII or tab, byte for byte.
bool isHeaderValue(const QString &value)
{
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return c == QLatin1Char('\t') || (c.unicode() >= 0x20 && c.unicode() <= 0x7e);
    });
}

// The destination with its last extension replaced by "part".
fs::path temporaryFor(const fs::path &destination)
{
    fs::path temporary = destination;
    return temporary.replace_extension("part");
}

} // namespace

bool isAttachmentPath(const QString &relPath)
{
    const QByteArray bytes = relPath.toUtf8();
    const QList<QByteArray> pieces = bytes.split('/');
    return pieces.size() == 2 && isMonth(pieces[0]) && isFileName(pieces[1]);
}

Result<> checkAttachment(const QString &relPath, const QByteArray &bytes)
{
    if (!isAttachmentPath(relPath))
        return fail(vault::messages::InvalidAttachmentPath + QStringLiteral(": ") + relPath);
    if (bytes.isEmpty())
        return fail(vault::messages::EmptyFile);
    if (bytes.size() > kMaxAttachmentBytes)
        return fail(vault::messages::ImageTooLarge);
    return {};
}

Result<QString> storeAttachment(const fs::path &root, const QString &relPath, const QByteArray &bytes)
{
    // The grammar keeps the name inside `attachments`; a link among the
    // folders above it must not lead out of the vault either.
    const auto destination = vault::vaultPath(root, QStringLiteral("attachments/") + relPath, vault::Access::NameOnly);
    if (!destination)
        return fail(destination.error());
    const fs::path parent = destination->parent_path();
    if (parent.empty())
        return fail(vault::messages::InvalidSavePath);
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return fail(QStringLiteral("폴더 생성 실패: %1").arg(vault::errorText(error)));
    if (vault::statPath(*destination, false))
        return fail(vault::messages::AttachmentExists);

    const fs::path temporary = temporaryFor(*destination);
    if (auto written = vault::writeTemporaryFile(temporary, bytes); !written)
        return fail(written.error());
    bool exists = false;
    if (auto moved = vault::moveToNewName(temporary, *destination, exists); !moved) {
        if (!exists)
            return fail(QStringLiteral("파일 저장 실패: %1").arg(moved.error()));
        // Another writer stored the same name since the check above.
        ::unlink(temporary.c_str());
        return fail(vault::messages::AttachmentExists);
    }
    return relPath;
}

Result<Answer> saveAttachmentCommand(const CommandCall &call)
{
    const QString relPath = call.header(QStringLiteral("rel-path"));
    if (!call.hasHeader(QStringLiteral("rel-path")) || !isHeaderValue(relPath))
        return fail(QStringLiteral("rel-path 헤더가 없습니다"));
    if (!call.hasBody())
        return fail(QStringLiteral("바이너리 본문이 필요합니다"));
    if (auto checked = checkAttachment(relPath, call.body()); !checked)
        return fail(checked.error());
    const auto root = vault::resolveVaultRoot(call.app().dataDir());
    if (!root)
        return fail(root.error());
    const auto stored = storeAttachment(*root, relPath, call.body());
    if (!stored)
        return fail(stored.error());
    return Answer(QJsonValue(*stored));
}

} // namespace attachments
