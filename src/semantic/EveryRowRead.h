// Reads every stored vector on a read-only connection and a thread of their
// own, so that the page's database calls go on meanwhile: at 50,000 memos the
// read takes seconds. The rows that the page's connection changes meanwhile
// are caught up by StoredVectors::adopt().
#pragma once

#include "StoredVectors.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QObject;

namespace semantic {

class EveryRowRead {
public:
    using Done = std::function<void(Result<StoredVectors> read)>;

    // Starts reading the file of `db`; `done` is called on the thread of
    // `context`, which must outlive this read, unless the read is destroyed
    // first (an answer already queued then still arrives: see SemanticIndex).
    // `afterSlice`, when given, is called on the reading thread after each
    // slice of rows: tests write there while the read holds its snapshot.
    EveryRowRead(const SqlDatabase &db, QObject *context, std::function<void()> afterSlice, Done done);
    // Stops the read within a slice and waits for its thread.
    ~EveryRowRead();
    EveryRowRead(const EveryRowRead &) = delete;
    EveryRowRead &operator=(const EveryRowRead &) = delete;

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace semantic
