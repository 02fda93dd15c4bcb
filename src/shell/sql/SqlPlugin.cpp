#include "SqlPlugin.h"

#include "Migrator.h"
#include "SqlDatabase.h"
#include "StagedValues.h"
#include "../core/App.h"

#include <QDir>
#include <QSet>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <map>

// The open databases by URL. Touched only by the worker thread once the
// plugin is set up.
class SqlConnections : public QObject {
public:
    using Extensions = std::vector<std::pair<QStringList, SqlExtensionFactory>>;

    SqlConnections(QString dataDir, QStringList databases,
                   const QHash<QString, std::vector<SchemaMigration>> &migrations, Extensions extensions)
        : m_dataDir(std::move(dataDir)), m_databases(std::move(databases)), m_migrations(migrations),
          m_extensionKinds(std::move(extensions))
    {
        m_stagedSweep.setInterval(StagedValues::kIdleMs / 5);
        connect(&m_stagedSweep, &QTimer::timeout, this, &SqlConnections::handleStagedSweep);
    }

    // Stops the sweep on the worker thread, as it ends.
    void handleThreadFinished() { m_stagedSweep.stop(); }

    // The extension that answers `command` on the loaded database `url`, made at its first call.
    Result<SqlExtension *> extension(const QString &url, const QString &command)
    {
        const auto kind = std::find_if(m_extensionKinds.begin(), m_extensionKinds.end(),
                                       [&command](const auto &entry) { return entry.first.contains(command); });
        if (kind == m_extensionKinds.end())
            return fail(QStringLiteral("the SQL facility has no command %1").arg(command));
        const auto db = loaded(url);
        if (!db)
            return fail(db.error());
        auto &made = m_extensions[url][kind - m_extensionKinds.begin()];
        if (!made)
            made = kind->second(**db);
        return made.get();
    }

    // Opens and migrates `url`, or finds it open.
    Result<SqlDatabase *> load(const QString &url)
    {
        if (const auto it = m_open.find(url); it != m_open.end())
            return &it->second;
        const auto path = pathOf(url);
        if (!path)
            return fail(path.error());
        auto db = SqlDatabase::open(*path);
        if (!db)
            return fail(db.error());
        if (const auto migrated = applyMigrations(*db, m_migrations.value(url)); !migrated)
            return fail(migrated.error());
        return &m_open.emplace(url, std::move(*db)).first->second;
    }

    Result<SqlDatabase *> loaded(const QString &url)
    {
        const auto it = m_open.find(url);
        if (it == m_open.end())
            return fail(QStringLiteral("database %1 is not loaded").arg(url));
        return &it->second;
    }

    // Closes `url`, or every database when none is named.
    Result<> close(const std::optional<QString> &url)
    {
        // Extensions first: they may hold their database.
        if (!url) {
            m_extensions.clear();
            m_staged.clear();
            m_open.clear();
            return {};
        }
        m_extensions.erase(*url);
        m_staged.erase(*url);
        if (m_open.erase(*url) == 0)
            return fail(QStringLiteral("database %1 is not loaded").arg(*url));
        return {};
    }

    // Appends `text` to the value staged under `number` for the loaded
    // `url`; `start` begins the value anew.
    Result<> stage(const QString &url, qint64 number, const QString &text, bool start)
    {
        if (const auto db = loaded(url); !db)
            return fail(db.error());
        StagedValues &values = m_staged.try_emplace(url).first->second;
        const auto appended = values.append(number, text.toUtf8(), start);
        if (values.isEmpty())
            m_staged.erase(url);
        else if (!m_stagedSweep.isActive())
            m_stagedSweep.start();
        return appended;
    }

    // The value staged under `number` for `url`, which the call binding it
    // adds to `named` so that it goes when the call ends.
    Result<SqlValue> staged(const QString &url, qint64 number, QSet<qint64> &named) const
    {
        const auto values = m_staged.find(url);
        if (values == m_staged.end())
            return fail(StagedValues::missingError(number));
        auto value = values->second.value(number);
        if (!value)
            return fail(value.error());
        named.insert(number);
        return SqlValue(Utf8Text{std::move(*value)});
    }

    void dropStaged(const QString &url, const QSet<qint64> &numbers)
    {
        const auto values = m_staged.find(url);
        if (values == m_staged.end())
            return;
        for (const qint64 number : numbers)
            values->second.drop(number);
        if (values->second.isEmpty())
            m_staged.erase(values);
    }

    void handleStagedSweep()
    {
        for (auto it = m_staged.begin(); it != m_staged.end();) {
            it->second.dropIdle();
            it = it->second.isEmpty() ? m_staged.erase(it) : std::next(it);
        }
        if (m_staged.empty())
            m_stagedSweep.stop();
    }

private:
    // "sqlite:" and a relative path of plain names inside the data folder, of
    // a database the configuration lists.
    Result<QString> pathOf(const QString &url) const
    {
        const QString prefix = QStringLiteral("sqlite:");
        const QString relative = url.startsWith(prefix) ? url.mid(prefix.size()) : QString();
        const QStringList parts = relative.split(QLatin1Char('/'));
        const bool plain = !relative.isEmpty() && !relative.contains(QLatin1Char('\\')) &&
                           !relative.contains(QChar(0)) &&
                           std::none_of(parts.begin(), parts.end(), [](const QString &part) {
                               return part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..");
                           });
        if (!plain)
            return fail(QStringLiteral("invalid database URL %1: expected sqlite: and a file name inside the "
                                       "application data folder").arg(url));
        // Only the program's own databases: any other file of the data folder
        // (the secret key, a journal, the web view's files) opened as one
        // would be read, or spoilt by SQLite's writes.
        if (!m_databases.contains(url))
            return fail(QStringLiteral("database %1 is not one of the program's databases (%2)")
                            .arg(url, m_databases.join(QStringLiteral(", "))));
        const QString path = m_dataDir + QLatin1Char('/') + relative;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return fail(QStringLiteral("cannot create the folder of %1").arg(path));
        return path;
    }

    QString m_dataDir;
    // The URLs that may be loaded: the configuration's.
    QStringList m_databases;
    QHash<QString, std::vector<SchemaMigration>> m_migrations;
    Extensions m_extensionKinds;
    std::map<QString, SqlDatabase> m_open;
    // Per database, by the index of their kind; declared after m_open, so destroyed before it.
    std::map<QString, std::map<std::ptrdiff_t, std::unique_ptr<SqlExtension>>> m_extensions;
    // Long values sent in slices, per database, until the call that binds
    // them ends (or the database closes, or they are left too long).
    std::map<QString, StagedValues> m_staged;
    QTimer m_stagedSweep{this};
};

namespace {

QJsonValue execInfoJson(const ExecInfo &info)
{
    return QJsonObject{
        {QStringLiteral("rowsAffected"), info.rowsAffected},
        {QStringLiteral("lastInsertId"), info.lastInsertId ? QJsonValue(*info.lastInsertId) : QJsonValue()},
    };
}

// The values of one statement; a value {"staged": number} is the long value
// staged under that number, which then goes with the call (`named`).
Result<QList<SqlValue>> boundValues(const SqlConnections &connections, const QString &url, const QJsonValue &valuesArg,
                                    const QString &commandName, QSet<qint64> &named)
{
    if (!valuesArg.isUndefined() && !valuesArg.isNull() && !valuesArg.isArray())
        return fail(QStringLiteral("invalid args `values` for command `%1`: expected a sequence").arg(commandName));
    return SqlDatabase::valuesFromJson(valuesArg.toArray(), [&](const QJsonObject &object) -> Result<SqlValue> {
        const QJsonValue number = object.value(QStringLiteral("staged"));
        if (object.size() != 1 || !number.isDouble())
            return fail(QStringLiteral("an object binds only as {\"staged\": number}"));
        return connections.staged(url, number.toInteger(), named);
    });
}

// Drops the staged values a call named when it ends, however it ends.
struct StagedUse {
    SqlConnections &connections;
    QString url;
    QSet<qint64> named;
    ~StagedUse() { connections.dropStaged(url, named); }
};

// Runs a statement call (execute or select) on the worker thread.
Result<Answer> runStatement(SqlConnections &connections, const QString &command, const CommandCall &call)
{
    const auto url = call.text(QStringLiteral("db"));
    if (!url)
        return fail(url.error());
    const auto query = call.text(QStringLiteral("query"));
    if (!query)
        return fail(query.error());
    StagedUse staged{connections, *url, {}};
    const auto values = boundValues(connections, *url, call.args().value(QStringLiteral("values")), call.name(), staged.named);
    if (!values)
        return fail(values.error());
    const auto db = connections.loaded(*url);
    if (!db)
        return fail(db.error());
    if (command == QLatin1String("select")) {
        auto rows = (*db)->selectJson(*query, *values);
        if (!rows)
            return fail(rows.error());
        return Answer(std::move(*rows));
    }
    const auto info = (*db)->execute(*query, *values);
    if (!info)
        return fail(info.error());
    return Answer(execInfoJson(*info));
}

// Runs a list of statements in one call, in order, each committing by itself
// as if it had come alone. A statement may name a group (a number): after a
// failure, the rest of its group is skipped and the other groups go on.
// Answers per statement what it reported, {"error": text} for the failure,
// or null for a statement skipped.
Result<Answer> runBatch(SqlConnections &connections, const CommandCall &call)
{
    const auto url = call.text(QStringLiteral("db"));
    if (!url)
        return fail(url.error());
    const QJsonValue list = call.args().value(QStringLiteral("statements"));
    if (!list.isArray())
        return fail(QStringLiteral("invalid args `statements` for command `%1`: expected a sequence").arg(call.name()));
    const auto db = connections.loaded(*url);
    if (!db)
        return fail(db.error());
    StagedUse staged{connections, *url, {}};
    QJsonArray answers;
    QSet<qint64> failedGroups;
    for (const QJsonValue &item : list.toArray()) {
        const QJsonObject statement = item.toObject();
        const QJsonValue query = statement.value(QStringLiteral("query"));
        if (!query.isString())
            return fail(QStringLiteral("invalid args `statements` for command `%1`: each needs a `query` string")
                            .arg(call.name()));
        const qint64 group = statement.value(QStringLiteral("group")).toInteger(-1);
        if (group >= 0 && failedGroups.contains(group)) {
            answers.append(QJsonValue());
            continue;
        }
        const auto values = boundValues(connections, *url, statement.value(QStringLiteral("values")), call.name(), staged.named);
        const auto info = values ? (*db)->execute(query.toString(), *values) : Result<ExecInfo>(fail(values.error()));
        if (!info) {
            answers.append(QJsonObject{{QStringLiteral("error"), info.error()}});
            if (group >= 0)
                failedGroups.insert(group);
            continue;
        }
        answers.append(execInfoJson(*info));
    }
    return Answer(QJsonValue(answers));
}

// {db, value: number, text, start}: one slice of a long value, in order.
Result<Answer> runStage(SqlConnections &connections, const CommandCall &call)
{
    const auto url = call.text(QStringLiteral("db"));
    if (!url)
        return fail(url.error());
    const auto number = call.integer(QStringLiteral("value"));
    if (!number)
        return fail(number.error());
    const auto text = call.text(QStringLiteral("text"));
    if (!text)
        return fail(text.error());
    const auto start = call.boolean(QStringLiteral("start"));
    if (!start)
        return fail(start.error());
    if (const auto staged = connections.stage(*url, *number, *text, *start); !staged)
        return fail(staged.error());
    return Answer(QJsonValue());
}

Result<Answer> runCall(SqlConnections &connections, const QString &command, const CommandCall &call)
{
    if (command == QLatin1String("load")) {
        const auto url = call.text(QStringLiteral("db"));
        if (!url)
            return fail(url.error());
        if (const auto db = connections.load(*url); !db)
            return fail(db.error());
        return Answer(QJsonValue(*url));
    }
    if (command == QLatin1String("close")) {
        const auto url = call.optionalText(QStringLiteral("db"));
        if (!url)
            return fail(url.error());
        if (const auto closed = connections.close(*url); !closed)
            return fail(closed.error());
        return Answer(QJsonValue(true));
    }
    if (command == QLatin1String("batch"))
        return runBatch(connections, call);
    if (command == QLatin1String("stage"))
        return runStage(connections, call);
    return runStatement(connections, command, call);
}

// Hands a call to the extension that answers it.
void runExtension(SqlConnections &connections, const QString &command, const CommandCall &call)
{
    const auto url = call.text(QStringLiteral("db"));
    if (!url)
        return call.respond(fail(url.error()));
    const auto extension = connections.extension(*url, command);
    if (!extension)
        return call.respond(fail(extension.error()));
    (*extension)->run(command, call);
}

} // namespace

SqlPlugin::SqlPlugin()
{
    m_thread.setObjectName(QStringLiteral("sql"));
}

SqlPlugin::~SqlPlugin()
{
    // Connections close on this thread once the worker has stopped.
    m_thread.quit();
    m_thread.wait();
}

SqlPlugin &SqlPlugin::addMigrations(const QString &url, std::vector<SchemaMigration> migrations)
{
    m_migrations.insert(url, std::move(migrations));
    return *this;
}

SqlPlugin &SqlPlugin::addExtension(QStringList commands, SqlExtensionFactory make)
{
    m_extensions.emplace_back(std::move(commands), std::move(make));
    return *this;
}

Result<> SqlPlugin::setup(App &app)
{
    if (app.dataDir().isEmpty())
        return fail(QStringLiteral("the system names no application data folder"));
    const QJsonObject settings = app.context().pluginSettings.value(name()).toObject();
    const QStringList databases = settings.value(QStringLiteral("preload")).toVariant().toStringList();
    m_connections = std::make_unique<SqlConnections>(app.dataDir(), databases, m_migrations, m_extensions);
    for (const QString &url : databases) {
        if (const auto db = m_connections->load(url); !db)
            return fail(QStringLiteral("%1: %2").arg(url, db.error()));
    }
    m_connections->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_connections.get(), &SqlConnections::handleThreadFinished,
                     Qt::DirectConnection);
    m_thread.start();
    return {};
}

bool SqlPlugin::invoke(const QString &command, const CommandCall &call)
{
    static const QStringList commands{QStringLiteral("load"), QStringLiteral("execute"), QStringLiteral("select"),
                                      QStringLiteral("batch"), QStringLiteral("stage"), QStringLiteral("close")};
    const bool builtIn = commands.contains(command);
    const bool extended = std::any_of(m_extensions.begin(), m_extensions.end(),
                                      [&command](const auto &entry) { return entry.first.contains(command); });
    if (!builtIn && !extended)
        return false;
    if (!m_connections) {
        call.respond(fail(QStringLiteral("the SQL facility is not set up")));
        return true;
    }
    // Queued to one thread: calls run one at a time, in the order they came.
    QMetaObject::invokeMethod(
        m_connections.get(), [connections = m_connections.get(), command, call, builtIn] {
            if (builtIn)
                call.respond(runCall(*connections, command, call));
            else
                runExtension(*connections, command, call);
        },
        Qt::QueuedConnection);
    return true;
}
