// The update commands as the page calls them: the answer record in its key
// order, the Korean failure texts around the facility's, and the configured
// key. No test here lets an install succeed: that would replace this test's
// own executable (the end-to-end test installs into a copy of the program).
#include "LoopbackServer.h"
#include "TestApplication.h"
#include "update/UpdateCommands.h"
#include "update/UpdateEndpoint.h"
#include "update/UpdaterPlugin.h"
#include "shell/core/App.h"

#include <QJsonDocument>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <future>

using namespace update;

namespace {

const QString kConfiguredKey = QStringLiteral("Y29uZmlndXJlZCBrZXk=");

class UpdateCommands : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        AppContext context;
        context.identifier = QStringLiteral("com.nubro.corvik-note");
        context.version = QStringLiteral("1.4.5");
        context.pluginSettings = QJsonObject{{QStringLiteral("updater"), QJsonObject{{QStringLiteral("pubkey"), kConfiguredKey}}}};
        std::vector<std::unique_ptr<Plugin>> plugins;
        plugins.push_back(std::make_unique<UpdaterPlugin>());
        m_app = std::make_unique<App>(std::move(context), std::move(plugins), nullptr);
        for (const auto &plugin : m_app->plugins())
            ASSERT_TRUE(plugin->setup(*m_app).has_value());
    }

    void answer(int status, const QByteArray &body)
    {
        const QString endpoint = QStringLiteral("/api/updater/latest?target=%1&arch=%2").arg(buildTarget(), buildArch());
        m_server.route(endpoint.toUtf8(), [status, body](const ReceivedRequest &, QTcpSocket &socket) {
            LoopbackServer::respond(socket, status, "Status", {{"Content-Type", "application/json"}}, body);
        });
    }

    // The answer's JSON text, or "failure: " and its message.
    QString run(Result<Answer> (*body)(const CommandCall &), const QByteArray &args)
    {
        CommandCall::Payload payload;
        payload.args = QJsonDocument::fromJson(args).object();
        const CommandCall call(QStringLiteral("update"), payload, {}, m_app.get(), nullptr, [](Result<Answer>) {});
        const Result<Answer> result = body(call);
        if (!result)
            return QStringLiteral("failure: ") + result.error();
        if (const auto *text = std::get_if<JsonText>(&*result))
            return QString::fromUtf8(text->text);
        return QString::fromUtf8(JsonText::of(std::get<QJsonValue>(*result)).text);
    }

    QByteArray base() const { return R"({"base":")" + m_server.url(QString()).toUtf8() + R"("})"; }

    std::unique_ptr<App> m_app;
    LoopbackServer m_server;
};

TEST_F(UpdateCommands, CheckAnswersItsRecordInKeyOrder)
{
    answer(200, R"({"version":"1.4.6","notes":"새 기능","pub_date":"2025-03-01T09:05:00Z","url":"https://x.example/p","signature":"c2ln"})");
    EXPECT_EQ(run(updateCheckCommand, base()),
              QStringLiteral(R"({"available":true,"version":"1.4.6","date":"2025-03-01 9:05:00.0 +00:00:00","body":"새 기능"})"));
    answer(200, R"({"version":"2.0.0","url":"https://x.example/p","signature":"c2ln"})");
    EXPECT_EQ(run(updateCheckCommand, base()), QStringLiteral(R"({"available":true,"version":"2.0.0","date":null,"body":null})"));
    for (const QByteArray &none : {QByteArray(R"({"version":"1.4.5","url":"https://x.example/p","signature":"c2ln"})"), QByteArray()}) {
        answer(none.isEmpty() ? 204 : 200, none);
        EXPECT_EQ(run(updateCheckCommand, base()), QStringLiteral(R"({"available":false,"version":null,"date":null,"body":null})"));
    }
    EXPECT_EQ(m_server.requests().last().header("Accept"), QByteArray("application/json"));
}

TEST_F(UpdateCommands, FailuresCarryTheirTexts)
{
    answer(500, "down");
    EXPECT_EQ(run(updateCheckCommand, base()), QStringLiteral("failure: 업데이트 확인 실패: the update server answered with status 500"));
    EXPECT_EQ(run(updateInstallCommand, base()), QStringLiteral("failure: 업데이트 확인 실패: the update server answered with status 500"));
    answer(200, R"({"version":"1.4.6","signature":"c2ln"})");
    EXPECT_EQ(run(updateCheckCommand, base()),
              QStringLiteral("failure: 업데이트 확인 실패: the `url` field was not set on the updater response"));
    EXPECT_EQ(run(updateCheckCommand, R"({"base":"http://updates.example.com"})"),
              QStringLiteral("failure: 업데이트 서버 주소는 https 여야 합니다"));
    EXPECT_EQ(run(updateCheckCommand, R"({"base":" / "})"), QStringLiteral("failure: 업데이트 주소를 입력하세요"));
    EXPECT_TRUE(run(updateCheckCommand, R"({"base":5})").contains("base")) << "the argument error names its key";
}

TEST_F(UpdateCommands, InstallWithNothingOfferedFailsBeforeAnyDownload)
{
    answer(200, R"({"version":"1.4.5","url":"http://127.0.0.1:1/package","signature":"c2ln"})");
    EXPECT_EQ(run(updateInstallCommand, base()), QStringLiteral("failure: 이미 최신 버전입니다"));
    EXPECT_EQ(m_server.requests().size(), 1);
}

#ifdef NILK_TEST_HOOKS
TEST_F(UpdateCommands, ASilentServerEndsTheCheckWithTheCheckFailureText)
{
    const QString endpoint = QStringLiteral("/api/updater/latest?target=%1&arch=%2").arg(buildTarget(), buildArch());
    m_server.route(endpoint.toUtf8(), [](const ReceivedRequest &, QTcpSocket &) {});
    qputenv("NILK_TEST_UPDATER_IDLE_MS", "300");
    const QString answer = run(updateCheckCommand, base());
    qunsetenv("NILK_TEST_UPDATER_IDLE_MS");
    EXPECT_EQ(answer, QStringLiteral("failure: 업데이트 확인 실패: error sending request for url (%1): nothing received for 300 ms")
                          .arg(m_server.url(endpoint)));
}
#endif

TEST_F(UpdateCommands, QuittingEndsACheckThatWaitsAndRefusesTheNextCommand)
{
    const QString endpoint = QStringLiteral("/api/updater/latest?target=%1&arch=%2").arg(buildTarget(), buildArch());
    m_server.route(endpoint.toUtf8(), [](const ReceivedRequest &, QTcpSocket &) {});
    // On the worker pool, as the dispatcher runs it.
    auto answer = std::make_shared<std::promise<QString>>();
    std::future<QString> answered = answer->get_future();
    QThreadPool::globalInstance()->start([this, answer] { answer->set_value(run(updateCheckCommand, base())); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == 1; }, 5000));

    EXPECT_TRUE(UpdaterPlugin::of(*m_app)->tasks().close(UpdaterPlugin::kQuitWait));
    // The command has left; its answer follows at once.
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    EXPECT_EQ(answered.get(), QStringLiteral("failure: 업데이트 확인 실패: 프로그램을 종료하는 중입니다"));
    EXPECT_EQ(run(updateInstallCommand, base()), QStringLiteral("failure: 프로그램을 종료하는 중입니다"));
    EXPECT_EQ(m_server.requests().size(), 1);
}

TEST_F(UpdateCommands, TheConfiguredKeyIsUsedUnlessATestBuildIsGivenOne)
{
    const UpdaterPlugin *plugin = UpdaterPlugin::of(*m_app);
    ASSERT_NE(plugin, nullptr);
    qunsetenv("NILK_TEST_UPDATER_PUBKEY");
    EXPECT_EQ(plugin->publicKey(), kConfiguredKey);
    qputenv("NILK_TEST_UPDATER_PUBKEY", "dGVzdCBrZXk=");
#ifdef NILK_TEST_HOOKS
    EXPECT_EQ(plugin->publicKey(), QStringLiteral("dGVzdCBrZXk="));
#else
    EXPECT_EQ(plugin->publicKey(), kConfiguredKey);
#endif
    qunsetenv("NILK_TEST_UPDATER_PUBKEY");
}

} // namespace
