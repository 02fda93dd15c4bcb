#include "SttCommands.h"

#include "ChunkRecorder.h"
#include "Microphone.h"
#include "SttState.h"
#include "../shell/core/App.h"

namespace stt {

namespace {
constexpr std::uint32_t kChunkRate = 16000;
}

Result<Answer> sttStartCommand(const CommandCall &call)
{
    SttState &state = call.app().state<SttState>();
    // Held while the microphone starts (up to 5 s): one recording at a time.
    std::lock_guard lock(state.mutex);
    if (state.recorder)
        return fail(QStringLiteral("이미 녹음 중입니다"));
    Result<Recorder> recorder = startRecorder(kChunkRate);
    if (!recorder)
        return fail(recorder.error());
    state.recorder = std::make_shared<Recorder>(std::move(*recorder));
    return Answer(QJsonValue());
}

Result<Answer> sttTakeChunkCommand(const CommandCall &call)
{
    const Result<bool> force = call.boolean(QStringLiteral("force"));
    if (!force)
        return fail(force.error());
    SttState &state = call.app().state<SttState>();
    std::lock_guard lock(state.mutex);
    if (!state.recorder)
        return fail(QStringLiteral("녹음 중이 아닙니다"));
    SampleBuffer &buffer = *state.recorder->buffer;
    std::lock_guard bufferLock(buffer.mutex);
    return Answer(takeChunk(buffer.samples, *force));
}

Result<Answer> sttStopCommand(const CommandCall &call)
{
    SttState &state = call.app().state<SttState>();
    std::lock_guard lock(state.mutex);
    const std::shared_ptr<Recorder> recorder = std::exchange(state.recorder, nullptr);
    if (!recorder)
        return Answer(QByteArray());
    recorder->stop.fire();
    std::lock_guard bufferLock(recorder->buffer->mutex);
    return Answer(takeAllWithSpeech(recorder->buffer->samples));
}

} // namespace stt
