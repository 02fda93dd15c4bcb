// Protects secret settings at rest for the current user. A random key, kept
// in a file that only the user may read (mode 0600, made on first use), seals
// each value with libsodium's XChaCha20-Poly1305. The key never leaves this
// object: it is not logged, not answered, not stored anywhere else.
//
// Protected form: "nilk-secret:v1:" followed by the standard base64 of
// nonce (24 bytes) | ciphertext | tag (16 bytes); the prefix and version are
// bound to the ciphertext as additional data.
#pragma once

#include "../core/Result.h"

#include <QString>

#include <array>
#include <optional>

class SecretProtector {
public:
    explicit SecretProtector(QString keyPath);
    ~SecretProtector();
    SecretProtector(const SecretProtector &) = delete;
    SecretProtector &operator=(const SecretProtector &) = delete;

    Result<QString> protect(const QString &plain);
    // A value without the prefix was stored before protection existed and is
    // answered as it is. A protected value that does not open fails; it never
    // answers garbage.
    Result<QString> unprotect(const QString &stored);

private:
    using Key = std::array<unsigned char, 32>;
    Result<> loadKey();

    QString m_keyPath;
    std::optional<Key> m_key;
};
