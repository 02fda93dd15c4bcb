#include "EveryRowRead.h"

#include <QObject>

namespace semantic {

EveryRowRead::EveryRowRead(const SqlDatabase &db, QObject *context, std::function<void()> afterSlice, Done done)
{
    // Opened here, where `db` is used; read on the thread.
    auto reader = std::make_shared<Result<SqlDatabase>>(db.openReader());
    m_thread = std::thread([this, reader, context, afterSlice = std::move(afterSlice), done = std::move(done)]() mutable {
        auto read = std::make_shared<Result<StoredVectors>>();
        if (!*reader) {
            *read = fail(reader->error());
        } else {
            StoredVectors vectors;
            const auto readAll = vectors.readAll(**reader, [&] {
                if (afterSlice)
                    afterSlice();
                return !m_stop.load();
            });
            if (readAll)
                *read = std::move(vectors);
            else
                *read = fail(readAll.error());
        }
        // The connection ends with the read.
        reader.reset();
        if (m_stop.load())
            return;
        QMetaObject::invokeMethod(context, [read, done = std::move(done)] { done(std::move(*read)); },
                                  Qt::QueuedConnection);
    });
}

EveryRowRead::~EveryRowRead()
{
    m_stop = true;
    m_thread.join();
}

} // namespace semantic
