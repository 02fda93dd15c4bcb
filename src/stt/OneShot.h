// A one-shot signal from any thread to a thread that runs a Qt event loop: the
// stop message of a microphone and the end signal of a realtime session.
// Dropping the sender fires it too, so a receiver never waits for an owner
// that is gone.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace stt {

namespace detail {
struct OneShotState {
    std::mutex mutex;
    bool fired = false;
    QObject *context = nullptr;        // cleared by the receiver before it goes away
    std::function<void()> handler;
};
} // namespace detail

class OneShotSender {
public:
    explicit OneShotSender(std::shared_ptr<detail::OneShotState> state) : m_state(std::move(state)) {}
    OneShotSender(OneShotSender &&) noexcept = default;
    OneShotSender &operator=(OneShotSender &&other) noexcept
    {
        if (this != &other) {
            fire();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    OneShotSender(const OneShotSender &) = delete;
    ~OneShotSender() { fire(); }

    // Runs the receiver's handler on its context's thread, once; later calls do nothing.
    void fire();

private:
    std::shared_ptr<detail::OneShotState> m_state;
};

class OneShotReceiver {
public:
    explicit OneShotReceiver(std::shared_ptr<detail::OneShotState> state) : m_state(std::move(state)) {}
    OneShotReceiver(OneShotReceiver &&) noexcept = default;
    OneShotReceiver(const OneShotReceiver &) = delete;
    ~OneShotReceiver() { detach(); }

    // `handler` runs on `context`'s thread when the sender fires (or has fired already).
    void onFired(QObject *context, std::function<void()> handler);
    void detach();

private:
    std::shared_ptr<detail::OneShotState> m_state;
};

std::pair<OneShotSender, OneShotReceiver> makeOneShot();

} // namespace stt
