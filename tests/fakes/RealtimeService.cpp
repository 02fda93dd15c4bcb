#include "RealtimeService.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString typeOf(const QString &message)
{
    return QJsonDocument::fromJson(message.toUtf8()).object().value(QLatin1String("type")).toString();
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

FakeRealtimeService::FakeRealtimeService()
{
    m_tcp.listen(QHostAddress::LocalHost);
    connect(&m_tcp, &QTcpServer::newConnection, this, &FakeRealtimeService::handlePendingConnection);
    connect(&m_websockets, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *client = m_websockets.nextPendingConnection()) {
            client->setParent(this);
            m_client = client;
            ++m_connections;
            connect(client, &QWebSocket::textMessageReceived, this, &FakeRealtimeService::handleClientMessage);
            connect(client, &QWebSocket::disconnected, this, [this, client] {
                if (client->closeCode() == QWebSocketProtocol::CloseCodeNormal
                    || client->closeCode() == QWebSocketProtocol::CloseCodeMissingStatusCode)
                    ++m_clientCloses;
                client->deleteLater();
            });
        }
    });
}

FakeRealtimeService::~FakeRealtimeService() = default;

QByteArray FakeRealtimeService::hostOverride() const
{
    return "api.openai.com=ws://127.0.0.1:" + QByteArray::number(port());
}

QList<QString> FakeRealtimeService::messagesOfType(const QString &type) const
{
    QList<QString> found;
    for (const QString &message : m_messages)
        if (typeOf(message) == type)
            found.append(message);
    return found;
}

void FakeRealtimeService::handlePendingConnection()
{
    while (QTcpSocket *socket = m_tcp.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handleRequest(socket); });
    }
}

// Looks at the request without taking it, so that an accepted one reaches the
// WebSocket server whole.
void FakeRealtimeService::handleRequest(QTcpSocket *socket)
{
    const QByteArray head = socket->peek(socket->bytesAvailable());
    if (!head.contains("\r\n\r\n"))
        return;
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("authorization:"))
            m_authorizations.append(line.mid(line.indexOf(':') + 1).trimmed());

    switch (m_handshake) {
    case Handshake::Accept:
        socket->setParent(nullptr);
        m_websockets.handleConnection(socket);
        return;
    case Handshake::Refuse401:
        socket->write("HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                      "Connection: close\r\n\r\n{}");
        socket->disconnectFromHost();
        return;
    case Handshake::Refuse500:
        socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    case Handshake::CloseDuringHandshake:
        socket->readAll();
        socket->disconnectFromHost();
        return;
    case Handshake::NeverAnswer:
        socket->readAll();
        return;
    }
}

void FakeRealtimeService::handleClientMessage(const QString &message)
{
    m_messages.append(message);
    if (!m_answerCommits || typeOf(message) != QLatin1String("input_audio_buffer.commit"))
        return;
    const QString item = QStringLiteral("item_%1").arg(++m_items);
    sendText(json({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")},
                   {QStringLiteral("item_id"), item}}));
    sendText(json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
                   {QStringLiteral("item_id"), item},
                   {QStringLiteral("delta"), m_transcript.left(2)}}));
    sendText(json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
                   {QStringLiteral("item_id"), item},
                   {QStringLiteral("transcript"), m_transcript}}));
}

void FakeRealtimeService::sendText(const QString &text)
{
    if (m_client)
        m_client->sendTextMessage(text);
}

void FakeRealtimeService::sendBinary(const QByteArray &bytes)
{
    if (m_client)
        m_client->sendBinaryMessage(bytes);
}

void FakeRealtimeService::ping()
{
    if (m_client)
        m_client->ping("are you there");
}

void FakeRealtimeService::closeConnection()
{
    if (m_client)
        m_client->close();
}

void FakeRealtimeService::abortConnection()
{
    if (m_client)
        m_client->abort();
}
