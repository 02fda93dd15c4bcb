#include "OneShot.h"

#include <QMetaObject>

namespace stt {

namespace {

void post(QObject *context, const std::function<void()> &handler)
{
    QMetaObject::invokeMethod(context, handler, Qt::QueuedConnection);
}

} // namespace

void OneShotSender::fire()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    if (m_state->fired)
        return;
    m_state->fired = true;
    if (m_state->context)
        post(m_state->context, m_state->handler);
}

void OneShotReceiver::onFired(QObject *context, std::function<void()> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->context = context;
    m_state->handler = std::move(handler);
    if (m_state->fired)
        post(context, m_state->handler);
}

void OneShotReceiver::detach()
{
    if (!m_state)
        return;
    std::lock_guard lock(m_state->mutex);
    m_state->context = nullptr;
    m_state->handler = nullptr;
}

std::pair<OneShotSender, OneShotReceiver> makeOneShot()
{
    auto state = std::make_shared<detail::OneShotState>();
    return {OneShotSender(state), OneShotReceiver(state)};
}

} // namespace stt
