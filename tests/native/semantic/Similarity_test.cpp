// The page's cosine and rounding, and the choice of the best items from
// score bounds: which items must be settled, and the order of the rest.
#include "semantic/Similarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace semantic;

TEST(PageCosine, CountsMissingValuesAsZeroAndExtraValuesOnlyInTheNorm)
{
    EXPECT_EQ(pageCosine(std::vector<double>{1, 0}, std::vector<double>{0, 0}), 0);
    EXPECT_EQ(pageCosine(std::vector<double>{0, 0}, std::vector<double>{1, 0}), 0);
    EXPECT_DOUBLE_EQ(pageCosine(std::vector<double>{1, 1}, std::vector<double>{2, 2}), 1);
    // The vector's second value has no query value to meet.
    EXPECT_DOUBLE_EQ(pageCosine(std::vector<double>{1}, std::vector<double>{1, 1}), 1 / std::sqrt(2.0));
    // The query's second value meets nothing.
    EXPECT_DOUBLE_EQ(pageCosine(std::vector<double>{1, 1}, std::vector<double>{1}), 1 / std::sqrt(2.0));
}

TEST(RoundScore, RoundsToFourPlacesWithHalvesUpAsJavaScriptDoes)
{
    struct Case {
        double score;
        double rounded;
    };
    // 0.44995 and -1.99995 times 10000 are exact halves.
    for (const Case &c : {Case{0.44999, 0.45}, Case{0.44995, 0.45}, Case{0.44994, 0.4499}, Case{-1.99995, -1.9999},
                          Case{0.123449, 0.1234}, Case{1, 1}}) {
        EXPECT_EQ(roundScore(c.score), c.rounded) << c.score;
    }
    EXPECT_TRUE(std::isnan(roundScore(NAN)));
    EXPECT_TRUE(std::signbit(roundScore(-0.00004)));
    EXPECT_FALSE(std::signbit(roundScore(0.00004)));
}

ItemBounds certain(qint64 id, qint64 firstRow, double score)
{
    return {id, firstRow, score, score};
}

TEST(BestItems, OrdersByScoreThenByFirstRow)
{
    const std::vector<ItemBounds> items{certain(1, 30, 0.5), certain(2, 10, 0.7), certain(3, 20, 0.5), certain(4, 5, 0.44)};
    const auto best = bestItems(items, 10, 0.45);
    ASSERT_EQ(best.size(), 3u);
    EXPECT_EQ(best[0].itemId, 2);
    EXPECT_EQ(best[1].itemId, 3);   // the same score as item 1, its first chunk earlier
    EXPECT_EQ(best[2].itemId, 1);
    EXPECT_EQ(bestItems(items, 1, 0.45).size(), 1u);
    EXPECT_TRUE(bestItems(items, 0, 0.45).empty());
    EXPECT_EQ(bestItems(items, 10, 0.5).size(), 3u);   // a score equal to the least is kept
}

TEST(ItemsToSettle, NamesOnlyOpenItemsThatCouldBeAmongTheBest)
{
    // Three items score 0.6 or more for certain (item 5 at least 0.7001):
    // with a limit of three, item 3 could still tie with item 2, item 4
    // could not reach it.
    const std::vector<ItemBounds> items{certain(1, 1, 0.7), certain(2, 2, 0.6), {3, 3, 0.5999, 0.6}, {4, 4, 0.5998, 0.5999},
                                        {5, 5, 0.7001, 0.7002}};
    EXPECT_EQ(itemsToSettle(items, 3, 0.45), (std::vector<qint64>{3, 5}));
    // With a limit of two, items 5 and 1 outrank item 3 whatever it scores.
    EXPECT_EQ(itemsToSettle(items, 2, 0.45), (std::vector<qint64>{5}));
    // With a limit of five, every open item of at least the least score counts.
    EXPECT_EQ(itemsToSettle(items, 5, 0.45), (std::vector<qint64>{3, 4, 5}));
    // An open item across the least score counts; one wholly below it does not.
    EXPECT_EQ(itemsToSettle({{6, 6, 0.4499, 0.45}, {7, 7, 0.4498, 0.4499}}, 5, 0.45), (std::vector<qint64>{6}));
    EXPECT_TRUE(itemsToSettle(items, 0, 0.45).empty());
}

} // namespace
