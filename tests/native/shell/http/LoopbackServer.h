// A small HTTP/1.1 server on 127.0.0.1 for the HTTP facility's tests. Each
// request goes to the handler of its path with its socket; the handler answers
// when the test wants it to (at once, in pieces, or never). Given a TLS
// configuration it speaks HTTPS.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

struct ReceivedRequest {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, compared without regard to case.
    QByteArray header(const QByteArray &name) const;
};

class LoopbackServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const ReceivedRequest &, QTcpSocket &)>;

    explicit LoopbackServer(const QSslConfiguration &tls = QSslConfiguration());
    ~LoopbackServer() override;

    quint16 port() const { return m_server->serverPort(); }
    // "http://127.0.0.1:<port>" (https with TLS) followed by `path`.
    QString url(const QString &path) const;
    void route(const QByteArray &path, Handler handler);

    int connections() const { return m_connections; }
    int disconnections() const { return m_disconnections; }
    const QList<ReceivedRequest> &requests() const { return m_requests; }

    static void respond(QTcpSocket &socket, int status, const QByteArray &reason,
                        const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body);
    // A chunked answer: the head, then writeChunk() as often as wanted, then endChunks().
    static void startChunks(QTcpSocket &socket, const QByteArray &contentType);
    static void writeChunk(QTcpSocket &socket, const QByteArray &data);
    static void endChunks(QTcpSocket &socket);

private:
    void handleConnection();
    void parse(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, Handler> m_routes;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<ReceivedRequest> m_requests;
    int m_connections = 0;
    int m_disconnections = 0;
};

// A listener on 127.0.0.1 whose accept queue is full, so that connecting to
// it never completes: the kernel drops the connection attempts.
class NeverAcceptingListener {
public:
    NeverAcceptingListener();
    ~NeverAcceptingListener();
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    QList<int> m_fillers;
    quint16 m_port = 0;
};
