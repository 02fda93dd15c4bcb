#include "DownloadProgress.h"

namespace update {

DownloadProgress::DownloadProgress(Emit emit) : m_emit(std::move(emit))
{
    m_sinceEvent.start();
}

void DownloadProgress::received(quint64 length, std::optional<quint64> size)
{
    const quint64 downloaded = m_downloaded.fetch_add(length) + length;
    if (size)
        m_total.store(*size);
    if (m_sinceEvent.elapsed() < kIntervalMs)
        return;
    m_sinceEvent.restart();
    m_emit(downloaded, size);
}

void DownloadProgress::finish()
{
    const quint64 total = m_total.load();
    m_emit(m_downloaded.load(), total ? std::optional<quint64>(total) : std::nullopt);
}

} // namespace update
