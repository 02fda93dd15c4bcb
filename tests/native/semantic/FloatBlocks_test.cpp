// Places for float vectors cut from shared blocks: apart from one another
// across blocks, and reused once given back.
#include "semantic/FloatBlocks.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(FloatBlocks, PlacesDoNotOverlapAcrossBlocksAndAreReused)
{
    // 3072 floats: a block holds a few hundred, so 800 take three blocks.
    semantic::FloatBlocks blocks(3072);
    std::vector<std::span<float>> places;
    for (int i = 0; i < 800; ++i) {
        places.push_back(blocks.take());
        ASSERT_EQ(places.back().size(), 3072u);
        std::fill(places.back().begin(), places.back().end(), float(i));
    }
    for (int i = 0; i < 800; ++i) {
        const std::set<float> held(places[i].begin(), places[i].end());
        EXPECT_EQ(held, std::set<float>{float(i)}) << i;
    }
    float *given = places[417].data();
    blocks.give(places[417]);
    EXPECT_EQ(blocks.take().data(), given);
}

} // namespace
