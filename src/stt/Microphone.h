// Audio capture: the default input device, in its own format, mixed to mono and
// resampled to the consumer's rate into a SampleBuffer. Capture runs on a
// detached microphone thread that owns the audio source and ends when its
// Recorder sends stop or goes away.
#pragma once

#include "OneShot.h"
#include "SampleBuffer.h"
#include "../shell/core/Result.h"

#include <cstdint>
#include <memory>

namespace stt {

// What start_recorder hands its consumer: the stop sender of the microphone
// thread and the buffer it fills. Dropping it stops capture as well.
struct Recorder {
    OneShotSender stop;
    std::shared_ptr<SampleBuffer> buffer;
};

// Starts capture at `targetRate` and waits for the device to run, at most 5 s.
// Failure: the Korean text that the page shows.
Result<Recorder> startRecorder(std::uint32_t targetRate);

} // namespace stt
