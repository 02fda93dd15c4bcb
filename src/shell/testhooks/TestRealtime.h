// Test builds only (NILK_TEST_HOOKS): how long a stopped realtime session
// keeps its connection open for the service's last answers
// (NILK_TEST_RT_FLUSH_MS), so that a test can hold those answers back until a
// later session runs, and let the fake service end the connection instead of
// racing the program's own wait. A release build always uses its own wait.
#pragma once

#include <optional>

namespace TestRealtime {

// The flush wait when one is set; always std::nullopt in a release build.
std::optional<int> flushWaitMs();

} // namespace TestRealtime
