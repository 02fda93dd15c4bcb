// The realtime protocol's texts byte for byte, the service events that reach
// the page, the header check, and when the sender commits.
#include "stt/RtProtocol.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace stt;

namespace {

TEST(SessionUpdate, AddsKoreanAndLowDelayOnlyForTheLiveModelFamily)
{
    const QByteArray head = R"({"session":{"audio":{"input":{"format":{"rate":24000,"type":"audio/pcm"},"transcription":{)";
    const QByteArray tail = R"(},"turn_detection":null}},"type":"transcription"},"type":"session.update"})";
    const std::pair<const char *, QByteArray> cases[] = {
        {"gpt-live-transcribe", R"("delay":"low","languages":["ko"],"model":"gpt-live-transcribe")"},
        {"gpt-live-transcribe-2", R"("delay":"low","languages":["ko"],"model":"gpt-live-transcribe-2")"},
        {"gpt-live-transcrib", R"("model":"gpt-live-transcrib")"},
        {"whisper-1", R"("model":"whisper-1")"},
    };
    for (const auto &[model, transcription] : cases)
        EXPECT_EQ(sessionUpdateMessage(QString::fromLatin1(model)), head + transcription + tail) << model;
}

TEST(ClientMessages, AppendCarriesLittleEndianPcmInPaddedBase64)
{
    const std::int16_t samples[] = {1, -2, 0x7eff};   // bytes 01 00 fe ff ff 7e
    EXPECT_EQ(appendMessage(samples), R"({"audio":"AQD+//9+","type":"input_audio_buffer.append"})");
    const std::int16_t one[] = {-1};
    EXPECT_EQ(appendMessage(one), R"({"audio":"//8=","type":"input_audio_buffer.append"})");
    EXPECT_EQ(commitMessage(), R"({"type":"input_audio_buffer.commit"})");
}

TEST(Authorization, RefusesBytesThatCouldEndTheHeader)
{
    EXPECT_EQ(authorizationValue(QStringLiteral("sk-1")).value(), "Bearer sk-1");
    EXPECT_EQ(authorizationValue(QString()).value(), "Bearer ");
    EXPECT_EQ(authorizationValue(QStringLiteral("a\tb")).value(), "Bearer a\tb");
    EXPECT_EQ(authorizationValue(QStringLiteral("키")).value(), QByteArray("Bearer ") + "키");
    for (const char *key : {"a\nb", "a\rb", "a\x7f", "\x01", "a\x1f"}) {
        const auto refused = authorizationValue(QString::fromLatin1(key));
        ASSERT_FALSE(refused.has_value()) << key;
        EXPECT_EQ(refused.error(), QStringLiteral("API 키에 쓸 수 없는 문자가 있습니다"));
    }
    EXPECT_FALSE(authorizationValue(QString(QChar(0))).has_value());
}

TEST(ConnectionFailures, NameTheirKindAndKeepOnlyTheDetail)
{
    struct Case {
        QAbstractSocket::SocketError error;
        const char *clientText;   // as the WebSocket client words it
        const char *description;
        std::optional<int> status;
    };
    const Case cases[] = {
        {QAbstractSocket::ConnectionRefusedError,
         "QWebSocketPrivate::processHandshake: Unhandled http status code: 500 (Internal Server Error).",
         "HTTP error: 500 Internal Server Error", 500},
        {QAbstractSocket::ConnectionRefusedError,
         "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).",
         "HTTP error: 401 Unauthorized", 401},
        {QAbstractSocket::ConnectionRefusedError,
         "QWebSocketPrivate::processHandshake: Unknown error condition encountered. Aborting connection.",
         "WebSocket protocol error: Unknown error condition encountered. Aborting connection.", std::nullopt},
        {QAbstractSocket::ConnectionRefusedError, "Handshake: Server requests a version that we don't support: 8.",
         "WebSocket protocol error: Server requests a version that we don't support: 8.", std::nullopt},
        {QAbstractSocket::ConnectionRefusedError, "Connection refused", "IO error: Connection refused", std::nullopt},
        {QAbstractSocket::HostNotFoundError, "Host api.openai.com not found", "IO error: Host api.openai.com not found",
         std::nullopt},
        {QAbstractSocket::RemoteHostClosedError, "The remote host closed the connection",
         "IO error: The remote host closed the connection", std::nullopt},
        {QAbstractSocket::SslHandshakeFailedError, "The host name did not match any of the valid hosts for this certificate",
         "TLS error: The host name did not match any of the valid hosts for this certificate", std::nullopt},
    };
    for (const Case &c : cases) {
        const QString description = connectionFailureDescription(c.error, QString::fromUtf8(c.clientText));
        EXPECT_EQ(description, QString::fromUtf8(c.description)) << c.clientText;
        EXPECT_FALSE(description.contains(QLatin1String("::"))) << c.clientText;
        EXPECT_EQ(refusedHandshakeStatus(description), c.status) << c.clientText;
    }
}

TEST(RtEvents, TurnsServiceEventsIntoPagePayloads)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"({"type":"error","error":{"message":"bad model"}})", R"({"kind":"error","message":"bad model"})"},
        {R"({"type":"error","error":{}})", R"({"kind":"error","message":"실시간 전사 오류"})"},
        {R"({"type":"error","error":{"message":5}})", R"({"kind":"error","message":"실시간 전사 오류"})"},
        {R"({"type":"input_audio_buffer.committed","item_id":"i1"})", R"({"item":"i1","kind":"committed"})"},
        {R"({"type":"input_audio_buffer.committed","item_id":7})", R"({"item":"","kind":"committed"})"},
        {R"({"type":"input_audio_buffer.speech_started"})", R"({"kind":"speech"})"},
        {R"({"type":"input_audio_buffer.speech_stopped"})", R"({"kind":"speech"})"},
        {R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"i1","delta":"안녕"})",
         R"({"item":"i1","kind":"delta","text":"안녕"})"},
        {R"({"type":"conversation.item.input_audio_transcription.delta","item_id":"i1"})", ""},
        {R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"i1","transcript":"안녕하세요"})",
         R"({"item":"i1","kind":"completed","text":"안녕하세요"})"},
        {R"({"type":"conversation.item.input_audio_transcription.completed"})", R"({"item":"","kind":"completed","text":""})"},
        {R"({"type":"session.updated"})", ""},
        {R"({"type":"Error"})", ""},
        {"not json", ""},
        {"[1,2]", ""},
    };
    for (const auto &[message, payload] : cases) {
        const auto event = rtEventPayload(message);
        const QByteArray written = event ? QJsonDocument(*event).toJson(QJsonDocument::Compact) : QByteArray();
        EXPECT_EQ(written, QByteArray(payload)) << message;
    }
}

std::vector<std::int16_t> frames(std::size_t count, std::int16_t level)
{
    return std::vector<std::int16_t>(count * 480, level);
}

TEST(CommitGate, CommitsAfterHalfASecondOfSilenceFollowingSpeech)
{
    CommitGate gate;
    EXPECT_FALSE(gate.samplesSent(frames(5, 0)));      // silence only: never a commit
    EXPECT_FALSE(gate.emptyTick());
    EXPECT_FALSE(gate.samplesSent(frames(5, 300)));    // exactly 300 is speech
    EXPECT_TRUE(gate.speechPending());
    EXPECT_FALSE(gate.samplesSent(frames(5, 0)));      // 100 ms silent
    EXPECT_FALSE(gate.samplesSent(frames(19, 0)));     // 480 ms
    EXPECT_TRUE(gate.samplesSent(frames(1, 0)));       // 500 ms
    gate.committed();
    EXPECT_FALSE(gate.speechPending());

    // Empty ticks count 100 ms each once speech was heard.
    EXPECT_FALSE(gate.samplesSent(frames(1, 1000)));
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_FALSE(gate.emptyTick()) << tick;
    EXPECT_TRUE(gate.emptyTick());
}

TEST(CommitGate, CommitsUninterruptedSpeechEveryTwentySeconds)
{
    CommitGate gate;
    int commits = 0;
    for (int tick = 0; tick < 400; ++tick) {   // 40 s of speech in 100 ms ticks
        if (gate.samplesSent(frames(5, 1000))) {
            ++commits;
            EXPECT_TRUE(tick == 199 || tick == 399) << tick;
            gate.committed();
        }
    }
    EXPECT_EQ(commits, 2);
}

} // namespace
