#include "ChunkRecorder.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace stt {

namespace {

constexpr std::size_t kSpeechWindow = 320;        // 20 ms at 16000 Hz
constexpr std::size_t kMaxChunk = 240'000;        // 15 s
constexpr std::size_t kUtteranceEndWindows = 25;  // 500 ms of trailing silence
constexpr std::size_t kSilenceKeep = 8'000;       // 500 ms kept of a speechless buffer...
constexpr std::size_t kSilenceLimit = 32'000;     // ...once it holds more than 2 s
constexpr double kSpeechLevel = 300.0;

bool holdsSpeech(std::span<const std::int16_t> samples)
{
    const std::vector<bool> flags = voiceActivityFlags(samples, kSpeechWindow);
    return std::find(flags.begin(), flags.end(), true) != flags.end();
}

void appendLe32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void appendLe16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

} // namespace

double rootMeanSquare(std::span<const std::int16_t> samples)
{
    if (samples.empty())
        return 0.0;
    double sum = 0.0;
    for (const std::int16_t sample : samples)
        sum += double(sample) * double(sample);
    return std::sqrt(sum / double(samples.size()));
}

std::vector<bool> voiceActivityFlags(std::span<const std::int16_t> samples, std::size_t window)
{
    std::vector<bool> flags;
    for (std::size_t start = 0; start < samples.size(); start += window)
        flags.push_back(rootMeanSquare(samples.subspan(start, std::min(window, samples.size() - start))) >= kSpeechLevel);
    return flags;
}

QByteArray encodeWav(std::span<const std::int16_t> samples)
{
    const quint32 dataBytes = quint32(samples.size() * 2);
    QByteArray out;
    out.reserve(44 + dataBytes);
    out.append("RIFF");
    appendLe32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    appendLe32(out, 16);
    appendLe16(out, 1);        // PCM
    appendLe16(out, 1);        // channels
    appendLe32(out, 16000);    // samples per second
    appendLe32(out, 32000);    // bytes per second
    appendLe16(out, 2);        // bytes per frame
    appendLe16(out, 16);       // bits per sample
    out.append("data");
    appendLe32(out, dataBytes);
    for (const std::int16_t sample : samples)
        appendLe16(out, quint16(sample));
    return out;
}

QByteArray takeAllWithSpeech(std::vector<std::int16_t> &recording)
{
    const std::vector<std::int16_t> all = std::exchange(recording, {});
    return holdsSpeech(all) ? encodeWav(all) : QByteArray();
}

QByteArray takeChunk(std::vector<std::int16_t> &recording, bool force)
{
    if (force)
        return takeAllWithSpeech(recording);

    if (recording.size() >= kMaxChunk) {
        const std::vector<std::int16_t> chunk(recording.begin(), recording.begin() + kMaxChunk);
        recording.erase(recording.begin(), recording.begin() + kMaxChunk);
        return holdsSpeech(chunk) ? encodeWav(chunk) : QByteArray();
    }

    const std::vector<bool> flags = voiceActivityFlags(recording, kSpeechWindow);
    const auto lastSpeech = std::find(flags.rbegin(), flags.rend(), true);
    if (lastSpeech == flags.rend()) {
        if (recording.size() > kSilenceLimit)
            recording.erase(recording.begin(), recording.end() - kSilenceKeep);
        return {};
    }
    const auto trailingSilence = std::size_t(lastSpeech - flags.rbegin());
    if (trailingSilence < kUtteranceEndWindows)
        return {};
    return encodeWav(std::exchange(recording, {}));
}

} // namespace stt
