// What the voice tests share: an application with the voice states, the
// private PulseAudio daemon, speech made with espeak-ng and sox, and calls to
// asynchronous commands that wait for their answer.
#pragma once

#include "AppHarness.h"
#include "PulseAudioDaemon.h"
#include "stt/SttState.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <mutex>

inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "stt_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Audio made at test time: the microphone's raw frames and the same audio
// as mono 16-bit samples at `rate`, resampled by sox.
struct TestAudio {
    QByteArray deviceFrames;
    std::vector<std::int16_t> reference;
};

inline QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}

// `source` is a sox input: a WAV path, or "-n" followed by synth arguments in
// `effects`. `deviceBits` 32 gives float frames, 16 signed 16-bit ones.
inline TestAudio convertAudio(const QString &dir, const QStringList &source, const QStringList &effects, int rate,
                              int deviceBits = 32)
{
    const QString device = dir + QStringLiteral("/device.f32");
    const QString reference = dir + QStringLiteral("/reference.s16");
    const QStringList deviceFormat{QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                   deviceBits == 32 ? QStringLiteral("floating-point") : QStringLiteral("signed-integer"),
                                   QStringLiteral("-b"), QString::number(deviceBits),
                                   QStringLiteral("-r"), QString::number(PulseAudioDaemon::kRate),
                                   QStringLiteral("-c"), QString::number(PulseAudioDaemon::kChannels)};
    const QStringList referenceFormat{QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                      QStringLiteral("signed-integer"), QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-r"), QString::number(rate), QStringLiteral("-c"),
                                      QStringLiteral("1")};
    for (const auto &[format, path] : {std::pair{deviceFormat, device}, std::pair{referenceFormat, reference}}) {
        const QString problem = runTool(QStringLiteral("sox"), source + format + QStringList{path} + effects);
        EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    }
    TestAudio audio;
    QFile deviceFile(device);
    deviceFile.open(QIODevice::ReadOnly);
    audio.deviceFrames = deviceFile.readAll();
    QFile referenceFile(reference);
    referenceFile.open(QIODevice::ReadOnly);
    const QByteArray bytes = referenceFile.readAll();
    audio.reference.resize(bytes.size() / 2);
    std::memcpy(audio.reference.data(), bytes.constData(), audio.reference.size() * 2);
    return audio;
}

// Korean speech from espeak-ng, followed by a second of silence.
inline TestAudio koreanSpeech(const QString &dir, int rate, int deviceBits = 32)
{
    const QString wav = dir + QStringLiteral("/speech.wav");
    const QString problem = runTool(QStringLiteral("espeak-ng"),
                                    {QStringLiteral("-v"), QStringLiteral("ko"), QStringLiteral("-w"), wav,
                                     QStringLiteral("오늘 회의는 세 시에 시작합니다")});
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    return convertAudio(dir, {wav}, {QStringLiteral("pad"), QStringLiteral("0"), QStringLiteral("1")}, rate, deviceBits);
}

// A steady tone that the speech tests take for uninterrupted speech; its
// loudness (0 to 1) tells apart the sources that it is fed into.
inline TestAudio steadyTone(const QString &dir, int rate, int seconds, double volume = 0.5)
{
    return convertAudio(dir, {QStringLiteral("-n")},
                        {QStringLiteral("synth"), QString::number(seconds), QStringLiteral("sine"),
                         QStringLiteral("440"), QStringLiteral("vol"), QString::number(volume)},
                        rate);
}

struct VoiceHarness {
    VoiceHarness()
    {
        ensureApplication();
        harness.emplace();
        harness->app->manage(std::make_shared<SttState>());
        harness->app->manage(std::make_shared<RtState>());
        harness->app->listen(QStringLiteral("stt-rt"), 1);
        QObject::connect(harness->app.get(), &App::eventReady, harness->app.get(),
                         [this](const QList<int> &, const QString &, const QJsonValue &payload) {
                             events.append(payload.toObject());
                         });
    }

    PulseAudioDaemon &pulse() { return PulseAudioDaemon::instance(); }

    Result<Answer> call(const QString &name, const char *args = "{}") { return harness->call(name, args); }

    // Routes an asynchronous command and waits for its answer.
    Result<Answer> callAsync(const QString &name, const QByteArray &args, int timeoutMs = 20'000)
    {
        auto answer = std::make_shared<std::pair<std::mutex, std::optional<Result<Answer>>>>();
        CommandCall::Payload payload;
        payload.args = QJsonDocument::fromJson(args).object();
        harness->app->route(CommandCall(name, payload, {}, harness->app.get(), nullptr,
                                        [answer](Result<Answer> given) {
                                            std::lock_guard lock(answer->first);
                                            answer->second = std::move(given);
                                        }),
                            QStringLiteral("main"));
        const bool answered = QTest::qWaitFor([&] {
            std::lock_guard lock(answer->first);
            return answer->second.has_value();
        }, timeoutMs);
        EXPECT_TRUE(answered) << name.toStdString() << " did not answer";
        std::lock_guard lock(answer->first);
        return answer->second.value_or(fail(QStringLiteral("no answer")));
    }

    QList<QJsonObject> eventsOfKind(const QString &kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &event : events)
            if (event.value(QLatin1String("kind")).toString() == kind)
                found.append(event);
        return found;
    }

    std::optional<AppHarness> harness;
    QList<QJsonObject> events;   // "stt-rt" payloads, in order
};

inline QByteArray bytesOf(const Result<Answer> &answer)
{
    if (!answer)
        return "failure: " + answer.error().toUtf8();
    if (const auto *bytes = std::get_if<QByteArray>(&*answer))
        return *bytes;
    return "not bytes";
}
