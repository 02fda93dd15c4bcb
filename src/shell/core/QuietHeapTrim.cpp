#include "QuietHeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

void trimSystemHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

QuietHeapTrim::QuietHeapTrim(std::chrono::milliseconds quiet, Trim trim, QObject *parent)
    : QObject(parent), m_trim(trim ? std::move(trim) : Trim(trimSystemHeap))
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quiet);
    connect(&m_quiet, &QTimer::timeout, this, [this] { m_trim(); });
}

void QuietHeapTrim::busy()
{
    m_quiet.start();
}
