#include "UpdateTasks.h"

#include "../shell/http/HttpClient.h"

#include <algorithm>

namespace update {

QString quittingMessage()
{
    return QStringLiteral("프로그램을 종료하는 중입니다");
}

void UpdateStop::stop()
{
    std::lock_guard lock(m_mutex);
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_watched) {
        // Queued to the client's thread, where the command waits in its event
        // loop; the event goes with the client if the command is done first.
        HttpClient *client = m_watched;
        QMetaObject::invokeMethod(client, [client] { client->cancelAll(); }, Qt::QueuedConnection);
    }
}

bool UpdateStop::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void UpdateStop::unlessStopped(const std::function<void()> &action)
{
    std::lock_guard lock(m_mutex);
    if (!m_stopped)
        action();
}

void UpdateStop::watch(HttpClient *client)
{
    std::lock_guard lock(m_mutex);
    m_watched = client;
}

void UpdateStop::unwatch()
{
    std::lock_guard lock(m_mutex);
    m_watched = nullptr;
}

struct UpdateTasks::Task::Shared {
    std::mutex mutex;
    bool closed = false;
    std::vector<std::shared_ptr<UpdateStop>> running;
    std::condition_variable left;
};

UpdateTasks::Task::Task(std::shared_ptr<Shared> shared, std::shared_ptr<UpdateStop> stop)
    : m_shared(std::move(shared)), m_stop(std::move(stop))
{
}

UpdateTasks::Task::~Task()
{
    std::lock_guard lock(m_shared->mutex);
    std::erase(m_shared->running, m_stop);
    m_shared->left.notify_all();
}

UpdateTasks::UpdateTasks() : m_shared(std::make_shared<Task::Shared>()) {}

std::unique_ptr<UpdateTasks::Task> UpdateTasks::begin() const
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed)
        return nullptr;
    auto stop = std::make_shared<UpdateStop>();
    m_shared->running.push_back(stop);
    return std::unique_ptr<Task>(new Task(m_shared, std::move(stop)));
}

bool UpdateTasks::close(std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->closed = true;
    for (const auto &stop : m_shared->running)
        stop->stop();
    return m_shared->left.wait_for(lock, limit, [&] { return m_shared->running.empty(); });
}

} // namespace update
