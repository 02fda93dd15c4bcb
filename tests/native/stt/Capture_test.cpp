// Capture from the private PulseAudio daemon's microphone (float, stereo,
// 44100 Hz): the server's default source of the moment at every start, and the
// chunk recorder's commands over it.
#include "VoiceHarness.h"
#include "stt/ChunkRecorder.h"
#include "stt/Microphone.h"

#include <QtEndian>

#include <cmath>
#include <map>

using namespace stt;

namespace {

// The samples from the first to the last one above the noise floor.
std::span<const std::int16_t> audible(std::span<const std::int16_t> samples)
{
    const auto loud = [](std::int16_t sample) { return std::abs(int(sample)) > 200; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud);
    if (first == samples.end())
        return {};
    return std::span(first, last.base());
}

struct Capture : ::testing::Test {
    VoiceHarness voice;
    QTemporaryDir fixtures;

    void SetUp() override { ASSERT_TRUE(voice.pulse().error().isEmpty()) << voice.pulse().error().toStdString(); }
};

TEST_F(Capture, SpeechArrivesMixedAndResampledTo16000)
{
    const TestAudio speech = koreanSpeech(fixtures.path(), 16000);
    Result<Recorder> recorder = startRecorder(16000);
    ASSERT_TRUE(recorder.has_value()) << recorder.error().toStdString();
    voice.pulse().feed(speech.deviceFrames);

    const std::size_t expected = audible(speech.reference).size();
    ASSERT_GT(expected, 16000u);
    SampleBuffer &buffer = *recorder->buffer;
    const auto captured = [&] {
        std::lock_guard lock(buffer.mutex);
        return buffer.samples;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured().size() >= speech.reference.size(); }, 20'000))
        << captured().size();
    const std::vector<std::int16_t> samples = captured();
    const auto heard = audible(samples);
    EXPECT_NEAR(double(heard.size()), double(expected), expected * 0.02);
    EXPECT_NEAR(rootMeanSquare(heard), rootMeanSquare(audible(speech.reference)),
                rootMeanSquare(audible(speech.reference)) * 0.05);

    // Stopping ends capture: the stream goes away and nothing arrives afterwards.
    EXPECT_EQ(voice.pulse().recordingStreams(), 1);
    recorder->stop.fire();
    ASSERT_TRUE(QTest::qWaitFor([&] { return voice.pulse().recordingStreams() == 0; }, 5'000));
    const std::size_t stopped = captured().size();
    voice.pulse().feed(speech.deviceFrames);
    QTest::qWait(300);
    EXPECT_EQ(captured().size(), stopped);
}

// Each start records from the server's default source of that moment: also a
// source added after capture ran once, and after the server restarted. Both
// sources play the same tone at the same time, each at its own loudness.
TEST_F(Capture, EveryStartRecordsFromTheDefaultSourceOfThatMoment)
{
    const std::map<QString, double> loudness{{QStringLiteral("mic"), 0.15}, {QStringLiteral("mic2"), 0.6}};
    std::map<QString, double> level;
    for (const auto &[source, volume] : loudness)
        level[source] = rootMeanSquare(steadyTone(fixtures.path(), 16000, 1, volume).reference);
    const auto recordedSource = [&]() -> QString {
        Result<Recorder> recorder = startRecorder(16000);
        if (!recorder)
            return QStringLiteral("failure: ") + recorder.error();
        for (const auto &[source, volume] : loudness)
            voice.pulse().feed(steadyTone(fixtures.path(), 16000, 3, volume).deviceFrames,
                               PulseAudioDaemon::Pace::AsFastAsRead, source);
        const auto captured = [&] {
            std::lock_guard lock(recorder->buffer->mutex);
            return recorder->buffer->samples;
        };
        // The middle second of the tone: clear of its start and of a source that began late.
        if (!QTest::qWaitFor([&] { return captured().size() >= 32'000; }, 10'000))
            return QStringLiteral("nothing recorded");
        const std::vector<std::int16_t> samples = captured();
        const double rms = rootMeanSquare(std::span(samples).subspan(16'000, 16'000));
        recorder->stop.fire();
        for (const auto &[source, expected] : level) {
            if (std::abs(rms - expected) < expected * 0.1)
                return source;
        }
        return QStringLiteral("a level of %1").arg(rms);
    };

    EXPECT_EQ(recordedSource(), QStringLiteral("mic"));
    ASSERT_TRUE(voice.pulse().addSource(QStringLiteral("mic2")));
    EXPECT_EQ(recordedSource(), QStringLiteral("mic"));
    ASSERT_TRUE(voice.pulse().setDefaultSource(QStringLiteral("mic2")));
    EXPECT_EQ(recordedSource(), QStringLiteral("mic2"));
    ASSERT_TRUE(voice.pulse().setDefaultSource(QStringLiteral("mic")));
    EXPECT_EQ(recordedSource(), QStringLiteral("mic"));

    // A restarted server comes back with "mic" alone, then gets "mic2" as its default.
    ASSERT_TRUE(voice.pulse().restart()) << voice.pulse().error().toStdString();
    EXPECT_EQ(recordedSource(), QStringLiteral("mic"));
    ASSERT_TRUE(voice.pulse().addSource(QStringLiteral("mic2")));
    ASSERT_TRUE(voice.pulse().setDefaultSource(QStringLiteral("mic2")));
    EXPECT_EQ(recordedSource(), QStringLiteral("mic2"));
}

TEST_F(Capture, DroppingTheRecorderStopsCaptureToo)
{
    std::optional<Result<Recorder>> recorder = startRecorder(16000);
    ASSERT_TRUE(recorder->has_value()) << recorder->error().toStdString();
    EXPECT_EQ(voice.pulse().recordingStreams(), 1);
    recorder.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return voice.pulse().recordingStreams() == 0; }, 5'000));

    ASSERT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    EXPECT_EQ(voice.pulse().recordingStreams(), 1);
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
    EXPECT_TRUE(QTest::qWaitFor([&] { return voice.pulse().recordingStreams() == 0; }, 5'000));
}

TEST_F(Capture, ASigned16BitMicrophoneIsCapturedAndA32BitOneRefusedByName)
{
    ASSERT_TRUE(voice.pulse().removeMicrophone());
    ASSERT_TRUE(voice.pulse().addMicrophone(QStringLiteral("s16le")));
    const TestAudio speech = koreanSpeech(fixtures.path(), 24000, 16);
    Result<Recorder> recorder = startRecorder(24000);
    ASSERT_TRUE(recorder.has_value()) << recorder.error().toStdString();
    voice.pulse().feed(speech.deviceFrames);
    const auto captured = [&] {
        std::lock_guard lock(recorder->buffer->mutex);
        return recorder->buffer->samples;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return captured().size() >= speech.reference.size(); }, 20'000));
    const std::vector<std::int16_t> samples = captured();
    const std::size_t expected = audible(speech.reference).size();
    EXPECT_NEAR(double(audible(samples).size()), double(expected), expected * 0.02);
    EXPECT_NEAR(rootMeanSquare(audible(samples)), rootMeanSquare(audible(speech.reference)),
                rootMeanSquare(audible(speech.reference)) * 0.05);
    recorder->stop.fire();

    ASSERT_TRUE(voice.pulse().removeMicrophone());
    ASSERT_TRUE(voice.pulse().addMicrophone(QStringLiteral("s32le")));
    EXPECT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "failure: 지원하지 않는 샘플 형식입니다: I32");
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
    ASSERT_TRUE(voice.pulse().removeMicrophone());
    ASSERT_TRUE(voice.pulse().addMicrophone());
}

TEST_F(Capture, ChunkCommandsHandOutTheUtteranceAsWav)
{
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_take_chunk"), R"({"force":false})")), "failure: 녹음 중이 아닙니다");
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
    const auto missingForce = voice.call(QStringLiteral("stt_take_chunk"));
    ASSERT_FALSE(missingForce.has_value());
    EXPECT_TRUE(missingForce.error().contains(QLatin1String("force")));

    ASSERT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    EXPECT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "failure: 이미 녹음 중입니다");

    const TestAudio speech = koreanSpeech(fixtures.path(), 16000);
    voice.pulse().feed(speech.deviceFrames);
    QByteArray chunk;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        chunk = bytesOf(voice.call(QStringLiteral("stt_take_chunk"), R"({"force":false})"));
        return !chunk.isEmpty();
    }, 20'000));
    ASSERT_GT(chunk.size(), 44);
    EXPECT_TRUE(chunk.startsWith("RIFF"));
    EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 40), quint32(chunk.size() - 44));
    const auto samples = std::span(reinterpret_cast<const std::int16_t *>(chunk.constData() + 44), (chunk.size() - 44) / 2);
    EXPECT_NEAR(double(audible(samples).size()), double(audible(speech.reference).size()),
                audible(speech.reference).size() * 0.02);

    // What is left is silence: stop hands out nothing, and nothing records afterwards.
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_take_chunk"), R"({"force":true})")), "failure: 녹음 중이 아닙니다");
}

TEST_F(Capture, StopHandsOutTheRestWhenItHoldsSpeech)
{
    ASSERT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    const TestAudio tone = steadyTone(fixtures.path(), 16000, 1);
    voice.pulse().feed(tone.deviceFrames);
    QTest::qWait(1500);
    const QByteArray wav = bytesOf(voice.call(QStringLiteral("stt_stop")));
    ASSERT_TRUE(wav.startsWith("RIFF")) << wav.left(60).toStdString();
    EXPECT_GE((wav.size() - 44) / 2, 15'500);
}

TEST_F(Capture, NoMicrophoneIsAnsweredInKorean)
{
    ASSERT_TRUE(voice.pulse().removeMicrophone());
    EXPECT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "failure: 사용할 수 있는 마이크를 찾지 못했습니다");
    ASSERT_TRUE(voice.pulse().addMicrophone());
    EXPECT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
}

TEST_F(Capture, AMicrophoneThatDisappearsEndsCaptureQuietly)
{
    ASSERT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    const TestAudio tone = steadyTone(fixtures.path(), 16000, 1);
    voice.pulse().feed(tone.deviceFrames);
    QTest::qWait(500);
    ASSERT_TRUE(voice.pulse().removeMicrophone());
    QTest::qWait(300);
    // What was captured before is still handed out.
    EXPECT_TRUE(bytesOf(voice.call(QStringLiteral("stt_stop"))).startsWith("RIFF"));
    ASSERT_TRUE(voice.pulse().addMicrophone());
    EXPECT_EQ(AppHarness::jsonOf(voice.call(QStringLiteral("stt_start"))), "null");
    EXPECT_EQ(bytesOf(voice.call(QStringLiteral("stt_stop"))), QByteArray());
}

} // namespace
