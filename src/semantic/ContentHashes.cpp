#include "ContentHashes.h"

#include "RowsById.h"

#include <sodium.h>

namespace semantic {

namespace {

const QString kItemSelect = QStringLiteral(
    "SELECT i.id, i.project_id, p.name, i.title, i.content FROM project_items i JOIN projects p ON p.id = i.project_id");
const QString kIndexSelect = QStringLiteral("SELECT item_id, content_hash FROM item_rag_index");

// The text as the page holds it after reading it: bytes that are not UTF-8
// become U+FFFD there, so they do here.
QByteArrayView pageText(QByteArrayView stored, QByteArray &buffer)
{
    if (stored.isValidUtf8())
        return stored;
    buffer = QString::fromUtf8(stored).toUtf8();
    return buffer;
}

Sha256Digest contentHash(const SqlRow &row)
{
    QByteArray buffer;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    const auto add = [&state](QByteArrayView bytes) {
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(bytes.data()), std::size_t(bytes.size()));
    };
    add(pageText(row.text(2), buffer));
    add("\n");
    add(pageText(row.text(3), buffer));
    add("\n");
    add(pageText(row.text(4), buffer));
    Sha256Digest digest;
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

// The digest a stored hash names: the page writes 64 lower-case hex digits.
std::optional<Sha256Digest> storedDigest(QByteArrayView hex)
{
    const auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    Sha256Digest digest;
    if (hex.size() != qsizetype(2 * digest.size()))
        return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = value(hex[2 * i]);
        const int low = value(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        digest[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return digest;
}

} // namespace

const QByteArray ContentHashes::kItems = QByteArrayLiteral("project_items");
const QByteArray ContentHashes::kFolders = QByteArrayLiteral("projects");
const QByteArray ContentHashes::kIndex = QByteArrayLiteral("item_rag_index");

void ContentHashes::changed(const QByteArray &table, qint64 rowid)
{
    if (!m_read && !m_following)
        return;
    // Each table's rowid is its id (INTEGER PRIMARY KEY).
    if (table == kItems)
        m_changedItems.insert(rowid);
    else if (table == kFolders)
        m_changedFolders.insert(rowid);
    else if (table == kIndex)
        m_changedIndexRows.insert(rowid);
}

void ContentHashes::drop()
{
    m_read = false;
    m_following = false;
    m_changedItems.clear();
    m_changedFolders.clear();
    m_changedIndexRows.clear();
    m_items.clear();
    m_indexed.clear();
}

void ContentHashes::follow()
{
    drop();
    m_following = true;
}

Result<> ContentHashes::readAll(SqlDatabase &db, const std::function<bool()> &goOn)
{
    drop();
    if (const auto begun = db.execute(QStringLiteral("BEGIN")); !begun)
        return fail(begun.error());
    auto read = db.forEachRow(kItemSelect, {}, [this](const SqlRow &row) {
        m_items[row.integer(0)] = {row.integer(1), contentHash(row)};
    });
    if (read) {
        read = db.forEachRow(kIndexSelect, {}, [this](const SqlRow &row) {
            m_indexed[row.integer(0)] = storedDigest(row.text(1));
        });
    }
    if (read && !goOn())
        read = fail(QStringLiteral("내용 해시를 읽다가 멈췄습니다"));
    const auto ended = db.execute(read ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK"));
    if (read && !ended)
        read = fail(ended.error());
    if (!read) {
        drop();
        return read;
    }
    m_read = true;
    return {};
}

void ContentHashes::adopt(ContentHashes &&read)
{
    m_items = std::move(read.m_items);
    m_indexed = std::move(read.m_indexed);
    m_read = true;
    m_following = false;
}

Result<StaleItems> ContentHashes::stale(SqlDatabase &db)
{
    if (const auto caught = catchUp(db); !caught) {
        drop();
        return fail(caught.error());
    }
    StaleItems items;
    for (const auto &[id, item] : m_items) {
        const auto indexed = m_indexed.find(id);
        if (indexed == m_indexed.end() || indexed->second != item.hash)
            items.changed.append(id);
    }
    for (const auto &[id, hash] : m_indexed) {
        if (!m_items.contains(id))
            items.gone.append(id);
    }
    return items;
}

Result<> ContentHashes::catchUp(SqlDatabase &db)
{
    if (!m_read)
        return fail(QStringLiteral("내용 해시를 아직 읽지 않았습니다"));
    // A renamed folder changes the hash of each of its items.
    std::set<qint64> items = std::exchange(m_changedItems, {});
    if (!m_changedFolders.empty()) {
        for (const auto &[id, item] : m_items) {
            if (m_changedFolders.contains(item.folderId))
                items.insert(id);
        }
        m_changedFolders.clear();
    }
    if (const auto hashed = hashItems(db, {items.begin(), items.end()}); !hashed)
        return hashed;
    const std::set<qint64> indexRows = std::exchange(m_changedIndexRows, {});
    return readIndexRows(db, {indexRows.begin(), indexRows.end()});
}

Result<> ContentHashes::hashItems(SqlDatabase &db, const std::vector<qint64> &ids)
{
    std::set<qint64> missing(ids.begin(), ids.end());
    const auto hashed = forEachRowOf(db, kItemSelect + QStringLiteral(" WHERE i.id IN (%1)"), ids, [&](const SqlRow &row) {
        missing.erase(row.integer(0));
        m_items[row.integer(0)] = {row.integer(1), contentHash(row)};
    });
    if (!hashed)
        return hashed;
    for (const qint64 id : missing)
        m_items.erase(id);
    return {};
}

Result<> ContentHashes::readIndexRows(SqlDatabase &db, const std::vector<qint64> &ids)
{
    std::set<qint64> missing(ids.begin(), ids.end());
    const auto read = forEachRowOf(db, kIndexSelect + QStringLiteral(" WHERE item_id IN (%1)"), ids, [&](const SqlRow &row) {
        missing.erase(row.integer(0));
        m_indexed[row.integer(0)] = storedDigest(row.text(1));
    });
    if (!read)
        return read;
    for (const qint64 id : missing)
        m_indexed.erase(id);
    return {};
}

} // namespace semantic
