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

SemanticIndex::SemanticIndex(SqlDatabase &db) : m_db(db)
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
    m_db.watchRows({}, {});
}

Result<Answer> SemanticIndex::run(const QString &command, const CommandCall &call)
{
    if (command == kStale) {
        const auto items = stale();
        if (!items)
            return fail(items.error());
        return Answer(QJsonObject{{QStringLiteral("changed"), idList(items->changed)},
                                  {QStringLiteral("gone"), idList(items->gone)}});
    }
    const auto query = queryOf(call);
    if (!query)
        return fail(query.error());
    const auto limit = call.integer(QStringLiteral("limit"));
    if (!limit)
        return fail(limit.error());
    const QJsonValue minScore = call.args().value(QStringLiteral("minScore"));
    if (!minScore.isDouble())
        return fail(QStringLiteral("invalid args `minScore` for command `%1`: expected a number").arg(call.name()));
    const auto found = nearest(*query, *limit, minScore.toDouble());
    if (!found)
        return fail(found.error());
    QList<JsonText> answer;
    for (const NearItem &item : *found)
        answer.append(JsonText::record({{"item_id", JsonText::of(item.itemId)}, {"score", exactNumber(item.score)}}));
    return Answer(JsonText::list(answer));
}

Result<std::vector<NearItem>> SemanticIndex::nearest(std::span<const double> query, qsizetype limit, double minScore)
{
    if (const auto followed = followOtherConnections(); !followed)
        return fail(followed.error());
    return m_vectors.nearest(m_db, query, limit, minScore);
}

Result<StaleItems> SemanticIndex::stale()
{
    if (const auto followed = followOtherConnections(); !followed)
        return fail(followed.error());
    return m_hashes.stale(m_db);
}

Result<> SemanticIndex::followOtherConnections()
{
    const auto version = m_db.dataVersion();
    if (!version)
        return fail(version.error());
    if (*version != m_dataVersion) {
        m_vectors.drop();
        m_hashes.drop();
        m_dataVersion = *version;
    }
    return {};
}

} // namespace semantic
