/*
 * Accepts loopback connections through a Qt server, plain or TLS, and turns their bytes into
 * requests for handlers looked up by path. Each accepted socket feeds its own buffer; parse() cuts
 * complete requests from it, records them and passes them on with the socket, so a handler can
 * answer at once or later through the static write helpers. All of this is driven by Qt signals
 * and needs a running event loop. A separate listener works on raw sockets and fills its own
 * accept queue.
 */
#include "LoopbackServer.h"

#include <QSslServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QByteArray ReceivedRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackServer::LoopbackServer(const QSslConfiguration &tls) : m_tls(!tls.isNull())
{
    if (m_tls) {
        // Held by its concrete type first, because setSslConfiguration() is not part of
        // QTcpServer.
        auto server = std::make_unique<QSslServer>();
        server->setSslConfiguration(tls);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // Port 0 lets the system pick a free port, which port() reads back.
    m_server->listen(QHostAddress::LocalHost, 0);
    // A TLS connection is pending once its handshake is done.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::handleConnection);
}

LoopbackServer::~LoopbackServer()
{
    // The sockets go with the server; their last signals must not reach us.
    for (QTcpSocket *socket : m_server->findChildren<QTcpSocket *>())
        socket->disconnect(this);
}

QString LoopbackServer::url(const QString &path) const
{
    // The path is substituted last, so an escape such as %20 in it is not taken for a placeholder.
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port()).arg(path);
}

void LoopbackServer::route(const QByteArray &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void LoopbackServer::handleConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        ++m_connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { parse(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            ++m_disconnections;
            m_buffers.remove(socket);
            // Deletion is deferred because the socket is still emitting this signal.
            socket->deleteLater();
        });
    }
}

void LoopbackServer::parse(QTcpSocket *socket)
{
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // One read may hold part of a request or several, so the loop runs until no complete one
        // is left.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        ReceivedRequest request;
        const QList<QByteArray> start = lines.first().trimmed().split(' ');
        request.method = start.value(0);
        request.path = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
        // A missing or unreadable length gives 0, hence an empty body. With the blank line found
        // at 40 and a length of 5, 49 bytes must be there, and the body starts at 44.
        const qsizetype length = request.header("Content-Length").toLongLong();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        // The match is exact and includes any query: "/a?x=1" does not reach the route "/a".
        const auto handler = m_routes.constFind(request.path);
        if (handler == m_routes.cend())
            respond(*socket, 404, "Not Found", {}, {});
        else
            (*handler)(request, *socket);
    }
}

void LoopbackServer::respond(QTcpSocket &socket, int status, const QByteArray &reason,
                             const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    // Added here for every answer, so callers must not pass their own.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket.write(head + body);
}

void LoopbackServer::startChunks(QTcpSocket &socket, const QByteArray &contentType)
{
    socket.write("HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nTransfer-Encoding: chunked\r\n\r\n");
}

void LoopbackServer::writeChunk(QTcpSocket &socket, const QByteArray &data)
{
    // The size is in hex: 26 bytes are announced as "1a". Empty data would write the terminating
    // chunk and end the body early.
    socket.write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
    socket.flush();
}

void LoopbackServer::endChunks(QTcpSocket &socket)
{
    socket.write("0\r\n\r\n");
    socket.flush();
}

NeverAcceptingListener::NeverAcceptingListener()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length);
    ::listen(m_listener, 0);
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Backlog 0 still queues one connection; a few more make sure it is full.
    for (int i = 0; i < 3; ++i) {
        // Non-blocking, since a connect() that meets the full queue would otherwise stall the
        // constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
        // Kept open until destruction so that they go on occupying the queue.
        m_fillers.append(filler);
    }
}

NeverAcceptingListener::~NeverAcceptingListener()
{
    for (const int filler : m_fillers)
        ::close(filler);
    ::close(m_listener);
}
