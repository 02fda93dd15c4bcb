#include "RtProtocol.h"

#include "ChunkRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace stt {

namespace {

constexpr std::size_t kFrame = 480;   // 20 ms at 24000 Hz
constexpr double kSpeechLevel = 300.0;
constexpr std::uint64_t kSilenceToCommitMs = 500;
constexpr std::uint64_t kSpeechToCommitMs = 20'000;

// QJsonObject keeps its keys in byte order, which is the order the service expects.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString stringOr(const QJsonValue &value, const QString &fallback)
{
    return value.isString() ? value.toString() : fallback;
}

} // namespace

QString connectionFailureDescription(QAbstractSocket::SocketError error, const QString &errorString)
{
    // "QWebSocketPrivate::processHandshake: …" and "Handshake: …" name where
    // the client gave up; only a failed handshake carries them.
    static const QRegularExpression origin(QStringLiteral("^(?:(?:\\w+::)+\\w+|Handshake):\\s*"));
    static const QRegularExpression status(QStringLiteral("status code: (\\d{3}) \\((.*)\\)\\.?$"));
    QString detail = errorString.trimmed();
    const bool duringHandshake = detail.contains(origin);
    detail.remove(origin);
    if (const QRegularExpressionMatch refused = status.match(detail); refused.hasMatch())
        return QStringLiteral("HTTP error: %1 %2").arg(refused.captured(1), refused.captured(2));
    switch (error) {
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QStringLiteral("TLS error: ") + detail;
    default:
        break;
    }
    if (duringHandshake)
        return QStringLiteral("WebSocket protocol error: ") + detail;
    return QStringLiteral("IO error: ") + detail;
}

std::optional<int> refusedHandshakeStatus(const QString &description)
{
    static const QRegularExpression status(QStringLiteral("^HTTP error: (\\d{3})\\b"));
    const QRegularExpressionMatch match = status.match(description);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QByteArray sessionUpdateMessage(const QString &model)
{
    QJsonObject transcription{{QStringLiteral("model"), model}};
    if (model.toUtf8().startsWith("gpt-live-transcribe")) {
        transcription.insert(QStringLiteral("delay"), QStringLiteral("low"));
        transcription.insert(QStringLiteral("languages"), QJsonArray{QStringLiteral("ko")});
    }
    const QJsonObject input{
        {QStringLiteral("format"), QJsonObject{{QStringLiteral("type"), QStringLiteral("audio/pcm")},
                                               {QStringLiteral("rate"), int(kRealtimeRate)}}},
        {QStringLiteral("transcription"), transcription},
        {QStringLiteral("turn_detection"), QJsonValue::Null},
    };
    const QJsonObject session{
        {QStringLiteral("type"), QStringLiteral("transcription")},
        {QStringLiteral("audio"), QJsonObject{{QStringLiteral("input"), input}}},
    };
    return compact({{QStringLiteral("type"), QStringLiteral("session.update")}, {QStringLiteral("session"), session}});
}

QByteArray appendMessage(std::span<const std::int16_t> samples)
{
    QByteArray pcm;
    pcm.reserve(qsizetype(samples.size() * 2));
    for (const std::int16_t sample : samples) {
        pcm.append(char(sample & 0xff));
        pcm.append(char((sample >> 8) & 0xff));
    }
    return compact({{QStringLiteral("audio"), QString::fromLatin1(pcm.toBase64())},
                    {QStringLiteral("type"), QStringLiteral("input_audio_buffer.append")}});
}

QByteArray commitMessage()
{
    return compact({{QStringLiteral("type"), QStringLiteral("input_audio_buffer.commit")}});
}

Result<QByteArray> authorizationValue(const QString &apiKey)
{
    const QByteArray value = "Bearer " + apiKey.toUtf8();
    const bool forbidden = std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != 0x09) || byte == 0x7f;
    });
    if (forbidden)
        return fail(QStringLiteral("API 키에 쓸 수 없는 문자가 있습니다"));
    return value;
}

std::optional<QJsonObject> rtEventPayload(const QByteArray &message)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    const QJsonObject event = document.object();
    const QString type = stringOr(event.value(QLatin1String("type")), {});
    const QString item = stringOr(event.value(QLatin1String("item_id")), {});

    if (type == QLatin1String("error")) {
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("error")},
                           {QStringLiteral("message"),
                            stringOr(event.value(QLatin1String("error")).toObject().value(QLatin1String("message")),
                                     QStringLiteral("실시간 전사 오류"))}};
    }
    if (type == QLatin1String("input_audio_buffer.committed"))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("committed")}, {QStringLiteral("item"), item}};
    if (type == QLatin1String("input_audio_buffer.speech_started")
        || type == QLatin1String("input_audio_buffer.speech_stopped"))
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("speech")}};
    if (type == QLatin1String("conversation.item.input_audio_transcription.delta")) {
        const QJsonValue delta = event.value(QLatin1String("delta"));
        if (!delta.isString())
            return std::nullopt;
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("delta")},
                           {QStringLiteral("item"), item},
                           {QStringLiteral("text"), delta.toString()}};
    }
    if (type == QLatin1String("conversation.item.input_audio_transcription.completed")) {
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("completed")},
                           {QStringLiteral("item"), item},
                           {QStringLiteral("text"), stringOr(event.value(QLatin1String("transcript")), {})}};
    }
    return std::nullopt;
}

bool CommitGate::samplesSent(std::span<const std::int16_t> samples)
{
    for (std::size_t start = 0; start < samples.size(); start += kFrame) {
        if (rootMeanSquare(samples.subspan(start, std::min(kFrame, samples.size() - start))) >= kSpeechLevel) {
            m_speech = true;
            m_silenceMs = 0;
        } else {
            m_silenceMs += 20;
        }
    }
    if (m_speech)
        m_speechMs += samples.size() * 1000 / kRealtimeRate;
    return commitDue();
}

bool CommitGate::emptyTick()
{
    if (!m_speech)
        return false;
    m_silenceMs += 100;
    return commitDue();
}

void CommitGate::committed()
{
    m_speech = false;
    m_speechMs = 0;
}

bool CommitGate::commitDue() const
{
    return m_speech && (m_silenceMs >= kSilenceToCommitMs || m_speechMs >= kSpeechToCommitMs);
}

} // namespace stt
