// The schema after the 14 migrations: tables, columns, defaults, keys,
// foreign-key actions and indexes; the fills of migrations 8 and 14; and what
// deleting rows removes through the cascades.
#include "SchemaFixture.h"
#include "lib/Migrations.h"
#include "shell/sql/Migrator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <map>

namespace {

// One column as "name TYPE [nn] [=default] [pk]"; `now` stands for the local
// timestamp default.
QString columns(SqlDatabase &db, const QString &table)
{
    QStringList list;
    for (const QJsonValue &value : rows(db, QStringLiteral("SELECT * FROM pragma_table_info(?)"), {table})) {
        const QJsonObject column = value.toObject();
        QString text = column.value(QStringLiteral("name")).toString() + QLatin1Char(' ') +
                       column.value(QStringLiteral("type")).toString();
        if (column.value(QStringLiteral("notnull")).toInt())
            text += QStringLiteral(" nn");
        if (const QJsonValue def = column.value(QStringLiteral("dflt_value")); !def.isNull())
            text += QStringLiteral(" =") +
                    (def.toString() == QLatin1String("datetime('now','localtime')") ? QStringLiteral("now") : def.toString());
        if (column.value(QStringLiteral("pk")).toInt())
            text += QStringLiteral(" pk");
        list.append(text);
    }
    return list.join(QStringLiteral(", "));
}

// Foreign keys as "column>table.column action".
QString foreignKeys(SqlDatabase &db, const QString &table)
{
    QStringList list;
    for (const QJsonValue &value : rows(db, QStringLiteral("SELECT * FROM pragma_foreign_key_list(?) ORDER BY \"from\""), {table})) {
        const QJsonObject key = value.toObject();
        list.append(QStringLiteral("%1>%2.%3 %4")
                        .arg(key.value(QStringLiteral("from")).toString(), key.value(QStringLiteral("table")).toString(),
                             key.value(QStringLiteral("to")).toString(), key.value(QStringLiteral("on_delete")).toString()));
    }
    return list.join(QStringLiteral(", "));
}

// Indexes as "name(columns)", "unique name(columns)", or "unique(columns)"
// for a table's UNIQUE constraint; the primary key is left out.
QString indexes(SqlDatabase &db, const QString &table)
{
    QStringList list;
    for (const QJsonValue &value : rows(db, QStringLiteral("SELECT * FROM pragma_index_list(?) ORDER BY name"), {table})) {
        const QJsonObject index = value.toObject();
        const QString origin = index.value(QStringLiteral("origin")).toString();
        if (origin == QLatin1String("pk"))
            continue;
        const QString name = index.value(QStringLiteral("name")).toString();
        QStringList cols;
        for (const QJsonValue &col : rows(db, QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"), {name}))
            cols.append(col.toObject().value(QStringLiteral("name")).toString());
        const QString unique = index.value(QStringLiteral("unique")).toInt() ? QStringLiteral("unique ") : QString();
        list.append(origin == QLatin1String("u") ? QStringLiteral("unique(%1)").arg(cols.join(QLatin1Char(',')))
                                                 : QStringLiteral("%1%2(%3)").arg(unique, name, cols.join(QLatin1Char(','))));
    }
    return list.join(QStringLiteral(", "));
}

struct TableCase {
    const char *table;
    const char *columns;
    const char *foreignKeys;
    const char *indexes;
    bool autoincrement;
};

const TableCase kTables[] = {
    {"projects",
     "id INTEGER pk, name TEXT nn ='', description TEXT, status TEXT nn ='active', color TEXT, parent_id INTEGER, "
     "sort_order INTEGER nn =0, collapsed INTEGER nn =0, created_at TEXT nn =now, updated_at TEXT nn =now, "
     "default_card_w INTEGER, default_card_h INTEGER, uid TEXT",
     "parent_id>projects.id CASCADE", "unique idx_projects_uid(uid)", true},
    {"project_items",
     "id INTEGER pk, project_id INTEGER nn, kind TEXT nn ='todo', title TEXT nn ='', content TEXT nn ='', "
     "completed INTEGER nn =0, hidden INTEGER nn =0, summary TEXT, start_date TEXT, due_date TEXT, "
     "sort_order INTEGER nn =0, pos_x REAL, pos_y REAL, user_pos_x REAL, user_pos_y REAL, created_at TEXT nn =now, "
     "updated_at TEXT nn =now, card_w INTEGER, card_h INTEGER, editor_w INTEGER, editor_h INTEGER, uid TEXT, "
     "favorite INTEGER nn =0, content_updated_at TEXT",
     "project_id>projects.id CASCADE", "idx_project_items_project_id(project_id), unique idx_project_items_uid(uid)",
     true},
    {"project_item_deps",
     "id INTEGER pk, from_item_id INTEGER nn, to_item_id INTEGER nn, created_at TEXT nn =now",
     "from_item_id>project_items.id CASCADE, to_item_id>project_items.id CASCADE",
     "idx_project_item_deps_to(to_item_id), unique(from_item_id,to_item_id)", true},
    {"app_settings", "key TEXT pk, value TEXT nn ='', updated_at TEXT nn =now", "", "", false},
    {"project_item_search_cards",
     "id INTEGER pk, item_id INTEGER nn, keyword TEXT nn ='', title TEXT nn ='', summary TEXT nn ='', "
     "query TEXT nn ='', sources TEXT nn ='[]', created_at TEXT nn =now",
     "item_id>project_items.id CASCADE", "idx_search_cards_item(item_id)", true},
    {"item_rag_index",
     "item_id INTEGER pk, content_hash TEXT nn, chunk_count INTEGER nn =0, indexed_at TEXT nn =now", "", "", false},
    {"item_embeddings", "item_id INTEGER nn pk, chunk_idx INTEGER nn pk, embedding TEXT nn", "", "", false},
    {"attachments",
     "id TEXT pk, item_id INTEGER, original_name TEXT nn ='', mime TEXT nn ='', size_bytes INTEGER nn =0, "
     "width INTEGER, height INTEGER, display_path TEXT nn, original_path TEXT, display_size_bytes INTEGER, "
     "display_width INTEGER, display_height INTEGER, created_at TEXT nn =now, description TEXT",
     "item_id>project_items.id SET NULL", "idx_attachments_item_id(item_id)", false},
    {"vault_index",
     "rel_path TEXT pk, uid TEXT nn, entity_type TEXT nn, mtime_ms INTEGER nn =0, size INTEGER nn =0, last_hash TEXT",
     "", "idx_vault_index_uid(uid)", false},
    {"sync_state",
     "rel_path TEXT pk, file_id TEXT nn, last_synced_hash TEXT, remote_updated_ms INTEGER nn =0, "
     "deleted INTEGER nn =0",
     "", "idx_sync_state_file_id(file_id)", false},
    {"daily_summaries", "date TEXT pk, content_hash TEXT nn, summary TEXT nn, updated_at TEXT", "", "", false},
    {"cross_project_links",
     "id INTEGER pk, from_item_id INTEGER nn, to_item_id INTEGER nn, created_at TEXT nn =now",
     "from_item_id>project_items.id CASCADE, to_item_id>project_items.id CASCADE",
     "idx_cross_links_from(from_item_id), idx_cross_links_to(to_item_id), unique(from_item_id,to_item_id)", true},
    {"cross_link_positions",
     "project_id INTEGER nn pk, item_id INTEGER nn pk, pos_x REAL nn, pos_y REAL nn, updated_at TEXT nn =now",
     "item_id>project_items.id CASCADE, project_id>projects.id CASCADE", "", false},
    {"holiday_cache", "year INTEGER pk, payload TEXT nn, count INTEGER nn, fetched_at TEXT nn", "", "", false},
};

class Schema : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(openDatabase(m_dir.filePath(QStringLiteral("corvik-note.db"))));
    }

    // Applies the first `count` migrations of the list.
    void migrate(std::size_t count = 14)
    {
        const auto all = schemaMigrations();
        const auto applied = applyMigrations(*m_db, std::span(all).first(count));
        ASSERT_TRUE(applied.has_value()) << qPrintable(applied.error());
    }

    SqlDatabase &db() { return *m_db; }

    QTemporaryDir m_dir;
    std::optional<SqlDatabase> m_db;
};

TEST_F(Schema, FreshDatabaseHasTheFourteenTables)
{
    migrate();
    QStringList expected;
    for (const TableCase &table : kTables)
        expected.append(QString::fromLatin1(table.table));
    expected.sort();
    QStringList actual;
    for (const QJsonValue &row :
         rows(db(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                   "AND name <> ? ORDER BY name"),
              {QString::fromLatin1(kMigrationTable)}))
        actual.append(row.toObject().value(QStringLiteral("name")).toString());
    EXPECT_EQ(actual, expected);

    for (const TableCase &table : kTables) {
        const QString name = QString::fromLatin1(table.table);
        SCOPED_TRACE(table.table);
        EXPECT_EQ(columns(db(), name), QString::fromLatin1(table.columns));
        EXPECT_EQ(foreignKeys(db(), name), QString::fromLatin1(table.foreignKeys));
        EXPECT_EQ(indexes(db(), name), QString::fromLatin1(table.indexes));
        const QString sql = scalar(db(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {name}).toString();
        EXPECT_EQ(sql.contains(QStringLiteral("AUTOINCREMENT")), table.autoincrement);
    }
    // No checks and no triggers: the page keeps the value sets.
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'")).toInt(), 0);
}

TEST_F(Schema, BookkeepingRecordsEachMigrationWithTheChecksumOfItsFile)
{
    migrate();
    QFile indexFile(QStringLiteral(NILK_SOURCE_DIR "/src/lib/migrations/index.json"));
    ASSERT_TRUE(indexFile.open(QIODevice::ReadOnly));
    const QJsonArray index = QJsonDocument::fromJson(indexFile.readAll()).array();
    const QJsonArray recorded = rows(db(), QStringLiteral("SELECT version, description, success, hex(checksum) AS checksum, "
                                                          "execution_time, installed_on FROM _schema_migrations ORDER BY version"));
    ASSERT_EQ(recorded.size(), 14);
    ASSERT_EQ(index.size(), 14);
    for (qsizetype i = 0; i < 14; ++i) {
        const QJsonObject row = recorded[i].toObject();
        const QJsonObject entry = index[i].toObject();
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(row.value(QStringLiteral("version")).toInt(), i + 1);
        EXPECT_EQ(row.value(QStringLiteral("description")).toString(), entry.value(QStringLiteral("description")).toString());
        EXPECT_EQ(row.value(QStringLiteral("success")).toInt(), 1);
        EXPECT_GE(row.value(QStringLiteral("execution_time")).toInteger(), 0);
        EXPECT_FALSE(row.value(QStringLiteral("installed_on")).toString().isEmpty());
        // The file's exact bytes, CR LF line ends included, give the checksum.
        QFile sql(QStringLiteral(NILK_SOURCE_DIR "/src/lib/migrations/") + entry.value(QStringLiteral("file")).toString());
        ASSERT_TRUE(sql.open(QIODevice::ReadOnly));
        const QByteArray bytes = sql.readAll();
        EXPECT_TRUE(bytes.contains("\r\n"));
        EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
        EXPECT_EQ(row.value(QStringLiteral("checksum")).toString(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha384).toHex().toUpper()));
    }
}

TEST_F(Schema, VersionSevenWithRowsUpgradesWithDistinctUids)
{
    migrate(7);
    for (int folder = 1; folder <= 3; ++folder)
        exec(db(), QStringLiteral("INSERT INTO projects (name) VALUES (?)"), {QStringLiteral("폴더 %1").arg(folder)});
    for (int item = 1; item <= 10; ++item)
        exec(db(), QStringLiteral("INSERT INTO project_items (project_id, title, updated_at) VALUES (?, ?, ?)"),
             {qint64(item % 3 + 1), QStringLiteral("카드 %1").arg(item), QStringLiteral("2025-01-0%1 10:00:00").arg(item % 9)});
    migrate();

    QStringList uids;
    for (const QJsonValue &row : rows(db(), QStringLiteral("SELECT uid FROM projects UNION ALL SELECT uid FROM project_items")))
        uids.append(row.toObject().value(QStringLiteral("uid")).toString());
    ASSERT_EQ(uids.size(), 13);
    static const QRegularExpression hex16(QStringLiteral("^[0-9a-f]{16}$"));
    for (const QString &uid : uids)
        EXPECT_TRUE(hex16.match(uid).hasMatch()) << qPrintable(uid);
    EXPECT_EQ(QSet<QString>(uids.begin(), uids.end()).size(), 13);
    // Migration 14 starts every card's content time at its last update.
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT count(*) FROM project_items WHERE content_updated_at IS NOT updated_at")).toInt(), 0);
}

TEST_F(Schema, UidIndexesAreUniqueButAdmitSeveralNulls)
{
    migrate();
    exec(db(), QStringLiteral("INSERT INTO projects (name) VALUES ('a'), ('b')"));
    exec(db(), QStringLiteral("INSERT INTO projects (name, uid) VALUES ('c', '0123456789abcdef')"));
    const auto duplicate = db().execute(QStringLiteral("INSERT INTO projects (name, uid) VALUES ('d', '0123456789abcdef')"));
    ASSERT_FALSE(duplicate.has_value());
    EXPECT_EQ(duplicate.error(), QStringLiteral("UNIQUE constraint failed: projects.uid"));
}

TEST_F(Schema, LinksBetweenTheSameTwoCardsAreRefusedTwice)
{
    migrate();
    exec(db(), QStringLiteral("INSERT INTO projects (id, name) VALUES (1, 'a')"));
    exec(db(), QStringLiteral("INSERT INTO project_items (id, project_id) VALUES (1, 1), (2, 1)"));
    for (const char *table : {"project_item_deps", "cross_project_links"}) {
        SCOPED_TRACE(table);
        const QString insert = QStringLiteral("INSERT INTO %1 (from_item_id, to_item_id) VALUES (1, 2)").arg(QLatin1String(table));
        exec(db(), insert);
        const auto again = db().execute(insert);
        ASSERT_FALSE(again.has_value());
        EXPECT_TRUE(again.error().startsWith(QStringLiteral("UNIQUE constraint failed"))) << qPrintable(again.error());
        // The other direction is a different edge.
        exec(db(), QStringLiteral("INSERT INTO %1 (from_item_id, to_item_id) VALUES (2, 1)").arg(QLatin1String(table)));
    }
}

class Cascades : public Schema {
protected:
    // Folder 1 with subfolder 2; folder 3 elsewhere. Card 10 in folder 1,
    // card 20 in folder 2, card 30 in folder 3, all linked to each other.
    void SetUp() override
    {
        Schema::SetUp();
        migrate();
        exec(db(), QStringLiteral("INSERT INTO projects (id, name, parent_id) VALUES (1, 'a', NULL), (2, 'b', 1), (3, 'c', NULL)"));
        exec(db(), QStringLiteral("INSERT INTO project_items (id, project_id) VALUES (10, 1), (11, 1), (20, 2), (30, 3)"));
        exec(db(), QStringLiteral("INSERT INTO project_item_deps (from_item_id, to_item_id) VALUES (10, 11), (11, 10)"));
        exec(db(), QStringLiteral("INSERT INTO cross_project_links (from_item_id, to_item_id) VALUES (10, 30), (30, 20)"));
        exec(db(), QStringLiteral("INSERT INTO cross_link_positions (project_id, item_id, pos_x, pos_y) "
                                  "VALUES (3, 10, 1, 2), (1, 30, 3, 4), (3, 20, 5, 6)"));
        exec(db(), QStringLiteral("INSERT INTO project_item_search_cards (item_id, keyword) VALUES (10, 'k'), (30, 'k')"));
        exec(db(), QStringLiteral("INSERT INTO attachments (id, item_id, display_path) VALUES "
                                  "('00000000000000aa', 10, 'attachments/2026-01/00000000000000aa.png'), "
                                  "('00000000000000bb', 30, 'attachments/2026-01/00000000000000bb.png')"));
        exec(db(), QStringLiteral("INSERT INTO item_rag_index (item_id, content_hash) VALUES (10, 'h')"));
        exec(db(), QStringLiteral("INSERT INTO item_embeddings (item_id, chunk_idx, embedding) VALUES (10, 0, '[0.5]')"));
    }

    int count(const char *sql) { return scalar(db(), QString::fromLatin1(sql)).toInt(); }
};

TEST_F(Cascades, DeletingACardRemovesItsLinksAndKeepsItsAttachments)
{
    exec(db(), QStringLiteral("DELETE FROM project_items WHERE id = 10"));
    EXPECT_EQ(count("SELECT count(*) FROM project_item_deps"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cross_project_links WHERE 10 IN (from_item_id, to_item_id)"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cross_project_links"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM cross_link_positions WHERE item_id = 10"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cross_link_positions"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM project_item_search_cards"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM attachments WHERE id = '00000000000000aa' AND item_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT item_id FROM attachments WHERE id = '00000000000000bb'"), 30);
    // The semantic index cleans up after itself.
    EXPECT_EQ(count("SELECT count(*) FROM item_rag_index"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM item_embeddings"), 1);
}

TEST_F(Cascades, DeletingAFolderRemovesItsSubtree)
{
    exec(db(), QStringLiteral("DELETE FROM projects WHERE id = 1"));
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT group_concat(id) FROM projects")).toString(), QStringLiteral("3"));
    EXPECT_EQ(scalar(db(), QStringLiteral("SELECT group_concat(id) FROM project_items")).toString(), QStringLiteral("30"));
    EXPECT_EQ(count("SELECT count(*) FROM project_item_deps"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM cross_project_links"), 0);
    // Positions drawn on folder 1 and of cards of the subtree are gone.
    EXPECT_EQ(count("SELECT count(*) FROM cross_link_positions"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM attachments WHERE item_id IS NULL"), 1);
}

TEST_F(Cascades, AFolderOrCardMustExist)
{
    const auto orphan = db().execute(QStringLiteral("INSERT INTO project_items (project_id) VALUES (99)"));
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error(), QStringLiteral("FOREIGN KEY constraint failed"));
}

} // namespace
