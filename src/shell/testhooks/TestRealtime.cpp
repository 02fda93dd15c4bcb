#include "TestRealtime.h"

#include <QtGlobal>

std::optional<int> TestRealtime::flushWaitMs()
{
#ifdef NILK_TEST_HOOKS
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("NILK_TEST_RT_FLUSH_MS", &ok);
    if (ok && ms > 0)
        return ms;
#endif
    return std::nullopt;
}
