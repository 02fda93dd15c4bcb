/*
 * Ranks items by cosine against float copies of their chunk vectors and goes back to the stored
 * doubles where rounding could change the answer. readAll() fills an object on the reading thread,
 * adopt() moves it into the one searched and reads again the rows changed meanwhile, and catchUp()
 * does the same for later changes at the start of a search. All of them store and remove chunks
 * through keep() and forget(), which hold m_chunks, m_rowOf and the float places of m_blocks in
 * step. A failed read drops everything, and nearest() then fails until every row has been read.
 */
#include "StoredVectors.h"

#include "RowsById.h"
#include "VectorText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <unordered_map>

namespace semantic {

namespace {

QString unreadableVector(qint64 rowid)
{
    return QStringLiteral("저장된 임베딩을 읽을 수 없습니다 (item_embeddings 행 %1)").arg(rowid);
}

// Whether floats hold every value to within 2^-24 of itself: none beyond
// their range, and no non-zero value below their smallest normal one.
bool floatsHold(const std::vector<double> &values)
{
    return std::all_of(values.begin(), values.end(), [](double value) {
        const double size = std::fabs(value);
        // A NaN fails the first comparison and infinity exceeds it, so both are refused, as are
        // 1e39 and 1e-40. keep() stores such a vector as doubles.
        return size <= double(FLT_MAX) && (size == 0 || size >= double(FLT_MIN));
    });
}

// The dot product over the shorter length, in four sums: their order does
// not matter within kFloatCosineError, and four sums keep the adds apart.
double nearDot(std::span<const double> query, std::span<const float> vector)
{
    const std::size_t size = std::min(query.size(), vector.size());
    double sums[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane)
            sums[lane] += query[i + lane] * double(vector[i + lane]);
    }
    // The rest after the groups of four: of 10 values, two rounds take eight and this loop adds
    // the last two.
    for (; i < size; ++i)
        sums[0] += query[i] * double(vector[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Calls `work` for each index below `count`, on a few threads when there
// are many: the pass over every stored float is most of a search's time, and
// it runs on the SQL facility's thread, which the page's calls wait for.
void forEachIndex(std::size_t count, const std::function<void(std::size_t)> &work)
{
    constexpr std::size_t kPerThread = 4096;
    // hardware_concurrency() may return 0, hence the floor of 1. With four cores, 4,095 chunks
    // stay on the calling thread, 10,000 use three threads and 12,288 or more use four.
    const std::size_t threads =
        std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 4, count / kPerThread + 1});
    const auto part = [&](std::size_t part) {
        // The parts meet without gap or overlap: 10,000 over three threads gives 0 to 3,332, 3,333
        // to 6,665 and 6,666 to 9,999. `work` runs concurrently, so calls for different indexes
        // must not write to the same place.
        for (std::size_t at = count * part / threads; at < count * (part + 1) / threads; ++at)
            work(at);
    };
    std::vector<std::thread> helpers;
    for (std::size_t helper = 1; helper < threads; ++helper)
        helpers.emplace_back(part, helper);
    part(0);
    for (std::thread &helper : helpers)
        helper.join();
}

// An item's best rounded score from its stored values themselves.
Result<double> settledScore(SqlDatabase &db, qint64 itemId, std::span<const double> query)
{
    double best = -INFINITY;
    QString failure;
    const auto ran = db.forEachRow(
        QStringLiteral("SELECT rowid, embedding FROM item_embeddings WHERE item_id = ? ORDER BY rowid"), {itemId},
        [&](const SqlRow &row) {
            const auto values = parseVector(row.text(1));
            if (!values) {
                failure = unreadableVector(row.integer(0));
                return;
            }
            // The order of the arguments matters: std::max keeps `best` when the new score is NaN,
            // so such a chunk is passed over as it is in nearest().
            best = std::max(best, roundScore(pageCosine(query, *values)));
        });
    if (!ran)
        return fail(ran.error());
    if (!failure.isEmpty())
        return fail(failure);
    return best;
}

} // namespace

void StoredVectors::changed(qint64 rowid)
{
    // With no copy and no read under way there is nothing to correct, as the next full read sees
    // the row anyway.
    if (m_read || m_following)
        m_changed.insert(rowid);
}

void StoredVectors::drop()
{
    m_read = false;
    m_following = false;
    m_changed.clear();
    forgetAll();
}

void StoredVectors::follow()
{
    drop();
    m_following = true;
}

bool StoredVectors::needsEveryRow() const
{
    // Many changes are cheaper to take in as one full read off this thread than row by row in
    // catchUp(). With 10,000 chunks that starts above 5,500 changed rows; the 500 keeps a small
    // table from being read whole for a few changes.
    return !m_read || m_changed.size() > m_chunks.size() / 2 + 500;
}

Result<std::vector<NearItem>> StoredVectors::nearest(SqlDatabase &db, std::span<const double> query,
                                                     qsizetype limit, double minScore)
{
    double queryNorm = 0;
    for (const double value : query)
        queryNorm += value * value;
    // A NaN or infinite value, or squares that overflow, would turn the cosines into NaN or 0 and
    // make the bounds below meaningless.
    if (!std::isfinite(queryNorm))
        return fail(QStringLiteral("질의 임베딩의 값이 범위를 벗어났습니다"));
    if (const auto caught = catchUp(db); !caught)
        return fail(caught.error());
    std::vector<qint64> live;
    // Sorted by id because the binary search below depends on it. The list is read at each search
    // since a deleted item's chunks can still be in m_chunks.
    const auto listed = db.forEachRow(QStringLiteral("SELECT id FROM project_items ORDER BY id"), {},
                                      [&live](const SqlRow &row) { live.push_back(row.integer(0)); });
    if (!listed)
        return fail(listed.error());

    // Each chunk's unrounded score within bounds.
    const double queryLength = std::sqrt(queryNorm);
    // Pointers to the entries give forEachIndex() something to index. They stay good because
    // m_chunks is not changed until the scores are gathered.
    std::vector<const std::pair<const qint64, Chunk> *> chunks;
    chunks.reserve(m_chunks.size());
    for (const auto &entry : m_chunks)
        chunks.push_back(&entry);
    std::vector<std::pair<double, double>> bounds(chunks.size());
    forEachIndex(chunks.size(), [&](std::size_t at) {
        const Chunk &chunk = chunks[at]->second;
        // No float copy, so the score comes from the doubles and both bounds are equal; such a
        // chunk adds no uncertainty.
        if (chunk.near.empty()) {
            const double cosine = pageCosine(query, chunk.exact);
            bounds[at] = {cosine, cosine};
            return;
        }
        const double norms = queryLength * chunk.norm;
        // A norm of zero is zero in the stored values too: the page's 0.
        const double cosine = norms == 0 ? 0 : nearDot(query, chunk.near) / norms;
        const double error = norms == 0 ? 0 : kFloatCosineError;
        bounds[at] = {cosine - error, cosine + error};
    });

    // Each item's best chunk, the items in the order of their first chunk.
    std::vector<ItemBounds> items;
    // Kept unrounded until all chunks are in. The two ends are raised separately: the best true
    // score is at least the highest low and at most the highest high, even when these come from
    // different chunks.
    std::vector<std::pair<double, double>> unrounded;
    std::unordered_map<qint64, std::size_t> slotOf;
    for (std::size_t at = 0; at < chunks.size(); ++at) {
        const auto &[rowid, chunk] = *chunks[at];
        const auto [low, high] = bounds[at];
        if (chunk.near.empty() && std::isnan(low))   // never the best, as in the page's comparison
            continue;
        // The first scored chunk met for an item fixes its `firstRow`, which breaks ties; later
        // chunks raise the bounds alone.
        const auto [slot, added] = slotOf.try_emplace(chunk.itemId, items.size());
        if (added) {
            items.push_back({chunk.itemId, rowid, 0, 0});
            unrounded.emplace_back(low, high);
        } else {
            auto &[itemLow, itemHigh] = unrounded[slot->second];
            itemLow = std::max(itemLow, low);
            itemHigh = std::max(itemHigh, high);
        }
    }
    // A cosine near 0.5 rounds to 0.5 at both ends and is settled. One of 0.12345 has the bounds
    // 0.123449 and 0.123451, which round to 0.1234 and 0.1235, so its exact score may be needed.
    for (std::size_t slot = 0; slot < items.size(); ++slot) {
        items[slot].low = roundScore(unrounded[slot].first);
        items[slot].high = roundScore(unrounded[slot].second);
    }
    // Removed before itemsToSettle(), or a deleted item's score could raise the bar and push out
    // an item that still exists.
    std::erase_if(items, [&live](const ItemBounds &item) { return !std::binary_search(live.begin(), live.end(), item.itemId); });

    std::vector<qint64> unsettled = itemsToSettle(items, limit, minScore);
    std::sort(unsettled.begin(), unsettled.end());
    for (ItemBounds &item : items) {
        if (!std::binary_search(unsettled.begin(), unsettled.end(), item.itemId))
            continue;
        const auto score = settledScore(db, item.itemId, query);
        if (!score)
            return fail(score.error());
        // Equal ends mark the item as settled, which bestItems() requires of the items it returns;
        // `firstRow` stays as it was.
        item.low = item.high = *score;
    }
    return bestItems(std::move(items), limit, minScore);
}

Result<> StoredVectors::catchUp(SqlDatabase &db)
{
    if (!m_read)
        return fail(QStringLiteral("저장된 임베딩을 아직 읽지 않았습니다"));
    if (m_changed.empty())
        return {};
    const std::vector<qint64> rowids(m_changed.begin(), m_changed.end());
    // Cleared once the rowids are copied out. If reading them fails, drop() discards the whole
    // copy, so no outdated chunk is kept without a note of it.
    m_changed.clear();
    const auto done = readAgain(db, rowids);
    if (!done)
        drop();
    return done;
}

Result<> StoredVectors::readAll(SqlDatabase &db, const std::function<bool()> &goOn)
{
    // Slices by rowid: a stop is heard within one slice, and one transaction
    // keeps them all in the same snapshot.
    constexpr qint64 kSlice = 256;
    drop();
    if (const auto begun = db.execute(QStringLiteral("BEGIN")); !begun)
        return fail(begun.error());
    QString failure;
    // The callback refers to `failure`, which therefore has to be declared first and outlive it.
    const auto keep = keeper(failure);
    qint64 after = std::numeric_limits<qint64>::min();
    for (bool more = true; more && failure.isEmpty();) {
        qint64 count = 0;
        const auto ran = db.forEachRow(
            QStringLiteral("SELECT rowid, item_id, chunk_idx, embedding FROM item_embeddings WHERE rowid > ? "
                           "ORDER BY rowid LIMIT ?"),
            {after, kSlice}, [&](const SqlRow &row) {
                ++count;
                after = row.integer(0);
                keep(row);
            });
        if (!ran)
            failure = ran.error();
        // A short slice is the last: 600 rows come as 256, 256 and 88, while exactly 512 need a
        // third, empty slice to end. Each slice starts after the last rowid seen, so gaps between
        // rowids do no harm.
        more = count == kSlice;
        if (failure.isEmpty() && !goOn())
            failure = QStringLiteral("저장된 임베딩을 읽다가 멈췄습니다");
    }
    // The transaction is ended on failure too, and an error from the rollback does not replace the
    // first reason.
    const auto ended = db.execute(failure.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    if (failure.isEmpty() && !ended)
        failure = ended.error();
    if (!failure.isEmpty()) {
        drop();
        return fail(failure);
    }
    m_read = true;
    return {};
}

Result<> StoredVectors::adopt(StoredVectors &&read, SqlDatabase &db)
{
    // Copied before the move, which overwrites m_changed with that of `read`. These rows are then
    // read on `db`, whatever state of them the snapshot held.
    const std::vector<qint64> rowids(m_changed.begin(), m_changed.end());
    *this = std::move(read);
    m_changed.clear();
    m_following = false;
    const auto done = readAgain(db, rowids);
    if (!done)
        drop();
    return done;
}

Result<> StoredVectors::readAgain(SqlDatabase &db, const std::vector<qint64> &rowids)
{
    // Starts as all the rowids asked for and loses each one found. What remains was deleted, so
    // its chunks are forgotten below, once the read is known to have succeeded; after a failed
    // read absence would prove nothing.
    std::set<qint64> missing(rowids.begin(), rowids.end());
    QString failure;
    const auto ran = forEachRowOf(
        db, QStringLiteral("SELECT rowid, item_id, chunk_idx, embedding FROM item_embeddings WHERE rowid IN (%1)"),
        rowids, [&missing, keep = keeper(failure)](const SqlRow &row) {
            missing.erase(row.integer(0));
            keep(row);
        });
    if (!ran)
        return fail(ran.error());
    if (!failure.isEmpty())
        return fail(failure);
    for (const qint64 rowid : missing)
        forget(rowid);
    return {};
}

std::function<void(const SqlRow &)> StoredVectors::keeper(QString &failure)
{
    return [this, &failure](const SqlRow &row) {
        // After the first unreadable row the others are skipped, so the first error is the one
        // reported.
        if (!failure.isEmpty())
            return;
        // The column numbers follow the SELECTs of readAll() and readAgain(): rowid, item_id,
        // chunk_idx, embedding. A change there must be made in both and here.
        if (const auto kept = keep(row.integer(0), row.integer(1), row.integer(2), row.text(3)); !kept)
            failure = kept.error();
    };
}

Result<> StoredVectors::keep(qint64 rowid, qint64 itemId, qint64 index, QByteArrayView text)
{
    auto values = parseVector(text);
    if (!values)
        return fail(unreadableVector(rowid));
    // The row may have moved to another item or index, so its old m_rowOf entry and float place
    // are released first.
    forget(rowid);
    // A chunk deleted and inserted again can return under a new rowid: if row 7 comes back as row
    // 12, row 7 is forgotten here. Left in place, its later forget() would erase the m_rowOf entry
    // that by then belongs to row 12.
    if (const auto replaced = m_rowOf.find({itemId, index}); replaced != m_rowOf.end())
        forget(replaced->second);
    Chunk chunk{itemId, index, {}, {}, 0};
    if (!values->empty() && floatsHold(*values)) {
        // One FloatBlocks for each vector length, made at the first vector of that length. The
        // place may hold old values, and the copy overwrites all of them.
        chunk.near = m_blocks.try_emplace(values->size(), values->size()).first->second.take();
        std::copy(values->begin(), values->end(), chunk.near.begin());
        // Taken from the float copy, not the doubles, because nearDot() uses the same floats;
        // summing in double keeps squares of large floats from overflowing.
        double norm = 0;
        for (const float value : chunk.near)
            norm += double(value) * double(value);
        chunk.norm = std::sqrt(norm);
    } else {
        values->shrink_to_fit();
        chunk.exact = std::move(*values);
    }
    m_chunks.insert_or_assign(rowid, std::move(chunk));
    m_rowOf[{itemId, index}] = rowid;
    return {};
}

void StoredVectors::forget(qint64 rowid)
{
    const auto chunk = m_chunks.find(rowid);
    if (chunk == m_chunks.end())
        return;
    // The entry is still needed for its key and its float place, so erasing it from m_chunks comes
    // last.
    m_rowOf.erase({chunk->second.itemId, chunk->second.index});
    if (!chunk->second.near.empty())
        m_blocks.at(chunk->second.near.size()).give(chunk->second.near);
    m_chunks.erase(chunk);
}

void StoredVectors::forgetAll()
{
    // The chunks' `near` spans point into m_blocks, so the two are emptied together; the places
    // need no give() as their blocks are unmapped whole.
    m_chunks.clear();
    m_rowOf.clear();
    m_blocks.clear();
}

} // namespace semantic
