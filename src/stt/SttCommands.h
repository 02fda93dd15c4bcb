// The chunk recorder's commands: record at 16000 Hz, hand out utterance
// chunks as WAV files while recording, and the rest at the end.
#pragma once

#include "../shell/core/CommandCall.h"

namespace stt {

Result<Answer> sttStartCommand(const CommandCall &call);
Result<Answer> sttTakeChunkCommand(const CommandCall &call);
Result<Answer> sttStopCommand(const CommandCall &call);

} // namespace stt
