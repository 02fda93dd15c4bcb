// The update facility: asks one endpoint for a release, downloads its package,
// verifies the package's minisign signature and installs it. Built anew for
// each command; blocking, so it runs on a worker thread (it spins its own
// event loop for the network). Its requests go through the HTTP facility's
// client, with its rules on redirects, and no answer is read into memory
// beyond kMaxDescriptionSize.
//
// A silent server cannot hold a check or a download: connecting has
// kConnectTimeoutMs, and once connected, kIdleTimeoutMs without a byte ends
// the request, whether the answer has begun or not. Nothing limits the whole,
// but the updater's stop (see UpdateTasks.h) ends any step at once.
//
// Install, in this order; no step starts before the one above has succeeded:
//  1. read the configured public key and the release's signature;
//  2. open a hidden temporary file (mode 0600, not executable) beside the
//     executable: a folder we cannot write ends here, before any download;
//  3. stream the package into it, at most kMaxPackageSize bytes;
//  4. verify that very file against the signature;
//  5. give it the executable's mode, fsync, rename it over the executable and
//     fsync the folder. A failure anywhere removes the temporary file and
//     leaves the executable as it was.
#pragma once

#include "Release.h"
#include "UpdateTasks.h"
#include "../shell/core/Result.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace update {

class Updater {
public:
    // Called for each piece of the package received: its length, and the
    // package's size when the server announced one.
    using ChunkCallback = std::function<void(quint64 length, std::optional<quint64> total)>;

    static constexpr qint64 kMaxPackageSize = qint64(512) * 1024 * 1024;
    static constexpr qint64 kMaxDescriptionSize = 1024 * 1024;
    static constexpr int kConnectTimeoutMs = 15000;
    static constexpr int kIdleTimeoutMs = 30000;

    // `publicKey`: the minisign public-key file, base64; `currentVersion`: the
    // running program's version; `stop`: ends the updater's work from another
    // thread, failing it with quittingMessage().
    Updater(QUrl endpoint, QString publicKey, QString currentVersion, int connectTimeoutMs = kConnectTimeoutMs,
            int idleTimeoutMs = kIdleTimeoutMs, std::shared_ptr<UpdateStop> stop = std::make_shared<UpdateStop>());

    // The release when the server offers a newer version, std::nullopt when
    // it offers none (status 204, or a version not newer).
    Result<std::optional<Release>> check() const;

    // Replaces `executable` by the release's verified package.
    Result<> install(const Release &release, const QString &executable, const ChunkCallback &onChunk) const;

private:
    QUrl m_endpoint;
    QString m_publicKey;
    QString m_currentVersion;
    int m_connectTimeoutMs;
    int m_idleTimeoutMs;
    std::shared_ptr<UpdateStop> m_stop;
};

} // namespace update
