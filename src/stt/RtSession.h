// The realtime transcription session: stt_rt_start opens the WebSocket to the
// transcription service, configures it, starts the microphone at 24000 Hz and
// answers the session's id; a session thread then sends the audio and passes
// the service's events to the page as "stt-rt", each with that id. stt_rt_stop
// ends it without waiting: a stopped session finishes on its own connection
// (its last transcripts, then "closed") while a newer one may already run.
#pragma once

#include "OneShot.h"
#include "../shell/core/CommandCall.h"

#include <QUrl>

#include <chrono>
#include <cstdint>

struct RtState;

namespace stt {

// What RtState holds while a session is registered.
struct RtSession {
    std::uint64_t id = 0;
    OneShotSender microphoneStop;
    OneShotSender end;
};

// The service's realtime endpoint (before the test-only host override).
QUrl realtimeEndpoint();

// A host that never answers the handshake ends the start with a connection
// failure after this long.
constexpr std::chrono::seconds kRealtimeConnectLimit{10};

Result<Answer> sttRtStartCommand(const CommandCall &call);
Result<Answer> sttRtStopCommand(const CommandCall &call);

// Ends every session for good when the program quits, whether it is still
// connecting, streaming or winding down, and waits a few seconds at most for
// their threads to end; afterwards no session thread touches the application.
// Call it while the event loop can still deliver events (on aboutToQuit).
void closeRealtime(RtState &state);

} // namespace stt
