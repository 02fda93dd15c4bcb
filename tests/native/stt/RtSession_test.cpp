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
const QString kAppend = QStringLiteral("input_audio_buffer.append");
const QString kCommit = QStringLiteral("input_audio_buffer.commit");

// A start that runs answers its session's id, a positive whole number; 0 otherwise.
qint64 sessionOf(const QByteArray &answer)
{
    bool ok = false;
    const qint64 id = answer.toLongLong(&ok);
    return ok ? id : 0;
}

QJsonObject event(std::initializer_list<std::pair<QString, QJsonValue>> fields, qint64 session)
{
    QJsonObject object;
    for (const auto &[key, value] : fields)
        object.insert(key, value);
    object.insert(QStringLiteral("session"), session);
    return object;
}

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
        qunsetenv("NILK_TEST_RT_FLUSH_MS");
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
    QByteArray stop(qint64 session)
    {
        const QByteArray args = QJsonDocument(QJsonObject{{QStringLiteral("session"), session}}).toJson(QJsonDocument::Compact);
        return AppHarness::jsonOf(voice.call(QStringLiteral("stt_rt_stop"), args.constData()));
    }
    QList<QJsonObject> eventsOf(qint64 session) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &event : voice.events)
            if (event.value(QLatin1String("session")).toInteger() == session)
                found.append(event);
        return found;
    }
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
    EXPECT_GT(sessionOf(start()), 0);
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
    EXPECT_GT(sessionOf(start("sk\tkey")), 0);
    EXPECT_EQ(service.authorizations().value(0), "Bearer sk\tkey");
}

TEST_F(RtSessionTest, AHostThatNeverAnswersEndsTheStartAfterTheLimit)
{
    service.setHandshake(FakeRealtimeService::Handshake::NeverAnswer);
    const QByteArray answer = start();
    EXPECT_EQ(answer, "failure: 실시간 전사 서버 연결 실패: IO error: no answer within 10 seconds");
    service.setHandshake(FakeRealtimeService::Handshake::Accept);
    EXPECT_GT(sessionOf(start()), 0);
}

TEST_F(RtSessionTest, StreamsSpeechAndPassesTranscriptsToThePage)
{
    const qint64 session = sessionOf(start());
    ASSERT_GT(session, 0);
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
              event({{QStringLiteral("kind"), QStringLiteral("committed")}, {QStringLiteral("item"), QStringLiteral("item_1")}}, session));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("delta")).value(0),
              event({{QStringLiteral("kind"), QStringLiteral("delta")}, {QStringLiteral("item"), QStringLiteral("item_1")},
                     {QStringLiteral("text"), QStringLiteral("안녕")}}, session));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("completed")).value(0),
              event({{QStringLiteral("kind"), QStringLiteral("completed")}, {QStringLiteral("item"), QStringLiteral("item_1")},
                     {QStringLiteral("text"), QStringLiteral("안녕하세요")}}, session));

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
              QList<QJsonObject>{event({{QStringLiteral("kind"), QStringLiteral("error")}, {QStringLiteral("message"), QStringLiteral("unknown model")}}, session)});

    // Stop: no speech pending, so the close goes out at once; the page hears "closed".
    EXPECT_EQ(stop(), "null");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    EXPECT_EQ(service.clientCloses(), 1);
    EXPECT_EQ(stop(), "null");
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("closed")).size(), 1);
}

TEST_F(RtSessionTest, StopDuringSpeechCommitsAndClosesAfterTheLastAnswers)
{
    ASSERT_GT(sessionOf(start()), 0);
    feedSpeechAndAwaitIt();
    EXPECT_EQ(stop(), "null");
    // The commit and its transcript come first; the close 1.5 s later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("completed")).isEmpty(); }, 5'000));
    EXPECT_TRUE(voice.eventsOfKind(QStringLiteral("closed")).isEmpty());
    EXPECT_TRUE(service.clientConnected());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 5'000));
    EXPECT_EQ(service.messagesOfType(QStringLiteral("input_audio_buffer.commit")).size(), 1);
}

// Two inputs in a row: the first one, stopped during speech, waits for its
// last answers while the second one already runs. The service answers the
// first one only now, and ends its connection itself (the flush wait is made
// longer than the test).
TEST_F(RtSessionTest, AStoppedSessionFinishesOnItsOwnConnectionWhileTheNextOneRuns)
{
    qputenv("NILK_TEST_RT_FLUSH_MS", "600000");
    service.setHoldAnswers(true);
    const qint64 first = sessionOf(start());
    ASSERT_GT(first, 0);
    feedSpeechAndAwaitIt();
    EXPECT_EQ(stop(first), "null");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.messagesOfType(kCommit, 0).isEmpty(); }, 5'000));

    const qint64 second = sessionOf(start());
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.messagesOfType(kAppend, 1).isEmpty(); }, 10'000));
    service.releaseAnswers(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return eventsOf(first).size() == 3; }, 5'000));
    EXPECT_EQ(eventsOf(first).last(),
              event({{QStringLiteral("kind"), QStringLiteral("completed")}, {QStringLiteral("item"), QStringLiteral("item_1")},
                     {QStringLiteral("text"), QStringLiteral("안녕하세요")}}, first));
    service.closeConnection(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("closed")), QList<QJsonObject>{event({{QStringLiteral("kind"), QStringLiteral("closed")}}, first)});

    // The first input's stop, late, leaves the second one registered and streaming.
    EXPECT_EQ(stop(first), "null");
    EXPECT_EQ(start(), "failure: 이미 녹음 중입니다");
    EXPECT_TRUE(service.clientConnected(1));
    service.sendText(QStringLiteral(R"({"type":"conversation.item.input_audio_transcription.completed","item_id":"b","transcript":"둘째"})"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !eventsOf(second).isEmpty(); }, 5'000));
    EXPECT_EQ(eventsOf(second).first(),
              event({{QStringLiteral("kind"), QStringLiteral("completed")}, {QStringLiteral("item"), QStringLiteral("b")},
                     {QStringLiteral("text"), QStringLiteral("둘째")}}, second));

    EXPECT_EQ(stop(second), "null");
    service.closeConnection(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice.eventsOfKind(QStringLiteral("closed")).size() == 2; }, 10'000));
    EXPECT_EQ(voice.eventsOfKind(QStringLiteral("closed")).last(), event({{QStringLiteral("kind"), QStringLiteral("closed")}}, second));
    EXPECT_EQ(eventsOf(first).size() + eventsOf(second).size(), voice.events.size());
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
        ASSERT_GT(sessionOf(start()), 0);
        break;
    case SessionState::Flushing:
        ASSERT_GT(sessionOf(start()), 0);
        feedSpeechAndAwaitIt();
        break;
    case SessionState::WindingDown:
        // Stopped during speech: the thread waits 1.5 s for the last answers.
        ASSERT_GT(sessionOf(start()), 0);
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
    ASSERT_GT(sessionOf(start()), 0);
    service.closeConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !voice.eventsOfKind(QStringLiteral("closed")).isEmpty(); }, 10'000));
    // The session stays registered until the page stops it.
    EXPECT_EQ(start(), "failure: 이미 녹음 중입니다");
    EXPECT_EQ(stop(), "null");

    ASSERT_GT(sessionOf(start()), 0);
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
    EXPECT_GT(sessionOf(start()), 0);
}

} // namespace
