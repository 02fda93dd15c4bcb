// A stand-in for the realtime transcription service, on 127.0.0.1 only. It
// answers the opening handshake or refuses it as told, records what the client
// sends, answers every commit with "committed", one "delta" and "completed"
// events (at once, or held back until released, as a slow service would), and
// sends other frames (text, binary, ping, close) on command. Connections are
// numbered from 0 in the order they opened; commands without a number go to
// the newest one. Lives on the thread that creates it; drive it by running
// that thread's events.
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
    // Answers to commits wait, each on its connection, until released.
    void setHoldAnswers(bool hold) { m_holdAnswers = hold; }
    void releaseAnswers(int connection);

    // What arrived, in order.
    const QList<QByteArray> &authorizations() const { return m_authorizations; }
    const QList<QString> &messages() const { return m_messages; }
    // On every connection, or on the one numbered.
    QList<QString> messagesOfType(const QString &type, int connection = kAll) const;
    int connections() const { return int(m_clients.size()); }
    int clientCloses() const { return m_clientCloses; }
    bool clientConnected(int connection = kAll) const;

    // Frames to a connected client.
    void sendText(const QString &text, int connection = kNewest);
    void sendBinary(const QByteArray &bytes);
    void ping();
    void closeConnection(int connection = kNewest);
    // Drops the TCP connection without a close frame.
    void abortConnection();

    static constexpr int kNewest = -1;
    static constexpr int kAll = -2;

private:
    void handlePendingConnection();
    void handleRequest(QTcpSocket *socket);
    void handleClientMessage(int connection, const QString &message);
    QWebSocket *client(int connection) const;

    QTcpServer m_tcp;
    QWebSocketServer m_websockets{QStringLiteral("fake realtime service"), QWebSocketServer::NonSecureMode};
    QList<QPointer<QWebSocket>> m_clients;
    QList<QList<QString>> m_heldAnswers;   // by connection
    Handshake m_handshake = Handshake::Accept;
    QString m_transcript = QStringLiteral("안녕하세요");
    bool m_holdAnswers = false;
    int m_items = 0;
    QList<QByteArray> m_authorizations;
    QList<QString> m_messages;
    QList<int> m_messageConnections;   // beside m_messages
    int m_clientCloses = 0;
};
