#include "StagedValues.h"

#include <chrono>

namespace {

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

StagedValues::StagedValues(Clock clock, qint64 maxBytes)
    : m_clock(clock ? std::move(clock) : Clock(steadyMs)), m_maxBytes(maxBytes)
{
}

QString StagedValues::missingError(qint64 number)
{
    return QStringLiteral("나누어 보낸 긴 값 %1이(가) 없습니다: 보낸 적이 없거나, %2분 동안 쓰이지 않아 버려졌습니다")
        .arg(number)
        .arg(kIdleMs / 60000);
}

Result<> StagedValues::append(qint64 number, QByteArrayView bytes, bool start)
{
    dropIdle();
    auto it = m_values.find(number);
    if (start) {
        if (it == m_values.end())
            it = m_values.emplace(number, Value()).first;
        m_bytes -= it->second.bytes.size();
        it->second.bytes.clear();
    } else if (it == m_values.end()) {
        return fail(missingError(number));
    }
    if (m_bytes + bytes.size() > m_maxBytes) {
        drop(number);
        return fail(QStringLiteral("긴 값을 받을 수 없습니다: 저장을 기다리는 값이 모두 %1MiB를 넘습니다")
                        .arg(m_maxBytes >> 20));
    }
    it->second.bytes += bytes;
    it->second.touchedMs = m_clock();
    m_bytes += bytes.size();
    return {};
}

Result<QByteArray> StagedValues::value(qint64 number) const
{
    const auto it = m_values.find(number);
    if (it == m_values.end())
        return fail(missingError(number));
    return it->second.bytes;
}

void StagedValues::drop(qint64 number)
{
    if (const auto it = m_values.find(number); it != m_values.end()) {
        m_bytes -= it->second.bytes.size();
        m_values.erase(it);
    }
}

void StagedValues::dropIdle()
{
    const qint64 now = m_clock();
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (now - it->second.touchedMs >= kIdleMs) {
            m_bytes -= it->second.bytes.size();
            it = m_values.erase(it);
        } else {
            ++it;
        }
    }
}
