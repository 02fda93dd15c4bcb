// The semantic index's reads of the page's database, done where the data is:
// which items must be embedded again ("plugin:sql|semantic_stale",
// ContentHashes) and the items whose stored vectors are nearest a query
// ("plugin:sql|semantic_nearest", StoredVectors), so that only the answers
// cross the bridge. The page still writes every row (page/ai/embeddings.ts).
//
// What the two keep in memory follows the database:
// 1. Rows this connection inserts, updates or deletes are reported by
//    SQLite (SqlDatabase::watchRows) and read again at the next call.
// 2. A commit by another connection changes the data version: everything is
//    read again.
// 3. A read that fails drops what was kept, so the next call reads it all.
// Lives on the SQL facility's thread, beside its database (SqlExtension).
#pragma once

#include "ContentHashes.h"
#include "StoredVectors.h"

#include "shell/sql/SqlExtension.h"

namespace semantic {

// The commands the index answers.
QStringList indexCommands();

class SemanticIndex : public SqlExtension {
public:
    explicit SemanticIndex(SqlDatabase &db);
    ~SemanticIndex() override;
    SemanticIndex(const SemanticIndex &) = delete;
    SemanticIndex &operator=(const SemanticIndex &) = delete;

    Result<Answer> run(const QString &command, const CommandCall &call) override;

    // StoredVectors::nearest and ContentHashes::stale on the database as it is now.
    Result<std::vector<NearItem>> nearest(std::span<const double> query, qsizetype limit, double minScore);
    Result<StaleItems> stale();

private:
    Result<> followOtherConnections();

    SqlDatabase &m_db;
    qint64 m_dataVersion = -1;
    StoredVectors m_vectors;
    ContentHashes m_hashes;
};

} // namespace semantic
