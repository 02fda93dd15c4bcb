/*
 * Keeps a mutex-guarded set of paths, compared as exact strings without normalising.
 */
#include "SavePathScope.h"

void SavePathScope::allow(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.insert(path);
}

bool SavePathScope::allows(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    return m_paths.contains(path);
}
