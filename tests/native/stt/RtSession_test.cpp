// The realtime session against the fake service on 127.0.0.1 (through the
// test-only host override) with the microphone of the private PulseAudio daemon.
#include "VoiceHarness.h"
#include "RealtimeService.h"
#include "stt/RtSession.h"

#include <QJsonDocument>
#include <QTcpServer>

#include <atomic>

namespace {

const QByteArray kLiveModel = "gpt-live-transcribe";

struct RtSessionTest : ::testing::Test {
    VoiceHarness voice;
    FakeRealtimeService service;
    QTemporaryDir fixtures;

    void SetUp() override
    {
        ASSERT_TRUE(voice.pulse().error().isEmpty()) << voice.pulse().error().toStdString();
        qputenv("NILK_TEST_HOSTS", service.hostOverride());
    }

    void TearDown() override
    {
        // Sessions end before the application goes away.
        if (voice.harness)
            voice.call(QStringLiteral("stt_rt_stop"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !service.clientConnected(); }, 10'000));
        QTest::qWait(100);
    }

    QByteArray start(const QByteArray &key = "sk-test", const QByteArray &model = kLiveModel)
    {
        const QByteArray args = QJsonDocument(QJsonObject{{QStringLiteral("apiKey"), QString::fromUtf8(key)},
                                                          {QStringLiteral("model"), QString::fromUtf8(model)}})
                                    .toJson(QJsonDocument::Compact);
        return AppHarness::jsonOf(voice.callAsync(QStringLiteral("stt_rt_start"), args));
    }
    // Sends a start without waiting for it; the flag turns true once it is answered.
    std::shared_ptr<std::atomic_bool> startUnawaited()
    {
        auto answered = std::make_shared<std::atomic_bool>(false);
        CommandCall::Payload payload;
        payload.args = QJsonObject{{QStringLiteral("apiKey"), QStringLiteral("sk-test")},
                                   {QStringLiteral("model"), QString::fromUtf8(kLiveModel)}};
        voice.harness->app->route(CommandCall(QStringLiteral("stt_rt_start"), payload, {}, voice.harness->app.get(), nullptr,
                                              [answered](Result<Answer>) { *answered = true; }),
                                  QStringLiteral("main"));
        return answered;
    }
    // A tone played in real time: speech stays pending (no commit before 20 s)
    // for as long as it plays.
    void feedSpeechAndAwaitIt()
    {
        voice.pulse().feed(steadyTone(fixtures.path(), 24000, 10).deviceFrames, PulseAudioDaemon::Pace::RealTime);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.messagesOfType(QStringLiteral("input_audio_buffer.append")).isEmpty(); }, 10'000));
    }

    QByteArray stop() { return AppHarness::jsonOf(voice.call(QStringLiteral("stt_rt_stop"))); }
};

TEST_F(RtSessionTest, RefusedHandshakesAnswerTheirTexts)
{
    service.setHandshake(FakeRealtimeService::Handshake::Refuse401);
    EXPECT_EQ(start(""), "failure: STT API 키가 올바르지 않습니다 (401)");
    ASSERT_EQ(service.authorizations().size(), 1);
    EXPECT_EQ(service.authorizations().front(), "Bearer");   // "Bearer " with nothing after it

    // The client's own wording follows the Korean text, without the names of
    // its internal functions.
    service.setHandshake(FakeRealtimeService::Handshake::Refuse500);
    EXPECT_EQ(start(), "failure: 실시간 전사 서버 연결 실패: HTTP error: 500 Internal Server Error");
    service.setHandshake(FakeRealtimeService::Handshake::CloseDuringHandshake);
    const QByteArray closed = start();
    EXPECT_TRUE(closed.startsWith("failure: 실시간 전사 서버 연결 실패: ")) << closed.toStdString();
    EXPECT_FALSE(closed.contains("::")) << closed.toStdString();

    // A failed start keeps nothing: the next one connects.
    service.setHandshake(FakeRealtimeService::Handshake::Accept);
    EXPECT_EQ(start(), "null");
    EXPECT_EQ(stop(), "null");
    EXPECT_TRUE(voice.eventsOfKind(QStringLiteral("error")).isEmpty());
}

TEST_F(RtSessionTest, AServiceThatIsNotListeningIsAnIoError)
{
    QTcpServer closedPort;
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    const quint16 port = closedPort.serverPort();
    closedPort.close();
    qputenv("NILK_TEST_HOSTS", "api.openai.com=ws://127.0.0.1:" + QByteArray::number(port));
    EXPECT_EQ(start(), "failure: 실시간 전사 서버 연결 실패: IO error: Connection refused");
}

TEST_F(RtSessionTest, AKeyThatCouldBreakTheHeaderIsRefusedBeforeConnecting)
{
    EXPECT_EQ(start("sk-\r\nX-Injected: 1"), "failure: API 키에 쓸 수 없는 문자가 있습니다");
    EXPECT_EQ(service.connections(), 0);
    EXPECT_TRUE(service.authorizations().isEmpty());
    EXPECT_EQ(start("sk\tkey"), "null");
    EXPECT_EQ(service.authorizations().value(0), "Bearer sk\tkey");
}

TEST_F(RtSessionTest, AHostThatNeverAnswersEndsTheStartAfterTheLimit)
{
    service.setHandshake(FakeRealtimeService::Handshake::NeverAnswer);
    const QByteArray answer = start();
    EXPECT_EQ(answer, "failure: 실시간 전사 서버 연결 실패: IO error: no answer within 10 seconds");
    service.setHandshake(FakeRealtimeService::Handshake::Accept);
    EXPECT_EQ(start(), "null");
}

TEST_F(RtSessionTest, StreamsSpeechAndPassesTranscriptsToThePage)
{
    ASSERT_EQ(start(), "null");
    EXPECT_EQ(start(), "failure: 이미 녹음 중입니다");
    EXPECT_EQ(service.connections(), 1);
    ASSERT_FALSE(service.messages().isEmpty());
    EXPECT_EQ(service.messages().front(),
              R"({"session":{"audio":{"input":{"format":{"rate":24000,"type":"audio/pcm"},"transcription":{"delay":"low","languages":["ko"],"model":"gpt-live-transcribe"},"turn_detection":null}},"type":"transcription"},"type":"session.update"})");
    EXPECT_EQ(service.authorizations().value(0), "Bearer sk-test");

    const TestAudio speech = koreanSpeech(fixtures.path(), 24000);
    voice.pulse().feed(speech.deviceFrames);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("completed")).isEmpty(); }, 20'000));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("committed")).value(0),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("committed")}, {QStringLiteral("item"), QStringLiteral("item_1")}}));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("delta")).value(0),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("delta")}, {QStringLiteral("item"), QStringLiteral("item_1")},
                           {QStringLiteral("text"), QStringLiteral("안녕")}}));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("completed")).value(0),
              (QJsonObject{{QStringLiteral("kind"), QStringLiteral("completed")}, {QStringLiteral("item"), QStringLiteral("item_1")},
                           {QStringLiteral("text"), QStringLiteral("안녕하세요")}}));

    // The appends carry the whole utterance, as 24000 Hz 16-bit PCM. The
    // trailing silence may still be on its way when the answer arrives.
    const auto sentSamples = [&] {
        qsizetype samples = 0;
        for (const QString &append : service.messagesOfType(QStringLiteral("input_audio_buffer.append")))
            samples += QByteArray::fromBase64(QJsonDocument::fromJson(append.toUtf8())
                                                  .object().value(QLatin1String("audio")).toString().toLatin1()).size() / 2;
        return samples;
    };
    const qsizetype wholeUtterance = qsizetype(speech.reference.size() * 0.98);
    QTest::qWaitFor([&] { return sentSamples() >= wholeUtterance; }, 5'000);
    EXPECT_GE(sentSamples(), wholeUtterance);
    EXPECT_EQ(service.messagesOfType(QStringLiteral("input_audio_buffer.commit")).size(), 1);

    // Frames the page does not need produce nothing; the connection goes on.
    const qsizetype before = voice.events.size();
    service.sendText(QStringLiteral("not json"));
    service.sendBinary("\x01\x02");
    service.ping();
    service.sendText(QStringLiteral(R"({"type":"session.updated"})"));
    service.sendText(QStringLiteral(R"({"type":"error","error":{"message":"unknown model"}})"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice.events.size() > before; }, 5'000));
    EXPECT_EQ(voice.events.mid(before),
              (QList<QJsonObject>{{{QStringLiteral("kind"), QStringLiteral("error")}, {QStringLiteral("message"), QStringLiteral("unknown model")}}}));

    // Stop: no speech pending, so the close goes out at once; the page hears "closed".
    EXPECT_EQ(stop(), "null");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    EXPECT_EQ(service.clientCloses(), 1);
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("closed")).size(), 1);
}

TEST_F(RtSessionTest, StopDuringSpeechCommitsAndClosesAfterTheLastAnswers)
{
    ASSERT_EQ(start(), "null");
    feedSpeechAndAwaitIt();
    EXPECT_EQ(stop(), "null");
    // The commit and its transcript come first; the close 1.5 s later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("completed")).isEmpty(); }, 5'000));
    EXPECT_TRUE(voice.eventsOfKind(QStringLiteral("closed")).isEmpty());
    EXPECT_TRUE(service.clientConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 5'000));
    EXPECT_EQ(service.messagesOfType(QStringLiteral("input_audio_buffer.commit")).size(), 1);
}

TEST_F(RtSessionTest, AStoppedSessionsLateEndDoesNotEndTheNextOne)
{
    ASSERT_EQ(start(), "null");
    feedSpeechAndAwaitIt();
    // The first session is still flushing (1.5 s) while the second one starts.
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(start(), "null");
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.clientCloses() == 1; }, 10'000));
    QTest::qWait(300);
    EXPECT_TRUE(voice.eventsOfKind(QStringLiteral("closed")).isEmpty());

    EXPECT_EQ(stop(), "null");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("closed")).size(), 1);
}

// Quitting ends a session in each of its states before the application goes
// away: closeRealtime returns with no session thread left, nothing more
// reaches the page, and the service sees the client leave.
enum class SessionState { Connecting, Streaming, Flushing, WindingDown };

struct QuitCase {
    const char *name;
    SessionState state;
    int commits;   // what the service received in the end
};

void PrintTo(const QuitCase &c, std::ostream *out)
{
    *out << c.name;
}

class QuittingRtSession : public RtSessionTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(QuittingRtSession, EndsEveryThreadAndNothingReachesTheGoneApplication)
{
    const QuitCase &c = GetParam();
    std::shared_ptr<std::atomic_bool> startAnswered = std::make_shared<std::atomic_bool>(false);
    switch (c.state) {
    case SessionState::Connecting: {
        service.setHandshake(FakeRealtimeService::Handshake::NeverAnswer);
        startAnswered = startUnawaited();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !service.authorizations().isEmpty(); }, 5'000));
        break;
    }
    case SessionState::Streaming:
        ASSERT_EQ(start(), "null");
        break;
    case SessionState::Flushing:
        ASSERT_EQ(start(), "null");
        feedSpeechAndAwaitIt();
        break;
    case SessionState::WindingDown:
        // Stopped during speech: the thread waits 1.5 s for the last answers.
        ASSERT_EQ(start(), "null");
        feedSpeechAndAwaitIt();
        EXPECT_EQ(stop(), "null");
        break;
    }

    RtState &state = voice.harness->app->state<RtState>();
    stt::closeRealtime(state);
    {
        std::lock_guard lock(state.mutex);
        EXPECT_TRUE(state.running.empty());
        EXPECT_EQ(state.session, nullptr);
    }
    if (c.state == SessionState::Connecting)
        EXPECT_TRUE(QTest::qWaitFor([&] { return startAnswered->load(); }, 1'000));
    EXPECT_EQ(start(), "failure: 프로그램을 종료하는 중입니다");
    const qsizetype before = voice.events.size();
    voice.harness.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.clientConnected(); }, 10'000));
    QTest::qWait(300);
    EXPECT_EQ(voice.events.size(), before);
    EXPECT_EQ(service.messagesOfType(QStringLiteral("input_audio_buffer.commit")).size(), c.commits);
}

INSTANTIATE_TEST_SUITE_P(States, QuittingRtSession,
                         ::testing::Values(QuitCase{"Connecting", SessionState::Connecting, 0},
                                           QuitCase{"Streaming", SessionState::Streaming, 0},
                                           QuitCase{"WithSpeechPending", SessionState::Flushing, 1},
                                           QuitCase{"WindingDown", SessionState::WindingDown, 1}),
                         [](const ::testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

TEST_F(RtSessionTest, AStartWhileAnotherConnectsIsRefused)
{
    service.setHandshake(FakeRealtimeService::Handshake::NeverAnswer);
    const std::shared_ptr<std::atomic_bool> firstAnswer = startUnawaited();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.connections() == 0 && !service.authorizations().isEmpty(); }, 5'000));
    EXPECT_EQ(start(), "failure: 이미 녹음 중입니다");
    EXPECT_FALSE(*firstAnswer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAnswer->load(); }, 15'000));
}

TEST_F(RtSessionTest, TheServiceClosingOrDroppingTheConnectionReachesThePage)
{
    ASSERT_EQ(start(), "null");
    service.closeConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    // The session stays registered until the page stops it.
    EXPECT_EQ(start(), "failure: 이미 녹음 중입니다");
    EXPECT_EQ(stop(), "null");

    ASSERT_EQ(start(), "null");
    service.abortConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice.eventsOfKind(QStringLiteral("closed")).size() == 2; }, 10'000));
}

TEST_F(RtSessionTest, NoMicrophoneDropsTheConnectionAfterConfiguring)
{
    ASSERT_TRUE(voice.pulse().removeMicrophone());
    EXPECT_EQ(start(), "failure: 사용할 수 있는 마이크를 찾지 못했습니다");
    EXPECT_EQ(service.messagesOfType(QStringLiteral("session.update")).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.clientConnected(); }, 5'000));
    EXPECT_TRUE(voice.events.isEmpty());
    ASSERT_TRUE(voice.pulse().addMicrophone());
    EXPECT_EQ(start(), "null");
}

} // namespace
