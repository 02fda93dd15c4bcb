#include "VaultWatcher.h"

#include "VaultRoot.h"
#include "../shell/core/App.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace vault {

namespace {

void logLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Whether a watch is being set up; the start-up scan waits while it is.
struct WatchGate {
    std::mutex mutex;
    std::condition_variable settled;
    bool settingUp = false;
};

WatchGate &watchGate()
{
    static WatchGate gate;
    return gate;
}

void setSettingUp(bool settingUp)
{
    WatchGate &gate = watchGate();
    {
        const std::lock_guard lock(gate.mutex);
        gate.settingUp = settingUp;
    }
    gate.settled.notify_all();
}

void runVaultWatcher(DirectoryWatcher &watcher, const fs::path &root, const VaultWatcher::Sink &sink)
{
    while (auto message = watcher.next()) {
        if (const auto *error = std::get_if<QString>(&*message)) {
            logLine(QStringLiteral("[vault] watcher 오류: %1").arg(*error));
            continue;
        }
        const QStringList paths = vaultChanges(root, std::get<DirectoryWatcher::Batch>(*message));
        if (!paths.isEmpty())
            sink(paths);
    }
}

} // namespace

std::optional<QString> toVaultRel(const fs::path &root, const fs::path &changed)
{
    auto rootPart = root.begin();
    auto changedPart = changed.begin();
    for (; rootPart != root.end(); ++rootPart) {
        if (rootPart->empty())
            continue;   // a trailing separator of the root
        if (changedPart == changed.end() || *changedPart != *rootPart)
            return std::nullopt;
        ++changedPart;
    }
    QByteArray rel;
    for (; changedPart != changed.end(); ++changedPart) {
        if (changedPart->empty())
            continue;
        if (!rel.isEmpty())
            rel += '/';
        rel += QByteArray::fromStdString(changedPart->native());
    }
    if (rel.isEmpty() || rel.endsWith(".part"))
        return std::nullopt;
    return strictUtf8(rel);
}

QStringList vaultChanges(const fs::path &root, const DirectoryWatcher::Batch &batch)
{
    std::vector<QByteArray> rels;
    for (const fs::path &changed : batch) {
        if (const auto rel = toVaultRel(root, changed))
            rels.push_back(rel->toUtf8());
    }
    std::sort(rels.begin(), rels.end());
    rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
    QStringList paths;
    for (const QByteArray &rel : rels)
        paths.append(QString::fromUtf8(rel));
    return paths;
}

VaultWatcher::VaultWatcher(std::unique_ptr<DirectoryWatcher> watcher, fs::path root, Sink sink, QObject *parent)
    : QObject(parent), m_watcher(std::move(watcher))
{
    m_thread = std::thread([watcher = m_watcher.get(), root = std::move(root), sink = std::move(sink)] {
        runVaultWatcher(*watcher, root, sink);
    });
    // Events must stop before the application object goes away.
    if (auto *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &VaultWatcher::stop);
}

VaultWatcher::~VaultWatcher()
{
    stop();
}

void VaultWatcher::stop()
{
    if (!m_thread.joinable())
        return;
    m_watcher->close();
    m_thread.join();
}

void startVaultWatcher(App &app)
{
    const auto root = resolveVaultRoot(app.dataDir());
    if (!root) {
        logLine(QStringLiteral("[vault] watcher 시작 실패: %1").arg(root.error()));
        return;
    }
    if (auto ready = ensureVaultDirs(*root); !ready) {
        logLine(QStringLiteral("[vault] watcher 시작 실패: %1").arg(ready.error()));
        return;
    }
    auto watcher = createDirectoryWatcher(kWatchDebounce, kWatchMaxDelay);
    if (!watcher) {
        logLine(QStringLiteral("[vault] watcher 생성 실패: %1").arg(watcher.error()));
        return;
    }
    // Watching lists every folder of the vault, tens of thousands of entries in
    // a large one: done on a worker so that the window's thread, which the
    // page's first screen waits on, goes on meanwhile. The page listens from
    // before its start-up scan, and the scan waits for the watch
    // (waitUntilWatching), so what changes after the scan read it is reported
    // and what changed before it is found by it.
    auto pending = std::make_shared<std::unique_ptr<DirectoryWatcher>>(std::move(*watcher));
    setSettingUp(true);
    QThreadPool::globalInstance()->start([owner = QPointer<App>(&app), pending, root = *root] {
        // Changes from here on wait in the watch's queue until the thread below reads them.
        const auto watching = (*pending)->watch(root);
        setSettingUp(false);
        if (!watching) {
            logLine(QStringLiteral("[vault] watcher 등록 실패: %1").arg(watching.error()));
            return;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, pending, root] {
            if (!owner)
                return;
            new VaultWatcher(std::move(*pending), root, [app = owner.data()](const QStringList &paths) {
                app->emitEvent(QStringLiteral("vault-changed"), QJsonArray::fromStringList(paths));
            }, owner.data());
        }, Qt::QueuedConnection);
    });
}

void waitUntilWatching()
{
    // A watch that takes longer than this (or a worker that never ran) must not hold the start for good.
    constexpr auto kLongest = std::chrono::seconds(30);
    WatchGate &gate = watchGate();
    std::unique_lock lock(gate.mutex);
    if (!gate.settled.wait_for(lock, kLongest, [&gate] { return !gate.settingUp; }))
        logLine(QStringLiteral("[vault] watcher 준비가 늦어 기다리지 않고 검사합니다"));
}

} // namespace vault
