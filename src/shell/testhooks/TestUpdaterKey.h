// Test builds only (NILK_TEST_HOOKS): the public key that update packages are
// verified with comes from the environment variable NILK_TEST_UPDATER_PUBKEY
// (the minisign public-key file, base64), so tests can sign packages with a
// key pair made at test time. A release build has no such setting and always
// uses the key of the compiled-in configuration.
#pragma once

#include <QString>

#include <optional>

namespace TestUpdaterKey {

// The test key when one is set; always std::nullopt in a release build.
std::optional<QString> publicKey();

} // namespace TestUpdaterKey
