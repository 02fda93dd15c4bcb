#include "AudioConversion.h"

#include <cmath>

namespace stt {

float sampleToF32(float sample)
{
    return sample;
}

float sampleToF32(std::int16_t sample)
{
    // 32767, not 32768: -32768 lands slightly below -1.0 and is clamped later.
    return float(sample) / 32767.0f;
}

std::vector<float> downmixToMono(std::span<const float> interleaved, int channels)
{
    std::vector<float> mono;
    mono.reserve((interleaved.size() + channels - 1) / channels);
    const float divisor = float(channels);
    for (std::size_t start = 0; start < interleaved.size(); start += channels) {
        float sum = 0.0f;
        for (std::size_t i = start; i < interleaved.size() && i < start + channels; ++i)
            sum += interleaved[i];
        mono.push_back(sum / divisor);
    }
    return mono;
}

namespace {

std::int16_t toPcm16(float value)
{
    if (std::isnan(value))
        return 0;
    value = value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value);
    float scaled = value * 32767.0f;
    scaled = scaled < -32768.0f ? -32768.0f : (scaled > 32767.0f ? 32767.0f : scaled);
    return std::int16_t(scaled);   // truncates toward zero
}

} // namespace

void LinearResampler::push(std::span<const float> mono, std::vector<std::int16_t> &out)
{
    for (const float v : mono) {
        if (!m_hasLast) {
            m_last = v;
            m_hasLast = true;
            continue;
        }
        while (m_pos < 1.0) {
            const float difference = v - m_last;
            const float product = float(m_pos) * difference;
            out.push_back(toPcm16(product + m_last));
            m_pos += m_step;
        }
        m_pos -= 1.0;
        m_last = v;
    }
}

} // namespace stt
