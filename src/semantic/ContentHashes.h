// Which items the semantic index must embed again or drop: each item's
// content hash as the page makes it (SHA-256 of the UTF-8 of the folder
// name, "\n", the title, "\n" and the content, in lower-case hex), beside the
// hash of its item_rag_index row.
//
// The hashes are made once (readAll(), on a connection of their own: see
// SemanticIndex) and then follow project_items, projects and item_rag_index
// by the rows reported changed (changed()): a changed item is hashed again,
// and so is every item of a changed folder (its name is in the hash); a read
// that fails drops them all.
#pragma once

#include "shell/sql/SqlDatabase.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace semantic {

// Both lists by item id.
struct StaleItems {
    // Items whose hash differs from their index row's, or that have none.
    QList<qint64> changed;
    // Index rows whose item is gone (or is in no folder).
    QList<qint64> gone;
};

using Sha256Digest = std::array<unsigned char, 32>;

class ContentHashes {
public:
    // The tables followed.
    static const QByteArray kItems;
    static const QByteArray kFolders;
    static const QByteArray kIndex;

    // A row of one of the followed tables inserted, updated or deleted.
    void changed(const QByteArray &table, qint64 rowid);
    // Forgets every hash: they must all be read again.
    void drop();
    // Forgets every hash and keeps the rows changed from now on, while they
    // are all read elsewhere: adopt() keeps those to read again.
    void follow();
    bool isRead() const { return m_read; }
    // Hashes every item of `db` and reads every index row, in one read
    // transaction; `goOn` is asked before it ends, and false fails the read.
    Result<> readAll(SqlDatabase &db, const std::function<bool()> &goOn);
    // Takes the hashes `read` on another connection since follow(); the rows
    // changed meanwhile are read again at the next stale().
    void adopt(ContentHashes &&read);

    // Needs the hashes read (isRead()).
    Result<StaleItems> stale(SqlDatabase &db);

private:
    struct Item {
        qint64 folderId = 0;
        Sha256Digest hash{};
    };

    Result<> catchUp(SqlDatabase &db);
    Result<> hashItems(SqlDatabase &db, const std::vector<qint64> &ids);
    Result<> readIndexRows(SqlDatabase &db, const std::vector<qint64> &ids);

    bool m_read = false;
    bool m_following = false;
    std::set<qint64> m_changedItems;
    std::set<qint64> m_changedFolders;
    std::set<qint64> m_changedIndexRows;
    // The items that are in a folder, by id.
    std::map<qint64, Item> m_items;
    // item_rag_index's hashes, by item id; none for a text that is not the
    // lower-case hex of a digest, which no item's hash equals.
    std::map<qint64, std::optional<Sha256Digest>> m_indexed;
};

} // namespace semantic
