// Secret values sealed with the user's key: round trip, what the stored form
// reveals, legacy plain values, damaged values, and the key file itself.
#include "shell/secrets/SecretProtector.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class SecretProtection : public testing::Test {
protected:
    QString keyPath() const { return m_dir.path() + QStringLiteral("/data/com.nubro.corvik-note/secret.key"); }
    QTemporaryDir m_dir;
};

TEST_F(SecretProtection, ValuesComeBackAsTheyWere)
{
    SecretProtector protector(keyPath());
    for (const QString &plain : {QString(), QStringLiteral("sk-or-v1-0123456789abcdef"),
                                 QStringLiteral("키 🔑 with spaces and \"quotes\""), QString(5000, QLatin1Char('x'))}) {
        const auto stored = protector.protect(plain);
        ASSERT_TRUE(stored.has_value()) << qPrintable(stored.error());
        EXPECT_EQ(protector.unprotect(*stored).value(), plain);
    }
}

TEST_F(SecretProtection, StoredFormIsPrefixedTextThatHidesTheValue)
{
    SecretProtector protector(keyPath());
    const QString plain = QStringLiteral("sk-live-TOPSECRET");
    const QString first = protector.protect(plain).value();
    const QString second = protector.protect(plain).value();
    EXPECT_TRUE(first.startsWith(QStringLiteral("nilk-secret:v1:")));
    EXPECT_FALSE(first.contains(QStringLiteral("TOPSECRET")));
    const QByteArray sealed = QByteArray::fromBase64(first.mid(15).toLatin1());
    EXPECT_FALSE(sealed.contains("TOPSECRET"));
    EXPECT_NE(first, second);   // a fresh nonce each time
    EXPECT_EQ(protector.unprotect(second).value(), plain);
}

TEST_F(SecretProtection, ValuesStoredBeforeProtectionReadAsTheyAre)
{
    SecretProtector protector(keyPath());
    for (const QString &legacy : {QStringLiteral("sk-plain-legacy"), QString(), QStringLiteral("nilk-secret"),
                                  QStringLiteral(" nilk-secret:v1:AAAA")})
        EXPECT_EQ(protector.unprotect(legacy).value(), legacy);
    // Reading legacy values needs no key.
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
}

TEST_F(SecretProtection, DamagedValuesFailClearly)
{
    SecretProtector protector(keyPath());
    const QString plain = QStringLiteral("sk-damaged-check");
    const QString stored = protector.protect(plain).value();
    QString flipped = stored;
    flipped[20] = flipped[20] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    QTemporaryDir otherUser;
    SecretProtector other(otherUser.path() + QStringLiteral("/secret.key"));
    const QString foreign = other.protect(plain).value();

    for (const QString &damaged : {flipped, stored.left(stored.size() - 4), QStringLiteral("nilk-secret:v1:!!!!"),
                                   QStringLiteral("nilk-secret:v1:AAAA"), QStringLiteral("nilk-secret:v1:"), foreign}) {
        const auto opened = protector.unprotect(damaged);
        ASSERT_FALSE(opened.has_value()) << qPrintable(damaged);
        EXPECT_TRUE(opened.error().contains(QStringLiteral("풀 수 없습니다"))) << qPrintable(opened.error());
    }
    const auto future = protector.unprotect(QStringLiteral("nilk-secret:v9:AAAA"));
    ASSERT_FALSE(future.has_value());
    EXPECT_TRUE(future.error().contains(QStringLiteral("v9")));
}

TEST_F(SecretProtection, KeyFileIsMadeOnFirstUseForTheUserAlone)
{
    SecretProtector protector(keyPath());
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    const QString stored = protector.protect(QStringLiteral("v")).value();

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(keyPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    QFile key(keyPath());
    ASSERT_TRUE(key.open(QIODevice::ReadOnly));
    const QByteArray bytes = key.readAll();
    EXPECT_FALSE(stored.contains(QString::fromLatin1(bytes.toBase64())));
    EXPECT_FALSE(stored.contains(QString::fromLatin1(bytes.toHex())));

    // A later run uses the same key rather than making a new one.
    SecretProtector later(keyPath());
    EXPECT_EQ(later.unprotect(stored).value(), QStringLiteral("v"));
    later.protect(QStringLiteral("w")).value();
    key.seek(0);
    EXPECT_EQ(key.readAll(), bytes);
}

TEST_F(SecretProtection, DamagedKeyFileIsReportedAndKept)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/secret.key");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();

    SecretProtector protector(path);
    const auto stored = protector.protect(QStringLiteral("v"));
    ASSERT_FALSE(stored.has_value());
    EXPECT_TRUE(stored.error().contains(QStringLiteral("손상"))) << qPrintable(stored.error());
    // Replacing it would make every value protected with it unreadable.
    EXPECT_EQ(QFileInfo(path).size(), 5);

    SecretProtector nowhere{QString()};
    EXPECT_FALSE(nowhere.protect(QStringLiteral("v")).has_value());
}

} // namespace
