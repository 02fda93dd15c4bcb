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
// Every stored vector and every item's hash are read on a connection and a
// thread of their own (EveryRowRead), seconds at 50,000 memos; the page's
// statements go on meanwhile, and the calls asked wait for the read. The
// rows changed meanwhile are read again (1), and a commit of another
// connection starts the read anew (2). The vectors are read at the first
// search, not at the start: they take over 100 MB at 10,000 memos.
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
    using Stale = Result<StaleItems>;

    // `afterSlice`, when given, is called on the reading thread after each
    // slice of rows of a read (after the whole read of the hashes): tests
    // write there while the read holds its snapshot.
    explicit SemanticIndex(SqlDatabase &db, std::function<void()> afterSlice = {});
    ~SemanticIndex() override;
    SemanticIndex(const SemanticIndex &) = delete;
    SemanticIndex &operator=(const SemanticIndex &) = delete;

    void run(const QString &command, const CommandCall &call) override;

    // StoredVectors::nearest and ContentHashes::stale on the database as it
    // is when `answer` is called: now, or on this thread once the read of
    // every row is done.
    void nearest(std::vector<double> query, qsizetype limit, double minScore, std::function<void(Nearest)> answer);
    void stale(std::function<void(Stale)> answer);

private:
    struct Search {
        std::vector<double> query;
        qsizetype limit;
        double minScore;
        std::function<void(Nearest)> answer;
    };

    // Whether another connection committed since the last call: then both
    // copies are dropped and a read under way starts anew.
    Result<bool> followOtherConnections();
    void readVectors();
    void readHashes();
    // Reads every row of `Rows` off the page's connection; `handle` gets them on this thread.
    template <typename Rows>
    std::unique_ptr<EveryRowRead> readEveryRow(std::function<void(Result<Rows>)> handle);
    void handleVectors(qint64 serial, Result<StoredVectors> read);
    void handleHashes(qint64 serial, Result<ContentHashes> read);
    // The reader's `goOn` with the tests' pause.
    std::function<bool()> pausing(const std::function<bool()> &goOn) const;

    SqlDatabase &m_db;
    std::function<void()> m_afterSlice;
    qint64 m_dataVersion = -1;
    StoredVectors m_vectors;
    ContentHashes m_hashes;
    std::vector<Search> m_searches;
    std::vector<std::function<void(Stale)>> m_staleCalls;
    // The reads' answers arrive through its events; those of a read
    // replaced meanwhile are told apart by their serial.
    QObject m_context;
    qint64 m_vectorSerial = 0;
    qint64 m_hashSerial = 0;
    std::unique_ptr<EveryRowRead> m_vectorRead;
    std::unique_ptr<EveryRowRead> m_hashRead;
};

} // namespace semantic
