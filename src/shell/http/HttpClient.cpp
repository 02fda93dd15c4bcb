#include "HttpClient.h"
#include "PublicAddress.h"

#include "../testhooks/TestHosts.h"
#include "../testhooks/TestHttp.h"

#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace {

const QString kCancelled = QStringLiteral("Request cancelled");

// Headers that carry credentials (lower case); a redirect to another origin drops them.
const QList<QByteArray> kCredentialHeaders = {"authorization", "proxy-authorization", "cookie", "x-api-key",
                                              "x-subscription-token"};

QString refusedUrl(const QString &url)
{
    return QStringLiteral("url not allowed on the configured scope: %1").arg(url);
}

QString refusedPrivate(const QString &url)
{
    return QStringLiteral("url not allowed: not a public address: %1").arg(url);
}

QString unknownRequest(quint32 id)
{
    return QStringLiteral("no request with id %1").arg(id);
}

QString transportFailure(const QUrl &url, const QString &reason)
{
    return QStringLiteral("error sending request for url (%1): %2").arg(url.toString(QUrl::FullyEncoded), reason);
}

// RFC 9110 token: what a method or a header name may consist of.
bool isToken(const QString &text)
{
    static const QString extra = QStringLiteral("!#$%&'*+-.^_`|~");
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const bool alnum = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alnum && !extra.contains(c))
            return false;
    }
    return true;
}

// Header values are bytes; line breaks or NUL would end the header early.
bool isHeaderValue(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0xff)
            return false;
    }
    return true;
}

// What can be told before any lookup: an address written in the URL, or a
// name that always means this machine.
bool mayBePublic(const QUrl &url)
{
    const QString host = url.host();
    if (host.isEmpty() || isLocalName(host))
        return false;
    QHostAddress address;
    return !address.setAddress(host) || isPublicAddress(address);
}

// The statuses whose Location is followed, as in browsers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Headers that describe a request body; they go when a redirect drops the body.
bool isBodyHeader(const QByteArray &name)
{
    static const QList<QByteArray> names = {"content-encoding", "content-language", "content-location", "content-type",
                                            "content-length"};
    return names.contains(name.toLower());
}

int defaultPort(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host(QUrl::FullyEncoded).compare(b.host(QUrl::FullyEncoded), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// The Host header for `url`: its host as sent on the wire, and its port unless
// it is the scheme's own.
QByteArray hostHeader(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (const int port = url.port(); port != -1 && port != defaultPort(url))
        host += ':' + QByteArray::number(port);
    return host;
}

// Qt reports an error status of the server as a reply error; for the page it
// is an ordinary answer with a body.
bool isStatusError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

int statusOf(const QNetworkReply &reply)
{
    return reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Empty when the reply ended well (an error status counts as ending well).
QString failureOf(const QNetworkReply &reply, const QUrl &url)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || (isStatusError(error) && statusOf(reply) > 0))
        return {};
    return transportFailure(url, reply.errorString());
}

} // namespace

struct HttpClient::Request {
    QUrl url;   // of this hop, as the page sees it (before a test build's stand-in)
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    QList<QByteArray> credentials;   // lower case
    UrlScope scope;
    int connectTimeoutMs = 0;
    int idleTimeoutMs = 0;
    bool publicOnly = false;
    int redirects = 0;

    bool sent = false;
    int lookupId = -1;                // a name lookup is running
    QPointer<QNetworkReply> reply;    // of this hop
    QTimer *connectTimer = nullptr;   // children of the client
    QTimer *idleTimer = nullptr;
    HeadCallback pendingHead;
    ChunkCallback pendingRead;
    bool headAnswered = false;
    bool finished = false;            // nothing more will arrive
    QString failure;                  // the first reason the request failed
};

HttpClient::HttpClient(QObject *parent) : QObject(parent) {}

HttpClient::~HttpClient()
{
    // Quietly: nobody is left to answer.
    while (!m_requests.empty())
        drop(m_requests.begin()->first);
}

QNetworkAccessManager &HttpClient::network()
{
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    return *m_network;
}

HttpClient::Request *HttpClient::find(quint32 id) const
{
    const auto it = m_requests.find(id);
    return it == m_requests.end() ? nullptr : it->second.get();
}

Result<quint32> HttpClient::open(const HttpRequest &request, const UrlScope &scope)
{
    const QUrl url(request.url);
    if (!url.isValid() || url.isRelative())
        return fail(QStringLiteral("invalid url: %1").arg(request.url));
    if (!scope.allows(url))
        return fail(refusedUrl(request.url));
    if (request.publicOnly && !mayBePublic(url))
        return fail(refusedPrivate(request.url));
    if (!isToken(request.method))
        return fail(QStringLiteral("invalid HTTP method: %1").arg(request.method));

    auto entry = std::make_unique<Request>();
    for (const auto &[name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value))
            return fail(QStringLiteral("invalid HTTP header: %1").arg(name));
        entry->headers.append({name.toLatin1(), value.toLatin1()});
    }
    entry->credentials = kCredentialHeaders;
    for (const QString &name : request.credentialHeaders) {
        if (!isToken(name))
            return fail(QStringLiteral("invalid credential header name: %1").arg(name));
        entry->credentials.append(name.toLatin1().toLower());
    }
    entry->url = url;
    entry->method = request.method.toLatin1();
    entry->body = request.body;
    entry->scope = scope;
    entry->connectTimeoutMs = request.connectTimeoutMs;
    entry->idleTimeoutMs = TestHttp::idleTimeoutMs(request.idleTimeoutMs);
    entry->publicOnly = request.publicOnly;
    const quint32 id = m_nextId++;
    m_requests.emplace(id, std::move(entry));
    return id;
}

void HttpClient::send(quint32 id, HeadCallback callback)
{
    Request *request = find(id);
    if (!request) {
        callback(fail(unknownRequest(id)));
        return;
    }
    if (request->sent) {
        callback(fail(QStringLiteral("request %1 was sent already").arg(id)));
        return;
    }
    request->sent = true;
    request->pendingHead = std::move(callback);

    const auto startTimer = [this, id](int ms, const QString &reason) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, [this, id, reason] {
            if (Request *timedOut = find(id))
                failWith(id, transportFailure(timedOut->url, reason));
        });
        timer->start();
        return timer;
    };
    if (request->connectTimeoutMs > 0)
        request->connectTimer = startTimer(request->connectTimeoutMs,
                                           QStringLiteral("connection timed out after %1 ms").arg(request->connectTimeoutMs));
    if (request->idleTimeoutMs > 0)
        request->idleTimer = startTimer(request->idleTimeoutMs,
                                        QStringLiteral("nothing received for %1 ms").arg(request->idleTimeoutMs));
    startHop(id);
}

// One request on the wire: to the URL (or its stand-in in a test build), or,
// for a public-only request, to an address of its host that passed the check.
void HttpClient::startHop(quint32 id)
{
    Request &request = *find(id);
    const QUrl target = TestHosts::redirect(request.url);
    if (!request.publicOnly) {
        startReply(id, target, std::nullopt);
        return;
    }
    const QString host = target.host();
    QHostAddress standIn;
    if (host != request.url.host() && standIn.setAddress(host)) {
        // A test build's fake in place of a server on the internet.
        startReply(id, target, standIn);
        return;
    }
    if (const auto listed = TestHosts::addresses(host)) {
        QTimer::singleShot(0, this, [this, id, addresses = *listed] { handleAddresses(id, addresses); });
        return;
    }
    request.lookupId = QHostInfo::lookupHost(host, this, [this, id](const QHostInfo &info) { handleLookedUp(id, info); });
}

void HttpClient::handleLookedUp(quint32 id, const QHostInfo &info)
{
    Request *request = find(id);
    if (!request)
        return;
    request->lookupId = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        const QString reason = info.error() != QHostInfo::NoError ? info.errorString()
                                                                  : QStringLiteral("no address for %1").arg(info.hostName());
        failWith(id, transportFailure(request->url, reason));
        return;
    }
    handleAddresses(id, info.addresses());
}

void HttpClient::handleAddresses(quint32 id, const QList<QHostAddress> &addresses)
{
    Request *request = find(id);
    if (!request)
        return;
    for (const QHostAddress &address : addresses) {
        if (!isPublicAddress(address)) {
            failWith(id, refusedPrivate(request->url.toString(QUrl::FullyEncoded)));
            return;
        }
    }
    startReply(id, request->url, addresses.first());
}

void HttpClient::startReply(quint32 id, const QUrl &target, const std::optional<QHostAddress> &pinned)
{
    Request &request = *find(id);
    QUrl address = target;
    if (pinned)
        address.setHost(pinned->toString());
    QNetworkRequest outgoing(address);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Like a cross-origin fetch: no cookies kept or sent behind the page's back.
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : request.headers)
        outgoing.setRawHeader(name, value);
    if (pinned) {
        // Connected to the checked address, the request still names its host:
        // to the server, and to TLS for the server name and the certificate.
        outgoing.setRawHeader("Host", hostHeader(request.url));
        outgoing.setPeerVerifyName(request.url.host(QUrl::FullyEncoded));
        // HTTP/2 would name the address instead of the host as the authority.
        outgoing.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }

    // Sent as a custom verb, HEAD would have Qt wait for the body that the
    // Content-Length announces.
    QNetworkReply *reply = request.method == "HEAD" ? network().head(outgoing)
        : request.body ? network().sendCustomRequest(outgoing, request.method, *request.body)
                       : network().sendCustomRequest(outgoing, request.method);
    request.reply = reply;
    reply->setReadBufferSize(kReadBuffer);

    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { handleMetaData(id); });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { handleReadyRead(id); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { handleFinished(id); });
    // Written means connected: DNS, TCP and TLS are behind us.
    connect(reply, &QNetworkReply::requestSent, this, [this, id] {
        stopConnectTimer(id);
        restartIdleTimer(id);
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, id](qint64 sent, qint64) {
        if (sent > 0) {
            stopConnectTimer(id);
            restartIdleTimer(id);
        }
    });
}

void HttpClient::readBody(quint32 id, ChunkCallback callback)
{
    Request *request = find(id);
    if (!request) {
        callback(fail(unknownRequest(id)));
        return;
    }
    if (!request->headAnswered) {
        callback(fail(QStringLiteral("request %1 has no response yet").arg(id)));
        return;
    }
    if (request->pendingRead) {
        callback(fail(QStringLiteral("request %1 is being read already").arg(id)));
        return;
    }
    request->pendingRead = std::move(callback);
    deliverChunk(id);
}

void HttpClient::cancel(quint32 id)
{
    Request *request = find(id);
    if (!request)
        return;
    HeadCallback head = std::exchange(request->pendingHead, nullptr);
    ChunkCallback read = std::exchange(request->pendingRead, nullptr);
    drop(id);
    if (head)
        head(fail(kCancelled));
    if (read)
        read(fail(kCancelled));
}

void HttpClient::cancelAll()
{
    std::vector<quint32> ids;
    for (const auto &entry : m_requests)
        ids.push_back(entry.first);
    for (const quint32 id : ids)
        cancel(id);
}

void HttpClient::drop(quint32 id)
{
    const auto it = m_requests.find(id);
    if (it == m_requests.end())
        return;
    const std::unique_ptr<Request> request = std::move(it->second);
    m_requests.erase(it);
    if (request->lookupId != -1)
        QHostInfo::abortHostLookup(request->lookupId);
    // Later: a timer may be the one whose timeout got us here.
    for (QTimer *timer : {request->connectTimer, request->idleTimer}) {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }
    if (QNetworkReply *reply = request->reply) {
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

void HttpClient::handleMetaData(quint32 id)
{
    Request *request = find(id);
    if (!request || request->headAnswered)
        return;
    const int status = statusOf(*request->reply);
    if (status <= 0)
        return;
    restartIdleTimer(id);
    if (isRedirect(status) && request->reply->hasRawHeader("Location")) {
        followRedirect(id, status);
        return;
    }
    stopConnectTimer(id);
    answerHead(*request);
}

void HttpClient::handleReadyRead(quint32 id)
{
    if (Request *request = find(id); request && !request->headAnswered)
        handleMetaData(id);
    Request *request = find(id);
    if (!request || !request->headAnswered)
        return;   // gone, or on to a redirect's target
    restartIdleTimer(id);
    deliverChunk(id);
}

void HttpClient::handleFinished(quint32 id)
{
    Request *request = find(id);
    if (!request)
        return;
    if (request->failure.isEmpty())
        request->failure = failureOf(*request->reply, request->url);
    if (!request->headAnswered && request->failure.isEmpty()) {
        const QNetworkReply *finished = request->reply;
        handleMetaData(id);
        request = find(id);
        if (!request || request->reply != finished)
            return;   // on to a redirect's target
    }
    end(id);
}

void HttpClient::followRedirect(quint32 id, int status)
{
    Request &request = *find(id);
    QNetworkReply *previous = std::exchange(request.reply, nullptr);
    const QByteArray location = previous->rawHeader("Location");
    previous->disconnect(this);
    previous->abort();
    previous->deleteLater();

    const QUrl written = QUrl::fromEncoded(location);
    if (location.isEmpty() || !written.isValid()) {
        failWith(id, transportFailure(request.url, QStringLiteral("invalid redirect location: %1").arg(QString::fromLatin1(location))));
        return;
    }
    const QUrl target = request.url.resolved(written);
    if (++request.redirects > kMaxRedirects) {
        failWith(id, transportFailure(request.url, QStringLiteral("too many redirects")));
        return;
    }
    if (!request.scope.allows(target)) {
        failWith(id, refusedUrl(target.toString(QUrl::FullyEncoded)));
        return;
    }
    if (request.publicOnly && !mayBePublic(target)) {
        failWith(id, refusedPrivate(target.toString(QUrl::FullyEncoded)));
        return;
    }
    // As browsers do: a POST redirected by 301 or 302, and anything but GET or
    // HEAD redirected by 303, becomes a GET without its body.
    if (((status == 301 || status == 302) && request.method == "POST")
        || (status == 303 && request.method != "GET" && request.method != "HEAD")) {
        request.method = "GET";
        request.body.reset();
        request.headers.removeIf([](const auto &header) { return isBodyHeader(header.first); });
    }
    // Credentials belong to the origin they were given for.
    if (!sameOrigin(request.url, target)) {
        request.headers.removeIf([&](const auto &header) { return request.credentials.contains(header.first.toLower()); });
    }
    request.url = target;
    // A redirect may need a connection of its own, with its own time to make it.
    if (request.connectTimer)
        request.connectTimer->start();
    startHop(id);
}

// Something arrived, went out or was taken by the page: the idle limit starts
// again. While the page has bytes to read, the wait is the page's, not the
// server's, and does not count.
void HttpClient::restartIdleTimer(quint32 id)
{
    Request *request = find(id);
    if (!request || !request->idleTimer || request->finished)
        return;
    if (request->reply && request->reply->bytesAvailable() > 0)
        request->idleTimer->stop();
    else
        request->idleTimer->start();
}

void HttpClient::stopConnectTimer(quint32 id)
{
    if (Request *request = find(id); request && request->connectTimer)
        request->connectTimer->stop();
}

void HttpClient::failWith(quint32 id, const QString &message)
{
    Request *request = find(id);
    if (!request || request->finished)
        return;
    if (request->failure.isEmpty())
        request->failure = message;
    if (request->reply && !request->reply->isFinished()) {
        request->reply->abort();   // finished() follows and reports the failure
        return;
    }
    end(id);
}

// Nothing more will arrive: answer what waits, with the failure if there is one.
void HttpClient::end(quint32 id)
{
    Request *request = find(id);
    for (QTimer *timer : {request->connectTimer, request->idleTimer}) {
        if (timer)
            timer->stop();
    }
    request->finished = true;
    if (!request->headAnswered) {
        if (!request->failure.isEmpty() || !request->reply) {
            HeadCallback head = std::exchange(request->pendingHead, nullptr);
            const QString failure = request->failure;
            drop(id);
            if (head)
                head(fail(failure));
            return;
        }
        answerHead(*request);
    }
    deliverChunk(id);
}

void HttpClient::answerHead(Request &request)
{
    request.headAnswered = true;
    const QNetworkReply &reply = *request.reply;
    HttpResponseHead head;
    head.status = statusOf(reply);
    head.statusText = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    head.url = request.url;
    // Qt joins repeated fields: with ", " in general and with line feeds for
    // Set-Cookie; line feeds are split back into fields of their own.
    for (const auto &[name, value] : reply.rawHeaderPairs()) {
        for (const QByteArray &part : value.split('\n'))
            head.headers.append({QString::fromLatin1(name), QString::fromLatin1(part)});
    }
    HeadCallback callback = std::exchange(request.pendingHead, nullptr);
    if (callback)
        callback(std::move(head));
}

void HttpClient::deliverChunk(quint32 id)
{
    Request *request = find(id);
    if (!request || !request->pendingRead)
        return;
    if (request->reply && request->reply->bytesAvailable() > 0) {
        ChunkCallback read = std::exchange(request->pendingRead, nullptr);
        const QByteArray chunk = request->reply->read(kMaxChunk);
        restartIdleTimer(id);
        read(std::optional<QByteArray>(chunk));
        return;
    }
    if (!request->finished)
        return;   // answered by the next readyRead() or finished()
    ChunkCallback read = std::exchange(request->pendingRead, nullptr);
    const QString failure = request->failure;
    drop(id);
    if (failure.isEmpty())
        read(std::optional<QByteArray>());
    else
        read(fail(failure));
}
