// The update commands: check the user's server for a newer version, download,
// verify and install it with progress events, and restart the program.
#pragma once

#include "../shell/core/CommandCall.h"

namespace update {

// The event that reports an install's download: {downloaded, total}.
inline constexpr char kProgressEvent[] = "update:download-progress";

// {available, version, date, body}. Runs on a worker thread.
Result<Answer> updateCheckCommand(const CommandCall &call);
// null once the verified package has replaced the program. Runs on a worker thread.
Result<Answer> updateInstallCommand(const CommandCall &call);
// Starts the program again; the call never gets an answer.
Result<Answer> updateRestartCommand(const CommandCall &call);

} // namespace update
