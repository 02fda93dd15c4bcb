#include "SecretProtector.h"
#include "../core/OwnerOnly.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>

#include <cstring>

namespace {

constexpr char kFamily[] = "nilk-secret:";
constexpr char kVersion1[] = "nilk-secret:v1:";
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == 32);

const QString kUnreadable = QStringLiteral(
    "보호된 비밀 값을 풀 수 없습니다: 값이 손상되었거나 이 사용자의 키로 보호된 값이 아닙니다");

// Links a complete key file into place, so that a key file is either
// complete or absent, and a key made meanwhile by another process wins.
Result<> createKeyFile(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        return fail(QStringLiteral("비밀 보호 키를 만들 수 없습니다: 폴더 %1을(를) 만들 수 없습니다").arg(dir));
    std::array<unsigned char, 32> key;
    crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
    const auto created = createOwnerOnlyFile(path, QByteArrayView(key.data(), qsizetype(key.size())));
    sodium_memzero(key.data(), key.size());
    if (!created)
        return fail(QStringLiteral("비밀 보호 키를 만들 수 없습니다: %1").arg(created.error()));
    return {};
}

} // namespace

SecretProtector::SecretProtector(QString keyPath) : m_keyPath(std::move(keyPath)) {}

SecretProtector::~SecretProtector()
{
    if (m_key)
        sodium_memzero(m_key->data(), m_key->size());
}

Result<> SecretProtector::loadKey()
{
    if (m_key)
        return {};
    if (sodium_init() < 0)
        return fail(QStringLiteral("비밀 보호를 시작할 수 없습니다: libsodium을 초기화할 수 없습니다"));
    if (m_keyPath.isEmpty())
        return fail(QStringLiteral("비밀 보호 키를 둘 사용자 데이터 폴더가 없습니다"));
    if (!QFileInfo::exists(m_keyPath)) {
        if (const auto created = createKeyFile(m_keyPath); !created)
            return created;
    }
    QFile file(m_keyPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("비밀 보호 키를 읽을 수 없습니다: %1").arg(file.errorString()));
    QByteArray bytes = file.read(Key().size() + 1);
    if (static_cast<std::size_t>(bytes.size()) != Key().size()) {
        sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
        return fail(QStringLiteral("비밀 보호 키 파일이 손상되었습니다: %1").arg(m_keyPath));
    }
    Key key;
    std::memcpy(key.data(), bytes.constData(), key.size());
    sodium_memzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    m_key = key;
    sodium_memzero(key.data(), key.size());
    return {};
}

Result<QString> SecretProtector::protect(const QString &plain)
{
    if (const auto loaded = loadKey(); !loaded)
        return fail(loaded.error());
    QByteArray message = plain.toUtf8();
    QByteArray sealed(static_cast<qsizetype>(kNonceBytes + message.size() + kTagBytes), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, kNonceBytes);
    unsigned long long sealedLength = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + kNonceBytes, &sealedLength, reinterpret_cast<const unsigned char *>(message.constData()),
        static_cast<unsigned long long>(message.size()), reinterpret_cast<const unsigned char *>(kVersion1),
        std::strlen(kVersion1), nullptr, nonce, m_key->data());
    sodium_memzero(message.data(), static_cast<std::size_t>(message.size()));
    return QString::fromLatin1(kVersion1) + QString::fromLatin1(sealed.toBase64());
}

Result<QString> SecretProtector::unprotect(const QString &stored)
{
    if (!stored.startsWith(QLatin1String(kFamily)))
        return stored;
    if (!stored.startsWith(QLatin1String(kVersion1))) {
        const QString version = stored.mid(int(std::strlen(kFamily))).section(QLatin1Char(':'), 0, 0).left(8);
        return fail(QStringLiteral("보호된 비밀 값의 형식 %1을(를) 알 수 없습니다").arg(version));
    }
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(std::strlen(kVersion1))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &sealed = decoded.decoded;
    if (!decoded || static_cast<std::size_t>(sealed.size()) < kNonceBytes + kTagBytes)
        return fail(kUnreadable);
    if (const auto loaded = loadKey(); !loaded)
        return fail(loaded.error());
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    const std::size_t sealedLength = static_cast<std::size_t>(sealed.size()) - kNonceBytes;
    QByteArray plain(static_cast<qsizetype>(sealedLength - kTagBytes), Qt::Uninitialized);
    unsigned long long plainLength = 0;
    const int opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char *>(plain.data()), &plainLength, nullptr, nonce + kNonceBytes, sealedLength,
        reinterpret_cast<const unsigned char *>(kVersion1), std::strlen(kVersion1), nonce, m_key->data());
    if (opened != 0)
        return fail(kUnreadable);
    const QString text = QString::fromUtf8(plain.constData(), static_cast<qsizetype>(plainLength));
    sodium_memzero(plain.data(), static_cast<std::size_t>(plain.size()));
    return text;
}
