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
// Every stored vector is read on a connection and a thread of their own
// (EveryRowRead), seconds at 50,000 memos; the page's statements go on
// meanwhile, and the searches asked wait for the read. The rows changed
// meanwhile are read again (1) and a commit of another connection starts it
// anew (2). The read begins at the first search, not at the start: the copy
// takes over 100 MB at 10,000 memos.
// Lives on the SQL facility's thread, beside its database (SqlExtension).
#pragma once

#include "ContentHashes.h"
#include "EveryRowRead.h"
#include "StoredVectors.h"

#include "shell/sql/SqlExtension.h"

#include <QObject>

namespace semantic {

// The commands the index answers.
QStringList indexCommands();

class SemanticIndex : public SqlExtension {
public:
    using Nearest = Result<std::vector<NearItem>>;

    // `afterSlice`: see EveryRowRead.
    explicit SemanticIndex(SqlDatabase &db, std::function<void()> afterSlice = {});
    ~SemanticIndex() override;
    SemanticIndex(const SemanticIndex &) = delete;
    SemanticIndex &operator=(const SemanticIndex &) = delete;

    void run(const QString &command, const CommandCall &call) override;

    // StoredVectors::nearest on the database as it is when `answer` is
    // called: now, or on this thread once every row is read.
    void nearest(std::vector<double> query, qsizetype limit, double minScore, std::function<void(Nearest)> answer);
    // ContentHashes::stale on the database as it is now.
    Result<StaleItems> stale();

private:
    struct Search {
        std::vector<double> query;
        qsizetype limit;
        double minScore;
        std::function<void(Nearest)> answer;
    };

    Result<> followOtherConnections();
    void readEveryRow();
    void handleEveryRow(qint64 serial, Result<StoredVectors> read);

    SqlDatabase &m_db;
    std::function<void()> m_afterSlice;
    qint64 m_dataVersion = -1;
    StoredVectors m_vectors;
    ContentHashes m_hashes;
    std::vector<Search> m_waiting;
    // The read's answers arrive through its events; those of a read
    // replaced meanwhile are told apart by their serial.
    QObject m_context;
    qint64 m_readSerial = 0;
    std::unique_ptr<EveryRowRead> m_read;
};

} // namespace semantic
