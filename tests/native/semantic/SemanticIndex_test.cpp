// The semantic index over a database with the program's schema: its nearest
// items are those of the exact computation over every stored vector (ties,
// thresholds, scores that floats would round the other way), its stale items
// those of a fresh index, and what it keeps follows every kind of write
// (incremental equals from scratch), also while every row is read on the
// index's own connection. The page's own computation is held against it in
// tests/e2e/semanticSearch.e2e.ts.
#include "sql/SchemaFixture.h"
#include "update/TestApplication.h"

#include "lib/Migrations.h"
#include "semantic/SemanticIndex.h"
#include "semantic/VectorText.h"
#include "shell/sql/Migrator.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QTimer>

#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

using namespace semantic;

// Values written as the page's JSON.stringify writes them: the shortest text that reads back as the same double.
QString vectorText(const std::vector<double> &values)
{
    QStringList texts;
    for (const double value : values) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        texts.append(QString::fromLatin1(buffer, end - buffer));
    }
    return QLatin1Char('[') + texts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Items as "id:score" in order, the scores written to the last bit.
QString listed(const std::vector<NearItem> &items)
{
    QStringList texts;
    for (const NearItem &item : items)
        texts.append(QStringLiteral("%1:%2").arg(item.itemId).arg(vectorText({item.score}).mid(1).chopped(1)));
    return texts.join(QLatin1Char(' '));
}

QString listed(const StaleItems &items)
{
    const auto ids = [](const QList<qint64> &list) {
        QStringList texts;
        for (const qint64 id : list)
            texts.append(QString::number(id));
        return texts.join(QLatin1Char(','));
    };
    return QStringLiteral("changed %1; gone %2").arg(ids(items.changed), ids(items.gone));
}

// Numbers that look like a service's: many digits, no float holds them.
std::vector<double> noisyVector(unsigned seed, std::size_t size)
{
    std::vector<double> values;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        values.push_back(double(seed % 20001) / 10000.0 - 1.0 + 1e-9 * double(seed % 97));
    }
    return values;
}

// Holds the read of every row after a chosen slice, while its snapshot is
// held, until released.
class ReadPause {
public:
    // On the reading thread, after each slice.
    void afterSlice()
    {
        std::unique_lock lock(m_mutex);
        if (++m_slices != m_at)
            return;
        m_paused = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }
    // Slices count from 1.
    void pauseAfter(int slice)
    {
        const std::lock_guard lock(m_mutex);
        m_at = slice;
        m_slices = 0;
        m_paused = m_released = false;
    }
    bool untilPaused()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::minutes(2), [this] { return m_paused; });   // against a hang only
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_at = 0;
    int m_slices = 0;
    bool m_paused = false;
    bool m_released = false;
};

class SemanticIndexTest : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(openDatabase(path()));
        ASSERT_TRUE(applyMigrations(*m_db, schemaMigrations()).has_value());
        m_index = std::make_unique<SemanticIndex>(*m_db);
    }
    void TearDown() override
    {
        m_pause.release();
        m_index.reset();
    }

    QString path() const { return m_dir.filePath(QStringLiteral("page.db")); }
    SqlDatabase &db() { return *m_db; }

    qint64 folder(const QString &name)
    {
        exec(db(), QStringLiteral("INSERT INTO projects (name) VALUES (?)"), {name});
        return scalar(db(), QStringLiteral("SELECT max(id) FROM projects")).toInteger();
    }
    qint64 item(qint64 folderId, const QString &title = QStringLiteral("t"), const QString &content = QString())
    {
        exec(db(), QStringLiteral("INSERT INTO project_items (project_id, title, content) VALUES (?, ?, ?)"),
             {folderId, title, content});
        return scalar(db(), QStringLiteral("SELECT max(id) FROM project_items")).toInteger();
    }
    void vector(qint64 itemId, qint64 chunk, const std::vector<double> &values)
    {
        exec(db(), QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, ?, ?)"),
             {itemId, chunk, vectorText(values)});
    }

    QString nearest(const std::vector<double> &query, qsizetype limit, double minScore)
    {
        std::optional<QString> answer;
        QEventLoop loop;
        ask(query, limit, minScore, [&](const QString &text) {
            answer = text;
            loop.quit();
        });
        return untilAnswered(loop, answer);
    }
    // Asks the index; `answered` has the answer as nearest() writes it.
    void ask(const std::vector<double> &query, qsizetype limit, double minScore, std::function<void(const QString &)> answered)
    {
        m_index->nearest(query, limit, minScore, [answered](const SemanticIndex::Nearest &found) {
            answered(found ? listed(*found) : QLatin1Char('!') + found.error());
        });
    }
    // Runs this thread's events until `answer` is set (a read's answer comes as one).
    static QString untilAnswered(QEventLoop &loop, const std::optional<QString> &answer)
    {
        if (!answer) {
            QTimer::singleShot(120'000, &loop, &QEventLoop::quit);   // against a hang only
            loop.exec();
        }
        return answer.value_or(QStringLiteral("!no answer"));
    }

    // The page's computation: every row in rowid order, each item's best
    // rounded cosine kept in the order items first scored, then the items
    // that exist, of at least minScore, best first, the first `limit`.
    QString fromScratch(const std::vector<double> &query, qsizetype limit, double minScore)
    {
        std::vector<NearItem> best;
        const auto ran = db().forEachRow(
            QStringLiteral("SELECT item_id, embedding FROM item_embeddings ORDER BY rowid"), {}, [&](const SqlRow &row) {
                const double score = roundScore(pageCosine(query, parseVector(row.text(1)).value()));
                const auto seen = std::find_if(best.begin(), best.end(),
                                               [&row](const NearItem &item) { return item.itemId == row.integer(0); });
                if (seen == best.end() && !std::isnan(score))
                    best.push_back({row.integer(0), score});
                else if (seen != best.end() && score > seen->score)
                    seen->score = score;
            });
        EXPECT_TRUE(ran.has_value());
        std::erase_if(best, [&](const NearItem &item) {
            return item.score < minScore ||
                   scalar(db(), QStringLiteral("SELECT count(*) FROM project_items WHERE id = ?"), {item.itemId}).toInt() == 0;
        });
        std::stable_sort(best.begin(), best.end(), [](const NearItem &a, const NearItem &b) { return a.score > b.score; });
        best.resize(std::min<std::size_t>(best.size(), std::size_t(std::max<qsizetype>(limit, 0))));
        return listed(best);
    }

    // A new index on a connection of its own: what the index answers when it starts from nothing.
    QString staleFromScratch()
    {
        auto other = openDatabase(path());
        SemanticIndex fresh(other);
        return staleOf(fresh);
    }
    QString stale() { return staleOf(*m_index); }
    static QString staleOf(SemanticIndex &index)
    {
        std::optional<QString> answer;
        QEventLoop loop;
        index.stale([&](const SemanticIndex::Stale &items) {
            answer = items ? listed(*items) : QLatin1Char('!') + items.error();
            loop.quit();
        });
        return untilAnswered(loop, answer);
    }

    // A new index whose read of every row pauses after `slice`.
    void pausedIndex(int slice)
    {
        m_pause.pauseAfter(slice);
        m_index.reset();   // first: it stops watching the connection's rows as it goes
        m_index = std::make_unique<SemanticIndex>(db(), [this] { m_pause.afterSlice(); });
    }

    QTemporaryDir m_dir;
    std::optional<SqlDatabase> m_db;
    ReadPause m_pause;
    std::unique_ptr<SemanticIndex> m_index;
};

TEST_F(SemanticIndexTest, NearestItemsAreThoseOfTheExactComputation)
{
    const qint64 f = folder(QStringLiteral("f"));
    const std::vector<double> shared = noisyVector(1, 8);
    const qint64 first = item(f);
    const qint64 tied = item(f);
    // The later item's chunk is stored first: equal scores go in chunk order.
    vector(tied, 0, shared);
    vector(first, 0, shared);
    const qint64 secondChunkBest = item(f);
    vector(secondChunkBest, 0, noisyVector(2, 8));
    vector(secondChunkBest, 1, noisyVector(3, 8));
    vector(item(f), 0, {0.5, -0.25, 0.125, 1});   // shorter than the query
    vector(item(f), 0, std::vector<double>(8, 1e300));   // beyond what a float holds
    vector(item(f), 0, std::vector<double>(8, 0));
    const qint64 deleted = item(f);
    vector(deleted, 0, shared);
    exec(db(), QStringLiteral("DELETE FROM project_items WHERE id = ?"), {deleted});
    for (unsigned seed = 10; seed < 60; ++seed)
        vector(item(f), 0, noisyVector(seed, 8));

    std::vector<std::vector<double>> queries{shared, std::vector<double>(8, 0), {1, 0, 0, 0, 0, 0, 0, 0}};
    for (unsigned seed = 100; seed < 110; ++seed)
        queries.push_back(noisyVector(seed, 8));
    for (const auto &query : queries) {
        for (const qsizetype limit : {qsizetype(0), qsizetype(1), qsizetype(3), qsizetype(100)}) {
            for (const double minScore : {0.45, 0.0, -2.0}) {
                EXPECT_EQ(nearest(query, limit, minScore), fromScratch(query, limit, minScore))
                    << "query " << qPrintable(vectorText(query)) << ", limit " << limit << ", least " << minScore;
            }
        }
    }
    EXPECT_TRUE(nearest(shared, 2, 0.45).startsWith(QStringLiteral("%1:1 %2:1").arg(tied).arg(first)));
}

TEST_F(SemanticIndexTest, ALargeCopySearchedInPartsRanksAsTheExactComputation)
{
    // Enough chunks for the pass over them to be split across threads, two
    // chunks per item so that an item's best is taken across the parts.
    const qint64 f = folder(QStringLiteral("f"));
    exec(db(), QStringLiteral("BEGIN"));
    for (unsigned seed = 0; seed < 5000; ++seed) {
        const qint64 id = item(f);
        vector(id, 0, noisyVector(seed, 8));
        vector(id, 1, noisyVector(seed + 7000, 8));
    }
    exec(db(), QStringLiteral("COMMIT"));
    // Every item, so that each chunk's score counts.
    EXPECT_EQ(nearest(noisyVector(20000, 8), 10000, -2), fromScratch(noisyVector(20000, 8), 10000, -2));
}

// A query whose exact cosine with `stored` lies on one side of a rounding
// boundary and whose cosine with the float copy of `stored` on the other.
std::vector<double> queryAcrossABoundary(const std::vector<double> &stored)
{
    const std::vector<float> floats(stored.begin(), stored.end());
    const std::vector<double> viaFloats(floats.begin(), floats.end());
    const auto query = [&stored](double t) {
        std::vector<double> q = stored;
        q[0] += t;
        return q;
    };
    // The cosine falls as t grows; find where it crosses the boundary below its start.
    const auto scaled = [&](double t) { return pageCosine(query(t), stored) * 10000; };
    const double boundary = std::floor(scaled(0) - 1) + 0.5;
    double low = 0;
    double high = 1;
    while (scaled(high) > boundary)
        high *= 2;
    for (int step = 0; step < 200 && low < high; ++step) {
        const double middle = low + (high - low) / 2;
        if (middle == low || middle == high)
            break;
        (scaled(middle) > boundary ? low : high) = middle;
    }
    for (const double t : {low, high}) {
        if (roundScore(pageCosine(query(t), stored)) != roundScore(pageCosine(query(t), viaFloats)))
            return query(t);
    }
    return {};
}

TEST_F(SemanticIndexTest, AScoreThatFloatsWouldRoundTheOtherWayIsTheExactOne)
{
    const std::vector<double> stored = noisyVector(7, 16);
    const std::vector<double> query = queryAcrossABoundary(stored);
    ASSERT_FALSE(query.empty()) << "no query rounds differently through floats";
    const std::vector<float> floats(stored.begin(), stored.end());
    const double exact = roundScore(pageCosine(query, stored));
    const double viaFloats = roundScore(pageCosine(query, std::vector<double>(floats.begin(), floats.end())));
    ASSERT_NE(exact, viaFloats);

    const qint64 f = folder(QStringLiteral("f"));
    const qint64 open = item(f);
    vector(open, 0, stored);
    // Another item that scores the exact score for certain (the same cosine
    // by another scale), its chunk stored later: it follows the open item
    // only when that one is settled to its exact score.
    const qint64 twin = item(f);
    std::vector<double> doubled = stored;
    for (double &value : doubled)
        value *= 2;
    vector(twin, 0, doubled);
    for (const double minScore : {-2.0, std::max(exact, viaFloats)}) {
        EXPECT_EQ(nearest(query, 5, minScore), fromScratch(query, 5, minScore)) << minScore;
        EXPECT_EQ(nearest(query, 1, minScore), fromScratch(query, 1, minScore)) << minScore;
    }
}

TEST_F(SemanticIndexTest, WhatItKeepsFollowsEveryWrite)
{
    const qint64 f = folder(QStringLiteral("f"));
    std::vector<qint64> items;
    for (unsigned seed = 0; seed < 12; ++seed) {
        items.push_back(item(f));
        vector(items.back(), 0, noisyVector(seed, 8));
        vector(items.back(), 1, noisyVector(seed + 50, 8));
    }
    const std::vector<std::vector<double>> queries{noisyVector(200, 8), noisyVector(201, 8)};
    const auto check = [&](const char *step) {
        for (const auto &query : queries)
            EXPECT_EQ(nearest(query, 100, -2), fromScratch(query, 100, -2)) << step;
    };
    check("first read");

    struct Step {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Step> steps{
        {"a new item's chunk", [&] { vector(item(f), 0, noisyVector(300, 8)); }},
        {"a vector changed in place",
         [&] {
             exec(db(), QStringLiteral("UPDATE item_embeddings SET embedding = ? WHERE item_id = ? AND chunk_idx = 0"),
                  {vectorText(noisyVector(301, 8)), items[2]});
         }},
        {"a chunk deleted",
         [&] { exec(db(), QStringLiteral("DELETE FROM item_embeddings WHERE item_id = ? AND chunk_idx = 1"), {items[3]}); }},
        {"the last row deleted and its rowid taken again",
         [&] {
             exec(db(), QStringLiteral("DELETE FROM item_embeddings WHERE rowid = (SELECT max(rowid) FROM item_embeddings)"));
             vector(items[4], 2, noisyVector(302, 8));
         }},
        {"a row replaced under its key",
         [&] {
             exec(db(), QStringLiteral("INSERT OR REPLACE INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 0, ?)"),
                  {items[5], vectorText(noisyVector(303, 8))});
         }},
        {"a statement that fails after its first rows",
         [&] {
             EXPECT_FALSE(db().execute(QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES "
                                                      "(?, 5, ?), (?, 0, ?)"),
                                       {items[6], vectorText(noisyVector(304, 8)), items[7], vectorText(noisyVector(305, 8))})
                              .has_value());
         }},
        {"a transaction rolled back",
         [&] {
             exec(db(), QStringLiteral("BEGIN"));
             vector(items[8], 7, noisyVector(306, 8));
             exec(db(), QStringLiteral("DELETE FROM item_embeddings WHERE item_id = ?"), {items[9]});
             exec(db(), QStringLiteral("ROLLBACK"));
         }},
        {"an item deleted, its vectors left",
         [&] { exec(db(), QStringLiteral("DELETE FROM project_items WHERE id = ?"), {items[10]}); }},
        {"every row deleted", [&] { exec(db(), QStringLiteral("DELETE FROM item_embeddings")); }},
        {"rows stored again",
         [&] {
             for (unsigned at = 0; at < 6; ++at)
                 vector(items[at], 0, noisyVector(400 + at, 8));
         }},
        {"rows written by another connection",
         [&] {
             auto other = openDatabase(path());
             exec(other, QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 3, ?)"),
                  {items[0], vectorText(noisyVector(500, 8))});
             exec(other, QStringLiteral("DELETE FROM item_embeddings WHERE item_id = ?"), {items[1]});
         }},
    };
    for (const Step &step : steps) {
        step.write();
        check(step.name);
    }
}

TEST_F(SemanticIndexTest, AnUnreadableVectorFailsTheSearchUntilItIsMended)
{
    const qint64 f = folder(QStringLiteral("f"));
    const qint64 good = item(f);
    vector(good, 0, {1, 0});
    const std::vector<double> query{1, 0};
    EXPECT_EQ(nearest(query, 5, 0), QStringLiteral("%1:1").arg(good));
    const qint64 bad = item(f);
    exec(db(), QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 0, '[1, oops]')"), {bad});
    const QString failure = nearest(query, 5, 0);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("!저장된 임베딩을 읽을 수 없습니다"))) << qPrintable(failure);
    EXPECT_EQ(nearest(query, 5, 0), failure);
    exec(db(), QStringLiteral("UPDATE item_embeddings SET embedding = '[0, 1]' WHERE item_id = ?"), {bad});
    EXPECT_EQ(nearest(query, 5, -1), QStringLiteral("%1:1 %2:0").arg(good).arg(bad));
    exec(db(), QStringLiteral("UPDATE item_embeddings SET embedding = '[-1e-9, 1]' WHERE item_id = ?"), {bad});
    EXPECT_EQ(nearest(query, 5, -1), QStringLiteral("%1:1 %2:-0").arg(good).arg(bad));
    EXPECT_TRUE(nearest({INFINITY, 0}, 5, 0).startsWith(QStringLiteral("!질의 임베딩")));
}

TEST_F(SemanticIndexTest, TheContentHashIsTheSha256ThePageMakes)
{
    // Hashes from sha256sum of the folder name, title and content joined by
    // "\n"; a stored byte that is not UTF-8 is U+FFFD (EF BF BD) on the page.
    const qint64 korean = item(folder(QStringLiteral("폴더")), QStringLiteral("제목"), QStringLiteral("내용"));
    const qint64 empty = item(folder(QString()), QString(), QString());
    const qint64 broken = item(folder(QStringLiteral("F")), QStringLiteral("T"));
    exec(db(), QStringLiteral("UPDATE project_items SET content = CAST(X'C3' AS TEXT) WHERE id = ?"), {broken});
    exec(db(), QStringLiteral("INSERT INTO item_rag_index (item_id, content_hash) VALUES (?, ?), (?, ?), (?, ?)"),
         {korean, QStringLiteral("173d7dc3a4278a8ee3f8bca36db921eb80271bfb91198c911dc006113d256e64"), empty,
          QStringLiteral("75a11da44c802486bc6f65640aa48a730f0f684c5c07a42ba3cd1735eb3fb070"), broken,
          QStringLiteral("02246db94757fafb35f3aa8399d2c3e2585be091388e1a6345eb36b2ec1ca95d")});
    EXPECT_EQ(stale(), QStringLiteral("changed ; gone "));
    exec(db(), QStringLiteral("UPDATE item_rag_index SET content_hash = upper(content_hash) WHERE item_id = ?"), {empty});
    EXPECT_EQ(stale(), QStringLiteral("changed %1; gone ").arg(empty));
}

TEST_F(SemanticIndexTest, StaleItemsFollowEveryWrite)
{
    const qint64 meetings = folder(QStringLiteral("회의"));
    const qint64 errands = folder(QStringLiteral("볼일"));
    std::vector<qint64> items;
    for (int i = 0; i < 6; ++i)
        items.push_back(item(i % 2 ? errands : meetings, QStringLiteral("t%1").arg(i), QStringLiteral("c%1").arg(i)));
    // Index rows holding each item's hash as it is now (the formula is held to sha256sum's above).
    const auto indexAll = [&] {
        exec(db(), QStringLiteral("DELETE FROM item_rag_index"));
        for (const QJsonValue &value : rows(db(), QStringLiteral("SELECT i.id, p.name, i.title, i.content FROM project_items i "
                                                                 "JOIN projects p ON p.id = i.project_id"))) {
            const QJsonObject row = value.toObject();
            const QString text = row.value(QStringLiteral("name")).toString() + QLatin1Char('\n') +
                                 row.value(QStringLiteral("title")).toString() + QLatin1Char('\n') +
                                 row.value(QStringLiteral("content")).toString();
            exec(db(), QStringLiteral("INSERT INTO item_rag_index (item_id, content_hash) VALUES (?, ?)"),
                 {row.value(QStringLiteral("id")).toInteger(),
                  QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex())});
        }
    };
    EXPECT_EQ(stale(), staleFromScratch());
    EXPECT_EQ(stale(), QStringLiteral("changed %1,%2,%3,%4,%5,%6; gone ")
                           .arg(items[0]).arg(items[1]).arg(items[2]).arg(items[3]).arg(items[4]).arg(items[5]));

    struct Step {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Step> steps{
        {"every item indexed", indexAll},
        {"index rows for a gone item and a wrong hash",
         [&] {
             exec(db(), QStringLiteral("INSERT INTO item_rag_index (item_id, content_hash) VALUES (999, 'x')"));
             exec(db(), QStringLiteral("INSERT OR REPLACE INTO item_rag_index (item_id, content_hash) VALUES (?, 'y')"),
                  {items[0]});
         }},
        {"a folder renamed", [&] { exec(db(), QStringLiteral("UPDATE projects SET name = '주간 회의' WHERE id = ?"), {meetings}); }},
        {"an item edited", [&] { exec(db(), QStringLiteral("UPDATE project_items SET title = 'new' WHERE id = ?"), {items[1]}); }},
        {"an item moved to the other folder",
         [&] { exec(db(), QStringLiteral("UPDATE project_items SET project_id = ? WHERE id = ?"), {errands, items[2]}); }},
        {"an item deleted", [&] { exec(db(), QStringLiteral("DELETE FROM project_items WHERE id = ?"), {items[3]}); }},
        {"every item indexed again", indexAll},
        {"a folder deleted with its items", [&] { exec(db(), QStringLiteral("DELETE FROM projects WHERE id = ?"), {meetings}); }},
        {"index rows deleted", [&] { exec(db(), QStringLiteral("DELETE FROM item_rag_index")); }},
        {"an item written by another connection",
         [&] {
             auto other = openDatabase(path());
             exec(other, QStringLiteral("INSERT INTO project_items (project_id, title) VALUES (?, 'outside')"), {errands});
         }},
    };
    for (const Step &step : steps) {
        step.write();
        EXPECT_EQ(stale(), staleFromScratch()) << step.name;
    }
}

TEST_F(SemanticIndexTest, RowsWrittenWhileEveryRowIsReadAreNeitherLostNorDoubled)
{
    const qint64 f = folder(QStringLiteral("f"));
    std::vector<qint64> items;
    exec(db(), QStringLiteral("BEGIN"));
    for (unsigned seed = 0; seed < 300; ++seed) {
        items.push_back(item(f));
        vector(items.back(), 0, noisyVector(seed, 8));
        vector(items.back(), 1, noisyVector(seed + 1000, 8));
    }
    exec(db(), QStringLiteral("COMMIT"));
    unsigned seed = 3000;
    // Rows the read has passed and rows it has not reached yet (it reads by rowid, 256 at a time).
    const auto everyKind = [&](qint64 early, qint64 late) {
        vector(item(f), 0, noisyVector(seed++, 8));
        exec(db(), QStringLiteral("UPDATE item_embeddings SET embedding = ? WHERE item_id IN (?, ?) AND chunk_idx = 0"),
             {vectorText(noisyVector(seed++, 8)), early, late});
        exec(db(), QStringLiteral("DELETE FROM item_embeddings WHERE item_id IN (?, ?) AND chunk_idx = 1"), {early + 1, late - 1});
        exec(db(), QStringLiteral("INSERT OR REPLACE INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 0, ?), (?, 0, ?)"),
             {early + 2, vectorText(noisyVector(seed, 8)), late - 2, vectorText(noisyVector(seed + 1, 8))});
        seed += 2;
        exec(db(), QStringLiteral("DELETE FROM project_items WHERE id IN (?, ?)"), {early + 3, late - 3});
    };
    const auto lastSlice = [&] { return int(scalar(db(), QStringLiteral("SELECT count(*) FROM item_embeddings")).toInteger() / 256) + 1; };

    struct Case {
        const char *name;
        std::function<int()> pauseAfter;
        std::function<void()> write;
    };
    const std::vector<Case> cases{
        {"every kind of write, after the first slice", [] { return 1; }, [&] { everyKind(items[0], items[299]); }},
        {"every kind of write, after the last slice", lastSlice, [&] { everyKind(items[10], items[290]); }},
        {"most rows deleted, a few stored again", [] { return 1; },
         [&] {
             exec(db(), QStringLiteral("DELETE FROM item_embeddings WHERE item_id % 3 != 0"));
             for (int at = 20; at < 26; ++at)
                 vector(items[at], 4, noisyVector(seed++, 8));
         }},
        {"rows written by another connection", [] { return 1; },
         [&] {
             auto other = openDatabase(path());
             exec(other, QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (?, 6, ?)"),
                  {items[30], vectorText(noisyVector(seed++, 8))});
             exec(other, QStringLiteral("DELETE FROM item_embeddings WHERE item_id = ?"), {items[33]});
         }},
    };
    const std::vector<std::vector<double>> queries{noisyVector(2000, 8), noisyVector(2001, 8)};
    for (const Case &step : cases) {
        pausedIndex(step.pauseAfter());
        // Two searches wait for the read; the page's connection is free meanwhile.
        std::vector<std::optional<QString>> answers(queries.size());
        QEventLoop loop;
        for (std::size_t at = 0; at < queries.size(); ++at) {
            ask(queries[at], 1000, -2, [&, at](const QString &text) {
                answers[at] = text;
                if (std::all_of(answers.begin(), answers.end(), [](const auto &answer) { return answer.has_value(); }))
                    loop.quit();
            });
        }
        ASSERT_TRUE(m_pause.untilPaused()) << step.name;
        EXPECT_FALSE(answers[0].has_value()) << step.name;
        step.write();
        m_pause.release();
        untilAnswered(loop, answers.back());
        for (std::size_t at = 0; at < queries.size(); ++at)
            EXPECT_EQ(answers[at].value_or(QStringLiteral("!no answer")), fromScratch(queries[at], 1000, -2)) << step.name;
        // And what it keeps goes on following the table.
        everyKind(items[40], items[280]);
        EXPECT_EQ(nearest(queries[0], 1000, -2), fromScratch(queries[0], 1000, -2)) << step.name;
    }
}

TEST_F(SemanticIndexTest, ItemsWrittenWhileTheHashesAreReadAreNeitherLostNorDoubled)
{
    const qint64 meetings = folder(QStringLiteral("회의"));
    const qint64 errands = folder(QStringLiteral("볼일"));
    std::vector<qint64> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(item(i % 2 ? errands : meetings, QStringLiteral("t%1").arg(i), QStringLiteral("c%1").arg(i)));
    exec(db(), QStringLiteral("INSERT INTO item_rag_index (item_id, content_hash) SELECT id, 'x' FROM project_items"));

    struct Case {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Case> cases{
        {"items edited, moved, added and deleted",
         [&] {
             exec(db(), QStringLiteral("UPDATE project_items SET title = 'new' WHERE id = ?"), {items[0]});
             exec(db(), QStringLiteral("UPDATE project_items SET project_id = ? WHERE id = ?"), {errands, items[2]});
             items.push_back(item(meetings, QStringLiteral("added")));
             exec(db(), QStringLiteral("DELETE FROM project_items WHERE id = ?"), {items[3]});
         }},
        {"a folder renamed and index rows written",
         [&] {
             exec(db(), QStringLiteral("UPDATE projects SET name = '주간 회의' WHERE id = ?"), {meetings});
             exec(db(), QStringLiteral("DELETE FROM item_rag_index WHERE item_id = ?"), {items[4]});
             exec(db(), QStringLiteral("INSERT OR REPLACE INTO item_rag_index (item_id, content_hash) VALUES (999, 'y')"));
         }},
        {"an item written by another connection",
         [&] {
             auto other = openDatabase(path());
             exec(other, QStringLiteral("INSERT INTO project_items (project_id, title) VALUES (?, 'outside')"), {errands});
         }},
    };
    for (const Case &step : cases) {
        pausedIndex(1);
        std::optional<QString> answer;
        QEventLoop loop;
        m_index->stale([&](const SemanticIndex::Stale &items) {
            answer = items ? listed(*items) : QLatin1Char('!') + items.error();
            loop.quit();
        });
        ASSERT_TRUE(m_pause.untilPaused()) << step.name;
        EXPECT_FALSE(answer.has_value()) << step.name;
        step.write();
        m_pause.release();
        EXPECT_EQ(untilAnswered(loop, answer), staleFromScratch()) << step.name;
        // And what it keeps goes on following the tables.
        exec(db(), QStringLiteral("UPDATE project_items SET content = 'later' WHERE id = ?"), {items[5]});
        EXPECT_EQ(stale(), staleFromScratch()) << step.name;
    }
}

TEST_F(SemanticIndexTest, ASearchWaitingForTheReadIsAnsweredWhenTheDatabaseCloses)
{
    vector(item(folder(QStringLiteral("f"))), 0, {1, 0});
    pausedIndex(1);
    std::optional<QString> answer;
    ask({1, 0}, 5, 0, [&](const QString &text) { answer = text; });
    ASSERT_TRUE(m_pause.untilPaused());
    m_pause.release();
    m_index.reset();
    EXPECT_EQ(answer, QStringLiteral("!검색을 마치기 전에 데이터베이스가 닫혔습니다"));
}

} // namespace
