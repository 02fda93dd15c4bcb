#include "TestHttp.h"

#include <QtGlobal>

#include <algorithm>

int TestHttp::idleTimeoutMs(int requestedMs)
{
#ifdef NILK_TEST_HOOKS
    bool ok = false;
    const int cap = qEnvironmentVariableIntValue("NILK_TEST_HTTP_IDLE_MS", &ok);
    if (ok && cap > 0 && requestedMs > 0)
        return std::min(requestedMs, cap);
#endif
    return requestedMs;
}
