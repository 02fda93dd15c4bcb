// Hands the heap that the C library keeps after a burst of work back to the
// system once the program has gone quiet. glibc keeps freed pages for reuse;
// after the start, the page's first queries and answers and the web engine's
// loading leave about 20 MB of them that an idle program never touches again.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QuietHeapTrim : public QObject {
public:
    using Trim = std::function<void()>;

    // `trim` gives the memory back; by default the C library's own call, where
    // there is one (glibc), else nothing.
    explicit QuietHeapTrim(std::chrono::milliseconds quiet, Trim trim = {}, QObject *parent = nullptr);

    // Work happened: the trim waits for `quiet` without any, then runs once.
    void busy();

private:
    QTimer m_quiet;
    Trim m_trim;
};
