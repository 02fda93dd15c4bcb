// Managed state of the voice code: one microphone recorder and one registered
// realtime transcription session at most, each behind its own lock. Empty
// until a command starts one.
#pragma once

#include "OneShot.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace stt {
struct Recorder;
struct RtSession;
} // namespace stt

struct SttState {
    std::mutex mutex;
    std::shared_ptr<stt::Recorder> recorder;   // null while nothing records
};

struct RtState {
    std::mutex mutex;
    // The session the page listens to now; null while none is registered.
    // Stopped sessions leave it at once and finish on their own threads.
    std::shared_ptr<stt::RtSession> session;
    // A start holds the slot from its check to its store, so that a second
    // start meanwhile is refused instead of replacing it.
    bool starting = false;
    // The program is quitting: no session registers and no event reaches the
    // page, since the application goes away while session threads may run on.
    bool closed = false;
    // One quit signal per session thread still running (connecting,
    // streaming or winding down), by session id. Quitting fires them and waits
    // until every thread has left, while the event loops the threads need
    // still run: once the application object is gone, Qt delivers no event
    // in any thread.
    std::map<std::uint64_t, stt::OneShotSender> running;
    std::condition_variable threadEnded;
};
