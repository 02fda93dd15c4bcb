// The realtime transcription protocol as plain functions of data: the client's
// messages, the service's events turned into "stt-rt" payloads, the
// Authorization header, and the sender's decision when to commit.
#pragma once

#include "../shell/core/Result.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace stt {

constexpr std::uint32_t kRealtimeRate = 24000;

// The session.update text: 24000 Hz PCM, client-side commits, and for the
// "gpt-live-transcribe" family Korean with low delay.
QByteArray sessionUpdateMessage(const QString &model);
QByteArray appendMessage(std::span<const std::int16_t> samples);
QByteArray commitMessage();

// "Bearer <key>", refused when a byte could end the header line or the request.
Result<QByteArray> authorizationValue(const QString &apiKey);

// The WebSocket client's failure in the words the page shows after its Korean
// text: "IO error: ", "TLS error: ", "HTTP error: <status> <reason>" or
// "WebSocket protocol error: " and the detail, without the names of the
// library's internal functions that some of its texts begin with.
QString connectionFailureDescription(QAbstractSocket::SocketError error, const QString &errorString);
// The HTTP status of a handshake that the service refused, from that description.
std::optional<int> refusedHandshakeStatus(const QString &description);

// The "stt-rt" payload for one service message; nothing for messages the page
// does not need (unknown types, text that is not JSON).
std::optional<QJsonObject> rtEventPayload(const QByteArray &message);

// The sender's own voice-activity test over each tick's samples: it decides
// when the audio sent so far is committed for transcription.
class CommitGate {
public:
    // A tick that carried samples; true when a commit is due now.
    bool samplesSent(std::span<const std::int16_t> samples);
    // A tick without samples; true when a commit is due now.
    bool emptyTick();
    // The commit went out.
    void committed();
    bool speechPending() const { return m_speech; }

private:
    bool commitDue() const;

    bool m_speech = false;
    std::uint64_t m_silenceMs = 0;
    std::uint64_t m_speechMs = 0;
};

} // namespace stt
