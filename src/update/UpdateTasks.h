// The update commands' work in flight, so that quitting can end it. A command
// waits for the server in an event loop of its own on a worker thread; at exit
// the main thread waits for the worker pool, and once the application object
// is gone Qt delivers no timer or socket event to that loop any more, so a
// command still waiting then would hold the process forever.
//
//  1. A command begins a task (UpdateTasks::begin) before anything else; no
//     task begins once quitting has started.
//  2. The HTTP client that the command waits on is watched by the task's stop
//     (UpdateStop::watch) for as long as it exists.
//  3. Quitting (UpdateTasks::close, on aboutToQuit, while the application
//     still delivers events) stops every task: the watched client's requests
//     are cancelled on the client's own thread, and each later step of the
//     command (a request, the next piece of a body, the verification, the
//     replacement of the executable, a progress event) sees the stop and
//     ends instead. close() then waits a short while for the tasks to leave.
#pragma once

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class HttpClient;

namespace update {

// The failure of a command stopped by quitting, and of one that comes after.
QString quittingMessage();

// Stops one command from any thread.
class UpdateStop {
public:
    void stop();
    bool isStopped() const;
    // Runs `action` unless the command is stopped; stop() waits meanwhile, so
    // what `action` touches (the application, for an event) is still there.
    void unlessStopped(const std::function<void()> &action);
    // While `client` is watched, a stop cancels its requests on its thread.
    // One client at a time; unwatch it before it goes away.
    void watch(HttpClient *client);
    void unwatch();

private:
    mutable std::mutex m_mutex;
    bool m_stopped = false;
    HttpClient *m_watched = nullptr;
};

// Copies share one set of tasks.
class UpdateTasks {
public:
    // One command's hold on the set; leaving it (destruction) lets close() go on.
    class Task {
    public:
        ~Task();
        Task(const Task &) = delete;
        Task &operator=(const Task &) = delete;
        const std::shared_ptr<UpdateStop> &stop() const { return m_stop; }

    private:
        friend class UpdateTasks;
        struct Shared;
        Task(std::shared_ptr<Shared> shared, std::shared_ptr<UpdateStop> stop);
        std::shared_ptr<Shared> m_shared;
        std::shared_ptr<UpdateStop> m_stop;
    };

    UpdateTasks();

    // A task for one command, or nullptr once quitting has begun.
    std::unique_ptr<Task> begin() const;
    // Stops every task and refuses new ones, then waits up to `limit` for the
    // running ones to leave. True when none is left.
    bool close(std::chrono::milliseconds limit) const;

private:
    std::shared_ptr<Task::Shared> m_shared;
};

} // namespace update
