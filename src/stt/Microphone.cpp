// Capture talks to the sound server (PulseAudio, or PipeWire's PulseAudio
// service) itself, over a connection of its own for each recording: the
// server's default source at that moment is what gets recorded, also when it
// was added or chosen after the program started, or when the server has
// restarted since. (QtMultimedia 6.4 keeps one connection per process: its
// device list marks no default, so it offers the first source, and it goes
// stale once the server restarts.)
//
// Threads: the microphone thread connects, starts the stream and then waits
// for stop; the connection's own thread (the threaded main loop) runs the
// read callback, which converts each block into the SampleBuffer.
#include "Microphone.h"

#include "AudioConversion.h"

#include <QEventLoop>

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <thread>

namespace stt {

namespace {

constexpr auto kStartWait = std::chrono::seconds(5);
// Blocks of about 20 ms: the realtime sender takes what arrived every 100 ms.
constexpr pa_usec_t kFragmentUsec = 20'000;

const QString kNoMicrophone = QStringLiteral("사용할 수 있는 마이크를 찾지 못했습니다");
const QString kDeviceGone = QStringLiteral("The requested device is no longer available. For example, it has been unplugged.");

QString describe(int error)
{
    switch (error) {
    case PA_ERR_NOENTITY:
    case PA_ERR_KILLED:
        return kDeviceGone;
    case PA_ERR_NOTSUPPORTED:
        return QStringLiteral("The requested stream configuration is not supported by the device.");
    default:
        return QStringLiteral("A backend-specific error has occurred: ") + QString::fromUtf8(pa_strerror(error));
    }
}

// Names of the device formats that capture refuses; 8-bit companded ones count as 8-bit.
QString formatName(pa_sample_format_t format)
{
    switch (format) {
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE:
        return QStringLiteral("I32");
    default:
        return QStringLiteral("U8");
    }
}

// The block conversion of one stream: device samples to floats, mono, then
// the target rate into the buffer. Runs on the connection's thread.
class BlockConverter {
public:
    BlockConverter(bool isFloat, int channels, std::uint32_t deviceRate, std::uint32_t targetRate,
                   std::shared_ptr<SampleBuffer> buffer)
        : m_float(isFloat), m_channels(channels), m_resampler(double(deviceRate), double(targetRate)),
          m_buffer(std::move(buffer))
    {
    }

    void write(const char *data, std::size_t length)
    {
        m_pending.append(data, qsizetype(length));
        const std::size_t bytesPerSample = m_float ? sizeof(float) : sizeof(std::int16_t);
        std::vector<float> block(std::size_t(m_pending.size()) / bytesPerSample);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const char *at = m_pending.constData() + i * bytesPerSample;
            if (m_float) {
                float sample;
                std::memcpy(&sample, at, sizeof sample);
                block[i] = sampleToF32(sample);
            } else {
                std::int16_t sample;
                std::memcpy(&sample, at, sizeof sample);
                block[i] = sampleToF32(sample);
            }
        }
        m_pending.remove(0, qsizetype(block.size() * bytesPerSample));
        const std::vector<float> mono = downmixToMono(block, m_channels);
        std::lock_guard lock(m_buffer->mutex);
        m_resampler.push(mono, m_buffer->samples);
    }

private:
    bool m_float;
    int m_channels;
    LinearResampler m_resampler;
    std::shared_ptr<SampleBuffer> m_buffer;
    QByteArray m_pending;   // a sample split across two blocks
};

// One connection to the sound server with one record stream of its default
// source. Every member but the callbacks runs on the microphone thread, with
// the main loop locked while it touches the connection.
class PulseCapture {
public:
    PulseCapture() = default;
    PulseCapture(const PulseCapture &) = delete;
    PulseCapture &operator=(const PulseCapture &) = delete;

    ~PulseCapture()
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // Connects, reads the default source's own format and starts recording it.
    Result<> start(std::uint32_t targetRate, std::shared_ptr<SampleBuffer> buffer)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0)
            return fail(kNoMicrophone);
        pa_threaded_mainloop_lock(m_loop);
        Result<> started = startLocked(targetRate, std::move(buffer));
        if (m_deadline)
            pa_threaded_mainloop_get_api(m_loop)->time_free(std::exchange(m_deadline, nullptr));
        if (started)
            m_running = true;
        pa_threaded_mainloop_unlock(m_loop);
        return started;
    }

private:
    Result<> startLocked(std::uint32_t targetRate, std::shared_ptr<SampleBuffer> buffer)
    {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Nilk Note");
        if (!m_context)
            return fail(kNoMicrophone);
        pa_context_set_state_callback(m_context, &PulseCapture::handleContextState, this);
        // Nobody waits for a server that does not answer at all.
        m_deadline = pa_context_rttime_new(m_context, pa_rtclock_now() + std::chrono::microseconds(kStartWait).count(),
                                           &PulseCapture::handleDeadline, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return fail(kNoMicrophone);
        if (!waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                     [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)); }))
            return fail(kNoMicrophone);

        // The default source, asked now rather than remembered.
        if (!complete(pa_context_get_server_info(m_context, &PulseCapture::handleServerInfo, this))
            || m_sourceName.isEmpty())
            return fail(kNoMicrophone);
        const QByteArray name = m_sourceName;
        if (!complete(pa_context_get_source_info_by_name(m_context, name.constData(), &PulseCapture::handleSourceInfo, this)))
            return fail(QStringLiteral("마이크 설정을 읽지 못했습니다: ") + describe(pa_context_errno(m_context)));
        if (!m_sourceSpec)
            return fail(kNoMicrophone);   // gone since the server named it

        const pa_sample_spec device = *m_sourceSpec;
        pa_sample_spec wanted = device;
        switch (device.format) {
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE:
            wanted.format = PA_SAMPLE_FLOAT32NE;
            break;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE:
            wanted.format = PA_SAMPLE_S16NE;
            break;
        default:
            return fail(QStringLiteral("지원하지 않는 샘플 형식입니다: ") + formatName(device.format));
        }
        m_converter.emplace(wanted.format == PA_SAMPLE_FLOAT32NE, int(device.channels), device.rate, targetRate,
                            std::move(buffer));

        m_stream = pa_stream_new(m_context, "음성 입력", &wanted, nullptr);
        if (!m_stream)
            return fail(QStringLiteral("마이크 스트림 생성 실패: ") + describe(pa_context_errno(m_context)));
        pa_stream_set_state_callback(m_stream, &PulseCapture::handleStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCapture::handleReadable, this);
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(kFragmentUsec, &wanted));
        // The stream stays on the source it was started on.
        const auto flags = pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        if (pa_stream_connect_record(m_stream, name.constData(), &attributes, flags) < 0
            || !waitFor([this] { return pa_stream_get_state(m_stream) == PA_STREAM_READY; },
                        [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)); })) {
            const int error = pa_context_errno(m_context);
            return fail(QStringLiteral("마이크 스트림 시작 실패: ")
                        + (error == PA_ERR_NOENTITY || error == PA_ERR_KILLED
                               ? QStringLiteral("the device associated with the stream is no longer available")
                               : describe(error)));
        }
        return {};
    }

    // Waits on the main loop until `done` or `failed` holds, or the deadline passes.
    template <class Done, class Failed>
    bool waitFor(Done done, Failed failed)
    {
        while (!done()) {
            if (failed() || m_pastDeadline)
                return false;
            pa_threaded_mainloop_wait(m_loop);
        }
        return true;
    }

    // Waits for one query; false when it failed or could not be sent.
    bool complete(pa_operation *operation)
    {
        if (!operation)
            return false;
        m_queryFailed = false;
        const bool finished = waitFor([&] { return pa_operation_get_state(operation) == PA_OPERATION_DONE; },
                                      [&] { return pa_operation_get_state(operation) == PA_OPERATION_CANCELLED; });
        pa_operation_unref(operation);
        return finished && !m_queryFailed;
    }

    static void handleContextState(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<PulseCapture *>(self)->m_loop, 0);
    }

    static void handleDeadline(pa_mainloop_api *api, pa_time_event *event, const struct timeval *, void *data)
    {
        auto *self = static_cast<PulseCapture *>(data);
        api->time_free(event);
        self->m_deadline = nullptr;
        self->m_pastDeadline = true;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void handleServerInfo(pa_context *, const pa_server_info *info, void *data)
    {
        auto *self = static_cast<PulseCapture *>(data);
        if (info && info->default_source_name)
            self->m_sourceName = QByteArray(info->default_source_name);
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void handleSourceInfo(pa_context *context, const pa_source_info *info, int eol, void *data)
    {
        auto *self = static_cast<PulseCapture *>(data);
        if (eol < 0 && pa_context_errno(context) != PA_ERR_NOENTITY)
            self->m_queryFailed = true;
        if (info)
            self->m_sourceSpec = info->sample_spec;
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void handleStreamState(pa_stream *stream, void *data)
    {
        auto *self = static_cast<PulseCapture *>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        // The stream keeps its place until stop; only the log hears of its end.
        if (self->m_running && !PA_STREAM_IS_GOOD(state))
            std::fprintf(stderr, "[stt] 입력 스트림 오류: %s\n",
                         qPrintable(describe(pa_context_errno(pa_stream_get_context(stream)))));
        pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void handleReadable(pa_stream *stream, std::size_t, void *data)
    {
        auto *self = static_cast<PulseCapture *>(data);
        while (pa_stream_readable_size(stream) > 0) {
            const void *block = nullptr;
            std::size_t length = 0;
            if (pa_stream_peek(stream, &block, &length) < 0 || length == 0)
                return;
            if (block)   // no block: a hole in the recording, dropped
                self->m_converter->write(static_cast<const char *>(block), length);
            pa_stream_drop(stream);
        }
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    pa_time_event *m_deadline = nullptr;
    QByteArray m_sourceName;
    std::optional<pa_sample_spec> m_sourceSpec;
    std::optional<BlockConverter> m_converter;
    bool m_queryFailed = false;
    bool m_pastDeadline = false;
    bool m_running = false;
};

void runMicrophone(std::promise<Result<>> started, OneShotReceiver stop, std::shared_ptr<SampleBuffer> buffer,
                   std::uint32_t targetRate)
{
    PulseCapture capture;
    if (Result<> running = capture.start(targetRate, std::move(buffer)); !running) {
        started.set_value(running);
        return;
    }
    started.set_value({});

    QEventLoop loop;
    stop.onFired(&loop, [&loop] { loop.quit(); });
    loop.exec();
    stop.detach();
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
