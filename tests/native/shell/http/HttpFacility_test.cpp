// The HTTP facility through its five plugin commands, against a loopback
// server: streaming, cancellation, connect and idle timeouts, bodies,
// statuses, transport failures, the URL scope before connecting and on
// redirects, credentials on redirects, and public-only requests judged by the
// addresses their names resolve to.
#include "LoopbackServer.h"
#include "shell/http/HttpPlugin.h"
#include "shell/http/PublicAddress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs HttpPlugin by command name, the way the page calls it. "fetch" checks a request and answers
// an id, "fetch_send" sends it and answers the head, and "fetch_read_body" gives one chunk per
// call until an answer that is not bytes marks the end; two cancel commands stop it earlier.
// Answers may come later through the event loop, so the helpers wait by running it. Tests check
// openRequests() for zero to find requests left behind. The last group needs NILK_TEST_HOOKS,
// which lets a table in the environment decide where host names lead.
void ensureApplication()
{
    // Static because QCoreApplication keeps references to argc and argv, which must stay valid as
    // long as the application object does.
    static int argc = 1;
    static char name[] = "http_tests";
    static char *argv[] = {name, nullptr};
    // A process may hold one application object at a time, and every test's SetUp comes through
    // here.
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

// Reads the granted list from the repository's file instead of repeating it, so the tests judge
// URLs by the real configuration. A file that does not open is reported here and yields an empty
// list.
QJsonArray grantedHttpScope()
{
    QFile file(QStringLiteral(NILK_SOURCE_DIR "/config/capabilities/main.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object()[QStringLiteral("scopes")][QStringLiteral("http")].toArray();
}

// An answer that may still be on its way.
class Pending {
public:
    // The slot is shared with the responder, so an answer that arrives after this object is gone
    // still has somewhere to be written. Copies of a Pending look at the same slot. The outer
    // optional says whether an answer came, the Result inside whether it was a success.
    Pending() : m_slot(std::make_shared<std::optional<Result<Answer>>>()) {}
    Responder responder() const
    {
        return [slot = m_slot](Result<Answer> answer) { *slot = std::move(answer); };
    }
    bool done() const { return m_slot->has_value(); }
    // Runs the event loop until the answer is there. A timeout becomes an ordinary failure whose
    // bracketed text equals none of the messages the tests expect, so it shows up in the
    // comparison instead of hanging the run.
    Result<Answer> wait(int ms = 10'000) const
    {
        if (!QTest::qWaitFor([this] { return done(); }, ms))
            return fail(QStringLiteral("(no answer within %1 ms)").arg(ms));
        // One star for the shared pointer, one for the optional. The caller gets a copy, so
        // waiting again gives the same answer.
        return **m_slot;
    }

private:
    std::shared_ptr<std::optional<Result<Answer>>> m_slot;
};

// A failure is reported with its message and, like an answer made of bytes, comes back as a null
// value. The caller can go on: toObject() on it gives an empty object, and the checks that follow
// fail without a crash.
QJsonValue json(const Result<Answer> &answer)
{
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : qPrintable(answer.error()));
    return answer && std::holds_alternative<QJsonValue>(*answer) ? std::get<QJsonValue>(*answer) : QJsonValue();
}

// The reverse of json(): success is what gets reported, and the empty string then fails the
// caller's comparison with the expected message.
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
        // Taken down in the reverse of the order in SetUp: the plugin goes while the server its
        // requests lead to still exists.
        m_plugin.reset();
        m_server.reset();
    }

    // Sends a command without waiting for it, so a test can act while the answer is outstanding.
    // The answer may also be there already when this returns.
    Pending start(const char *command, const QJsonObject &args) const
    {
        Pending pending;
        CommandCall::Payload payload;
        payload.args = args;
        CommandCall call(QStringLiteral("plugin:http|%1").arg(QLatin1String(command)), payload, {}, nullptr,
                         nullptr, pending.responder());
        // The scope travels with each call, not with the plugin, so it has to be set before
        // invoke.
        call.setScope(grantedHttpScope());
        EXPECT_TRUE(m_plugin->invoke(QString::fromLatin1(command), call));
        return pending;
    }
    Result<Answer> call(const char *command, const QJsonObject &args) const { return start(command, args).wait(); }

    // Opens a request; answers its id (0 when refused, with the reason in `refusal`).
    qint64 open(const QString &url, QJsonObject extra = {}, QString *refusal = nullptr) const
    {
        // extra is this function's own copy, so the caller's object can serve for several
        // requests.
        extra.insert(QStringLiteral("url"), url);
        if (!extra.contains(QStringLiteral("method")))
            extra.insert(QStringLiteral("method"), QStringLiteral("GET"));
        const Result<Answer> answer = call("fetch", extra);
        if (!answer) {
            if (refusal)
                *refusal = answer.error();
            // 0 can stand for a refusal because the tests hold accepted ids to be greater than 0.
            return 0;
        }
        return std::get<QJsonValue>(*answer).toInteger();
    }
    static QJsonObject rid(qint64 id) { return {{QStringLiteral("rid"), id}}; }

    // The next chunk; nullopt at the end of the body.
    std::optional<QByteArray> read(qint64 id) const
    {
        // A failed read is reported and then looks like the end of the body, which stops
        // readAll(). Tests that expect a read to fail therefore use call() directly.
        const Result<Answer> answer = call("fetch_read_body", rid(id));
        EXPECT_TRUE(answer.has_value()) << (answer ? "" : qPrintable(answer.error()));
        if (answer && std::holds_alternative<QByteArray>(*answer))
            return std::get<QByteArray>(*answer);
        return std::nullopt;
    }
    QByteArray readAll(qint64 id, int *chunks = nullptr) const
    {
        QByteArray body;
        // The bound stops a body that never ends from hanging the test; 10,000 chunks are far more
        // than these bodies need.
        for (int count = 0; count < 10'000; ++count) {
            const auto chunk = read(id);
            if (!chunk)
                break;
            // The end is told by the kind of answer, not by an empty chunk, so an empty one would
            // be an error.
            EXPECT_FALSE(chunk->isEmpty());
            EXPECT_LE(chunk->size(), HttpClient::kMaxChunk);
            body += *chunk;
            // Counts on from the value passed in, so the caller has to start it at 0.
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
    // Set by the handler and used after it has returned. The QPointer turns null if the socket is
    // deleted meanwhile, which the later ASSERT catches before it is dereferenced.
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
    // The event is 17 bytes long: 15 of text and two newlines. It may arrive in several chunks, so
    // they are joined until that many are there.
    while (first.size() < 17) {
        const auto chunk = read(id);
        ASSERT_TRUE(chunk.has_value());
        first += *chunk;
    }
    EXPECT_EQ(first, QByteArray("data: {\"seq\":1}\n\n"));

    // Nothing is left to read at this moment, so the command must stay open until the server
    // writes, not answer with an empty chunk or the end.
    const Pending next = start("fetch_read_body", rid(id));
    EXPECT_FALSE(next.done());
    ASSERT_TRUE(stream);
    LoopbackServer::writeChunk(*stream, "data: {\"seq\":2}\n\n");
    const Result<Answer> second = next.wait();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(std::get<QByteArray>(*second), QByteArray("data: {\"seq\":2}\n\n"));

    LoopbackServer::endChunks(*stream);
    // The remaining body is empty, but this read is still needed: it takes the end of the answer,
    // after which the request is expected to be released.
    EXPECT_EQ(readAll(id), QByteArray());
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, CancelBeforeTheHeadEndsTheConnection)
{
    // The handler writes nothing and keeps the connection open, so the head stays outstanding
    // until the cancel.
    m_server->route("/silent", [](const ReceivedRequest &, QTcpSocket &) {});
    const qint64 id = open(m_server->url(QStringLiteral("/silent")));
    const Pending head = start("fetch_send", rid(id));
    // Waits until the server has the request; a cancel sent earlier might find no connection to
    // end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server->requests().size() == 1; }, 10'000));

    EXPECT_TRUE(json(call("fetch_cancel", rid(id))).isNull());
    // The cancel has its own answer, and the outstanding fetch_send must get one too, or the page
    // would wait for it without end.
    EXPECT_EQ(failure(head.wait()), QStringLiteral("Request cancelled"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server->disconnections() == 1; }, 10'000));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
    // The id is gone after a cancel, so a read with it fails instead of reporting an empty body.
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
    // Takes the one piece the server sends, so that the next read has to wait and the cancel meets
    // it waiting.
    ASSERT_EQ(read(id), QByteArray("partial"));

    const Pending waiting = start("fetch_read_body", rid(id));
    // A different command from the one used before the head; the outcome for the waiting call and
    // the connection is the same.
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
    // Shows that the timeout ended the attempt, not an immediate refusal. The bound is 290 and not
    // 300 because Qt's ordinary timers may fire slightly early.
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
    // The socket is handed over with the received request, so from here on the connection is known
    // to exist and the 100 ms limit for making it has done its work.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, 10'000));
    QTest::qWait(400);   // well past the connect timeout, still connected
    ASSERT_FALSE(head.done());
    LoopbackServer::respond(*held, 200, "OK", {}, "late");
    EXPECT_EQ(json(head.wait()).toObject()[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(readAll(id), QByteArray("late"));
}

// Sends 3 MiB up and has the server return them, so one test covers both the base64 body of the
// request and the raw chunks of the answer. The handler also repeats the method and a header as
// headers of its own, which is how the test sees what arrived.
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
    // 3,145,728 bytes. As 7 and 256 share no factor, the pattern runs through all 256 byte values
    // before it repeats: 0, 7, 14 and so on. NUL bytes and bytes that are not valid UTF-8 are thus
    // part of the body.
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        body.append(char(i * 7 % 256));
    const qint64 id = open(m_server->url(QStringLiteral("/echo")),
                           {{QStringLiteral("method"), QStringLiteral("PUT")},
                            {QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("X-Custom"), QStringLiteral("v 1")}}},
                            {QStringLiteral("body"), QString::fromLatin1(body.toBase64())}});
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    QHash<QString, QString> headers;
    // Headers come as pairs of name and value. The names are lower-cased because their case
    // carries no meaning in HTTP.
    for (const QJsonValue &pair : head[QStringLiteral("headers")].toArray())
        headers.insert(pair[0].toString().toLower(), pair[1].toString());
    EXPECT_EQ(headers.value(QStringLiteral("x-seen-method")), QStringLiteral("PUT"));
    EXPECT_EQ(headers.value(QStringLiteral("x-seen-custom")), QStringLiteral("v 1"));

    int chunks = 0;
    const QByteArray echoed = readAll(id, &chunks);
    EXPECT_EQ(echoed.size(), body.size());
    // A plain comparison in EXPECT_TRUE, so that a mismatch does not print megabytes; the size
    // check above gives the useful numbers.
    EXPECT_TRUE(echoed == body);
    // More than one chunk proves that the body was split, where readAll() checks the size limit of
    // each piece.
    EXPECT_GT(chunks, 1);
}

TEST_F(HttpFacility, ErrorStatusesAreAnswersWithBodiesAndRepeatedHeadersStaySeparate)
{
    m_server->route("/gone", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 404, "Not Here", {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}},
                                "{\"error\":\"missing\"}");
    });
    const qint64 id = open(m_server->url(QStringLiteral("/gone")));
    // A 404 is a successful answer to fetch_send; failures are kept for requests that got no
    // usable answer. The reason phrase is the server's own wording, not a standard text looked up
    // from the number.
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 404);
    EXPECT_EQ(head[QStringLiteral("statusText")].toString(), QStringLiteral("Not Here"));
    // A list keeps both the number and the order of the cookies. A map by name would keep one of
    // them, and a joined "a=1, b=2" would show up as a single entry.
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
        // Announces 10 bytes and sends none, which is right for HEAD. A client that waited for
        // them would not reach the end of the body that readAll() needs.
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
        // Port 0 lets the system choose a free port. The end of this scope closes the listener, so
        // a connection to the noted port is refused at once.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    const QString refusedUrl = QStringLiteral("http://127.0.0.1:%1/").arg(closedPort);
    const QString refused = failure(call("fetch_send", rid(open(refusedUrl))));
    // The start of the message is the facility's own and compared exactly. The cause comes from
    // below it and its wording may vary, so just one word is looked for.
    EXPECT_TRUE(refused.startsWith(QStringLiteral("error sending request for url (%1): ").arg(refusedUrl))) << qPrintable(refused);
    EXPECT_TRUE(refused.contains(QStringLiteral("refused"), Qt::CaseInsensitive)) << qPrintable(refused);

    // A body cut short: what arrived is delivered, then the failure.
    m_server->route("/cut", [](const ReceivedRequest &, QTcpSocket &socket) {
        // Announces 100 bytes and sends 9, then closes: the missing 91 are what makes this a
        // failure and not a normal end.
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
        socket.flush();
        socket.disconnectFromHost();
    });
    const qint64 id = open(m_server->url(QStringLiteral("/cut")));
    ASSERT_TRUE(call("fetch_send", rid(id)).has_value());
    QByteArray received;
    Result<Answer> answer;
    // The 9 bytes may come in one chunk or several, so reads go on until one gives no bytes. Ten
    // are enough for one byte at a time and the failure after them.
    for (int i = 0; i < 10; ++i) {
        answer = call("fetch_read_body", rid(id));
        if (!answer || !std::holds_alternative<QByteArray>(*answer))
            break;
        received += std::get<QByteArray>(*answer);
    }
    EXPECT_EQ(received, QByteArray("only this"));
    EXPECT_TRUE(failure(answer).startsWith(QStringLiteral("error sending request for url")));
    // A failure while reading releases the request by itself; no cancel is needed.
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, UrlsOutsideTheScopeAreRefusedWithoutConnecting)
{
    const quint16 port = m_server->port();
    // User info is refused even where both of its parts name this machine, and so are the name
    // with a final dot and a longer name that merely begins like the address. Most rows carry the
    // live server's port, so a request let through by mistake would show in the connection count.
    // The last two have no scheme or host at all, which is why two kinds of refusal are accepted.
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
    // Counted before the allowed names are tried below, as those do connect.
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
    // Makes a handler that redirects to one place. The location is captured by value because the
    // handler is called long after this function has returned.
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
    // The head names the URL that answered, not the one asked for, so the page can tell that it
    // was redirected.
    EXPECT_EQ(head[QStringLiteral("url")].toString(), m_server->url(QStringLiteral("/final")));
    EXPECT_EQ(readAll(hop), QByteArray("arrived"));

    // The first target leads back to this very server, so a redirect followed by mistake would
    // arrive and be seen. The second leads elsewhere, and there the message is the evidence.
    const struct {
        const char *path;
        QString target;
    } refused[] = {{"/userinfo", QStringLiteral("http://127.0.0.1@localhost:%1/secret").arg(port)},
                   {"/outside", QStringLiteral("http://example.test/secret")}};
    for (const auto &c : refused) {
        const qint64 id = open(m_server->url(QString::fromLatin1(c.path)));
        // The opening succeeds, because the first URL is within the scope; the refusal comes from
        // fetch_send, once the redirect is known. The message names the target and not the URL
        // that was asked for.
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
          QStringLiteral("https://2130706433/"), QStringLiteral("https://app.localhost/"),
          QStringLiteral("https://198.18.0.1/"), QStringLiteral("https://[64:ff9b:1::a00:1]/"),
          QStringLiteral("https://[2002:a00:1::1]/")}) {
        QString refusal;
        // Refused on opening, since the URL itself holds the address or a local name and nothing
        // has to be looked up.
        EXPECT_EQ(open(url, publicOnly, &refusal), 0) << qPrintable(url);
        EXPECT_TRUE(refusal.startsWith(QStringLiteral("url not allowed: not a public address: "))) << qPrintable(refusal);
    }
    EXPECT_EQ(m_server->connections(), 0);
    QString refusal;
    // A value of the wrong type is refused. Read as false, it would quietly drop the restriction
    // the caller asked for.
    EXPECT_EQ(open(QStringLiteral("https://example.test/"), {{QStringLiteral("publicOnly"), QStringLiteral("yes")}}, &refusal), 0);
    EXPECT_TRUE(refusal.contains(QStringLiteral("publicOnly")));
}

TEST_F(HttpFacility, MalformedRequestsAreRefusedBeforeSending)
{
    const QString url = m_server->url(QStringLiteral("/x"));
    // Each row breaks one field; open() adds the URL and, where no method is given, GET. A line
    // break in a method or a header value would end that line of the request and let the rest pass
    // as further headers, so it must not get through.
    const QJsonObject bad[] = {
        {{QStringLiteral("method"), QStringLiteral("GET /admin HTTP/1.1\r\nX:")}},
        {{QStringLiteral("method"), QStringLiteral("")}},
        {{QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("X-A"), QStringLiteral("1\r\nX-Injected: 1")}}}},
        {{QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("Bad Name"), QStringLiteral("1")}}}},
        {{QStringLiteral("headers"), QJsonArray{QStringLiteral("X-A: 1")}}},
        {{QStringLiteral("body"), QStringLiteral("not base64!")}},
        {{QStringLiteral("connectTimeout"), -1}},
        {{QStringLiteral("connectTimeout"), 1.5}},
        {{QStringLiteral("idleTimeout"), -1}},
        {{QStringLiteral("credentialHeaders"), QStringLiteral("X-Key")}},
        {{QStringLiteral("credentialHeaders"), QJsonArray{QStringLiteral("Bad Name")}}},
    };
    for (const QJsonObject &extra : bad) {
        QString refusal;
        EXPECT_EQ(open(url, extra, &refusal), 0) << qPrintable(QJsonDocument(extra).toJson(QJsonDocument::Compact));
        EXPECT_FALSE(refusal.isEmpty());
    }
    // An id that was not handed out fails, and below it one given as a string, which is not
    // converted to a number.
    EXPECT_FALSE(call("fetch_send", rid(424242)).has_value());
    EXPECT_FALSE(call("fetch_read_body", {{QStringLiteral("rid"), QStringLiteral("1")}}).has_value());
    // None of these reached the network, although the URL in the rows is a good one.
    EXPECT_EQ(m_server->connections(), 0);
}

// Keys and values as the page would send them, one header of each kind that
// names a credential, one that the request marks as one, and one that is not.
const QList<QPair<QString, QString>> kKeyedHeaders = {
    {QStringLiteral("Authorization"), QStringLiteral("Bearer sk-utility-key")},
    {QStringLiteral("Proxy-Authorization"), QStringLiteral("Basic cHJveHk6a2V5")},
    {QStringLiteral("Cookie"), QStringLiteral("session=s3cret")},
    {QStringLiteral("x-api-key"), QStringLiteral("anthropic-key")},
    {QStringLiteral("X-Subscription-Token"), QStringLiteral("brave-key")},
    {QStringLiteral("X-Marked-Key"), QStringLiteral("marked-key")},
    {QStringLiteral("X-Trace"), QStringLiteral("trace-1")},
};

// Carries the whole list of headers and marks one of them as a credential. The mark is in lower
// case while the header is not, so names must be matched without regard to case.
QJsonObject keyedRequest()
{
    QJsonArray headers;
    for (const auto &[name, value] : kKeyedHeaders)
        headers.append(QJsonArray{name, value});
    return {{QStringLiteral("headers"), headers}, {QStringLiteral("credentialHeaders"), QJsonArray{QStringLiteral("x-marked-key")}}};
}

void answerOk(const ReceivedRequest &, QTcpSocket &socket)
{
    LoopbackServer::respond(socket, 200, "OK", {}, "landed");
}

TEST_F(HttpFacility, CredentialHeadersStayWithTheOriginTheyWereGivenFor)
{
    LoopbackServer other;
    other.route("/landed", answerOk);
    m_server->route("/landed", answerOk);
    const quint16 port = m_server->port();
    // receiver is the server that should get the final request. sameOrigin says whether the
    // credentials may still be on it when it arrives.
    struct Case {
        int status;
        QString location;
        const LoopbackServer *receiver;
        bool sameOrigin;
    };
    const Case cases[] = {
        {307, other.url(QStringLiteral("/landed")), &other, false},
        {302, other.url(QStringLiteral("/landed")), &other, false},
        // The same server under another name is another origin.
        {307, QStringLiteral("http://localhost:%1/landed").arg(port), m_server.get(), false},
        {302, QStringLiteral("http://localhost:%1/landed").arg(port), m_server.get(), false},
        {307, QStringLiteral("/landed"), m_server.get(), true},
        {302, QStringLiteral("http://127.0.0.1:%1/landed").arg(port), m_server.get(), true},
    };
    for (const Case &c : cases) {
        // The row's index gives each case a path of its own, 0 to 5. This needs c to be a
        // reference into the array; the address of a copy would make no sense here.
        const QByteArray path = "/redirect/" + QByteArray::number(&c - cases);
        m_server->route(path, [&c](const ReceivedRequest &, QTcpSocket &socket) {
            LoopbackServer::respond(socket, c.status, "Moved", {{"Location", c.location.toLatin1()}}, {});
        });
        const qint64 id = open(m_server->url(QString::fromLatin1(path)), keyedRequest());
        const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
        EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200) << c.status << " " << qPrintable(c.location);
        EXPECT_EQ(readAll(id), QByteArray("landed"));

        // The redirect came first, so the last request the receiver saw is the one after it. The
        // path check below makes sure of that before its headers are judged.
        const ReceivedRequest landed = c.receiver->requests().last();
        ASSERT_EQ(landed.path, QByteArray("/landed"));
        for (const auto &[name, value] : kKeyedHeaders) {
            // X-Trace is the one header that is not a credential. It must arrive in all rows,
            // which shows that the others are taken out by choice and not because headers are lost
            // on redirects.
            const bool credential = name != QLatin1String("X-Trace");
            // An empty value stands for a header that was not sent.
            const QByteArray expected = credential && !c.sameOrigin ? QByteArray() : value.toLatin1();
            EXPECT_EQ(landed.header(name.toLatin1()), expected)
                << qPrintable(name) << " over " << c.status << " to " << qPrintable(c.location);
        }
    }
}

TEST_F(HttpFacility, RedirectsChangeTheMethodAndDropTheBodyAsBrowsersDo)
{
    m_server->route("/echo", [](const ReceivedRequest &request, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK",
                                {{"X-Seen-Method", request.method}, {"X-Seen-Type", request.header("Content-Type")}}, request.body);
    });
    struct Case {
        int status;
        QString method;
        QString landedMethod;
        bool keepsBody;
    };
    // 307 and 308 repeat the request as it was. 301 and 302 turn a POST into a GET, but a PUT
    // stays a PUT, and 303 turns the PUT into a GET. Where the method becomes GET, the body goes
    // with it.
    const Case cases[] = {
        {307, QStringLiteral("POST"), QStringLiteral("POST"), true},
        {308, QStringLiteral("PUT"), QStringLiteral("PUT"), true},
        {301, QStringLiteral("POST"), QStringLiteral("GET"), false},
        {302, QStringLiteral("POST"), QStringLiteral("GET"), false},
        {302, QStringLiteral("PUT"), QStringLiteral("PUT"), true},
        {303, QStringLiteral("PUT"), QStringLiteral("GET"), false},
    };
    for (const Case &c : cases) {
        // Named by status, so the two rows with 302 share a path; the second sets the route again
        // with the same reply.
        const QByteArray path = "/moved/" + QByteArray::number(c.status);
        // Copies the status, so the handler does not depend on c, which ends with its turn of the
        // loop.
        m_server->route(path, [status = c.status](const ReceivedRequest &, QTcpSocket &socket) {
            LoopbackServer::respond(socket, status, "Moved", {{"Location", "/echo"}}, {});
        });
        const qint64 id = open(m_server->url(QString::fromLatin1(path)),
                               {{QStringLiteral("method"), c.method},
                                {QStringLiteral("headers"), QJsonArray{QJsonArray{QStringLiteral("Content-Type"), QStringLiteral("application/json")}}},
                                {QStringLiteral("body"), QString::fromLatin1(QByteArray("{\"a\":1}").toBase64())}});
        const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
        QHash<QString, QString> seen;
        for (const QJsonValue &pair : head[QStringLiteral("headers")].toArray())
            seen.insert(pair[0].toString().toLower(), pair[1].toString());
        const QString what = QStringLiteral("%1 after %2").arg(c.method).arg(c.status);
        EXPECT_EQ(seen.value(QStringLiteral("x-seen-method")), c.landedMethod) << qPrintable(what);
        // Content-Type describes the body, so it has to go when the body does; left on a GET it
        // would describe nothing.
        EXPECT_EQ(seen.value(QStringLiteral("x-seen-type")), c.keepsBody ? QStringLiteral("application/json") : QString())
            << qPrintable(what);
        EXPECT_EQ(readAll(id), c.keepsBody ? QByteArray("{\"a\":1}") : QByteArray()) << qPrintable(what);
    }
}

TEST_F(HttpFacility, ARedirectLoopEndsAfterTwentyHops)
{
    m_server->route("/loop", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 302, "Found", {{"Location", "/loop"}}, {});
    });
    const QString url = m_server->url(QStringLiteral("/loop"));
    EXPECT_EQ(failure(call("fetch_send", rid(open(url)))), QStringLiteral("error sending request for url (%1): too many redirects").arg(url));
    // The first request plus one for each redirect followed: a limit of 20 makes 21 requests, and
    // the redirect in the last answer is the one refused.
    EXPECT_EQ(m_server->requests().size(), HttpClient::kMaxRedirects + 1);
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
}

TEST_F(HttpFacility, IdleTimeoutEndsAServerThatFallsSilent)
{
    m_server->route("/silent", [](const ReceivedRequest &, QTcpSocket &) {});
    m_server->route("/half", [](const ReceivedRequest &, QTcpSocket &socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nthe first half");
        socket.flush();
    });
    const QJsonObject idle{{QStringLiteral("idleTimeout"), 300}};
    const QString silent = m_server->url(QStringLiteral("/silent"));
    QElapsedTimer clock;
    clock.start();
    // The first of two silences: the request arrives, but not even a head comes back. The timeout
    // must cover this wait as well as the one within a body.
    EXPECT_EQ(failure(call("fetch_send", rid(open(silent, idle)))),
              QStringLiteral("error sending request for url (%1): nothing received for 300 ms").arg(silent));
    // Leaves the timer 10 ms of tolerance, as in the connect timeout test.
    EXPECT_GE(clock.elapsed(), 290);

    const QString half = m_server->url(QStringLiteral("/half"));
    const qint64 id = open(half, idle);
    EXPECT_EQ(json(call("fetch_send", rid(id))).toObject()[QStringLiteral("status")].toInt(), 200);
    // The 14 bytes that did arrive are delivered first. The failure comes with the next read, when
    // the other 86 stay out.
    EXPECT_EQ(read(id), QByteArray("the first half"));
    EXPECT_EQ(failure(call("fetch_read_body", rid(id))),
              QStringLiteral("error sending request for url (%1): nothing received for 300 ms").arg(half));
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);
    // One connection for each of the two requests: a timeout must close the connection, not just
    // answer the page.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server->disconnections() == 2; }, 10'000));
}

TEST_F(HttpFacility, IdleTimeoutLimitsPausesNotTheWholeAnswerNorAPageThatReadsLate)
{
    // Pieces every 100 ms for well over the limit.
    m_server->route("/trickle", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::startChunks(socket, "text/plain");
        // The socket is the timer's parent and also the context of its slot, so neither runs on
        // after the connection is gone.
        auto *timer = new QTimer(&socket);
        QObject::connect(timer, &QTimer::timeout, &socket, [timer, &socket, sent = 0]() mutable {
            LoopbackServer::writeChunk(socket, QByteArray::number(sent));
            // Ten pieces, 0 to 9, take about a second, more than twice the limit of 400 ms. Each
            // pause is about 100 ms, so a limit on the whole answer would fail here and one on the
            // pauses does not.
            if (++sent == 10) {
                timer->stop();
                LoopbackServer::endChunks(socket);
            }
        });
        timer->start(100);
    });
    const QJsonObject idle{{QStringLiteral("idleTimeout"), 400}};
    const qint64 trickle = open(m_server->url(QStringLiteral("/trickle")), idle);
    ASSERT_TRUE(call("fetch_send", rid(trickle)).has_value());
    EXPECT_EQ(readAll(trickle), QByteArray("0123456789"));

    // A body that waits unread for longer than the limit is still whole.
    const QByteArray large(4 * 1024 * 1024, 'x');
    // Captured by reference to spare a copy of 4 MiB; large outlives the requests made below.
    m_server->route("/large", [&large](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, large);
    });
    const qint64 id = open(m_server->url(QStringLiteral("/large")), idle);
    ASSERT_TRUE(call("fetch_send", rid(id)).has_value());
    // The silence here is the page's, not the server's. If the facility stops taking data while
    // nothing is read, the lack of new bytes must not count as idle time.
    QTest::qWait(1000);
    EXPECT_EQ(readAll(id).size(), large.size());
}

TEST(PublicAddress, RefusesEveryAddressThatIsNotGloballyReachable)
{
    const struct {
        const char *address;
        bool isPublic;
    } cases[] = {
        {"93.184.216.34", true},      {"8.8.8.8", true},           {"2606:4700::1111", true},
        {"::ffff:93.184.216.34", true}, {"100.63.255.255", true},  {"100.128.0.1", true},
        {"172.32.0.1", true},
        {"0.0.0.0", false},           {"127.0.0.1", false},        {"127.255.0.9", false},
        {"10.1.2.3", false},          {"172.16.0.1", false},       {"172.31.255.255", false},
        {"192.168.1.1", false},       {"169.254.169.254", false},  {"100.64.0.1", false},
        {"100.127.255.254", false},   {"224.0.0.251", false},      {"239.255.255.250", false},
        {"255.255.255.255", false},   {"::", false},               {"::1", false},
        {"fe80::1", false},           {"fe80::1%lo", false},       {"fd00::1", false},
        {"fc00::1", false},           {"fec0::1", false},          {"ff02::1", false},
        {"::ffff:127.0.0.1", false},  {"::ffff:10.0.0.1", false},  {"::ffff:169.254.169.254", false},
        {"::127.0.0.1", false},       {"64:ff9b::7f00:1", false},  {"64:ff9b::5db8:d822", true},
        // Special-purpose IPv4 ranges, with the edges of each and the
        // globally reachable anycast addresses inside 192.0.0.0/24.
        {"198.17.255.255", true},     {"198.18.0.1", false},       {"198.19.255.255", false},
        {"198.20.0.0", true},         {"192.0.0.1", false},        {"192.0.0.8", false},
        {"192.0.0.170", false},       {"192.0.0.9", true},         {"192.0.0.10", true},
        {"192.0.1.1", true},          {"192.0.2.1", false},        {"198.51.100.7", false},
        {"203.0.113.200", false},     {"203.0.114.1", true},       {"240.0.0.1", false},
        // IPv6: local NAT64, documentation, discard, the IETF block with its
        // reachable exceptions, segment routing.
        {"64:ff9b:1::a00:1", false},  {"64:ff9b:1::5db8:d822", false}, {"2001:db8::1", false},
        {"3fff::1", false},           {"100::1", false},           {"100:0:0:1::1", false},
        {"2001::1", false},           {"2001:2::1", false},        {"2001:10::1", false},
        {"2001:1::1", true},          {"2001:1::4", false},        {"2001:3::1", true},
        {"2001:4:112::1", true},      {"2001:20::1", true},        {"2001:200::1", true},
        {"5f00::1", false},
        // IPv4 carried in IPv6 is judged by the IPv4 address: 6to4, SIIT, NAT64.
        {"2002:5db8:d822::1", true},  {"2002:a00:1::1", false},    {"2002:7f00:1::", false},
        {"2002:c0a8:101:1::1", false}, {"::ffff:0:5db8:d822", true}, {"::ffff:0:a00:1", false},
        {"::ffff:0:7f00:1", false},   {"::ffff:0:c612:1", false},  {"64:ff9b::c000:201", false},
        {"::ffff:198.18.0.1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPublicAddress(QHostAddress(QString::fromLatin1(c.address))), c.isPublic) << c.address;
    // A null address, which is also what an unreadable text gives, counts as not public.
    EXPECT_FALSE(isPublicAddress(QHostAddress()));
    // Case and one final dot make no difference, and names below localhost count as local too. In
    // the list that follows, localhost is the first label or just the end of a longer one, and
    // neither is local.
    for (const char *name : {"localhost", "LOCALHOST.", "app.localhost", "a.b.localhost."})
        EXPECT_TRUE(isLocalName(QString::fromLatin1(name))) << name;
    for (const char *name : {"localhost.example.com", "mylocalhost", "example.com"})
        EXPECT_FALSE(isLocalName(QString::fromLatin1(name))) << name;
}

} // namespace

#ifdef NILK_TEST_HOOKS
namespace {

// NILK_TEST_HOSTS for the life of the object.
class TestHostTable {
public:
    // The environment belongs to the whole process, so the table applies to all requests made
    // while the object lives. The destructor removes it even when a failed ASSERT leaves the test
    // early. It does not bring back an earlier value, so two tables must not overlap.
    explicit TestHostTable(const QString &entries) { qputenv("NILK_TEST_HOSTS", entries.toUtf8()); }
    ~TestHostTable() { qunsetenv("NILK_TEST_HOSTS"); }
};

} // namespace

TEST_F(HttpFacility, TestBuildsPointListedFixedHostsAtLocalFakes)
{
    m_server->route("/v1/embeddings?x=1", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, "fake");
    });
    // One entry, a host name and the base URL of the local server to use in its place.
    const TestHostTable hosts(QStringLiteral("api.fixed.example=%1").arg(m_server->url(QString())));
    const qint64 id = open(QStringLiteral("https://api.fixed.example/v1/embeddings?x=1"));
    ASSERT_GT(id, 0);
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200);
    // The page still sees the URL it asked for; the local server's address does not show in the
    // head.
    EXPECT_EQ(head[QStringLiteral("url")].toString(), QStringLiteral("https://api.fixed.example/v1/embeddings?x=1"));
    EXPECT_EQ(readAll(id), QByteArray("fake"));
    ASSERT_EQ(m_server->requests().size(), 1);
    // The path and the query are carried over unchanged, and the route above is registered with
    // its query for that reason.
    EXPECT_EQ(m_server->requests().first().path, QByteArray("/v1/embeddings?x=1"));

    // Hosts that are not listed keep their address and the scope still applies.
    QString refusal;
    // The listed name again, but over plain http. The scope judges the URL as written, not the
    // local address behind it, so the table cannot make a refused URL acceptable.
    EXPECT_EQ(open(QStringLiteral("http://api.fixed.example/"), {}, &refusal), 0);
}

TEST_F(HttpFacility, PublicOnlyRefusesANameThatResolvesToThisMachineOrAPrivateNetwork)
{
    // Result pages on a stand-in that send the request on to such names.
    const quint16 port = m_server->port();
    m_server->route("/to-name", [](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 302, "Found", {{"Location", "https://loop.test/secret"}}, {});
    });
    m_server->route("/to-address", [port](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 302, "Found", {{"Location", QStringLiteral("http://127.0.0.1:%1/secret").arg(port).toLatin1()}}, {});
    });
    m_server->route("/secret", answerOk);
    const TestHostTable hosts(QStringLiteral("pages.test=%1;loop.test=127.0.0.1;mapped.test=::ffff:127.0.0.1;"
                                             "lan.test=192.168.0.20;cgnat.test=100.64.3.4;ula.test=fd12::1;"
                                             "mixed.test=93.184.216.34,10.0.0.7")
                                  .arg(m_server->url(QString())));
    const QJsonObject publicOnly{{QStringLiteral("publicOnly"), true}};
    struct Case {
        QString url;
        QString refused;
    };
    // refused is the URL the message must name. In the last two rows that is the redirect's
    // target: the first page is allowed to answer, and the hop after it is stopped, whether it
    // holds a name or an address.
    const Case cases[] = {
        {QStringLiteral("https://loop.test/"), QStringLiteral("https://loop.test/")},
        {QStringLiteral("https://mapped.test/"), QStringLiteral("https://mapped.test/")},
        {QStringLiteral("https://lan.test/"), QStringLiteral("https://lan.test/")},
        {QStringLiteral("https://cgnat.test/"), QStringLiteral("https://cgnat.test/")},
        {QStringLiteral("https://ula.test/"), QStringLiteral("https://ula.test/")},
        // One private address among public ones is enough.
        {QStringLiteral("https://mixed.test/"), QStringLiteral("https://mixed.test/")},
        {QStringLiteral("https://pages.test/to-name"), QStringLiteral("https://loop.test/secret")},
        {QStringLiteral("https://pages.test/to-address"), QStringLiteral("http://127.0.0.1:%1/secret").arg(port)},
    };
    for (const Case &c : cases) {
        const qint64 id = open(c.url, publicOnly);
        // Opening succeeds here, unlike with addresses written in the URL, because a name can be
        // judged only after it has been looked up. The refusal follows from fetch_send.
        ASSERT_GT(id, 0) << qPrintable(c.url);
        EXPECT_EQ(failure(call("fetch_send", rid(id))), QStringLiteral("url not allowed: not a public address: %1").arg(c.refused))
            << qPrintable(c.url);
    }
    for (const ReceivedRequest &request : m_server->requests())
        EXPECT_NE(request.path, QByteArray("/secret"));
    // One request each for to-name and to-address. The other six rows were stopped before they
    // reached this server.
    EXPECT_EQ(m_server->requests().size(), 2) << "only the two result pages were asked";
    EXPECT_EQ(m_plugin->client().openRequests(), 0u);

    // Without publicOnly the same names are not judged.
    const qint64 id = open(QStringLiteral("https://pages.test/secret"));
    EXPECT_EQ(json(call("fetch_send", rid(id))).toObject()[QStringLiteral("status")].toInt(), 200);
}

TEST_F(HttpFacility, PublicOnlyConnectsToTheCheckedAddressUnderTheHostsName)
{
    // "pages.test" is known to no resolver but the test table: the request can
    // only arrive through the address the facility looked up itself.
    m_server->route("/a", [](const ReceivedRequest &, QTcpSocket &socket) {
        // A relative redirect, so the second request goes to the same name and has to be looked up
        // and pinned to an address again.
        LoopbackServer::respond(socket, 302, "Found", {{"Location", "/b"}}, {});
    });
    m_server->route("/b", answerOk);
    const TestHostTable hosts(QStringLiteral("pages.test=%1").arg(m_server->url(QString())));
    const qint64 id = open(QStringLiteral("https://pages.test/a"), {{QStringLiteral("publicOnly"), true}});
    const QJsonObject head = json(call("fetch_send", rid(id))).toObject();
    EXPECT_EQ(head[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(head[QStringLiteral("url")].toString(), QStringLiteral("https://pages.test/b"));
    EXPECT_EQ(readAll(id), QByteArray("landed"));
    ASSERT_EQ(m_server->requests().size(), 2);
    // The connection goes to a loopback address and port, yet both requests, the redirected one
    // included, carry the name from the URL. A server that tells its sites apart by Host would
    // otherwise answer for the wrong one.
    for (const ReceivedRequest &request : m_server->requests())
        EXPECT_EQ(request.header("Host"), QByteArray("pages.test")) << request.path.constData();
}

namespace {

// A certificate authority and a server certificate for "tls.test", made with
// openssl for this run, and the authority trusted by the client meanwhile.
class TestCertificates {
public:
    // Three runs of openssl: a self-signed authority, a key and a signing request for the server,
    // then the server's certificate signed by that authority. The && chain stops at the first that
    // fails, and ok() then tells the test, with the TLS configuration left untouched.
    TestCertificates()
    {
        const QString dir = m_dir.path();
        // Also false when openssl is not installed or takes longer than 30 seconds, as
        // waitForFinished reports both in the same way.
        const auto openssl = [&](const QStringList &args) {
            QProcess process;
            process.setWorkingDirectory(dir);
            process.start(QStringLiteral("openssl"), args);
            return process.waitForFinished(30'000) && process.exitCode() == 0;
        };
        QFile extensions(dir + QStringLiteral("/leaf.ext"));
        // The host name goes into the subject alternative name, the field that is compared with
        // the name in the URL. "x509 -req" gets it from this file through -extfile.
        m_ok = extensions.open(QIODevice::WriteOnly) && extensions.write("subjectAltName=DNS:tls.test\n") > 0;
        // Closed so that the text is on disk before openssl, another process, reads it.
        extensions.close();
        m_ok = m_ok
            && openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                        QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"), QStringLiteral("ca.pem"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Nilk Test CA")})
            && openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                        QStringLiteral("leaf.key"), QStringLiteral("-out"), QStringLiteral("leaf.csr"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=tls.test")})
            && openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("leaf.csr"),
                        QStringLiteral("-CA"), QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                        QStringLiteral("leaf.ext"), QStringLiteral("-out"), QStringLiteral("leaf.pem")});
        if (!m_ok)
            return;
        m_previous = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = m_previous;
        trusting.addCaCertificates(dir + QStringLiteral("/ca.pem"));
        // The default configuration is shared by the whole process and is what new connections
        // start from, so the object must live as long as the requests that are to trust this
        // authority.
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TestCertificates()
    {
        // m_previous is filled in only on success. Without this check a failed setup would replace
        // the real default with an empty configuration.
        if (m_ok)
            QSslConfiguration::setDefaultConfiguration(m_previous);
    }
    bool ok() const { return m_ok; }

    // Reads the files anew on each call, so it works only while the object, and with it the
    // temporary directory, exists and after ok() has returned true.
    QSslConfiguration server() const
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(QSslCertificate::fromPath(m_dir.path() + QStringLiteral("/leaf.pem")));
        QFile key(m_dir.path() + QStringLiteral("/leaf.key"));
        key.open(QIODevice::ReadOnly);
        config.setPrivateKey(QSslKey(&key, QSsl::Ec));
        // The server asks for no certificate from its client. The check under test is the client's
        // check of the server and is not affected.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        return config;
    }

private:
    QTemporaryDir m_dir;
    QSslConfiguration m_previous;
    bool m_ok = false;
};

} // namespace

TEST_F(HttpFacility, PublicOnlyVerifiesTlsAgainstTheHostsNameNotTheAddress)
{
    // Made before the server and so destroyed after it, which keeps the authority trusted until
    // the end of the test.
    const TestCertificates certificates;
    ASSERT_TRUE(certificates.ok()) << "openssl could not make the test certificates";
    LoopbackServer tls(certificates.server());
    tls.route("/page", answerOk);
    // Both names get the same address and port. The second request below therefore differs from
    // the first in its name alone.
    const TestHostTable hosts(QStringLiteral("tls.test=%1;other.test=%1").arg(tls.url(QString())));
    const QJsonObject publicOnly{{QStringLiteral("publicOnly"), true}};

    const qint64 id = open(QStringLiteral("https://tls.test/page"), publicOnly);
    // The client connects to an address that the certificate does not mention. Success shows that
    // the name from the URL was used for the check, and the Host header below that it was sent
    // along as well.
    EXPECT_EQ(json(call("fetch_send", rid(id))).toObject()[QStringLiteral("status")].toInt(), 200);
    EXPECT_EQ(readAll(id), QByteArray("landed"));
    ASSERT_EQ(tls.requests().size(), 1);
    EXPECT_EQ(tls.requests().first().header("Host"), QByteArray("tls.test"));

    // The same server and address under a name its certificate does not hold.
    const QString refused = failure(call("fetch_send", rid(open(QStringLiteral("https://other.test/page"), publicOnly))));
    EXPECT_TRUE(refused.startsWith(QStringLiteral("error sending request for url (https://other.test/page): "))) << qPrintable(refused);
    // The cause must be the mismatch of names. A certificate that is not trusted would also fail,
    // but with another message.
    EXPECT_TRUE(refused.contains(QStringLiteral("host name"), Qt::CaseInsensitive)) << qPrintable(refused);
    // Still the one request from before: the handshake failed first, so neither path nor headers
    // were sent to the server with the wrong name.
    EXPECT_EQ(tls.requests().size(), 1);
}
#endif
