#include "Minisign.h"

#include <QFile>
#include <QList>

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace update {

namespace {

constexpr qint64 kReadPiece = 1024 * 1024;

QString hexOf(const std::array<unsigned char, 8> &keyId)
{
    // minisign prints the id as a little-endian number.
    QByteArray reversed(reinterpret_cast<const char *>(keyId.data()), int(keyId.size()));
    std::reverse(reversed.begin(), reversed.end());
    return QString::fromLatin1(reversed.toHex().toUpper());
}

Result<QByteArray> decodeBase64(const QByteArray &text, const char *what)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(QStringLiteral("%1 is not valid base64").arg(QLatin1String(what)));
    return *decoded;
}

// The lines of a minisign file, without line ends (CR LF or LF).
QList<QByteArray> linesOf(const QByteArray &file)
{
    QList<QByteArray> lines = file.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

template <std::size_t N>
void copyInto(std::array<unsigned char, N> &target, const QByteArray &source, qsizetype offset)
{
    std::memcpy(target.data(), source.constData() + offset, N);
}

bool initSodium()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

Result<MinisignPublicKey> MinisignPublicKey::fromBase64(const QString &text)
{
    if (text.trimmed().isEmpty())
        return fail(QStringLiteral("no public key is configured for verifying updates"));
    const auto file = decodeBase64(text.toLatin1(), "the public key");
    if (!file)
        return fail(file.error());
    const QList<QByteArray> lines = linesOf(*file);
    if (lines.size() != 2 || !lines[0].startsWith("untrusted comment:"))
        return fail(QStringLiteral("the public key is not a minisign public key"));
    const auto raw = decodeBase64(lines[1], "the public key line");
    if (!raw)
        return fail(raw.error());
    if (raw->size() != 42 || !raw->startsWith("Ed"))
        return fail(QStringLiteral("the public key is not an Ed25519 minisign key"));
    MinisignPublicKey key;
    copyInto(key.keyId, *raw, 2);
    copyInto(key.key, *raw, 10);
    return key;
}

Result<MinisignSignature> MinisignSignature::fromBase64(const QString &text)
{
    const auto file = decodeBase64(text.toLatin1(), "the signature");
    if (!file)
        return fail(file.error());
    const QList<QByteArray> lines = linesOf(*file);
    if (lines.size() != 4 || !lines[0].startsWith("untrusted comment:") || !lines[2].startsWith("trusted comment: "))
        return fail(QStringLiteral("the signature is not a minisign signature"));
    const auto raw = decodeBase64(lines[1], "the signature line");
    if (!raw)
        return fail(raw.error());
    if (raw->size() != 74 || !(raw->startsWith("Ed") || raw->startsWith("ED")))
        return fail(QStringLiteral("the signature uses an unknown algorithm"));
    const auto global = decodeBase64(lines[3], "the trusted comment's signature");
    if (!global)
        return fail(global.error());
    if (global->size() != 64)
        return fail(QStringLiteral("the trusted comment's signature has the wrong length"));

    MinisignSignature signature;
    signature.prehashed = raw->startsWith("ED");
    copyInto(signature.keyId, *raw, 2);
    copyInto(signature.signature, *raw, 10);
    signature.trustedComment = lines[2].mid(int(std::strlen("trusted comment: ")));
    copyInto(signature.globalSignature, *global, 0);
    return signature;
}

Result<> verifyMinisign(QFile &file, const MinisignSignature &signature, const MinisignPublicKey &key,
                        const std::function<bool()> &interrupted)
{
    if (!initSodium())
        return fail(QStringLiteral("the signature library could not start"));
    if (signature.keyId != key.keyId)
        return fail(QStringLiteral("the package was signed with another key (key id %1, expected %2)")
                        .arg(hexOf(signature.keyId), hexOf(key.keyId)));
    if (!file.seek(0))
        return fail(QStringLiteral("the downloaded package cannot be read: %1").arg(file.errorString()));

    bool valid = false;
    if (signature.prehashed) {
        crypto_generichash_state state;
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_init(&state, nullptr, 0, hash.size());
        while (!file.atEnd()) {
            if (interrupted && interrupted())
                return fail(QStringLiteral("the verification was interrupted"));
            const QByteArray piece = file.read(kReadPiece);
            if (piece.isEmpty() && file.error() != QFileDevice::NoError)
                return fail(QStringLiteral("the downloaded package cannot be read: %1").arg(file.errorString()));
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(piece.constData()), piece.size());
        }
        crypto_generichash_final(&state, hash.data(), hash.size());
        valid = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) == 0;
    } else {
        // The legacy algorithm signs the message itself; mapping spares a copy.
        const qint64 size = file.size();
        const uchar *bytes = size > 0 ? file.map(0, size) : reinterpret_cast<const uchar *>("");
        if (!bytes)
            return fail(QStringLiteral("the downloaded package cannot be read: %1").arg(file.errorString()));
        valid = crypto_sign_verify_detached(signature.signature.data(), bytes, quint64(size), key.key.data()) == 0;
        if (size > 0)
            file.unmap(const_cast<uchar *>(bytes));
    }
    if (!valid)
        return fail(QStringLiteral("the package's signature does not match the configured public key"));

    QByteArray global(reinterpret_cast<const char *>(signature.signature.data()), int(signature.signature.size()));
    global += signature.trustedComment;
    if (crypto_sign_verify_detached(signature.globalSignature.data(), reinterpret_cast<const unsigned char *>(global.constData()),
                                    quint64(global.size()), key.key.data()) != 0)
        return fail(QStringLiteral("the signature's trusted comment does not match its signature"));
    return {};
}

} // namespace update
