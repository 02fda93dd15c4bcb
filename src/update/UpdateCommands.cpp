#include "UpdateCommands.h"

#include "DownloadProgress.h"
#include "UpdateEndpoint.h"
#include "Updater.h"
#include "UpdaterPlugin.h"
#include "../shell/core/App.h"

#include <QJsonObject>

namespace update {

namespace {

struct Checked {
    // The command's hold on the updater's work, let go last.
    std::unique_ptr<UpdateTasks::Task> task;
    const UpdaterPlugin *plugin;
    Updater updater;
    std::optional<Release> release;   // std::nullopt: nothing newer is offered
};

// The first steps of both commands: a task of the updater's work, refused when
// there is no updater or the program is quitting; the server address as the
// updater's one endpoint; then the check, stopped when the program quits.
Result<Checked> beginAndCheck(const CommandCall &call)
{
    const UpdaterPlugin *plugin = UpdaterPlugin::of(call.app());
    if (!plugin)
        return fail(QStringLiteral("the updater is not set up"));
    auto task = plugin->tasks().begin();
    if (!task)
        return fail(quittingMessage());
    const auto base = call.text(QStringLiteral("base"));
    if (!base)
        return fail(base.error());
    const auto endpoint = updateEndpoint(*base);
    if (!endpoint)
        return fail(endpoint.error());
    Updater updater(*endpoint, plugin->publicKey(), call.app().context().version, Updater::kConnectTimeoutMs,
                    plugin->idleTimeoutMs(), task->stop());
    auto release = updater.check();
    if (!release)
        return fail(QStringLiteral("업데이트 확인 실패: %1").arg(release.error()));
    return Checked{std::move(task), plugin, std::move(updater), std::move(*release)};
}

JsonText textOrNull(const std::optional<QString> &text)
{
    return text ? JsonText::of(*text) : JsonText::null();
}

// {downloaded, total}: a QJsonObject's sorted keys are the record's order.
void emitProgress(App &app, quint64 downloaded, std::optional<quint64> total)
{
    app.emitEvent(QString::fromLatin1(kProgressEvent),
                  QJsonObject{{QStringLiteral("downloaded"), double(downloaded)},
                              {QStringLiteral("total"), total ? QJsonValue(double(*total)) : QJsonValue()}});
}

} // namespace

Result<Answer> updateCheckCommand(const CommandCall &call)
{
    const auto checked = beginAndCheck(call);
    if (!checked)
        return fail(checked.error());
    const std::optional<Release> &offer = checked->release;
    return Answer(JsonText::record({{"available", JsonText::of(offer.has_value())},
                                    {"version", offer ? JsonText::of(offer->version) : JsonText::null()},
                                    {"date", offer ? textOrNull(offer->date) : JsonText::null()},
                                    {"body", offer ? textOrNull(offer->notes) : JsonText::null()}}));
}

Result<Answer> updateInstallCommand(const CommandCall &call)
{
    const auto checked = beginAndCheck(call);
    if (!checked)
        return fail(checked.error());
    if (!checked->release)
        return fail(QStringLiteral("이미 최신 버전입니다"));

    const QString executable = checked->plugin->executable();
    if (executable.isEmpty())
        return fail(QStringLiteral("업데이트 설치 실패: the program's own path is unknown"));
    // Once quitting has begun the application may be gone: no more events.
    DownloadProgress progress([&app = call.app(), &stop = *checked->task->stop()](quint64 downloaded, std::optional<quint64> total) {
        stop.unlessStopped([&] { emitProgress(app, downloaded, total); });
    });
    const auto onChunk = [&progress](quint64 length, std::optional<quint64> size) { progress.received(length, size); };
    if (auto installed = checked->updater.install(*checked->release, executable, onChunk); !installed)
        return fail(QStringLiteral("업데이트 설치 실패: %1").arg(installed.error()));

    progress.finish();
    return Answer(QJsonValue());
}

Result<Answer> updateRestartCommand(const CommandCall &call)
{
    call.app().restart();
    return Answer(QJsonValue());
}

} // namespace update
