// Requests that the page makes through the HTTP facility, kept in a table of
// request ids. Lives on the main thread; every answer comes back there too.
//
// A request goes through these stages:
//  1. open()      parses the URL and checks it against the scope. Nothing is
//                 resolved or connected yet; a refused URL never gets further.
//  2. send()      puts the request on the wire. With a connect timeout, a timer
//                 runs until the request has been written (after DNS, TCP and
//                 TLS), and again for each redirect. There is no total timeout;
//                 with an idle timeout, the request fails once nothing has
//                 arrived for that long while it waited for the server (time
//                 in which the page leaves arrived bytes unread does not count).
//                 Redirects are followed here, not by Qt: each target is
//                 checked against the scope, and credential headers are
//                 dropped when it lies on another origin (as browsers do).
//                 A public-only request resolves each host itself, refuses it
//                 when any address is not public (see PublicAddress.h) and
//                 connects to the checked address, with the name in the Host
//                 header and in TLS (server name and certificate check). TLS is
//                 verified against the system's store.
//  3. The head:   send() answers status, reason phrase, final URL and headers.
//                 Error statuses (404, 500...) are answers, not failures.
//  4. readBody()  answers the next piece of the body as soon as it has arrived
//                 (at most kMaxChunk bytes), or std::nullopt once the body has
//                 ended; after the end, or a failure, the id is forgotten. Qt
//                 reads ahead at most kReadBuffer bytes, so a page that reads
//                 slowly holds the server back rather than filling memory, and
//                 no request ever holds more than that in memory here.
//  5. cancel()    ends the request at any stage; whatever is still waiting for
//                 an answer fails with "Request cancelled", and the id is gone.
#pragma once

#include "../core/Result.h"
#include "../core/UrlScope.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class QHostInfo;
class QNetworkReply;
class QTimer;

struct HttpRequest {
    QString method;
    QString url;
    QList<QPair<QString, QString>> headers;
    std::optional<QByteArray> body;
    int connectTimeoutMs = 0;   // 0: no connect timeout of our own
    int idleTimeoutMs = 0;      // 0: a silent server may hold the request
    bool publicOnly = false;    // refuse addresses of this machine and private networks, also on redirects
    // More header names that must not follow a redirect to another origin,
    // beside the ones that always stay (authorization, proxy-authorization,
    // cookie, x-api-key, x-subscription-token).
    QStringList credentialHeaders;
};

struct HttpResponseHead {
    int status = 0;
    QString statusText;
    QUrl url;                                  // after redirects
    QList<QPair<QString, QString>> headers;    // as received; repeated names stay separate
};

class HttpClient : public QObject {
    Q_OBJECT
public:
    using HeadCallback = std::function<void(Result<HttpResponseHead>)>;
    using ChunkCallback = std::function<void(Result<std::optional<QByteArray>>)>;

    static constexpr qint64 kMaxChunk = 256 * 1024;
    static constexpr qint64 kReadBuffer = 1024 * 1024;
    static constexpr int kMaxRedirects = 20;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // Answers the new request's id, or why the request is refused.
    Result<quint32> open(const HttpRequest &request, const UrlScope &scope);
    void send(quint32 id, HeadCallback callback);
    void readBody(quint32 id, ChunkCallback callback);
    // Unknown ids are ignored: the request may have ended already.
    void cancel(quint32 id);
    void cancelAll();

    std::size_t openRequests() const { return m_requests.size(); }

private:
    struct Request;
    Request *find(quint32 id) const;
    void drop(quint32 id);
    void startHop(quint32 id);
    void handleLookedUp(quint32 id, const QHostInfo &info);
    void handleAddresses(quint32 id, const QList<QHostAddress> &addresses);
    void startReply(quint32 id, const QUrl &target, const std::optional<QHostAddress> &pinned);
    void handleMetaData(quint32 id);
    void handleReadyRead(quint32 id);
    void handleFinished(quint32 id);
    void followRedirect(quint32 id, int status);
    void restartIdleTimer(quint32 id);
    void stopConnectTimer(quint32 id);
    void answerHead(Request &request);
    void deliverChunk(quint32 id);
    void failWith(quint32 id, const QString &message);
    void end(quint32 id);

    // Made at the first request: a manager made before the application object
    // exists (plugins are built before it) connects to nothing and warns.
    QNetworkAccessManager &network();

    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unordered_map<quint32, std::unique_ptr<Request>> m_requests;
    quint32 m_nextId = 1;
};
