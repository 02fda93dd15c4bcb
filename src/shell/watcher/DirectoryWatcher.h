// A recursive watch over one folder whose changes arrive in debounced batches.
// Paths are the platform's own (bytes on Linux), so names that are not valid
// text survive until the caller decides about them.
//
// Threading: next() blocks and is called from one thread at a time; close()
// may be called from any thread and makes next() answer nothing.
#pragma once

#include "../core/Result.h"

#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class DirectoryWatcher {
public:
    // Every path that fell due together, each once; or an error text, after
    // which the watcher goes on.
    using Batch = std::vector<std::filesystem::path>;
    using Message = std::variant<Batch, QString>;

    virtual ~DirectoryWatcher() = default;

    // Watches `root` and every folder below it, including folders created
    // later. Links are not followed.
    virtual Result<> watch(const std::filesystem::path &root) = 0;
    // Waits for the next batch or error; nothing once closed.
    virtual std::optional<Message> next() = 0;
    virtual void close() = 0;
};

// Changes are gathered until the tree has been quiet for `debounce`; then
// every gathered path comes in one batch. While changes keep coming, what was
// gathered is delivered `maxDelay` after its first change at the latest.
Result<std::unique_ptr<DirectoryWatcher>> createDirectoryWatcher(std::chrono::milliseconds debounce,
                                                                 std::chrono::milliseconds maxDelay);
