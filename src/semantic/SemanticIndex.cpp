/*
 * Answers the two index commands from copies in memory, or queues them until a background read has
 * filled the copy. run() checks the arguments and hands over to nearest() or stale(); both first
 * compare the data version, then answer at once or join a list that the finished read empties.
 * readVectors() and readHashes() keep at most one read each under way, and handleVectors() and
 * handleHashes() take the results back on this thread. follow() must come before its read starts,
 * and a read's pointer must be reset before another can start.
 */
#include "SemanticIndex.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtEndian>

#include <bit>
#include <charconv>

namespace semantic {

namespace {

const QString kNearest = QStringLiteral("semantic_nearest");
const QString kStale = QStringLiteral("semantic_stale");
const QByteArray kVectors = QByteArrayLiteral("item_embeddings");

Result<std::vector<double>> queryOf(const CommandCall &call)
{
    const auto text = call.text(QStringLiteral("vectorBase64"));
    if (!text)
        return fail(text.error());
    const auto read = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &bytes = read.decoded;
    // The bytes must fill whole doubles: 16 bytes make two values, 12 are refused. An empty text
    // passes and gives an empty query.
    if (!read || bytes.size() % qsizetype(sizeof(double)) != 0)
        return fail(QStringLiteral("invalid args `vectorBase64` for command `%1`: expected base64 of little-endian doubles")
                        .arg(call.name()));
    std::vector<double> query(std::size_t(bytes.size()) / sizeof(double));
    for (std::size_t i = 0; i < query.size(); ++i)
        query[i] = std::bit_cast<double>(qFromLittleEndian<quint64>(bytes.constData() + i * sizeof(double)));
    return query;
}

// The shortest text that reads back as the same double, -0 included (Qt's
// JSON writers drop the sign of a zero, which a score of the page keeps).
JsonText exactNumber(double value)
{
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so to_chars cannot run out of room here.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return {QByteArray(text, end - text)};
}

QJsonArray idList(const QList<qint64> &ids)
{
    QJsonArray list;
    for (const qint64 id : ids)
        list.append(id);
    return list;
}

} // namespace

QStringList indexCommands()
{
    return {kNearest, kStale};
}

SemanticIndex::SemanticIndex(SqlDatabase &db, std::function<void()> afterSlice)
    : m_db(db), m_afterSlice(std::move(afterSlice))
{
    m_db.watchRows({kVectors, ContentHashes::kItems, ContentHashes::kFolders, ContentHashes::kIndex},
                   [this](const QByteArray &table, qint64 rowid) {
                       if (table == kVectors)
                           m_vectors.changed(rowid);
                       else
                           m_hashes.changed(table, rowid);
                   });
}

SemanticIndex::~SemanticIndex()
{
    // Resetting the reads waits for their threads, which use this object, so it comes before
    // anything they need goes. The row callback holds `this` too and is taken off before the
    // members are destroyed. The calls still waiting are then answered with an error rather than
    // left without a reply.
    m_vectorRead.reset();
    m_hashRead.reset();
    m_db.watchRows({}, {});
    const QString closed = QStringLiteral("검색을 마치기 전에 데이터베이스가 닫혔습니다");
    for (const Search &search : std::exchange(m_searches, {}))
        search.answer(fail(closed));
    for (const auto &answer : std::exchange(m_staleCalls, {}))
        answer(fail(closed));
}

void SemanticIndex::run(const QString &command, const CommandCall &call)
{
    if (command == kStale) {
        // `call` is captured by copy because the answer may come long after run() has returned,
        // once a read is done.
        return stale([call](const Stale &items) {
            if (!items)
                return call.respond(fail(items.error()));
            call.respond(Answer(QJsonObject{{QStringLiteral("changed"), idList(items->changed)},
                                            {QStringLiteral("gone"), idList(items->gone)}}));
        });
    }
    auto query = queryOf(call);
    if (!query)
        return call.respond(fail(query.error()));
    const auto limit = call.integer(QStringLiteral("limit"));
    if (!limit)
        return call.respond(fail(limit.error()));
    const QJsonValue minScore = call.args().value(QStringLiteral("minScore"));
    if (!minScore.isDouble())
        return call.respond(
            fail(QStringLiteral("invalid args `minScore` for command `%1`: expected a number").arg(call.name())));
    nearest(std::move(*query), *limit, minScore.toDouble(), [call](const Nearest &found) {
        if (!found)
            return call.respond(fail(found.error()));
        QList<JsonText> answer;
        for (const NearItem &item : *found)
            answer.append(JsonText::record({{"item_id", JsonText::of(item.itemId)}, {"score", exactNumber(item.score)}}));
        call.respond(Answer(JsonText::list(answer)));
    });
}

void SemanticIndex::nearest(std::vector<double> query, qsizetype limit, double minScore,
                            std::function<void(Nearest)> answer)
{
    if (const auto followed = followOtherConnections(); !followed)
        return answer(fail(followed.error()));
    // Joins a read under way or starts one. Searches that arrive during the read share it, since
    // readVectors() returns at once when one is running.
    if (m_vectorRead || m_vectors.needsEveryRow()) {
        m_searches.push_back({std::move(query), limit, minScore, std::move(answer)});
        readVectors();
        return;
    }
    answer(m_vectors.nearest(m_db, query, limit, minScore));
}

void SemanticIndex::stale(std::function<void(Stale)> answer)
{
    if (const auto followed = followOtherConnections(); !followed)
        return answer(fail(followed.error()));
    if (m_hashRead || !m_hashes.isRead()) {
        m_staleCalls.push_back(std::move(answer));
        readHashes();
        return;
    }
    answer(m_hashes.stale(m_db));
}

Result<bool> SemanticIndex::followOtherConnections()
{
    const auto version = m_db.dataVersion();
    if (!version)
        return fail(version.error());
    if (*version == m_dataVersion)
        return false;
    // Both copies go, whichever table the other connection wrote: the version tells that something
    // was committed, not what.
    m_vectors.drop();
    m_hashes.drop();
    m_dataVersion = *version;
    // A read under way may or may not have seen that commit.
    if (m_vectorRead) {
        // The reset waits for the old thread and clears the pointer; with it still set,
        // readVectors() would return without starting a read. Calls already queued stay in their
        // list for the new read.
        m_vectorRead.reset();
        readVectors();
    }
    if (m_hashRead) {
        m_hashRead.reset();
        readHashes();
    }
    return true;
}

// Every statement of the page's commits within its call, so nothing of the
// page's connection is left uncommitted when a read starts: what the reader
// does not see, the follow() keeps.
template <typename Rows>
std::unique_ptr<EveryRowRead> SemanticIndex::readEveryRow(std::function<void(Result<Rows>)> handle)
{
    // Shared by the reading thread, which fills it, and the queued handler, which empties it
    // afterwards on this thread. The handler's own reference keeps the result alive if the
    // EveryRowRead is destroyed in between.
    auto read = std::make_shared<Result<Rows>>();
    return std::make_unique<EveryRowRead>(
        m_db, &m_context,
        [this, read](Result<SqlDatabase *> reader, const std::function<bool()> &goOn) {
            if (!reader) {
                *read = fail(reader.error());
                return;
            }
            // Filled on the reading thread as an object of its own, so the members that this
            // thread goes on using are not touched.
            Rows rows;
            if (const auto done = rows.readAll(**reader, pausing(goOn)); !done)
                *read = fail(done.error());
            else
                *read = std::move(rows);
        },
        [read, handle = std::move(handle)] { handle(std::move(*read)); });
}

void SemanticIndex::readVectors()
{
    if (m_vectorRead)
        return;
    // Noting changes starts before the reader can take its snapshot. In the other order, a row
    // changed between the two would be missing from both the snapshot and the noted rows.
    m_vectors.follow();
    const qint64 serial = ++m_vectorSerial;
    m_vectorRead = readEveryRow<StoredVectors>(
        [this, serial](Result<StoredVectors> read) { handleVectors(serial, std::move(read)); });
}

void SemanticIndex::readHashes()
{
    if (m_hashRead)
        return;
    m_hashes.follow();
    const qint64 serial = ++m_hashSerial;
    m_hashRead = readEveryRow<ContentHashes>(
        [this, serial](Result<ContentHashes> read) { handleHashes(serial, std::move(read)); });
}

std::function<bool()> SemanticIndex::pausing(const std::function<bool()> &goOn) const
{
    // `goOn` is held by reference, so the result must not outlive the read it was made for;
    // readEveryRow() uses it within readAll() alone.
    return [afterSlice = m_afterSlice, &goOn] {
        if (afterSlice)
            afterSlice();
        return goOn();
    };
}

void SemanticIndex::handleVectors(qint64 serial, Result<StoredVectors> read)
{
    // An answer queued by a read that was since replaced is ignored: if read 1 gave way to read 2,
    // its answer carries serial 1 while m_vectorSerial is 2. The replacement will answer the
    // waiting searches.
    if (!m_vectorRead || serial != m_vectorSerial)
        return;
    // Cleared before the version check, so that followOtherConnections() does not restart this
    // finished read itself and readVectors() below can start a new one.
    m_vectorRead.reset();
    const auto followed = followOtherConnections();
    if (followed && *followed) {   // before the read's snapshot or after: read again
        readVectors();
        return;
    }
    if (!followed) {
        read = fail(followed.error());
    } else if (read) {
        if (const auto adopted = m_vectors.adopt(std::move(*read), m_db); !adopted)
            read = fail(adopted.error());
    }
    // Also ends the following that readVectors() began, so the next search starts from a full
    // read.
    if (!read)
        m_vectors.drop();
    // The list is emptied before the first answer, so an answer that asks for another search can
    // add to m_searches without disturbing this loop. After a failure every waiting search gets
    // the same error.
    for (const Search &search : std::exchange(m_searches, {}))
        search.answer(read ? m_vectors.nearest(m_db, search.query, search.limit, search.minScore) : fail(read.error()));
}

void SemanticIndex::handleHashes(qint64 serial, Result<ContentHashes> read)
{
    if (!m_hashRead || serial != m_hashSerial)
        return;
    // Same order as in handleVectors(): the pointer is cleared first, and after another
    // connection's commit the waiting calls stay queued for the new read.
    m_hashRead.reset();
    const auto followed = followOtherConnections();
    if (followed && *followed) {
        readHashes();
        return;
    }
    if (!followed)
        read = fail(followed.error());
    // Unlike the vectors, adopting the hashes reads nothing and cannot fail here; rows changed
    // meanwhile are read by the stale() calls below, each of which reports its own error.
    if (read)
        m_hashes.adopt(std::move(*read));
    else
        m_hashes.drop();
    for (const auto &answer : std::exchange(m_staleCalls, {}))
        answer(read ? m_hashes.stale(m_db) : fail(read.error()));
}

} // namespace semantic
