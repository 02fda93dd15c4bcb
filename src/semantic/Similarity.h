// How near an item's stored vectors are to a query, as the page ranks them:
// the cosine of each chunk's vector, rounded to 4 decimal places, each item
// keeping its best. Pure functions; the index (SemanticIndex) runs them.
//
// The index compares the query with float copies of the stored vectors,
// which moves a cosine by at most kFloatCosineError, so each item's rounded
// score is first known only to lie between two bounds. Items whose bounds
// differ and that could be among the best are settled with the exact stored
// values (itemsToSettle), after which the best items, their scores and their
// order are exactly those of the exact computation (bestItems).
#pragma once

#include <QtGlobal>

#include <span>
#include <vector>

namespace semantic {

// Cosine as the page computes it: the dot product over the query's length
// (values missing from `vector` count as 0) divided by the product of the two
// norms, 0 when that product is 0; each sum is added up in index order, so
// the result is the page's to the last bit.
double pageCosine(std::span<const double> query, std::span<const double> vector);

// Math.round(score * 10000) / 10000, halves rounded up and a score that
// rounds to zero from below to -0, as JavaScript does.
double roundScore(double score);

// A float copy of a value moves it by at most 2^-24 of itself, which moves a
// cosine by at most 2^-23 / (1 - 2^-24), about 1.2e-7 (the dot product by
// 2^-24 of the product of the norms, the vector's norm by 2^-24 of itself);
// with the two computations' own rounding, well under this.
inline constexpr double kFloatCosineError = 1e-6;

// An item's best chunk: its rounded score lies in [low, high] (the same
// once settled); `firstRow` is the rowid of its first chunk with a score,
// which orders equal scores as the page's map of items did.
struct ItemBounds {
    qint64 itemId = 0;
    qint64 firstRow = 0;
    double low = 0;
    double high = 0;

    // Known to the last bit: -0 and 0 are told apart, as the page's scores are.
    bool settled() const;
};

struct NearItem {
    qint64 itemId = 0;
    double score = 0;
};

// The items whose exact score decides which of `items` are the best `limit`
// of at least `minScore`, and in what order: those not settled that could
// still be among them.
std::vector<qint64> itemsToSettle(const std::vector<ItemBounds> &items, qsizetype limit, double minScore);

// The best `limit` items of at least `minScore`, by score, then by first row.
// Every item that itemsToSettle named must have been settled.
std::vector<NearItem> bestItems(std::vector<ItemBounds> items, qsizetype limit, double minScore);

} // namespace semantic
