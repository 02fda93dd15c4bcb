// Mixing and resampling against samples worked out by hand (float32 steps,
// truncation toward zero); one case differs in its last step when the
// interpolation is fused into a multiply-add.
#include "stt/AudioConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace stt;

namespace {

std::vector<std::int16_t> resample(const std::vector<float> &mono, double deviceRate, double targetRate)
{
    LinearResampler resampler(deviceRate, targetRate);
    std::vector<std::int16_t> out;
    resampler.push(mono, out);
    return out;
}

std::vector<float> fromPcm16(std::initializer_list<std::int16_t> samples)
{
    std::vector<float> out;
    for (const std::int16_t sample : samples)
        out.push_back(sampleToF32(sample));
    return out;
}

TEST(AudioConversion, ConvertsDeviceSamples)
{
    EXPECT_EQ(sampleToF32(0.25f), 0.25f);
    EXPECT_EQ(sampleToF32(std::int16_t(32767)), 1.0f);
    EXPECT_LT(sampleToF32(std::int16_t(-32768)), -1.0f);
    EXPECT_EQ(sampleToF32(std::int16_t(0)), 0.0f);
}

TEST(AudioConversion, DownmixDividesEveryFrameByTheChannelCount)
{
    const std::vector<float> stereo{0.5f, 0.25f, -1.0f, 1.0f, 0.5f};
    EXPECT_EQ(downmixToMono(stereo, 2), (std::vector<float>{0.375f, 0.0f, 0.25f}));
    const std::vector<float> three{0.3f, 0.3f, 0.3f};
    EXPECT_EQ(downmixToMono(three, 3), (std::vector<float>{(0.3f + 0.3f + 0.3f) / 3.0f}));
    EXPECT_TRUE(downmixToMono({}, 2).empty());
}

TEST(AudioConversion, ResamplesToExactSamples)
{
    struct Case {
        const char *name;
        std::vector<float> mono;
        double deviceRate;
        double targetRate;
        std::vector<std::int16_t> expected;
    };
    const Case cases[] = {
        {"44100 to 24000", {0.1f, -0.3f, 0.7f, 0.25f, -0.9f, 0.55f, 0.05f, -0.6f, 0.33f, 0.8f}, 44100, 24000,
         {3276, 17612, -17243, 9625, -8994}},
        {"16000 to 24000, full scale clamps to -32767", fromPcm16({1000, -2000, 32767, -32768, 0, 12345}), 16000, 24000,
         {1000, -1000, 9589, 32767, -10923, -21845, 0, 8230}},
        {"48000 to 16000 keeps every third sample", {0.5f, 0.1f, 0.2f, -0.5f, 0.3f, 0.3f, 1.0f, 0.0f}, 48000, 16000,
         {16383, -16383, 32767}},
        {"one sample alone emits nothing", {0.5f}, 48000, 16000, {}},
        {"not a number becomes 0", {std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f}, 16000, 16000, {0, 16383}},
        {"beyond full scale is clamped", {2.0f, -3.0f, 0.0f}, 16000, 16000, {32767, -32767}},
        // Fused, the second sample would be -15553.
        {"no fused multiply-add", {0.3938235640525818f, 0.8742721080780029f, -0.7363864183425903f, -0.27481144666671753f},
         44100, 24000, {12904, -15552}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resample(c.mono, c.deviceRate, c.targetRate), c.expected) << c.name;
}

TEST(AudioConversion, ResamplingContinuesAcrossBlocks)
{
    const std::vector<float> mono{0.1f, -0.3f, 0.7f, 0.25f, -0.9f, 0.55f, 0.05f, -0.6f, 0.33f, 0.8f};
    LinearResampler resampler(44100, 24000);
    std::vector<std::int16_t> out;
    for (std::size_t start = 0; start < mono.size(); start += 3)
        resampler.push(std::span(mono).subspan(start, std::min<std::size_t>(3, mono.size() - start)), out);
    EXPECT_EQ(out, resample(mono, 44100, 24000));
}

TEST(AudioConversion, StereoFloatDeviceAt48000GivesEveryThirdFrame)
{
    // Frames (L, R): mono values 0.5, 0, 0.25, -0.25, 0.75, 1, 0.125, 0; frame 6
    // comes out only once frame 7 arrives.
    const std::vector<float> stereo{1.0f, 0.0f, 0.5f, -0.5f, 0.25f, 0.25f, -0.5f, 0.0f,
                                    1.0f, 0.5f, 1.0f, 1.0f, 0.125f, 0.125f, 0.0f, 0.0f};
    EXPECT_EQ(resample(downmixToMono(stereo, 2), 48000, 16000), (std::vector<std::int16_t>{16383, -8191, 4095}));
}

} // namespace
