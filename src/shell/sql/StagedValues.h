// Long values that the page sends in slices before the call that binds them,
// for one database, by the page's number for each. They are held in memory
// only for a while and only up to a total size: a value never bound (a page
// that stopped halfway, or one that stages without end) cannot keep memory.
#pragma once

#include "../core/Result.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <map>

class StagedValues {
public:
    // Milliseconds on a clock that never goes back.
    using Clock = std::function<qint64()>;

    // The most bytes held at once, all values together.
    static constexpr qint64 kMaxBytes = qint64(256) << 20;
    // A value that no slice reached for this long is dropped.
    static constexpr qint64 kIdleMs = 5 * 60 * 1000;

    explicit StagedValues(Clock clock = {}, qint64 maxBytes = kMaxBytes);

    // Appends `bytes` to the value `number`; `start` begins it anew. A slice
    // that would pass the size cap drops the whole value, and a later slice of
    // a value that is not held is refused, so that a value never binds cut short.
    // Idle values are dropped first.
    Result<> append(qint64 number, QByteArrayView bytes, bool start);
    Result<QByteArray> value(qint64 number) const;
    void drop(qint64 number);
    // Drops every value that no slice reached for kIdleMs.
    void dropIdle();
    bool isEmpty() const { return m_values.empty(); }

    // Why the value `number` is not there to bind.
    static QString missingError(qint64 number);

private:
    struct Value {
        QByteArray bytes;
        qint64 touchedMs = 0;
    };

    Clock m_clock;
    qint64 m_maxBytes;
    qint64 m_bytes = 0;
    std::map<qint64, Value> m_values;
};
