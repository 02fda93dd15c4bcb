#include "HttpClient.h"
#include "PublicAddress.h"

#include "../testhooks/TestHosts.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace {

const QString kCancelled = QStringLiteral("Request cancelled");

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

// Statuses that Qt follows by itself when a Location comes with them.
bool isFollowedRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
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

QString transportFailure(const QNetworkReply &reply, const QString &reason)
{
    return QStringLiteral("error sending request for url (%1): %2")
        .arg(reply.url().toString(QUrl::FullyEncoded), reason);
}

// Empty when the reply ended well (an error status counts as ending well).
QString failureOf(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError || (isStatusError(error) && statusOf(reply) > 0))
        return {};
    return transportFailure(reply, reply.errorString());
}

} // namespace

struct HttpClient::Request {
    QUrl url;
    QByteArray method;
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<QByteArray> body;
    UrlScope scope;
    int connectTimeoutMs = 0;
    bool publicOnly = false;

    QPointer<QNetworkReply> reply;
    QTimer *connectTimer = nullptr;   // child of the reply
    HeadCallback pendingHead;
    ChunkCallback pendingRead;
    bool headAnswered = false;
    bool finished = false;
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
    if (request.publicOnly && !isPublicHost(url))
        return fail(refusedPrivate(request.url));
    if (!isToken(request.method))
        return fail(QStringLiteral("invalid HTTP method: %1").arg(request.method));

    auto entry = std::make_unique<Request>();
    for (const auto &[name, value] : request.headers) {
        if (!isToken(name) || !isHeaderValue(value))
            return fail(QStringLiteral("invalid HTTP header: %1").arg(name));
        entry->headers.append({name.toLatin1(), value.toLatin1()});
    }
    // The scope judged the address the page asked for; a test build may then
    // point a fixed outside host at a local fake.
    entry->url = TestHosts::redirect(url);
    entry->method = request.method.toLatin1();
    entry->body = request.body;
    entry->scope = scope;
    entry->connectTimeoutMs = request.connectTimeoutMs;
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
    if (request->reply) {
        callback(fail(QStringLiteral("request %1 was sent already").arg(id)));
        return;
    }
    QNetworkRequest outgoing(request->url);
    outgoing.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Like a cross-origin fetch: no cookies kept or sent behind the page's back.
    outgoing.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    outgoing.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : request->headers)
        outgoing.setRawHeader(name, value);

    request->pendingHead = std::move(callback);
    // Sent as a custom verb, HEAD would have Qt wait for the body that the
    // Content-Length announces.
    QNetworkReply *reply = request->method == "HEAD" ? network().head(outgoing)
        : request->body ? network().sendCustomRequest(outgoing, request->method, *request->body)
                        : network().sendCustomRequest(outgoing, request->method);
    request->reply = reply;
    reply->setReadBufferSize(kReadBuffer);

    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] { handleMetaData(id); });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] { handleReadyRead(id); });
    connect(reply, &QNetworkReply::finished, this, [this, id] { handleFinished(id); });
    connect(reply, &QNetworkReply::redirected, this, [this, id](const QUrl &target) { handleRedirected(id, target); });
    // Written means connected: DNS, TCP and TLS are behind us.
    connect(reply, &QNetworkReply::requestSent, this, [this, id] { stopConnectTimer(id); });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, id](qint64 sent, qint64) {
        if (sent > 0)
            stopConnectTimer(id);
    });
    if (request->connectTimeoutMs > 0) {
        request->connectTimer = new QTimer(reply);
        request->connectTimer->setSingleShot(true);
        request->connectTimer->setTimerType(Qt::PreciseTimer);
        request->connectTimer->setInterval(request->connectTimeoutMs);
        connect(request->connectTimer, &QTimer::timeout, this, [this, id] { handleConnectTimeout(id); });
        request->connectTimer->start();
    }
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
    QPointer<QNetworkReply> reply = it->second->reply;
    QTimer *timer = it->second->connectTimer;
    m_requests.erase(it);
    if (!reply)
        return;
    reply->disconnect(this);
    if (timer)
        timer->disconnect(this);
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void HttpClient::handleMetaData(quint32 id)
{
    Request *request = find(id);
    if (!request || request->headAnswered)
        return;
    const int status = statusOf(*request->reply);
    // The head of a redirect that Qt is about to follow (redirected() comes next).
    if (status <= 0 || (isFollowedRedirect(status) && request->reply->hasRawHeader("Location")))
        return;
    stopConnectTimer(id);
    answerHead(*request);
}

void HttpClient::handleReadyRead(quint32 id)
{
    Request *request = find(id);
    if (!request)
        return;
    if (!request->headAnswered)
        answerHead(*request);
    deliverChunk(id);
}

void HttpClient::handleFinished(quint32 id)
{
    Request *request = find(id);
    if (!request)
        return;
    stopConnectTimer(id);
    request->finished = true;
    if (request->failure.isEmpty())
        request->failure = failureOf(*request->reply);
    if (!request->headAnswered) {
        if (!request->failure.isEmpty()) {
            HeadCallback head = std::exchange(request->pendingHead, nullptr);
            const QString failure = request->failure;
            drop(id);
            head(fail(failure));
            return;
        }
        answerHead(*request);
    }
    deliverChunk(id);
}

void HttpClient::handleRedirected(quint32 id, const QUrl &target)
{
    Request *request = find(id);
    if (!request)
        return;
    if (!request->scope.allows(target)) {
        abortWith(id, refusedUrl(target.toString(QUrl::FullyEncoded)));
        return;
    }
    if (request->publicOnly && !isPublicHost(target)) {
        abortWith(id, refusedPrivate(target.toString(QUrl::FullyEncoded)));
        return;
    }
    // A redirect may need a connection of its own, with its own time to make it.
    if (request->connectTimer)
        request->connectTimer->start();
    emit request->reply->redirectAllowed();
}

void HttpClient::handleConnectTimeout(quint32 id)
{
    Request *request = find(id);
    if (!request)
        return;
    abortWith(id, transportFailure(*request->reply,
                                   QStringLiteral("connection timed out after %1 ms").arg(request->connectTimeoutMs)));
}

void HttpClient::stopConnectTimer(quint32 id)
{
    if (Request *request = find(id); request && request->connectTimer)
        request->connectTimer->stop();
}

void HttpClient::abortWith(quint32 id, const QString &message)
{
    Request *request = find(id);
    if (!request)
        return;
    if (request->failure.isEmpty())
        request->failure = message;
    request->reply->abort();   // finished() follows and reports the failure
}

void HttpClient::answerHead(Request &request)
{
    request.headAnswered = true;
    const QNetworkReply &reply = *request.reply;
    HttpResponseHead head;
    head.status = statusOf(reply);
    head.statusText = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    head.url = reply.url();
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
        read(std::optional<QByteArray>(request->reply->read(kMaxChunk)));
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
