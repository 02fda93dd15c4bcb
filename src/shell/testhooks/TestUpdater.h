// Test builds only (NILK_TEST_HOOKS): settings of the updater from the
// environment, so tests can sign packages with a key pair made at test time
// (NILK_TEST_UPDATER_PUBKEY, the minisign public-key file, base64) and meet a
// silent server without waiting half a minute (NILK_TEST_UPDATER_IDLE_MS). A
// release build has no such settings and always uses its own.
#pragma once

#include <QString>

#include <optional>

namespace TestUpdater {

// The test key when one is set; always std::nullopt in a release build.
std::optional<QString> publicKey();

// The idle limit of the update requests when one is set; always std::nullopt
// in a release build.
std::optional<int> idleTimeoutMs();

} // namespace TestUpdater
