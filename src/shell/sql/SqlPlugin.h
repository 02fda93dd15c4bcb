// The SQL facility: the page loads a database by URL ("sqlite:<name>", a file
// in the application data folder) and runs statements on it. The databases of
// the configuration's preload list are opened and migrated at set-up, before
// the window exists, and they are the only ones the page may load. Statements
// run on one worker thread, in arrival order.
#pragma once

#include "SchemaMigration.h"
#include "SqlExtension.h"
#include "../core/Plugin.h"

#include <QHash>
#include <QThread>

#include <memory>
#include <vector>

class SqlConnections;

class SqlPlugin : public Plugin {
public:
    SqlPlugin();
    ~SqlPlugin() override;

    // The migrations applied whenever the database at `url` is opened.
    SqlPlugin &addMigrations(const QString &url, std::vector<SchemaMigration> migrations);
    // Commands answered by an extension that `make` builds for each database
    // at its first such call. Register before set-up.
    SqlPlugin &addExtension(QStringList commands, SqlExtensionFactory make);

    QString name() const override { return QStringLiteral("sql"); }
    Result<> setup(App &app) override;
    bool invoke(const QString &command, const CommandCall &call) override;

private:
    QHash<QString, std::vector<SchemaMigration>> m_migrations;
    std::vector<std::pair<QStringList, SqlExtensionFactory>> m_extensions;
    QThread m_thread;
    std::unique_ptr<SqlConnections> m_connections;   // lives on m_thread once set up
};
