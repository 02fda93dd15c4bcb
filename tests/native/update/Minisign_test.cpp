// Signature checks against signatures that the minisign program made at test
// time, with both of its algorithms.
#include "MinisignTool.h"
#include "update/Minisign.h"

#include <QTemporaryDir>

using namespace update;

namespace {

class Minisign : public testing::Test {
protected:
    QString writePackage(const QByteArray &bytes)
    {
        const QString path = m_dir.path() + QStringLiteral("/package.bin");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Empty when the file verifies, else why not.
    QString verify(const QString &path, const QString &signature, const QString &publicKey,
                   const std::function<bool()> &interrupted = {})
    {
        const auto key = MinisignPublicKey::fromBase64(publicKey);
        if (!key)
            return key.error();
        const auto parsed = MinisignSignature::fromBase64(signature);
        if (!parsed)
            return parsed.error();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const auto verified = verifyMinisign(file, *parsed, *key, interrupted);
        return verified ? QString() : verified.error();
    }

    static QByteArray packageBytes() { return QByteArray(300 * 1024, 'x') + QByteArray("end of the package"); }

    QTemporaryDir m_dir;
    MinisignTool m_signer;
};

TEST_F(Minisign, BothAlgorithmsVerifyWithTheRightKey)
{
    const QString path = writePackage(packageBytes());
    for (const auto algorithm : {MinisignTool::Algorithm::Prehashed, MinisignTool::Algorithm::Legacy}) {
        const QString signature = m_signer.sign(path, algorithm);
        EXPECT_EQ(verify(path, signature, m_signer.publicKey()), QString()) << int(algorithm);
    }
}

TEST_F(Minisign, AnEmptyFileVerifiesWithTheLegacyAlgorithmToo)
{
    const QString path = writePackage(QByteArray());
    EXPECT_EQ(verify(path, m_signer.sign(path, MinisignTool::Algorithm::Legacy), m_signer.publicKey()), QString());
}

TEST_F(Minisign, AnotherKeysSignatureIsRefusedByItsKeyId)
{
    const QString path = writePackage(packageBytes());
    const MinisignTool other;
    EXPECT_TRUE(verify(path, other.sign(path), m_signer.publicKey()).startsWith(QStringLiteral("the package was signed with another key")));
}

TEST_F(Minisign, OneChangedByteFailsBothAlgorithms)
{
    const QString path = writePackage(packageBytes());
    for (const auto algorithm : {MinisignTool::Algorithm::Prehashed, MinisignTool::Algorithm::Legacy}) {
        const QString signature = m_signer.sign(path, algorithm);
        QByteArray tampered = packageBytes();
        tampered[1000] = 'y';
        writePackage(tampered);
        EXPECT_EQ(verify(path, signature, m_signer.publicKey()),
                  QStringLiteral("the package's signature does not match the configured public key")) << int(algorithm);
        writePackage(packageBytes());
    }
}

TEST_F(Minisign, AnEditedTrustedCommentIsRefused)
{
    const QString path = writePackage(packageBytes());
    QByteArray file = QByteArray::fromBase64(m_signer.sign(path).toLatin1());
    file.replace("trusted comment: timestamp:1", "trusted comment: timestamp:2");
    EXPECT_EQ(verify(path, QString::fromLatin1(file.toBase64()), m_signer.publicKey()),
              QStringLiteral("the signature's trusted comment does not match its signature"));
}

TEST_F(Minisign, AnInterruptedCheckOfAPrehashedFileFailsBetweenPieces)
{
    // Three pieces of reading: the check ends when the second is due.
    const QString path = writePackage(QByteArray(2 * 1024 * 1024 + 1, 'x'));
    const QString signature = m_signer.sign(path);
    int asked = 0;
    EXPECT_EQ(verify(path, signature, m_signer.publicKey(), [&] { return ++asked == 2; }),
              QStringLiteral("the verification was interrupted"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(verify(path, signature, m_signer.publicKey(), [] { return false; }), QString());
}

TEST_F(Minisign, MalformedKeysAndSignaturesAreRefused)
{
    const QString path = writePackage(packageBytes());
    const QString signature = m_signer.sign(path);
    EXPECT_EQ(verify(path, signature, QString()), QStringLiteral("no public key is configured for verifying updates"));
    EXPECT_EQ(verify(path, signature, QStringLiteral("not base64!")), QStringLiteral("the public key is not valid base64"));
    EXPECT_EQ(verify(path, signature, QString::fromLatin1(QByteArray("just text").toBase64())),
              QStringLiteral("the public key is not a minisign public key"));
    EXPECT_EQ(verify(path, QString::fromLatin1(QByteArray("untrusted comment: x\nAAAA\n").toBase64()), m_signer.publicKey()),
              QStringLiteral("the signature is not a minisign signature"));
}

} // namespace
