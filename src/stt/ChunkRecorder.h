// The chunk recorder's pure side: the speech test, WAV encoding at 16000 Hz
// mono, and where a recording is cut into utterance-sized chunks.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>
#include <vector>

namespace stt {

// Root mean square of the samples (sums in 64-bit floats); 0 for none.
double rootMeanSquare(std::span<const std::int16_t> samples);

// One flag per window of `window` samples (the last may be shorter): whether
// its root mean square reaches 300.
std::vector<bool> voiceActivityFlags(std::span<const std::int16_t> samples, std::size_t window);

// A RIFF/WAVE file of 16-bit PCM, mono, 16000 Hz.
QByteArray encodeWav(std::span<const std::int16_t> samples);

// Takes the next chunk out of a recording at 16000 Hz and answers its WAV, or
// empty bytes when none is ready. Speechless audio is discarded or cut back,
// never handed out.
QByteArray takeChunk(std::vector<std::int16_t> &recording, bool force);

// The whole recording as a WAV when it holds speech, else empty; empties it.
QByteArray takeAllWithSpeech(std::vector<std::int16_t> &recording);

} // namespace stt
