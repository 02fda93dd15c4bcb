#include "Updater.h"

#include "Minisign.h"
#include "UpdateEndpoint.h"
#include "../shell/http/HttpClient.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace update {

namespace {

// What the update requests may reach, redirects included.
const UrlScope &updateScope()
{
    static const UrlScope scope = UrlScope::fromValues(QJsonArray{
        QJsonObject{{QStringLiteral("url"), QStringLiteral("https:*")}},
        QJsonObject{{QStringLiteral("url"), QStringLiteral("http://localhost")}},
        QJsonObject{{QStringLiteral("url"), QStringLiteral("http://localhost:*")}},
        QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1")}},
        QJsonObject{{QStringLiteral("url"), QStringLiteral("http://127.0.0.1:*")}},
    });
    return scope;
}

// Runs the event loop of this thread until `start`'s callback has answered.
template <class T>
T waitFor(const std::function<void(std::function<void(T)>)> &start)
{
    QEventLoop loop;
    std::optional<T> value;
    start([&](T given) {
        value = std::move(given);
        loop.quit();
    });
    if (!value)
        loop.exec();
    return std::move(*value);
}

// One GET over the HTTP facility, read piece by piece; a stop ends it at once.
class Download {
public:
    explicit Download(UpdateStop &stop) : m_stop(stop) { m_stop.watch(&m_client); }
    ~Download() { m_stop.unwatch(); }
    Download(const Download &) = delete;
    Download &operator=(const Download &) = delete;

    Result<HttpResponseHead> start(const QUrl &url, const QString &accept, int connectTimeoutMs, int idleTimeoutMs)
    {
        if (m_stop.isStopped())
            return fail(quittingMessage());
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url = url.toString(QUrl::FullyEncoded);
        request.headers = {{QStringLiteral("Accept"), accept}};
        request.connectTimeoutMs = connectTimeoutMs;
        request.idleTimeoutMs = idleTimeoutMs;
        const auto id = m_client.open(request, updateScope());
        if (!id)
            return fail(id.error());
        m_id = *id;
        auto head = waitFor<Result<HttpResponseHead>>([&](auto done) { m_client.send(m_id, done); });
        if (m_stop.isStopped())
            return fail(quittingMessage());
        return head;
    }

    // Hands each piece of the body to `take` until its end; more than `cap`
    // bytes fail with `tooLarge`.
    Result<> readBody(qint64 cap, const QString &tooLarge, const std::function<Result<>(const QByteArray &)> &take)
    {
        qint64 received = 0;
        while (true) {
            if (m_stop.isStopped())
                return fail(quittingMessage());
            const auto piece = waitFor<Result<std::optional<QByteArray>>>([&](auto done) { m_client.readBody(m_id, done); });
            if (m_stop.isStopped())
                return fail(quittingMessage());
            if (!piece)
                return fail(piece.error());
            if (!*piece)
                return {};
            received += (*piece)->size();
            if (received > cap)
                return fail(tooLarge);
            if (auto taken = take(**piece); !taken)
                return taken;
        }
    }

private:
    UpdateStop &m_stop;
    HttpClient m_client;
    quint32 m_id = 0;
};

std::optional<quint64> contentLength(const HttpResponseHead &head)
{
    for (const auto &[name, value] : head.headers) {
        if (name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0)
            continue;
        bool ok = false;
        const quint64 length = value.trimmed().toULongLong(&ok);
        return ok ? std::optional<quint64>(length) : std::nullopt;
    }
    return std::nullopt;
}

bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Puts the verified file in the executable's place in one step: a crash
// leaves either the old program or the new one, never a part of either.
Result<> replaceExecutable(QTemporaryFile &package, const QString &executable)
{
    const QFileInfo target(executable);
    if (!package.flush() || ::fsync(package.handle()) != 0)
        return fail(QStringLiteral("the package could not be written to disk: %1").arg(systemError()));
    if (!package.setPermissions(target.permissions()))
        return fail(QStringLiteral("the package could not be made executable: %1").arg(package.errorString()));
    if (::rename(QFile::encodeName(package.fileName()).constData(), QFile::encodeName(executable).constData()) != 0)
        return fail(QStringLiteral("the program at %1 could not be replaced: %2").arg(executable, systemError()));
    package.setAutoRemove(false);
    if (const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(), O_RDONLY | O_DIRECTORY); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

} // namespace

Updater::Updater(QUrl endpoint, QString publicKey, QString currentVersion, int connectTimeoutMs, int idleTimeoutMs,
                 std::shared_ptr<UpdateStop> stop)
    : m_endpoint(std::move(endpoint)), m_publicKey(std::move(publicKey)), m_currentVersion(std::move(currentVersion)),
      m_connectTimeoutMs(connectTimeoutMs), m_idleTimeoutMs(idleTimeoutMs), m_stop(std::move(stop))
{
}

Result<std::optional<Release>> Updater::check() const
{
    Download request(*m_stop);
    const auto head = request.start(m_endpoint, QStringLiteral("application/json"), m_connectTimeoutMs, m_idleTimeoutMs);
    if (!head)
        return fail(head.error());
    if (head->status == 204)
        return std::optional<Release>();
    if (!isSuccess(head->status))
        return fail(QStringLiteral("the update server answered with status %1").arg(head->status));
    QByteArray body;
    const auto read = request.readBody(kMaxDescriptionSize, QStringLiteral("the update server's answer is too large"),
                                       [&](const QByteArray &piece) -> Result<> {
                                           body += piece;
                                           return {};
                                       });
    if (!read)
        return fail(read.error());
    return readRelease(body, buildTarget() + QLatin1Char('-') + buildArch(), m_currentVersion);
}

Result<> Updater::install(const Release &release, const QString &executable, const ChunkCallback &onChunk) const
{
    const auto key = MinisignPublicKey::fromBase64(m_publicKey);
    if (!key)
        return fail(key.error());
    const auto signature = MinisignSignature::fromBase64(release.signature);
    if (!signature)
        return fail(signature.error());
    if (!isAllowedUpdateUrl(release.url))
        return fail(QStringLiteral("the package URL must be https: %1").arg(release.url.toString()));

    const QFileInfo target(executable);
    QTemporaryFile package(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".update-XXXXXX"));
    if (!package.open())
        return fail(QStringLiteral("the program's folder %1 is not writable: %2").arg(target.absolutePath(), package.errorString()));

    Download download(*m_stop);
    const auto head = download.start(release.url, QStringLiteral("application/octet-stream"), m_connectTimeoutMs, m_idleTimeoutMs);
    if (!head)
        return fail(head.error());
    if (!isSuccess(head->status))
        return fail(QStringLiteral("Download request failed with status: %1").arg(head->status));
    const QString tooLarge = QStringLiteral("the package is larger than %1 MiB").arg(kMaxPackageSize / (1024 * 1024));
    const std::optional<quint64> total = contentLength(*head);
    if (total && *total > quint64(kMaxPackageSize))
        return fail(tooLarge);
    const auto saved = download.readBody(kMaxPackageSize, tooLarge, [&](const QByteArray &piece) -> Result<> {
        if (package.write(piece) != piece.size())
            return fail(QStringLiteral("the package could not be saved: %1").arg(package.errorString()));
        onChunk(quint64(piece.size()), total);
        return {};
    });
    if (!saved)
        return fail(saved.error());
    if (!package.flush())
        return fail(QStringLiteral("the package could not be saved: %1").arg(package.errorString()));

    const auto verified = verifyMinisign(package, *signature, *key, [this] { return m_stop->isStopped(); });
    // Quitting leaves the program as it was, also once the package is in.
    if (m_stop->isStopped())
        return fail(quittingMessage());
    if (!verified)
        return fail(verified.error());
    return replaceExecutable(package, executable);
}

} // namespace update
