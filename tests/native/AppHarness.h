// A running App in a fresh XDG home, without a window, that answers calls the
// way the bridge hands them over: by name, with JSON arguments or a byte body.
#pragma once

#include "lib/Dispatcher.h"
#include "shell/core/App.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <chrono>
#include <future>
#include <memory>
#include <gtest/gtest.h>

struct AppHarness {
    QTemporaryDir home;
    std::unique_ptr<App> app;

    AppHarness()
    {
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        AppContext context;
        context.identifier = QStringLiteral("com.nubro.corvik-note");
        app = std::make_unique<App>(std::move(context), std::vector<std::unique_ptr<Plugin>>(), invokeHandler);
    }

    QString dataDir() const { return app->dataDir(); }

    // The one answer of a call, waited for when the command runs on a worker;
    // JSON arguments given as text.
    Result<Answer> call(const QString &name, const char *args = "{}", std::optional<QByteArray> body = std::nullopt,
                        QHash<QString, QString> headers = {})
    {
        CommandCall::Payload payload;
        payload.args = QJsonDocument::fromJson(args).object();
        if (body) {
            payload.body = *body;
            payload.hasBody = true;
        }
        auto answered = std::make_shared<std::promise<Result<Answer>>>();
        std::future<Result<Answer>> answer = answered->get_future();
        app->route(CommandCall(name, payload, std::move(headers), app.get(), nullptr,
                               [answered](Result<Answer> given) { answered->set_value(std::move(given)); }),
                   QStringLiteral("main"));
        const bool ready = answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        EXPECT_TRUE(ready) << name.toStdString() << " did not answer";
        return ready ? answer.get() : fail(QStringLiteral("no answer"));
    }

    // The JSON text of an answer, whichever form it took.
    static QByteArray jsonOf(const Result<Answer> &answer)
    {
        if (!answer)
            return "failure: " + answer.error().toUtf8();
        if (const auto *text = std::get_if<JsonText>(&*answer))
            return text->text;
        if (const auto *value = std::get_if<QJsonValue>(&*answer))
            return JsonText::of(*value).text;
        return "bytes";
    }
};
