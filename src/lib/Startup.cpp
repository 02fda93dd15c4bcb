#include "Startup.h"

#include "Dispatcher.h"
#include "Migrations.h"
#include "../shell/clipboard/ClipboardPlugin.h"
#include "../shell/core/ShellBuilder.h"
#include "../shell/dialogs/DialogsPlugin.h"
#include "../shell/http/HttpPlugin.h"
#include "../shell/opener/OpenerPlugin.h"
#include "../shell/secrets/SecretsPlugin.h"
#include "../shell/sql/SqlPlugin.h"
#include "../shell/windowstate/WindowStatePlugin.h"
#include "../semantic/SemanticIndex.h"
#include "../stt/RtSession.h"
#include "../stt/SttState.h"
#include "../update/UpdaterPlugin.h"
#include "../vault/VaultRoot.h"
#include "../vault/VaultWatcher.h"

#include <QCoreApplication>

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
    Result<AppContext> (*build)();
    std::optional<AppContext> context;
};

void *buildContextThread(void *data)
{
    auto *job = static_cast<ContextJob *>(data);
    auto context = job->build();
    if (!context) {
        std::fprintf(stderr, "creating the generated application context failed: %s\n",
                     qPrintable(context.error()));
        std::fflush(stderr);
        _exit(101);
    }
    job->context = std::move(*context);
    return nullptr;
}

// Builds the context on a thread of its own with a large stack and waits for it.
Result<AppContext> buildContextOnThread(Result<AppContext> (*build)())
{
    ContextJob job{build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, buildContextThread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        return fail(QStringLiteral("unable to create thread with 8MiB stack: %1").arg(QString::fromLocal8Bit(std::strerror(error))));
    pthread_setname_np(thread, "ctx-generate");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

} // namespace

std::vector<std::unique_ptr<Plugin>> standardPlugins()
{
    // Fixed order: window state, updater, HTTP, SQL, opener, dialogs, clipboard;
    // then the program's own secret protection.
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<WindowStatePlugin>());
    plugins.push_back(std::make_unique<UpdaterPlugin>());
    plugins.push_back(std::make_unique<HttpPlugin>());
    plugins.push_back(programSqlPlugin());
    plugins.push_back(std::make_unique<OpenerPlugin>());
    plugins.push_back(std::make_unique<DialogsPlugin>());
    plugins.push_back(std::make_unique<ClipboardPlugin>());
    plugins.push_back(std::make_unique<SecretsPlugin>());
    return plugins;
}

std::unique_ptr<SqlPlugin> programSqlPlugin()
{
    auto sql = std::make_unique<SqlPlugin>();
    sql->addMigrations(QString::fromLatin1(kDatabaseUrl), schemaMigrations());
    sql->addExtension(semantic::indexCommands(),
                      [](SqlDatabase &db) { return std::make_unique<semantic::SemanticIndex>(db); });
    return sql;
}

void setupApp(App &app)
{
    vault::startVaultWatcher(app);
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &app, [&app] { stt::closeRealtime(app.state<RtState>()); });
    // The configuration's static scope covers only the default vault; this
    // covers a vault the user has moved. An unknown root is left to it.
    const auto root = vault::resolveVaultRoot(app.dataDir());
    if (!root)
        return;
    const QString attachments = vault::pathText(*root / vault::kAttachmentsFolder);
    if (auto allowed = app.assetScope().allowDirectory(attachments, true); !allowed)
        std::fprintf(stderr, "[vault] 첨부 asset scope 등록 실패: %s\n", allowed.error().toUtf8().constData());
}

int runApp()
{
    return runApp(StartupParts{buildAppContext, standardPlugins});
}

int runApp(const StartupParts &parts)
{
    ShellBuilder builder;
    for (auto &plugin : parts.plugins())
        builder.plugin(std::move(plugin));
    builder.manage(std::make_shared<SttState>())
        .manage(std::make_shared<RtState>())
        .invokeHandler(invokeHandler)
        .setup(setupApp);

    auto context = buildContextOnThread(parts.buildContext);
    if (!context) {
        std::fprintf(stderr, "%s\n", qPrintable(context.error()));
        return 101;
    }
    const auto code = builder.run(std::move(*context));
    if (!code) {
        std::fprintf(stderr, "error while running the application: %s\n", qPrintable(code.error()));
        return 101;
    }
    return *code;
}
