// Managed state of the voice code: one microphone recorder and one realtime
// transcription session at most, each behind its own lock. Empty until a
// command starts one.
#pragma once

#include <memory>
#include <mutex>

struct Recorder;
struct RtSession;

struct SttState {
    std::mutex mutex;
    std::shared_ptr<Recorder> recorder;   // null while nothing records
};

struct RtState {
    std::mutex mutex;
    std::shared_ptr<RtSession> session;   // null while no session is registered
};
