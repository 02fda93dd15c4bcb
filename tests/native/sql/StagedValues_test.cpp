// Long values staged in slices: held whole until bound, but never beyond a
// total size or long after their last slice, and never bound cut short.
#include "shell/sql/StagedValues.h"

#include <gtest/gtest.h>

namespace {

class StagedValuesTest : public testing::Test {
protected:
    qint64 m_now = 1000;
    static constexpr qint64 kCap = qint64(1) << 20;
    StagedValues m_values{[this] { return m_now; }, kCap};

    static QByteArray bytes(qint64 size, char fill = 'x') { return QByteArray(size, fill); }

    QByteArray valueOf(qint64 number) const
    {
        const auto value = m_values.value(number);
        return value ? *value : QByteArray("(none: ") + value.error().toUtf8() + ')';
    }
};

TEST_F(StagedValuesTest, SlicesMakeOneValueAndAFirstSliceBeginsItAnew)
{
    ASSERT_TRUE(m_values.append(1, "left", true).has_value());
    ASSERT_TRUE(m_values.append(1, "ab", true).has_value());
    ASSERT_TRUE(m_values.append(1, "cd", false).has_value());
    EXPECT_EQ(valueOf(1), QByteArray("abcd"));
    m_values.drop(1);
    EXPECT_TRUE(m_values.isEmpty());
    EXPECT_EQ(m_values.value(1).error(), StagedValues::missingError(1));
}

TEST_F(StagedValuesTest, ALaterSliceOfAValueNotHeldIsRefused)
{
    const auto refused = m_values.append(4, "tail", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("나누어 보낸 긴 값 4이(가) 없습니다: 보낸 적이 없거나, 5분 동안 쓰이지 않아 버려졌습니다"));
    EXPECT_TRUE(m_values.isEmpty());
}

// The cap counts every value held; the value that would pass it goes whole,
// so its later slices are refused rather than bound without it.
TEST_F(StagedValuesTest, TheSizeCapDropsTheValueThatWouldPassIt)
{
    ASSERT_TRUE(m_values.append(1, bytes(kCap / 2, '1'), true).has_value());
    ASSERT_TRUE(m_values.append(2, bytes(kCap / 4), true).has_value());
    ASSERT_TRUE(m_values.append(2, bytes(kCap / 4), false).has_value());
    const auto refused = m_values.append(2, "y", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), QStringLiteral("긴 값을 받을 수 없습니다: 저장을 기다리는 값이 모두 1MiB를 넘습니다"));
    EXPECT_FALSE(m_values.value(2).has_value());
    EXPECT_FALSE(m_values.append(2, "z", false).has_value());
    EXPECT_EQ(valueOf(1), bytes(kCap / 2, '1'));
    // Room comes back as values go: bound, begun anew, or dropped.
    ASSERT_TRUE(m_values.append(1, "1", true).has_value());
    ASSERT_TRUE(m_values.append(3, bytes(kCap - 1), true).has_value());
    EXPECT_FALSE(m_values.append(4, "x", true).has_value());
    m_values.drop(3);
    EXPECT_TRUE(m_values.append(4, bytes(kCap - 1), true).has_value());
}

TEST_F(StagedValuesTest, AValueNoSliceReachedForFiveMinutesIsDropped)
{
    ASSERT_TRUE(m_values.append(1, "a", true).has_value());
    ASSERT_TRUE(m_values.append(2, "b", true).has_value());
    m_now += StagedValues::kIdleMs - 1;
    // A slice keeps its value: the time counts from the last one.
    ASSERT_TRUE(m_values.append(2, "c", false).has_value());
    m_values.dropIdle();
    EXPECT_EQ(valueOf(1), QByteArray("a"));
    m_now += 1;
    m_values.dropIdle();
    EXPECT_EQ(m_values.value(1).error(), StagedValues::missingError(1));
    EXPECT_EQ(valueOf(2), QByteArray("bc"));
    // A new slice drops the idle ones first, and their size with them.
    m_now += StagedValues::kIdleMs;
    ASSERT_TRUE(m_values.append(3, bytes(kCap), true).has_value());
    EXPECT_FALSE(m_values.value(2).has_value());
    EXPECT_FALSE(m_values.append(2, "d", false).has_value());
}

} // namespace
