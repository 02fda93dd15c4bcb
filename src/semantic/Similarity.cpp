// Built with -ffp-contract=off (CMakeLists.txt): a fused multiply-add would
// round differently from the page's separate multiply and add.
#include "Similarity.h"

#include <algorithm>
#include <cmath>

namespace semantic {

double pageCosine(std::span<const double> query, std::span<const double> vector)
{
    double dot = 0;
    double queryNorm = 0;
    for (std::size_t i = 0; i < query.size(); ++i) {
        dot += query[i] * (i < vector.size() ? vector[i] : 0.0);
        queryNorm += query[i] * query[i];
    }
    double vectorNorm = 0;
    for (const double value : vector)
        vectorNorm += value * value;
    const double norms = std::sqrt(queryNorm) * std::sqrt(vectorNorm);
    return norms == 0 ? 0 : dot / norms;
}

double roundScore(double score)
{
    const double scaled = score * 10000;
    const double down = std::floor(scaled);
    const double rounded = scaled - down >= 0.5 ? down + 1 : down;
    // Math.round keeps the sign of a value that rounds to zero from below.
    return std::copysign(rounded, rounded == 0 ? scaled : rounded) / 10000;
}

bool ItemBounds::settled() const
{
    return low == high && std::signbit(low) == std::signbit(high);
}

std::vector<qint64> itemsToSettle(const std::vector<ItemBounds> &items, qsizetype limit, double minScore)
{
    if (limit <= 0)
        return {};
    // At least `limit` items score `bar` or more for certain, so an item
    // whose score stays below it cannot be among the best.
    std::vector<double> certain;
    for (const ItemBounds &item : items) {
        if (item.low >= minScore)
            certain.push_back(item.low);
    }
    double bar = minScore;
    if (qsizetype(certain.size()) >= limit) {
        std::nth_element(certain.begin(), certain.begin() + (limit - 1), certain.end(), std::greater<>());
        bar = certain[limit - 1];
    }
    std::vector<qint64> settle;
    for (const ItemBounds &item : items) {
        if (!item.settled() && item.high >= bar)
            settle.push_back(item.itemId);
    }
    return settle;
}

std::vector<NearItem> bestItems(std::vector<ItemBounds> items, qsizetype limit, double minScore)
{
    // An item left unsettled scores below `limit` settled ones (itemsToSettle).
    std::erase_if(items, [minScore](const ItemBounds &item) { return !item.settled() || item.low < minScore; });
    const auto better = [](const ItemBounds &a, const ItemBounds &b) {
        return a.low != b.low ? a.low > b.low : a.firstRow < b.firstRow;
    };
    const auto end = items.begin() + std::min<qsizetype>(std::max<qsizetype>(limit, 0), qsizetype(items.size()));
    std::partial_sort(items.begin(), end, items.end(), better);
    std::vector<NearItem> best;
    for (auto item = items.begin(); item != end; ++item)
        best.push_back({item->itemId, item->low});
    return best;
}

} // namespace semantic
