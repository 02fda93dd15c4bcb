// The HTTP facility through its five plugin commands, against a loopback
// server: streaming, cancellation, connect timeout, bodies, statuses,
// transport failures, and the URL scope before connecting and on redirects.
#include "LoopbackServer.h"
#include "shell/http/HttpPlugin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "http_tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

QJsonArray grantedHttpScope()
{
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/config/capabilities/main.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("scopes")][QStringLiteral("http")].toArray();
}

// An answer that may still be on its way.
class Pending {
public:
    Pending() : m_slot(std::make_shared<std::optional<Result<Answer>>>()) {}
    Responder responder() const
    {
        return [slot = m_slot](Result<Answer> answer) { *slot = std::move(answer); };
    }
    bool done() const { return m_slot->has_value(); }
    Result<Answer> wait(int ms = 10'000) const
    {
        if (!QTest::qWaitFor([this] { return done(); }, ms))
            return fail(QStringLiteral("(no answer within %1 ms)").arg(ms));
        return **m_slot;
    }

private:
    std::shared_ptr<std::optional<Result<Answer>>> m_slot;
};

QJsonValue json(const Result<Answer> &answer)
{
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : qPrintable(answer.error()));
    return answer && std::holds_alternative<QJsonValue>(*answer) ? std::get<QJsonValue>(*answer) : QJsonValue();
}

QString failure(const Result<Answer> &answer)
{
    EXPECT_FALSE(answer.has_value());
    return answer ? QString() : answer.error();
}

class HttpFacility : public testing::Test {
protected:
    void SetUp() override
    {
        ensureApplication();
        m_server = std::make_unique<LoopbackServer>();
        m_plugin = std::make_unique<HttpPlugin>();
    }
    void TearDown() override
    {
        m_plugin.reset();
        m_server.reset();
    }

    Pending start(const char *command, const QJsonObject &args) const
    {
        Pending pending;
        CommandCall::Payload payload;
        payload.args = args;
        CommandCall call(QStringLiteral("plugin:http|%1").arg(QLatin1String(command)), payload, {}, nullptr,
                         nullptr, pending.responder());
        call.setScope(grantedHttpScope());
        EXPECT_TRUE(m_plugin->invoke(QString::fromLatin1(command), call));
        return pending;
    }
    Result<Answer> call(const char *command, const QJsonObject &args) const { return start(command, args).wait(); }

    // Opens a request; answers its id (0 when refused, with the reason in `refusal`).
    qint64 open(const QString &url, QJsonObject extra = {}, QString *refusal = nullptr) const
    {
        extra.insert(QStringLiteral("url"), url);
        if (!extra.contains(QStringLiteral("method")))
            extra.insert(QStringLiteral("method"), QStringLiteral("GET"));
        const Result<Answer> answer = call("fetch", extra);
        if (!answer) {
            if (refusal)
                *refusal = answer.error();
            return 0;
        }
        return std::get<QJsonValue>(*answer).toInteger();
    }
    static QJsonObject rid(qint64 id) { return {{QStringLiteral("rid"), id}}; }

    // The next chunk; nullopt at the end of the body.
    std::optional<QByteArray> read(qint64 id) const
    {
        const Result<Answer> answer = call("fetch_read_body", rid(id));
        EXPECT_TRUE(answer.has_value()) << (answer ? "" : qPrintable(answer.error()));
        if (answer && std::holds_alternative<QByteArray>(*answer))
            return std::get<QByteArray>(*answer);
        return std::nullopt;
    }
    QByteArray readAll(qint64 id, int *chunks = nullptr) const
    {
        QByteArray body;
        for (int count = 0; count < 10'000; ++count) {
            const auto chunk = read(id);
            if (!chunk)
                break;
            EXPECT_FALSE(chunk->isEmpty());
            EXPECT_LE(chunk->size(), HttpClient::kMaxChunk);
            body += *chunk;
            if (chunks)
                ++*chunks;
        }
        return body;
    }

    std::unique_ptr<LoopbackServer> m_server;
    std::unique_ptr<HttpPlugin> m_plugin;
};

TEST_F(HttpFacility, StreamedChunksArriveBeforeTheAnswerEnds)
{
    QPointer<QTcpSocket> stream;
    m_server->route("/events", [&](const ReceivedRequest &, QTcpSocket &socket) {
        stream = &socket;
        LoopbackServer::startChunks(socket, "text/event-stream");
        LoopbackServer::writeChunk(socket, "data: {\"seq\":1}\n\n");
    });
    const qint64 id = open(m_server->url(QStringLiteral("/events")));
    ASSERT_GT(id, 0);
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(head[QStringLiteral("url")].toString(), m_server->url(QStringLiteral("/events")));

    // The server has not ended its answer; the first event is readable anyway.
    QByteArray first;
    while (first.size() < 17) {
        const auto chunk = read(id);
        ASSERT_TRUE(chunk.has_value());
        first += *chunk;
    }
    EXPECT_EQ(first, QByteArray("data: {\"seq\":1}\n\n"));

    const Pending next = start("fetch_read_body", rid(id));
    EXPECT_FALSE(next.done());
    ASSERT_TRUE(stream);
    LoopbackServer::writeChunk(*stream, "data: {\"seq\":2}\n\n");
    const Result<Answer> second = next.wait();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(std::get<QByteArray>(*second), QByteArray("data: {\"seq\":2}\n\n"));

    LoopbackServer::endChunks(*stream);
    EXPECT_EQ(readAll(id), QByteArray());
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, CancelBeforeTheHeadEndsTheConnection)
{
    m_server->route("/silent", [](const ReceivedRequest &, QTcpSocket &) {});
    const qint64 id = open(m_server->url(QStringLiteral("/silent")));
    const Pending head = start("fetch_send", rid(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->requests().size() == 1; }, 10'000));

    EXPECT_TRUE(json(call("fetch_cancel", rid(id))).isNull());
    EXPECT_EQ(failure(head.wait()), QStringLiteral("Request cancelled"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server->disconnections() == 1; }, 10'000));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
    EXPECT_FALSE(call("fetch_read_body", rid(id)).has_value());
    // Cancelling what is gone already is harmless.
    EXPECT_TRUE(json(call("fetch_cancel", rid(id))).isNull());
}

TEST_F(HttpFacility, CancelWhileReadingTheBodyEndsTheConnection)
{
    m_server->route("/endless", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::startChunks(socket, "text/plain");
        LoopbackServer::writeChunk(socket, "partial");
    });
    const qint64 id = open(m_server->url(QStringLiteral("/endless")));
    ASSERT_TRUE(call("fetch_send", rid(id)).has_value());
    ASSERT_EQ(read(id), QByteArray("partial"));

    const Pending waiting = start("fetch_read_body", rid(id));
    EXPECT_TRUE(json(call("fetch_cancel_body", rid(id))).isNull());
    EXPECT_EQ(failure(waiting.wait()), QStringLiteral("Request cancelled"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server->disconnections() == 1; }, 10'000));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, ConnectTimeoutFailsAgainstAListenerThatNeverAccepts)
{
    const NeverAcceptingListener listener;
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(listener.port());
    const qint64 id = open(url, {{QStringLiteral("connectTimeout"), 300}});
    QElapsedTimer clock;
    clock.start();
    const QString message = failure(call("fetch_send", rid(id)));
    EXPECT_GE(clock.elapsed(), 290);
    EXPECT_EQ(message, QStringLiteral("error sending request for url (%1): connection timed out after 300 ms").arg(url));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, ConnectTimeoutDoesNotLimitASlowAnswer)
{
    QPointer<QTcpSocket> held;
    m_server->route("/slow", [&](const ReceivedRequest &, QTcpSocket &socket) { held = &socket; });
    const qint64 id = open(m_server->url(QStringLiteral("/slow")), {{QStringLiteral("connectTimeout"), 100}});
    const Pending head = start("fetch_send", rid(id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, 10'000));
    QTest::qWait(400);   // well past the connect timeout, still connected
    ASSERT_FALSE(head.done());
    LoopbackServer::respond(*held, 200, "OK", {}, "late");
    EXPECT_EQ(json(head.wait()).toObject()[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(readAll(id), QByteArray("late"));
}

TEST_F(HttpFacility, ByteBodiesRoundTripInChunks)
{
    m_server->route("/echo", [](const ReceivedRequest &request, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK",
                                {{"Content-Type", "application/octet-stream"},
                                 {"X-Seen-Method", request.method},
                                 {"X-Seen-Custom", request.header("x-custom")}},
                                request.body);
    });
    QByteArray body;
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        body.append(char(i * 7 % 256));
    const qint64 id = open(m_server->url(QStringLiteral("/echo")),
                           {{QStringLiteral("method"), QStringLiteral("PUT")},
                            {QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("X-Custom"), QStringLiteral("v 1")}}},
                            {QStringLiteral("body"), QString::fromLatin1(body.toBase64())}});
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    QHash<QString, QString> headers;
    for (const QJsonValue &pair : head[QStringLiteral("headers")].toArray())
        headers.insert(pair[0].toString().toLower(), pair[1].toString());
    EXPECT_EQ(headers.value(QStringLiteral("x-seen-method")), QStringLiteral("PUT"));
    EXPECT_EQ(headers.value(QStringLiteral("x-seen-custom")), QStringLiteral("v 1"));

    int chunks = 0;
    const QByteArray echoed = readAll(id, &chunks);
    EXPECT_EQ(echoed.size(), body.size());
    EXPECT_TRUE(echoed == body);
    EXPECT_GT(chunks, 1);
}

TEST_F(HttpFacility, ErrorStatusesAreAnswersWithBodiesAndRepeatedHeadersStaySeparate)
{
    m_server->route("/gone", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 404, "Not Here", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                                "{\"error\":\"missing\"}");
    });
    const qint64 id = open(m_server->url(QStringLiteral("/gone")));
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 404);
    EXPECT_EQ(head[QStringLiteral("statusText")].toString(), QStringLiteral("Not Here"));
    QStringList cookies;
    for (const QJsonValue &pair : head[QStringLiteral("headers")].toArray()) {
        if (pair[0].toString().compare(QStringLiteral("set-cookie"), Qt::CaseInsensitive) == 0)
            cookies.append(pair[1].toString());
    }
    EXPECT_EQ(cookies, QStringList({QStringLiteral("a=1"), QStringLiteral("b=2")}));
    EXPECT_EQ(readAll(id), QByteArray("{\"error\":\"missing\"}"));
}

TEST_F(HttpFacility, HeadRequestsEndWithoutTheAnnouncedBody)
{
    m_server->route("/file", [](const ReceivedRequest &request, QTcpSocket &socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nX-Method: " + request.method + "\r\n\r\n");
    });
    const qint64 id = open(m_server->url(QStringLiteral("/file")), {{QStringLiteral("method"), QStringLiteral("HEAD")}});
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(readAll(id), QByteArray());
    EXPECT_EQ(m_server->requests().value(0).method, QByteArray("HEAD"));
}

TEST_F(HttpFacility, TransportFailuresAreReportedWithTheirCause)
{
    // Nothing listens on a port that was just closed.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    const QString refused = failure(call("fetch_send", rid(open(refusedUrl))));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("error sending request for url (%1): ").arg(refusedUrl))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << qPrintable(refused);

    // A body cut short: what arrived is delivered, then the failure.
    m_server->route("/cut", [](const ReceivedRequest &, QTcpSocket &socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
        socket.flush();
        socket.disconnectFromHost();
    });
    const qint64 id = open(m_server->url(QStringLiteral("/cut")));
    ASSERT_TRUE(call("fetch_send", rid(id)).has_value());
    QByteArray received;
    Result<Answer> answer;
    for (int i = 0; i < 10; ++i) {
        answer = call("fetch_read_body", rid(id));
        if (!answer || !std::holds_alternative<QByteArray>(*answer))
            break;
        received += std::get<QByteArray>(*answer);
    }
    EXPECT_EQ(received, QByteArray("only this"));
    EXPECT_TRUE(failure(answer).startsWith(QStringLiteral("error sending request for url")));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, UrlsOutsideTheScopeAreRefusedWithoutConnecting)
{
    const quint16 port = m_server->port();
    for (const QString &url :
         {QStringLiteral("http://127.0.0.1@localhost:%1/").arg(port), QStringLiteral("http://localhost@127.0.0.1:%1/").arg(port),
          QStringLiteral("http://user:pw@127.0.0.1:%1/").arg(port), QStringLiteral("http://localhost.:%1/").arg(port),
          QStringLiteral("http://127.0.0.1.nip.test:%1/").arg(port), QStringLiteral("ftp://127.0.0.1:%1/").arg(port),
          QStringLiteral("http://localhost.example.test/"), QStringLiteral("http://192.168.0.10/"),
          QStringLiteral("/relative"), QStringLiteral("")}) {
        QString refusal;
        EXPECT_EQ(open(url, {}, &refusal), 0) << qPrintable(url);
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("url not allowed on the configured scope: "))
                    || refusal.startsWith(QStringLiteral("invalid url: ")))
            << qPrintable(url) << " " << qPrintable(refusal);
    }
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
    EXPECT_EQ(m_server->connections(), 0);

    // The same server by the allowed names is reached.
    m_server->route("/ok", [](const ReceivedRequest &, QTcpSocket &socket) { LoopbackServer::respond(socket, 200, "OK", {}, "ok"); });
    for (const QString &url : {QStringLiteral("http://localhost:%1/ok").arg(port), QStringLiteral("http://127.0.0.1:%1/ok").arg(port)}) {
        const qint64 id = open(url);
        ASSERT_GT(id, 0) << qPrintable(url);
        EXPECT_EQ(json(call("fetch_send", rid(id))).toObject()[QStringLiteral("status")].toInt(), 200);
        EXPECT_EQ(readAll(id), QByteArray("ok"));
    }
}

TEST_F(HttpFacility, EveryRedirectIsCheckedAgainstTheScope)
{
    const quint16 port = m_server->port();
    const auto redirectTo = [](QByteArray location) {
        return [location](const ReceivedRequest &, QTcpSocket &socket) {
            LoopbackServer::respond(socket, 302, "Found", {{"Location", location}}, {});
        };
    };
    m_server->route("/hop", redirectTo("/final"));
    m_server->route("/final", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, "arrived");
    });
    m_server->route("/userinfo", redirectTo(QStringLiteral("http://127.0.0.1@localhost:%1/secret").arg(port).toLatin1()));
    m_server->route("/outside", redirectTo("http://example.test/secret"));
    m_server->route("/secret", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, "leaked");
    });

    const qint64 hop = open(m_server->url(QStringLiteral("/hop")));
    const QJsonObject head = json(call("fetch_send", rid(hop))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(head[QStringLiteral("url")].toString(), m_server->url(QStringLiteral("/final")));
    EXPECT_EQ(readAll(hop), QByteArray("arrived"));

    const struct {
        const char *path;
        QString target;
    } refused[] = {{"/userinfo", QStringLiteral("http://127.0.0.1@localhost:%1/secret").arg(port)},
                   {"/outside", QStringLiteral("http://example.test/secret")}};
    for (const auto &c : refused) {
        const qint64 id = open(m_server->url(QString::fromLatin1(c.path)));
        EXPECT_EQ(failure(call("fetch_send", rid(id))),
                  QStringLiteral("url not allowed on the configured scope: %1").arg(c.target))
            << c.path;
    }
    for (const ReceivedRequest &request : m_server->requests())
        EXPECT_NE(request.path, QByteArray("/secret"));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, PublicOnlyRequestsRefuseThisMachineAndPrivateNetworks)
{
    const QJsonObject publicOnly{{QStringLiteral("publicOnly"), true}};
    const quint16 port = m_server->port();
    for (const QString &url :
         {QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("http://localhost:%1/").arg(port),
          QStringLiteral("https://10.1.2.3/"), QStringLiteral("https://172.20.0.1/"), QStringLiteral("https://192.168.1.1/"),
          QStringLiteral("https://169.254.169.254/latest"), QStringLiteral("https://0.0.0.0/"), QStringLiteral("https://[::1]/"),
          QStringLiteral("https://[fe80::1]/"), QStringLiteral("https://[fd00::1]/"), QStringLiteral("https://[::ffff:127.0.0.1]/"),
          QStringLiteral("https://2130706433/"), QStringLiteral("https://app.localhost/")}) {
        QString refusal;
        EXPECT_EQ(open(url, publicOnly, &refusal), 0) << qPrintable(url);
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("url not allowed: not a public address: "))) << qPrintable(refusal);
    }
    EXPECT_EQ(m_server->connections(), 0);
    QString refusal;
    EXPECT_EQ(open(QStringLiteral("https://example.test/"), {{QStringLiteral("publicOnly"), QStringLiteral("yes")}}, &refusal), 0);
    EXPECT_TRUE(refusal.contains(QStringLiteral("publicOnly")));
}

TEST_F(HttpFacility, MalformedRequestsAreRefusedBeforeSending)
{
    const QString url = m_server->url(QStringLiteral("/x"));
    const QJsonObject bad[] = {
        {{QStringLiteral("method"), QStringLiteral("GET /admin HTTP/1.1\r\nX:")}},
        {{QStringLiteral("method"), QStringLiteral("")}},
        {{QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("X-A"), QStringLiteral("1\r\nX-Injected: 1")}}}},
        {{QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("Bad Name"), QStringLiteral("1")}}}},
        {{QStringLiteral("headers"), QJsonArray{QStringLiteral("X-A: 1")}}},
        {{QStringLiteral("body"), QStringLiteral("not base64!")}},
        {{QStringLiteral("connectTimeout"), -1}},
        {{QStringLiteral("connectTimeout"), 1.5}},
    };
    for (const QJsonObject &extra : bad) {
        QString refusal;
        EXPECT_EQ(open(url, extra, &refusal), 0) << qPrintable(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        EXPECT_FALSE(refusal.isEmpty());
    }
    EXPECT_FALSE(call("fetch_send", rid(424242)).has_value());
    EXPECT_FALSE(call("fetch_read_body", {{QStringLiteral("rid"), QStringLiteral("1")}}).has_value());
    EXPECT_EQ(m_server->connections(), 0);
}

} // namespace

#ifdef NILK_TEST_HOOKS
TEST_F(HttpFacility, TestBuildsPointListedFixedHostsAtLocalFakes)
{
    m_server->route("/v1/embeddings?x=1", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, "fake");
    });
    qputenv("NILK_TEST_HOSTS", QStringLiteral("api.fixed.example=%1").arg(m_server->url(QString())).toUtf8());
    const qint64 id = open(QStringLiteral("https://api.fixed.example/v1/embeddings?x=1"));
    qunsetenv("NILK_TEST_HOSTS");
    ASSERT_GT(id, 0);
    EXPECT_EQ(json(call("fetch_send", rid(id))).toObject()[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(readAll(id), QByteArray("fake"));
    ASSERT_EQ(m_server->requests().size(), 1);
    EXPECT_EQ(m_server->requests().first().path, QByteArray("/v1/embeddings?x=1"));
}

TEST_F(HttpFacility, PublicOnlyRequestsRefuseARedirectToThisMachine)
{
    const QString secret = m_server->url(QStringLiteral("/secret"));
    m_server->route("/result", [secret](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 302, "Found", {{"Location", secret.toLatin1()}}, {});
    });
    m_server->route("/secret", [](const ReceivedRequest &, QTcpSocket &socket) { LoopbackServer::respond(socket, 200, "OK", {}, "leaked"); });
    qputenv("NILK_TEST_HOSTS", QStringLiteral("pages.fixed.example=%1").arg(m_server->url(QString())).toUtf8());
    const qint64 id = open(QStringLiteral("https://pages.fixed.example/result"), {{QStringLiteral("publicOnly"), true}});
    qunsetenv("NILK_TEST_HOSTS");
    ASSERT_GT(id, 0);
    EXPECT_EQ(failure(call("fetch_send", rid(id))), QStringLiteral("url not allowed: not a public address: %1").arg(secret));
    for (const ReceivedRequest &request : m_server->requests())
        EXPECT_NE(request.path, QByteArray("/secret"));

    // Hosts that are not listed keep their address and the scope still applies.
    QString refusal;
    EXPECT_EQ(open(QStringLiteral("http://api.fixed.example/"), {}, &refusal), 0);
}
#endif
