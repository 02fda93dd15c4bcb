// The watcher: mapping changed paths to vault-relative ones, and the real
// inotify watch batching quick changes into one event.
#include "TempFolder.h"
#include "vault/VaultFiles.h"
#include "vault/VaultWatcher.h"

#include <QFile>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace vault;
using namespace std::chrono_literals;

namespace {

TEST(ToVaultRel, MapsPathsBelowTheRootOnly)
{
    const fs::path root("/data/vault");
    // The .part suffix is dropped only in lower case, so b.md.PART is kept. The root itself has no
    // relative name, vault-other merely shares its leading text, and a name that is not valid
    // UTF-8 has no exact QString form, so each gives nullopt.
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"/data/vault/notes/a.md", QStringLiteral("notes/a.md")},
        {"/data/vault/notes/x", QStringLiteral("notes/x")},
        {"/data/vault/notes/b.md.PART", QStringLiteral("notes/b.md.PART")},
        {"/data/vault/notes/a.md.part", std::nullopt},
        {"/data/vault", std::nullopt},
        {"/data/vault-other/a.md", std::nullopt},
        {"/data/elsewhere/a.md", std::nullopt},
        {"/data/vault/notes/bad\xff.md", std::nullopt},
    };
    for (const auto &[changed, expected] : cases)
        EXPECT_EQ(toVaultRel(root, changed), expected) << changed;
    // A trailing slash on the root must not shift the cut or leave an empty first component.
    EXPECT_EQ(toVaultRel("/data/vault/", "/data/vault/notes/a.md"), QStringLiteral("notes/a.md"));
}

TEST(VaultChanges, AreSortedByTheirBytesWithoutRepeats)
{
    const fs::path root("/v");
    // The input is unsorted, with notes/a.md twice and one .part name, so eight paths become six.
    // In UTF-16 the last name would begin with the surrogate 0xD83D, which is below 0xFF41, and
    // the final two would swap.
    const QStringList paths = vaultChanges(root, {"/v/notes/a.md", "/v/attachments/2024-01/x.png", "/v/notes/A.md",
                                                  "/v/notes/a.md", "/v/notes/a.md.part", "/v/notes/\xea\xb0\x80.md",
                                                  "/v/notes/\xef\xbd\x81.md", "/v/notes/\xf0\x9f\x93\x9d.md"});
    // By UTF-8 bytes a supplementary character sorts after U+FF41, unlike UTF-16.
    EXPECT_EQ(paths, QStringList({QStringLiteral("attachments/2024-01/x.png"), QStringLiteral("notes/A.md"),
                                  QStringLiteral("notes/a.md"), QString::fromUtf8("notes/가.md"),
                                  QString::fromUtf8("notes/ａ.md"), QString::fromUtf8("notes/📝.md")}));
    // When every path is dropped the result is an empty list, not an error.
    EXPECT_TRUE(vaultChanges(root, {"/v", "/v/x.part", "/elsewhere/y"}).isEmpty());
}

// Collects what a running watcher emits.
struct Emitted {
    // Guards batches, which the sink fills while the test's own thread reads.
    std::mutex mutex;
    std::condition_variable arrived;
    // One entry per sink call, in order of arrival, and never cleared during a test.
    std::vector<QStringList> batches;

    VaultWatcher::Sink sink()
    {
        // The sink captures this object by pointer, so an Emitted must outlive the watcher that
        // holds its sink.
        return [this](const QStringList &paths) {
            std::lock_guard lock(mutex);
            batches.push_back(paths);
            arrived.notify_all();
        };
    }

    // The batches once `count` have come, or what came within the time.
    std::vector<QStringList> waitFor(std::size_t count, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a batch that came earlier is not missed and
        // a spurious wake-up does not end the wait. The count is the total since the start: after
        // waitFor(1), the next batch is awaited with waitFor(2).
        arrived.wait_for(lock, limit, [&] { return batches.size() >= count; });
        // The copy is made while the lock is held, so callers can inspect it while further batches
        // arrive. After a timeout it may be shorter than asked, which is why callers assert the
        // size before indexing.
        return batches;
    }
};

struct WatcherFixture : ::testing::Test {
    TempFolder temp;
    fs::path root;
    Emitted emitted;
    // Declared last so that it is destroyed first, while the sink's target and the watched folder
    // still exist.
    std::unique_ptr<VaultWatcher> watcher;

    void SetUp() override
    {
        root = temp / "vault";
        // Made before the watch begins, so the creation of notes does not turn up in the first
        // batch.
        fs::create_directories(root / "notes");
        auto directoryWatcher = createDirectoryWatcher(kWatchDebounce, kWatchMaxDelay);
        ASSERT_TRUE(directoryWatcher.has_value());
        // The watch must be in place before the test body changes files. Ownership then moves into
        // the VaultWatcher, and directoryWatcher is not used again.
        ASSERT_TRUE((*directoryWatcher)->watch(root).has_value());
        watcher = std::make_unique<VaultWatcher>(std::move(*directoryWatcher), root, emitted.sink());
    }
};

TEST_F(WatcherFixture, QuickWritesComeAsOneEventWithoutTemporaryFiles)
{
    ASSERT_TRUE(writeAtomic(root, QStringLiteral("notes/a.md"), "one").has_value());
    // A second write to the same file within the quiet period must add no second entry: a.md is
    // expected once in the list below.
    ASSERT_TRUE(writeAtomic(root, QStringLiteral("notes/a.md"), "two").has_value());
    ASSERT_TRUE(writeAtomic(root, QStringLiteral("notes/b.md"), "three").has_value());
    // Upper-case .PART is an ordinary name here, so it has to survive the filter that removes
    // temporary files.
    TempFolder::write(root / "notes/c.md.PART", "kept");

    const auto batches = emitted.waitFor(1);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], QStringList({QStringLiteral("notes/a.md"), QStringLiteral("notes/b.md"),
                                       QStringLiteral("notes/c.md.PART")}));
    // Nothing else follows the batch.
    EXPECT_EQ(emitted.waitFor(2, 1500ms).size(), 1u);
}

TEST_F(WatcherFixture, NewFoldersAreWatchedAndTheirContentsReported)
{
    // Files made in a new folder before its watch exists are still found.
    TempFolder::write(root / "notes/x/y/z.md", "deep");
    // A folder without files is reported too, as are the intermediate folders x and x/y.
    fs::create_directories(root / "notes/empty");
    // Waiting here closes the first batch; otherwise later.md could be merged into it and the
    // second check would prove nothing.
    const auto first = emitted.waitFor(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], QStringList({QStringLiteral("notes/empty"), QStringLiteral("notes/x"),
                                     QStringLiteral("notes/x/y"), QStringLiteral("notes/x/y/z.md")}));

    // An inotify watch covers one folder, not its subfolders, so this write is seen only if
    // notes/x/y received a watch of its own.
    TempFolder::write(root / "notes/x/y/later.md", "later");
    const auto second = emitted.waitFor(2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1], QStringList({QStringLiteral("notes/x/y/later.md")}));
}

TEST_F(WatcherFixture, AMovedFolderIsWatchedUnderItsNewName)
{
    TempFolder::write(root / "notes/old/a.md", "a");
    // The creation must be delivered before the rename, or both would fall into one batch.
    ASSERT_EQ(emitted.waitFor(1).size(), 1u);
    // An inotify watch stays with the folder through a rename, so the path remembered for it has
    // to change from notes/old to notes/new.
    fs::rename(root / "notes/old", root / "notes/new");
    const auto moved = emitted.waitFor(2);
    ASSERT_EQ(moved.size(), 2u);
    // What the folder holds is new under its new name.
    EXPECT_EQ(moved[1], QStringList({QStringLiteral("notes/new"), QStringLiteral("notes/new/a.md"),
                                     QStringLiteral("notes/old")}));

    // Had the old path been kept, this write would be reported as notes/old/b.md.
    TempFolder::write(root / "notes/new/b.md", "b");
    const auto inside = emitted.waitFor(3);
    ASSERT_EQ(inside.size(), 3u);
    EXPECT_EQ(inside[2], QStringList({QStringLiteral("notes/new/b.md")}));
}

TEST(DirectoryWatcherStart, WatchesTheFoldersFoundButNotALinkedFolder)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    const fs::path outside = temp / "outside";
    fs::create_directories(root / "notes/deep");
    fs::create_directories(outside);
    // Already there when the watch starts, so it must not be reported: the expected batch holds
    // new.md alone.
    TempFolder::write(root / "notes/deep/old.md", "old");
    fs::create_directory_symlink(outside, root / "notes/linked");
    // Declared before the watcher so that it is destroyed after it.
    Emitted emitted;
    auto directoryWatcher = createDirectoryWatcher(kWatchDebounce, kWatchMaxDelay);
    ASSERT_TRUE(directoryWatcher.has_value());
    ASSERT_TRUE((*directoryWatcher)->watch(root).has_value());
    VaultWatcher watcher(std::move(*directoryWatcher), root, emitted.sink());

    // Written before new.md, so that if the link were followed this change would appear in the
    // first batch or in an extra one, and either would fail the checks below.
    TempFolder::write(outside / "through-link.md", "unseen");
    TempFolder::write(root / "notes/deep/new.md", "seen");
    const auto batches = emitted.waitFor(1);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0], QStringList({QStringLiteral("notes/deep/new.md")}));
    EXPECT_EQ(emitted.waitFor(2, 1500ms).size(), 1u);
}

// The start-up scan waits only for the watch, not for the thread that reads
// it: what changes in between waits in the watch's queue, new folders and
// the files already in them included.
TEST(DirectoryWatcherStart, ChangesBeforeItsThreadReadsAreKept)
{
    TempFolder temp;
    const fs::path root = temp / "vault";
    TempFolder::write(root / "notes/F/a.md", "as scanned");
    auto directoryWatcher = createDirectoryWatcher(kWatchDebounce, kWatchMaxDelay);
    ASSERT_TRUE(directoryWatcher.has_value());
    // From here on the kernel queues changes, though nothing reads them until the VaultWatcher is
    // built further down.
    ASSERT_TRUE((*directoryWatcher)->watch(root).has_value());

    TempFolder::write(root / "notes/F/a.md", "saved while the program starts");
    // New gets no watch of its own until its creation event is read, so deeper and b.md must be
    // found by listing the folder.
    TempFolder::write(root / "notes/New/deeper/b.md", "in a folder made meanwhile");
    Emitted emitted;
    VaultWatcher watcher(std::move(*directoryWatcher), root, emitted.sink());
    const auto batches = emitted.waitFor(1);
    ASSERT_EQ(batches.size(), 1u);
    // F existed before the watch, so only its changed file appears, whereas New is listed together
    // with everything in it.
    EXPECT_EQ(batches[0], QStringList({QStringLiteral("notes/F/a.md"), QStringLiteral("notes/New"), QStringLiteral("notes/New/deeper"),
                                       QStringLiteral("notes/New/deeper/b.md")}));
}

TEST_F(WatcherFixture, StopsWhenAsked)
{
    watcher->stop();
    TempFolder::write(root / "notes/after.md", "x");
    // Nothing should arrive, so a passing run spends the whole limit here.
    EXPECT_TRUE(emitted.waitFor(1, 1200ms).empty());
}

} // namespace

namespace {

// More changes than the kernel queues at once (thousands of files dropped in):
// the watcher reports every path again rather than losing some.
TEST(DirectoryWatcherOverflow, ReportsEveryPathAfterLostEvents)
{
    // The limit differs between systems, so it is read at run time and the number of files is
    // derived from it.
    QFile limitFile(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
    if (!limitFile.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no inotify queue limit to read";
    const int limit = limitFile.readAll().trimmed().toInt();
    // A zero or negative value also covers text that is not a number, since toInt then returns 0.
    if (limit <= 0 || limit > 100'000)
        GTEST_SKIP() << "the queue holds too many events to overflow quickly";
    TempFolder temp;
    const fs::path root = temp / "vault";
    fs::create_directories(root / "notes");
    // Used without a VaultWatcher, so no other thread drains the queue and it can fill up before
    // the first call to next().
    auto watcher = createDirectoryWatcher(50ms, 2s);
    ASSERT_TRUE(watcher.has_value());
    ASSERT_TRUE((*watcher)->watch(root).has_value());
    // Each new file queues a creation and a close: this overflows the queue while nobody reads it.
    const int files = limit / 2 + 500;
    for (int i = 0; i < files; ++i)
        TempFolder::write(root / "notes" / (std::to_string(i) + ".md"), "x");

    // A set, because a path delivered before the loss is reported again after it and must count
    // once.
    std::set<std::string> reported;
    bool warned = false;
    while (reported.size() < std::size_t(files)) {
        auto message = (*watcher)->next();
        ASSERT_TRUE(message.has_value());
        // A message is either a text or a batch. A text does not end the watch: the loop notes
        // whether it is the overflow notice and goes on to the next message.
        if (const auto *error = std::get_if<QString>(&*message)) {
            warned = warned || error->contains(QStringLiteral("every path is reported again"));
            continue;
        }
        // Batches at this level hold full paths, not vault-relative ones. The parent check leaves
        // out the notes folder itself, which the full report may include.
        for (const fs::path &path : std::get<DirectoryWatcher::Batch>(*message))
            if (path.parent_path() == root / "notes")
                reported.insert(path.filename().native());
        // The notice has to come before a batch is judged. Once it has, the names may be spread
        // over several batches, so the loop goes on until all are seen.
        if (!warned)
            break;   // a batch without the overflow: whatever it holds is all there is
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(reported.size(), std::size_t(files));
}

} // namespace
