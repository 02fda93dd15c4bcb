#include "TestUpdaterKey.h"

std::optional<QString> TestUpdaterKey::publicKey()
{
#ifdef NILK_TEST_HOOKS
    if (qEnvironmentVariableIsSet("NILK_TEST_UPDATER_PUBKEY"))
        return qEnvironmentVariable("NILK_TEST_UPDATER_PUBKEY");
#endif
    return std::nullopt;
}
