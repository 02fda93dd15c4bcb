// A stand-in for the realtime transcription service, on 127.0.0.1 only. It
// answers the opening handshake or refuses it as told, records what the client
// sends, answers every commit with "committed", one "delta" and "completed"
// events, and sends other frames (text, binary, ping, close) on command.
// Lives on the thread that creates it; drive it by running that thread's events.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

class FakeRealtimeService : public QObject {
    Q_OBJECT
public:
    enum class Handshake {
        Accept,
        Refuse401,
        Refuse500,
        CloseDuringHandshake,   // reads the request, then hangs up
        NeverAnswer,            // reads the request and keeps silent
    };

    FakeRealtimeService();
    ~FakeRealtimeService() override;

    quint16 port() const { return m_tcp.serverPort(); }
    // "api.openai.com=ws://127.0.0.1:<port>", for NILK_TEST_HOSTS.
    QByteArray hostOverride() const;

    void setHandshake(Handshake handshake) { m_handshake = handshake; }
    void setTranscript(const QString &transcript) { m_transcript = transcript; }
    // Drops everything the client sends instead of answering commits.
    void setAnswerCommits(bool answer) { m_answerCommits = answer; }

    // What arrived, in order.
    const QList<QByteArray> &authorizations() const { return m_authorizations; }
    const QList<QString> &messages() const { return m_messages; }
    QList<QString> messagesOfType(const QString &type) const;
    int connections() const { return m_connections; }
    int clientCloses() const { return m_clientCloses; }
    bool clientConnected() const { return m_client && m_client->state() == QAbstractSocket::ConnectedState; }

    // Frames to the connected client.
    void sendText(const QString &text);
    void sendBinary(const QByteArray &bytes);
    void ping();
    void closeConnection();
    // Drops the TCP connection without a close frame.
    void abortConnection();

private:
    void handlePendingConnection();
    void handleRequest(QTcpSocket *socket);
    void handleClientMessage(const QString &message);

    QTcpServer m_tcp;
    QWebSocketServer m_websockets{QStringLiteral("fake realtime service"), QWebSocketServer::NonSecureMode};
    QPointer<QWebSocket> m_client;
    Handshake m_handshake = Handshake::Accept;
    QString m_transcript = QStringLiteral("안녕하세요");
    bool m_answerCommits = true;
    int m_items = 0;
    QList<QByteArray> m_authorizations;
    QList<QString> m_messages;
    int m_connections = 0;
    int m_clientCloses = 0;
};
