// minisign signatures over a downloaded file, checked with libsodium.
// Both algorithms are accepted: "Ed" signs the file itself, "ED" signs its
// BLAKE2b-512 hash. The key id must match and the trusted comment's global
// signature must hold, so a comment cannot be swapped under a good signature.
#pragma once

#include "../shell/core/Result.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

class QFile;

namespace update {

struct MinisignPublicKey {
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 32> key{};

    // The key as the configuration holds it: the public-key file
    // ("untrusted comment: …" and the key line), base64-encoded.
    static Result<MinisignPublicKey> fromBase64(const QString &text);
};

struct MinisignSignature {
    bool prehashed = false;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, 64> signature{};
    QByteArray trustedComment;   // the text after "trusted comment: "
    std::array<unsigned char, 64> globalSignature{};

    // The signature file as the release description carries it, base64-encoded.
    static Result<MinisignSignature> fromBase64(const QString &text);
};

// Checks the whole of `file` (open for reading; read from its start) against
// the signature and the key. Empty on success, else why it does not verify.
// `interrupted` is asked between the pieces of a prehashed file; once it
// answers true the check ends, failed.
Result<> verifyMinisign(QFile &file, const MinisignSignature &signature, const MinisignPublicKey &key,
                        const std::function<bool()> &interrupted = {});

} // namespace update
