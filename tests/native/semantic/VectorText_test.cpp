// Stored vectors' JSON text read into the doubles JSON.parse gives.
#include "semantic/VectorText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <limits>
#include <vector>

namespace {

using semantic::parseVector;

TEST(ParseVector, ReadsEachNumberAsTheNearestDouble)
{
    // The null reads as 0 rather than refusing the array. Comparing doubles with == treats -0.0
    // and 0 as equal, so this does not check the sign of the last value.
    const auto values = parseVector(" [0.1, -2.5e-3,1e308 ,5e-324, 0.30000000000000004, 3, null, -0]");
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(*values, (std::vector<double>{0.1, -2.5e-3, 1e308, std::numeric_limits<double>::denorm_min(),
                                            0.30000000000000004, 3, 0, -0.0}));
    // An empty array is a value, distinct from a refusal, which would hold no vector and compare
    // unequal.
    EXPECT_EQ(parseVector("[]"), std::vector<double>{});
}

TEST(ParseVector, RefusesWhatIsNotAJsonArrayOfNumbers)
{
    for (const char *text : {"", "[", "[1,]", "[,1]", "[1 2]", "[1]x", "{}", "[\"1\"]", "[inf]", "[NaN]", "[+1]", "1"})
        EXPECT_FALSE(parseVector(text).has_value()) << text;
}

} // namespace
