// The samples one microphone capture collects: mono, signed 16-bit, at the rate
// its consumer asked for. The capture side only appends; consumers take the
// content out (or cut it back) under the same lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct SampleBuffer {
    std::mutex mutex;
    std::vector<std::int16_t> samples;

    // The whole content, leaving the buffer empty.
    std::vector<std::int16_t> takeAll()
    {
        std::lock_guard lock(mutex);
        return std::exchange(samples, {});
    }
};
