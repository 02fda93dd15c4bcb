// Test builds only (NILK_TEST_HOOKS): a shorter idle limit for the HTTP
// facility's requests from the environment (NILK_TEST_HTTP_IDLE_MS), so tests
// can meet a silent server without waiting the minute or more the page asks
// for. A release build has no such setting and keeps every limit as asked.
#pragma once

namespace TestHttp {

// The idle limit to apply to a request that asked for `requestedMs` (0: none):
// at most the test setting when one is set and the request has a limit.
int idleTimeoutMs(int requestedMs);

} // namespace TestHttp
