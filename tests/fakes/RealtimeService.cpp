#include "RealtimeService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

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
            const int connection = int(m_clients.size());
            m_clients.append(client);
            m_heldAnswers.append(QList<QString>());
            connect(client, &QWebSocket::textMessageReceived, this,
                    [this, connection](const QString &message) { handleClientMessage(connection, message); });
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

QList<QString> FakeRealtimeService::messagesOfType(const QString &type, int connection) const
{
    QList<QString> found;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if ((connection == kAll || m_messageConnections[i] == connection) && typeOf(m_messages[i]) == type)
            found.append(m_messages[i]);
    return found;
}

bool FakeRealtimeService::clientConnected(int connection) const
{
    if (connection != kAll) {
        const QWebSocket *socket = client(connection);
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }
    for (int i = 0; i < connections(); ++i)
        if (clientConnected(i))
            return true;
    return false;
}

QWebSocket *FakeRealtimeService::client(int connection) const
{
    if (connection == kNewest)
        connection = connections() - 1;
    return connection >= 0 && connection < connections() ? m_clients[connection].data() : nullptr;
}

void FakeRealtimeService::releaseAnswers(int connection)
{
    if (connection < 0 || connection >= connections())
        return;
    for (const QString &answer : std::exchange(m_heldAnswers[connection], {}))
        sendText(answer, connection);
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

void FakeRealtimeService::handleClientMessage(int connection, const QString &message)
{
    m_messages.append(message);
    m_messageConnections.append(connection);
    if (typeOf(message) != QLatin1String("input_audio_buffer.commit"))
        return;
    const QString item = QStringLiteral("item_%1").arg(++m_items);
    const QList<QString> answers{
        json({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.committed")}, {QStringLiteral("item_id"), item}}),
        json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.delta")},
              {QStringLiteral("item_id"), item},
              {QStringLiteral("delta"), m_transcript.left(2)}}),
        json({{QStringLiteral("type"), QStringLiteral("conversation.item.input_audio_transcription.completed")},
              {QStringLiteral("item_id"), item},
              {QStringLiteral("transcript"), m_transcript}}),
    };
    m_heldAnswers[connection].append(answers);
    if (!m_holdAnswers)
        releaseAnswers(connection);
}

void FakeRealtimeService::sendText(const QString &text, int connection)
{
    if (QWebSocket *socket = client(connection))
        socket->sendTextMessage(text);
}

void FakeRealtimeService::sendBinary(const QByteArray &bytes)
{
    if (QWebSocket *socket = client(kNewest))
        socket->sendBinaryMessage(bytes);
}

void FakeRealtimeService::ping()
{
    if (QWebSocket *socket = client(kNewest))
        socket->ping("are you there");
}

void FakeRealtimeService::closeConnection(int connection)
{
    if (QWebSocket *socket = client(connection))
        socket->close();
}

void FakeRealtimeService::abortConnection()
{
    if (QWebSocket *socket = client(kNewest))
        socket->abort();
}
