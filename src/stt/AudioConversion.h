// Pure sample arithmetic of audio capture: device samples to 32-bit floats,
// interleaved frames to mono, and linear resampling to 16-bit output.
// Compiled with floating-point contraction off: the resampler's results are
// compared sample for sample, and a fused multiply-add would change last bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace stt {

float sampleToF32(float sample);
float sampleToF32(std::int16_t sample);

// One value per frame of `channels` consecutive samples; a last, shorter frame
// still counts and is divided by the full channel count.
std::vector<float> downmixToMono(std::span<const float> interleaved, int channels);

// Linear interpolation from the device rate to the target rate, continuous
// across blocks. Not thread-safe: one instance per input stream.
class LinearResampler {
public:
    LinearResampler(double deviceRate, double targetRate) : m_step(deviceRate / targetRate) {}

    // Appends the output samples that `mono` completes to `out`.
    void push(std::span<const float> mono, std::vector<std::int16_t> &out);

private:
    double m_step;
    double m_pos = 0.0;
    float m_last = 0.0f;
    bool m_hasLast = false;
};

} // namespace stt
