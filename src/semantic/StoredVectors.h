// A float copy of every row of item_embeddings, and the search over it.
//
// The copy is read whole (readAll(), on a connection of its own: see
// SemanticIndex) and then follows the table by the rows reported changed
// (changed()), read again at the next search; a read that fails drops it,
// so that every row is read again. Floats take half the memory
// of the stored doubles; the exact values are read again only for the few
// items whose rounded score the floats leave open (Similarity.h).
#pragma once

#include "FloatBlocks.h"
#include "Similarity.h"

#include "shell/sql/SqlDatabase.h"

#include <functional>
#include <map>
#include <set>
#include <span>
#include <utility>
#include <vector>

namespace semantic {

class StoredVectors {
public:
    StoredVectors() = default;
    StoredVectors(StoredVectors &&) = default;
    StoredVectors &operator=(StoredVectors &&) = default;
    StoredVectors(const StoredVectors &) = delete;
    StoredVectors &operator=(const StoredVectors &) = delete;

    // A row inserted, updated or deleted since the last search.
    void changed(qint64 rowid);
    // Forgets the copy: every row must be read again.
    void drop();
    // Forgets the copy and keeps the rows changed from now on, while every
    // row is read elsewhere: adopt() reads those again.
    void follow();
    // Whether every row must be read before a search: nothing is read, or
    // most rows changed since (a vault switch emptied the table, a first index).
    bool needsEveryRow() const;
    // Reads every row of `db` into this copy, slice by slice in one read
    // transaction; `goOn` is asked after each slice, and false stops the
    // read (which then fails).
    Result<> readAll(SqlDatabase &db, const std::function<bool()> &goOn);
    // Takes the copy `read` on another connection since follow(), and reads
    // again on `db` the rows changed meanwhile: whether `read` saw their
    // change or not, the copy ends as the table is now.
    Result<> adopt(StoredVectors &&read, SqlDatabase &db);

    // The items of at least `minScore` whose best chunk is nearest `query`,
    // best first, equal scores in the order of their first stored chunk, at
    // most `limit`; items that no longer exist are left out. Each score is
    // the chunk's cosine rounded to 4 decimal places, exactly as the page
    // computes it. Fails for a query whose squared norm is not a finite
    // number. Needs a copy read (needsEveryRow() false); the rows changed
    // since are read again first.
    Result<std::vector<NearItem>> nearest(SqlDatabase &db, std::span<const double> query, qsizetype limit,
                                          double minScore);

private:
    struct Chunk {
        qint64 itemId = 0;
        qint64 index = 0;
        // The values as floats, in m_blocks; empty when `exact` holds them.
        std::span<float> near;
        // The values themselves, kept for a vector that floats cannot hold
        // to their usual precision (a value beyond their range, or too
        // small to be held with it).
        std::vector<double> exact;
        // The norm of `near`.
        double norm = 0;
    };

    Result<> catchUp(SqlDatabase &db);
    Result<> readAgain(SqlDatabase &db, const std::vector<qint64> &rowids);
    // Keeps each row read (rowid, item_id, chunk_idx, embedding); the first
    // that cannot be read leaves its message in `failure`.
    std::function<void(const SqlRow &)> keeper(QString &failure);
    Result<> keep(qint64 rowid, qint64 itemId, qint64 index, QByteArrayView text);
    void forget(qint64 rowid);
    void forgetAll();

    bool m_read = false;
    bool m_following = false;
    std::set<qint64> m_changed;
    // By rowid: the order in which the page compared them.
    std::map<qint64, Chunk> m_chunks;
    // (item, chunk index) -> rowid: a row replaced under the same key is
    // reported only as the new row.
    std::map<std::pair<qint64, qint64>, qint64> m_rowOf;
    // By vector length.
    std::map<std::size_t, FloatBlocks> m_blocks;
};

} // namespace semantic
