// The heap goes back to the system once after each burst of work, never in
// the middle of one, and the default trim really returns freed pages.
#include "shell/core/QuietHeapTrim.h"

#include "ShellApplication.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class HeapTrim : public testing::Test {
protected:
    void SetUp() override { ensureShellApplication(); }
};

TEST_F(HeapTrim, RunsOnceAfterTheQuietPeriodThatFollowsTheLastCall)
{
    int trims = 0;
    QuietHeapTrim trim(150ms, [&] { ++trims; });
    for (int call = 0; call < 5; ++call) {
        trim.busy();
        QTest::qWait(50);
    }
    EXPECT_EQ(trims, 0) << "trimmed in the middle of a burst";
    ASSERT_TRUE(QTest::qWaitFor([&] { return trims == 1; }, 2000));
    QTest::qWait(400);
    EXPECT_EQ(trims, 1) << "a quiet program goes on trimming";

    trim.busy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return trims == 2; }, 2000)) << "the next burst is not followed by a trim";
}

TEST_F(HeapTrim, NeverRunsWithoutWork)
{
    int trims = 0;
    QuietHeapTrim trim(50ms, [&] { ++trims; });
    QTest::qWait(300);
    EXPECT_EQ(trims, 0);
}

#if defined(__GLIBC__)
long residentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

TEST_F(HeapTrim, TheDefaultTrimGivesFreedHeapPagesBack)
{
    // 64 MB in small blocks, then every block but one in 64 freed: the kept ones
    // pin the heap's top, so only a trim can hand the freed pages back.
    constexpr int kBlocks = 16384;
    constexpr std::size_t kBlockSize = 4096;
    std::vector<char *> blocks(kBlocks);
    for (char *&block : blocks) {
        block = static_cast<char *>(std::malloc(kBlockSize));
        std::memset(block, 1, kBlockSize);
    }
    for (int i = 0; i < kBlocks; ++i) {
        if (i % 64 != 63) {
            std::free(blocks[i]);
            blocks[i] = nullptr;
        }
    }
    const long before = residentKb();
    QuietHeapTrim trim(10ms);
    trim.busy();
    ASSERT_TRUE(QTest::qWaitFor([&] { return residentKb() < before - 32 * 1024; }, 2000))
        << "resident " << residentKb() << " kB, " << before << " kB before the trim";
    for (char *block : blocks)
        std::free(block);
}
#endif

} // namespace
