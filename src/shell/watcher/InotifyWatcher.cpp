// DirectoryWatcher on Linux's inotify: one watch per folder, added for new
// folders as they appear. Files that appear in a new folder before its watch
// exists are found by listing the folder once the watch is in place.
#include "DirectoryWatcher.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kFolderEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM
                                 | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

class InotifyWatcher final : public DirectoryWatcher {
public:
    InotifyWatcher(int inotifyFd, int wakeFd, std::chrono::milliseconds debounce, std::chrono::milliseconds maxDelay)
        : m_inotify(inotifyFd), m_wake(wakeFd), m_debounce(debounce), m_maxDelay(maxDelay)
    {
    }

    ~InotifyWatcher() override
    {
        ::close(m_inotify);
        ::close(m_wake);
    }

    Result<> watch(const fs::path &root) override
    {
        const int wd = ::inotify_add_watch(m_inotify, root.c_str(), kFolderEvents);
        if (wd < 0)
            return fail(QStringLiteral("%1: %2").arg(systemError(errno), QString::fromUtf8(root.native())));
        m_folders.insert(wd, root);
        m_root = root;
        watchBelow(root, false);
        return {};
    }

    std::optional<Message> next() override
    {
        while (true) {
            if (!m_errors.empty()) {
                Message error = m_errors.front();
                m_errors.erase(m_errors.begin());
                return error;
            }
            const Clock::time_point now = Clock::now();
            if (!m_pending.isEmpty() && now >= dueTime())
                return takeBatch();

            int timeout = -1;
            if (!m_pending.isEmpty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(dueTime() - now);
                timeout = int(std::max<qint64>(left.count(), 0));
            }
            pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                m_errors.push_back(QStringLiteral("poll: %1").arg(systemError(errno)));
                continue;
            }
            if (fds[1].revents != 0)
                return std::nullopt;
            if (fds[0].revents != 0)
                readEvents();
        }
    }

    void close() override
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
    }

private:
    Clock::time_point dueTime() const { return std::min(m_lastChange + m_debounce, m_firstChange + m_maxDelay); }

    Message takeBatch()
    {
        Batch batch;
        batch.reserve(m_pending.size());
        for (const QByteArray &path : std::as_const(m_pending))
            batch.emplace_back(path.toStdString());
        m_pending.clear();
        return batch;
    }

    void noteChange(const fs::path &path)
    {
        const Clock::time_point now = Clock::now();
        if (m_pending.isEmpty())
            m_firstChange = now;
        m_lastChange = now;
        m_pending.insert(QByteArray::fromStdString(path.native()));
    }

    // Adds watches for the folders below `folder`; with `report`, also notes
    // every path found there (they may have appeared before the watch).
    void watchBelow(const fs::path &folder, bool report)
    {
        std::error_code error;
        for (fs::directory_iterator entries(folder, error); !error && entries != fs::directory_iterator();
             entries.increment(error)) {
            const fs::path &path = entries->path();
            if (report)
                noteChange(path);
            // The entry's type as the directory listing gave it: a vault of many
            // files is walked at every start, and a stat of each file would cost
            // the window's first frame hundreds of milliseconds.
            std::error_code statusError;
            if (entries->is_symlink(statusError) || !entries->is_directory(statusError))
                continue;
            const int wd = ::inotify_add_watch(m_inotify, path.c_str(), kFolderEvents);
            if (wd < 0) {
                if (errno == ENOSPC || errno == ENOMEM)
                    m_errors.push_back(QStringLiteral("%1: %2").arg(systemError(errno), QString::fromUtf8(path.native())));
                continue;
            }
            m_folders.insert(wd, path);
            watchBelow(path, report);
        }
    }

    // Drops the watches of `folder` and of everything below it.
    void unwatchTree(const fs::path &folder)
    {
        const QByteArray prefix = QByteArray::fromStdString(folder.native());
        for (auto it = m_folders.begin(); it != m_folders.end();) {
            const QByteArray path = QByteArray::fromStdString(it.value().native());
            if (path == prefix || path.startsWith(prefix + '/')) {
                ::inotify_rm_watch(m_inotify, it.key());
                it = m_folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void readEvents()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        while (true) {
            const ssize_t length = ::read(m_inotify, buffer, sizeof buffer);
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN)
                    m_errors.push_back(QStringLiteral("read: %1").arg(systemError(errno)));
                return;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                handle(*event);
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

    void handle(const inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost (thousands of files dropped at once): report
            // every path below the root, so that nothing that changed is missed.
            m_errors.push_back(QStringLiteral("too many changes at once; every path is reported again"));
            watchBelow(m_root, true);
            return;
        }
        if (event.mask & IN_IGNORED) {
            m_folders.remove(event.wd);
            return;
        }
        const auto folder = m_folders.constFind(event.wd);
        if (folder == m_folders.cend())
            return;
        const fs::path path = event.len > 0 ? *folder / event.name : *folder;
        // The folder's own events repeat what its parent reports.
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF))
            return;
        noteChange(path);
        if (!(event.mask & IN_ISDIR))
            return;
        if (event.mask & IN_MOVED_FROM) {
            unwatchTree(path);
        } else if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
            const int wd = ::inotify_add_watch(m_inotify, path.c_str(), kFolderEvents);
            if (wd >= 0) {
                m_folders.insert(wd, path);
                watchBelow(path, true);
            }
        }
    }

    int m_inotify;
    int m_wake;
    std::chrono::milliseconds m_debounce;
    std::chrono::milliseconds m_maxDelay;
    fs::path m_root;
    QHash<int, fs::path> m_folders;   // watch descriptor → folder
    QSet<QByteArray> m_pending;
    std::vector<Message> m_errors;
    Clock::time_point m_firstChange;
    Clock::time_point m_lastChange;
};

} // namespace

Result<std::unique_ptr<DirectoryWatcher>> createDirectoryWatcher(std::chrono::milliseconds debounce,
                                                                 std::chrono::milliseconds maxDelay)
{
    const int inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd < 0)
        return fail(systemError(errno));
    const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0) {
        const int error = errno;
        ::close(inotifyFd);
        return fail(systemError(error));
    }
    return std::make_unique<InotifyWatcher>(inotifyFd, wakeFd, debounce, maxDelay);
}
