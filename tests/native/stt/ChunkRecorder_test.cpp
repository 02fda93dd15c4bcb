// The chunk recorder's cutting rules and its WAV bytes, on recordings built
// from 20 ms windows of silence (0) and speech (a level of 1000).
#include "stt/ChunkRecorder.h"

#include <QtEndian>
#include <gtest/gtest.h>

using namespace stt;

namespace {

constexpr std::size_t kWindow = 320;

// Windows written as "s" (speech) and "." (silence).
std::vector<std::int16_t> windows(const std::string &pattern)
{
    std::vector<std::int16_t> samples;
    for (const char window : pattern)
        samples.insert(samples.end(), kWindow, window == 's' ? 1000 : 0);
    return samples;
}

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

TEST(EncodeWav, WritesTheHeaderAndLittleEndianSamples)
{
    const std::int16_t samples[] = {1, -2, 32767, -32768};
    const QByteArray expected = QByteArray::fromHex("52494646" "2c000000" "57415645" "666d7420" "10000000" "0100" "0100"
                                                    "803e0000" "007d0000" "0200" "1000" "64617461" "08000000"
                                                    "0100" "feff" "ff7f" "0080");
    EXPECT_EQ(encodeWav(samples), expected);

    const QByteArray second = encodeWav(std::vector<std::int16_t>(16000, 7));
    EXPECT_EQ(second.size(), 32044);
    EXPECT_EQ(le32(second, 4), 32036u);
    EXPECT_EQ(le32(second, 40), 32000u);
}

TEST(VoiceActivity, JudgesEachWindowByItsOwnLength)
{
    std::vector<std::int16_t> samples(330, 0);
    std::fill(samples.end() - 10, samples.end(), 300);   // root mean square exactly 300
    EXPECT_EQ(voiceActivityFlags(samples, kWindow), (std::vector<bool>{false, true}));

    std::vector<std::int16_t> justBelow(320, 299);
    EXPECT_EQ(voiceActivityFlags(justBelow, kWindow), (std::vector<bool>{false}));
}

TEST(TakeChunk, CutsAnUtteranceAfterHalfASecondOfSilence)
{
    struct Case {
        std::string pattern;
        bool force;
        bool chunk;          // a WAV comes out
        std::size_t left;    // samples left in the buffer afterwards
    };
    const std::string speech = std::string(10, '.') + "s";
    const Case cases[] = {
        {speech + std::string(24, '.'), false, false, 35 * kWindow},
        {speech + std::string(25, '.'), false, true, 0},
        {"ss", false, false, 2 * kWindow},
        {std::string(10, '.'), true, false, 0},
        {"s.", true, true, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::int16_t> recording = windows(c.pattern);
        const QByteArray wav = takeChunk(recording, c.force);
        EXPECT_EQ(!wav.isEmpty(), c.chunk) << c.pattern;
        if (c.chunk) {
            EXPECT_EQ(wav.size(), qsizetype(44 + 2 * windows(c.pattern).size())) << c.pattern;
        }
        EXPECT_EQ(recording.size(), c.left) << c.pattern;
    }
}

TEST(TakeChunk, CutsBackSilenceAndSplitsLongRecordings)
{
    std::vector<std::int16_t> silent(32'000, 0);
    EXPECT_TRUE(takeChunk(silent, false).isEmpty());
    EXPECT_EQ(silent.size(), 32'000u);
    silent.push_back(0);
    EXPECT_TRUE(takeChunk(silent, false).isEmpty());
    EXPECT_EQ(silent.size(), 8'000u);

    std::vector<std::int16_t> longSilence(250'000, 0);
    EXPECT_TRUE(takeChunk(longSilence, false).isEmpty());
    EXPECT_EQ(longSilence.size(), 10'000u);

    std::vector<std::int16_t> longSpeech(250'000, 1000);
    longSpeech[240'000] = 5;   // the first sample that stays
    EXPECT_EQ(takeChunk(longSpeech, false).size(), 480'044);
    ASSERT_EQ(longSpeech.size(), 10'000u);
    EXPECT_EQ(longSpeech.front(), 5);
}

TEST(TakeAllWithSpeech, AnswersEmptyForSilence)
{
    std::vector<std::int16_t> silent = windows("...");
    EXPECT_TRUE(takeAllWithSpeech(silent).isEmpty());
    EXPECT_TRUE(silent.empty());
    std::vector<std::int16_t> spoken = windows(".s.");
    EXPECT_EQ(takeAllWithSpeech(spoken).size(), qsizetype(44 + 2 * 3 * kWindow));
}

} // namespace
