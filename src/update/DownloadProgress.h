// The progress of one install's download as the page sees it: an event at most
// every kIntervalMs while the package arrives (none in the first kIntervalMs),
// and a last one once the package is installed.
#pragma once

#include <QElapsedTimer>

#include <atomic>
#include <functional>
#include <optional>

namespace update {

class DownloadProgress {
public:
    // Sends one event: bytes received so far, and the package's size when known.
    using Emit = std::function<void(quint64 downloaded, std::optional<quint64> total)>;

    static constexpr qint64 kIntervalMs = 200;

    // The interval starts now, when the download is set up.
    explicit DownloadProgress(Emit emit);

    // For each piece received: its length, and the size the download reports with it.
    void received(quint64 length, std::optional<quint64> size);
    // The last event, with the totals (the size is null when none was ever reported).
    void finish();

private:
    Emit m_emit;
    std::atomic<quint64> m_downloaded = 0;
    std::atomic<quint64> m_total = 0;   // 0: the size is not known
    QElapsedTimer m_sinceEvent;         // the piece callback's alone
};

} // namespace update
