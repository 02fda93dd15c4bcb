// Reads every row of a table on a read-only connection and a thread of their
// own, so that the page's database calls go on meanwhile: at 50,000 memos the
// stored vectors take seconds to read. What the page's connection changes
// meanwhile is caught up by the reader's owner (StoredVectors::adopt(),
// ContentHashes::adopt()).
#pragma once

#include "shell/sql/SqlDatabase.h"

#include <atomic>
#include <functional>
#include <thread>

class QObject;

namespace semantic {

class EveryRowRead {
public:
    // Runs on the reading thread with the connection (or why none opened);
    // `goOn` turns false once the read is being destroyed.
    using Read = std::function<void(Result<SqlDatabase *> reader, const std::function<bool()> &goOn)>;

    // Starts `read` on the file of `db`; `done` is called on the thread of
    // `context`, which must outlive this read, unless the read is destroyed
    // first (an answer already queued then still arrives: see SemanticIndex).
    EveryRowRead(const SqlDatabase &db, QObject *context, Read read, std::function<void()> done);
    // Stops the read where it asks `goOn` and waits for its thread.
    ~EveryRowRead();
    EveryRowRead(const EveryRowRead &) = delete;
    EveryRowRead &operator=(const EveryRowRead &) = delete;

private:
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace semantic
