#include "TestUpdater.h"

std::optional<QString> TestUpdater::publicKey()
{
#ifdef NILK_TEST_HOOKS
    if (qEnvironmentVariableIsSet("NILK_TEST_UPDATER_PUBKEY"))
        return qEnvironmentVariable("NILK_TEST_UPDATER_PUBKEY");
#endif
    return std::nullopt;
}

std::optional<int> TestUpdater::idleTimeoutMs()
{
#ifdef NILK_TEST_HOOKS
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("NILK_TEST_UPDATER_IDLE_MS", &ok);
    if (ok && ms > 0)
        return ms;
#endif
    return std::nullopt;
}
