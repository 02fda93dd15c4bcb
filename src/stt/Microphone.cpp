#include "Microphone.h"

#include "AudioConversion.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

namespace stt {

namespace {

constexpr auto kStartWait = std::chrono::seconds(5);

QString describe(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("An error occurred opening the audio device");
    case QAudio::IOError:
        return QStringLiteral("The requested device is no longer available. For example, it has been unplugged.");
    case QAudio::UnderrunError:
        return QStringLiteral("Audio data is not being fed to the audio device at a fast enough rate");
    case QAudio::FatalError:
        return QStringLiteral("A non-recoverable error has occurred, the audio device is not usable at this time.");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("no error");
}

// Names of the device formats that capture refuses.
QString formatName(QAudioFormat::SampleFormat format)
{
    switch (format) {
    case QAudioFormat::UInt8:
        return QStringLiteral("U8");
    case QAudioFormat::Int32:
        return QStringLiteral("I32");
    default:
        return QStringLiteral("Unknown");
    }
}

// Where the audio source writes the device's blocks: the capture callback.
// Runs on the microphone thread, which owns the source.
class CaptureSink : public QIODevice {
public:
    CaptureSink(QAudioFormat format, std::uint32_t targetRate, std::shared_ptr<SampleBuffer> buffer)
        : m_format(format)
        , m_resampler(double(format.sampleRate()), double(targetRate))
        , m_buffer(std::move(buffer))
    {
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 length) override
    {
        m_pending.append(data, length);
        const int bytesPerSample = m_format.bytesPerSample();
        const qsizetype usable = m_pending.size() - m_pending.size() % bytesPerSample;
        std::vector<float> block(usable / bytesPerSample);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const char *at = m_pending.constData() + i * bytesPerSample;
            if (m_format.sampleFormat() == QAudioFormat::Float) {
                float sample;
                std::memcpy(&sample, at, sizeof sample);
                block[i] = sampleToF32(sample);
            } else {
                std::int16_t sample;
                std::memcpy(&sample, at, sizeof sample);
                block[i] = sampleToF32(sample);
            }
        }
        m_pending.remove(0, usable);
        const std::vector<float> mono = downmixToMono(block, m_format.channelCount());
        std::lock_guard lock(m_buffer->mutex);
        m_resampler.push(mono, m_buffer->samples);
        return length;
    }

private:
    QAudioFormat m_format;
    LinearResampler m_resampler;
    std::shared_ptr<SampleBuffer> m_buffer;
    QByteArray m_pending;   // a sample split across two writes
};

void runMicrophone(std::promise<Result<>> started, OneShotReceiver stop, std::shared_ptr<SampleBuffer> buffer,
                   std::uint32_t targetRate)
{
    QEventLoop loop;
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        started.set_value(fail(QStringLiteral("사용할 수 있는 마이크를 찾지 못했습니다")));
        return;
    }
    const QAudioFormat format = device.preferredFormat();
    if (!format.isValid()) {
        started.set_value(fail(QStringLiteral("마이크 설정을 읽지 못했습니다: The requested stream type is not supported by the device.")));
        return;
    }
    if (format.sampleFormat() != QAudioFormat::Float && format.sampleFormat() != QAudioFormat::Int16) {
        started.set_value(fail(QStringLiteral("지원하지 않는 샘플 형식입니다: ") + formatName(format.sampleFormat())));
        return;
    }

    CaptureSink sink(format, targetRate, std::move(buffer));
    sink.open(QIODevice::WriteOnly);
    QAudioSource source(device, format);
    source.start(&sink);
    if (source.error() != QAudio::NoError) {
        started.set_value(fail(QStringLiteral("마이크 스트림 시작 실패: ") + describe(source.error())));
        return;
    }
    QObject::connect(&source, &QAudioSource::stateChanged, &loop, [&source] {
        if (source.error() != QAudio::NoError)
            std::fprintf(stderr, "[stt] 입력 스트림 오류: %s\n", qPrintable(describe(source.error())));
    });
    started.set_value({});

    stop.onFired(&loop, [&loop] { loop.quit(); });
    loop.exec();
    stop.detach();
    source.stop();
}

} // namespace

Result<Recorder> startRecorder(std::uint32_t targetRate)
{
    auto buffer = std::make_shared<SampleBuffer>();
    auto [stopSender, stopReceiver] = makeOneShot();
    std::promise<Result<>> started;
    std::future<Result<>> report = started.get_future();
    std::thread(runMicrophone, std::move(started), std::move(stopReceiver), buffer, targetRate).detach();

    const QString timedOut = QStringLiteral("마이크 초기화가 5초 안에 끝나지 않았습니다");
    if (report.wait_for(kStartWait) != std::future_status::ready)
        return fail(timedOut);   // the stop sender goes with this frame: a late stream is dropped at once
    try {
        Result<> result = report.get();
        if (!result)
            return fail(result.error());
    } catch (const std::future_error &) {
        return fail(timedOut);   // the thread ended without a report
    }
    return Recorder{std::move(stopSender), std::move(buffer)};
}

} // namespace stt
