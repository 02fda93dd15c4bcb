#include "EveryRowRead.h"

#include <QObject>

#include <memory>

namespace semantic {

EveryRowRead::EveryRowRead(const SqlDatabase &db, QObject *context, Read read, std::function<void()> done)
{
    // Opened here, where `db` is used; read on the thread.
    auto reader = std::make_shared<Result<SqlDatabase>>(db.openReader());
    m_thread = std::thread([this, reader, context, read = std::move(read), done = std::move(done)]() mutable {
        const auto goOn = [this] { return !m_stop.load(); };
        if (*reader)
            read(&**reader, goOn);
        else
            read(fail(reader->error()), goOn);
        // The connection ends with the read.
        reader.reset();
        if (m_stop.load())
            return;
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    });
}

EveryRowRead::~EveryRowRead()
{
    m_stop = true;
    m_thread.join();
}

} // namespace semantic
