// Tells the page which vault files changed without its doing: a thread waits
// on a recursive, debounced watch of the root and emits "vault-changed" with
// the vault-relative paths of each batch (sorted by their UTF-8 bytes, each
// once, never ".part" files, never empty).
// Failures are lines on standard error; none reaches the page.
#pragma once

#include "VaultPaths.h"
#include "../shell/watcher/DirectoryWatcher.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <thread>

class App;

namespace vault {

inline constexpr std::chrono::milliseconds kWatchDebounce{500};
// A file that keeps changing is still reported this often.
inline constexpr std::chrono::milliseconds kWatchMaxDelay{2000};

// The vault-relative path of a changed path; nothing for the root itself, for
// paths outside it, for names that are not valid UTF-8 and for ".part" files.
std::optional<QString> toVaultRel(const fs::path &root, const fs::path &changed);
// The paths of one batch as the page gets them; empty when none is left.
QStringList vaultChanges(const fs::path &root, const DirectoryWatcher::Batch &batch);

// Owns the watcher thread. It runs until the application quits or this object
// is destroyed, whichever comes first.
class VaultWatcher : public QObject {
    Q_OBJECT
public:
    using Sink = std::function<void(const QStringList &paths)>;

    // `watcher` already watches `root`.
    VaultWatcher(std::unique_ptr<DirectoryWatcher> watcher, fs::path root, Sink sink, QObject *parent = nullptr);
    ~VaultWatcher() override;

    void stop();

private:
    std::unique_ptr<DirectoryWatcher> m_watcher;
    std::thread m_thread;
};

// Resolves the root, creates its fixed folders, and starts the watch on a
// worker; the watcher thread, owned by `app`, follows once every folder is
// watched. Never fails its caller: it logs and returns.
void startVaultWatcher(App &app);

// Waits until the watch that startVaultWatcher began is in place (or could
// not be set up): the page's start-up scan reads the vault only then, so that
// whatever changes after the scan read it is reported. Returns at once when
// no watch is being set up. Not for the window's thread.
void waitUntilWatching();

} // namespace vault
