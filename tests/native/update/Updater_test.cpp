// The update facility against a loopback server: the check's answers, the
// streamed download with its pieces, verification before anything is
// installed, the atomic replacement of a stand-in executable in a
// temporary folder (never this test's own executable), and quitting in each
// of the updater's states.
#include "LoopbackServer.h"
#include "TestApplication.h"
#include "MinisignTool.h"
#include "update/DownloadProgress.h"
#include "update/Updater.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <future>
#include <thread>

using namespace update;

namespace {

constexpr qint64 kPackageSize = 1024 * 1024;
constexpr int kPieces = 10;

class UpdaterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureApplication(); }

    void SetUp() override
    {
        m_package = QByteArray(kPackageSize, '\0');
        for (qint64 i = 0; i < kPackageSize; ++i)
            m_package[i] = char(i * 7 % 251);
        m_executable = m_dir.path() + QStringLiteral("/install/nilk-note");
        QDir().mkpath(m_dir.path() + QStringLiteral("/install"));
        QFile program(m_executable);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("the old program");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);

        const QString packagePath = m_dir.path() + QStringLiteral("/package");
        QFile file(packagePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(m_package);
        file.close();
        m_signature = m_signer.sign(packagePath);
    }

    // Serves the package in kPieces pieces, one every `intervalMs` (about a
    // second in all by default), with or without its size.
    void servePackageSlowly(bool withLength, int intervalMs = 100)
    {
        m_server.route("/package", [this, withLength, intervalMs](const ReceivedRequest &, QTcpSocket &socket) {
            if (withLength)
                socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                             + QByteArray::number(m_package.size()) + "\r\n\r\n");
            else
                LoopbackServer::startChunks(socket, "application/octet-stream");
            auto *timer = new QTimer(&socket);
            auto sent = std::make_shared<int>(0);
            QPointer<QTcpSocket> target(&socket);
            QObject::connect(timer, &QTimer::timeout, &socket, [this, timer, sent, target, withLength] {
                const qint64 piece = kPackageSize / kPieces;
                const QByteArray bytes = m_package.mid(*sent * piece, *sent == kPieces - 1 ? -1 : piece);
                if (withLength)
                    target->write(bytes);
                else
                    LoopbackServer::writeChunk(*target, bytes);
                if (++*sent == kPieces) {
                    timer->stop();
                    if (!withLength)
                        LoopbackServer::endChunks(*target);
                }
            });
            timer->start(intervalMs);
        });
    }

    Release release(const QString &path = QStringLiteral("/package")) const
    {
        Release offer;
        offer.version = QStringLiteral("1.4.6");
        offer.url = QUrl(m_server.url(path));
        offer.signature = m_signature;
        return offer;
    }

    Updater updater(const QString &key, int idleTimeoutMs = Updater::kIdleTimeoutMs) const
    {
        return Updater(QUrl(m_server.url(QStringLiteral("/latest"))), key, QStringLiteral("1.4.5"), Updater::kConnectTimeoutMs,
                       idleTimeoutMs);
    }

    QByteArray installed() const { return MinisignTool::read(m_executable); }
    QStringList installFolder() const { return QDir(m_dir.path() + QStringLiteral("/install")).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_dir;
    MinisignTool m_signer;
    LoopbackServer m_server;
    QByteArray m_package;
    QString m_executable;
    QString m_signature;
};

void answerJson(LoopbackServer &server, int status, const QByteArray &body)
{
    server.route("/latest", [status, body](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, status, "Status", {{"Content-Type", "application/json"}}, body);
    });
}

TEST_F(UpdaterTest, CheckReadsOffersNothingOffersAndServerErrors)
{
    answerJson(m_server, 204, {});
    auto none = updater(QString()).check();
    ASSERT_TRUE(none.has_value()) << none.error().toStdString();
    EXPECT_FALSE(none->has_value());

    answerJson(m_server, 200, R"({"version":"1.4.6","pub_date":"2025-03-01T09:05:00Z","url":"https://x.example/p","signature":"c2ln"})");
    auto offer = updater(QString()).check();
    ASSERT_TRUE(offer.has_value() && offer->has_value());
    EXPECT_EQ((*offer)->version, QStringLiteral("1.4.6"));
    EXPECT_EQ(m_server.requests().last().header("Accept"), QByteArray("application/json"));

    answerJson(m_server, 500, "broken");
    auto failed = updater(QString()).check();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), QStringLiteral("the update server answered with status 500"));

    // A description is read into memory, so it has a cap.
    answerJson(m_server, 200, "[" + QByteArray(Updater::kMaxDescriptionSize, ' ') + "]");
    auto huge = updater(QString()).check();
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error(), QStringLiteral("the update server's answer is too large"));
}

TEST_F(UpdaterTest, ASilentServerEndsTheCheckAtTheConnectLimit)
{
    const NeverAcceptingListener silent;
    const Updater stalled(QUrl(QStringLiteral("http://127.0.0.1:%1/latest").arg(silent.port())), QString(),
                          QStringLiteral("1.4.5"), 300);
    QElapsedTimer clock;
    clock.start();
    const auto result = stalled.check();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().contains(QStringLiteral("timed out"))) << result.error().toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST_F(UpdaterTest, AServerThatFallsSilentEndsTheCheckAndTheDownloadAtTheIdleLimit)
{
    m_server.route("/latest", [](const ReceivedRequest &, QTcpSocket &) {});
    m_server.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
        socket.write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_package.size()) + "\r\n\r\n");
        socket.write(m_package.left(m_package.size() / 2));
        socket.flush();
    });
    QElapsedTimer clock;
    clock.start();
    const auto checked = updater(QString(), 300).check();
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), QStringLiteral("error sending request for url (%1): nothing received for 300 ms")
                                   .arg(m_server.url(QStringLiteral("/latest"))));
    EXPECT_LT(clock.elapsed(), 5000);

    quint64 received = 0;
    const auto installedOk = updater(m_signer.publicKey(), 300).install(release(), m_executable,
        [&](quint64 length, std::optional<quint64>) { received += length; });
    ASSERT_FALSE(installedOk.has_value());
    EXPECT_EQ(installedOk.error(), QStringLiteral("error sending request for url (%1): nothing received for 300 ms")
                                       .arg(m_server.url(QStringLiteral("/package"))));
    EXPECT_EQ(received, quint64(m_package.size() / 2));
    EXPECT_EQ(installed(), QByteArray("the old program"));
    EXPECT_EQ(installFolder(), QStringList{QStringLiteral("nilk-note")});
}

TEST_F(UpdaterTest, APackageMovedToAnotherServerIsFollowed)
{
    LoopbackServer mirror;
    mirror.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, m_package);
    });
    m_server.route("/moved", [&mirror](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 302, "Found", {{"Location", mirror.url(QStringLiteral("/package")).toLatin1()}}, {});
    });
    const auto installedOk = updater(m_signer.publicKey()).install(release(QStringLiteral("/moved")), m_executable,
                                                                   [](quint64, std::optional<quint64>) {});
    ASSERT_TRUE(installedOk.has_value()) << installedOk.error().toStdString();
    EXPECT_EQ(installed(), m_package);
    EXPECT_EQ(mirror.requests().size(), 1);
}

TEST_F(UpdaterTest, InstallStreamsVerifiesAndReplacesTheExecutable)
{
    for (const bool withLength : {true, false}) {
        servePackageSlowly(withLength);
        quint64 received = 0;
        int pieces = 0;
        std::optional<quint64> lastTotal;
        const auto installedOk = updater(m_signer.publicKey()).install(release(), m_executable,
            [&](quint64 length, std::optional<quint64> total) {
                received += length;
                ++pieces;
                lastTotal = total;
            });
        ASSERT_TRUE(installedOk.has_value()) << installedOk.error().toStdString();
        EXPECT_EQ(received, quint64(kPackageSize));
        EXPECT_GE(pieces, kPieces / 2) << "the package arrived in one piece";
        EXPECT_EQ(lastTotal, withLength ? std::optional<quint64>(kPackageSize) : std::nullopt);
        EXPECT_EQ(installed(), m_package);
        EXPECT_TRUE(QFileInfo(m_executable).permissions() & QFile::ExeOwner);
        EXPECT_EQ(installFolder(), QStringList{QStringLiteral("nilk-note")}) << "a temporary file was left behind";
    }
}

struct ProgressEvent {
    qint64 atMs;
    quint64 downloaded;
    std::optional<quint64> total;
};

TEST_F(UpdaterTest, ProgressEventsRiseAtMostEvery200MsAndEndWithTheSize)
{
    for (const bool withLength : {true, false}) {
        servePackageSlowly(withLength);
        QList<ProgressEvent> events;
        QElapsedTimer clock;
        clock.start();
        DownloadProgress progress([&](quint64 downloaded, std::optional<quint64> total) {
            events.append({clock.elapsed(), downloaded, total});
        });
        const auto installedOk = updater(m_signer.publicKey()).install(release(), m_executable,
            [&](quint64 length, std::optional<quint64> total) { progress.received(length, total); });
        ASSERT_TRUE(installedOk.has_value()) << installedOk.error().toStdString();
        progress.finish();

        const std::optional<quint64> size = withLength ? std::optional<quint64>(kPackageSize) : std::nullopt;
        ASSERT_GE(events.size(), 2) << "no event while the package arrived over a second";
        EXPECT_GE(events.first().atMs, DownloadProgress::kIntervalMs);
        for (qsizetype i = 0; i + 1 < events.size(); ++i) {
            EXPECT_LE(events[i].downloaded, quint64(kPackageSize));  // the last chunk may land just past an interval
            EXPECT_EQ(events[i].total, size);
            if (i > 0) {
                EXPECT_GT(events[i].downloaded, events[i - 1].downloaded);
                EXPECT_GE(events[i].atMs - events[i - 1].atMs, DownloadProgress::kIntervalMs);
            }
        }
        EXPECT_EQ(events.last().downloaded, quint64(kPackageSize));
        EXPECT_EQ(events.last().total, size);
    }
}

TEST_F(UpdaterTest, ADownloadFasterThanTheIntervalReportsOnlyItsEnd)
{
    m_server.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, m_package);
    });
    QList<std::pair<quint64, std::optional<quint64>>> events;
    QElapsedTimer took;
    took.start();
    DownloadProgress progress([&](quint64 downloaded, std::optional<quint64> total) { events.append({downloaded, total}); });
    const auto installedOk = updater(m_signer.publicKey()).install(release(), m_executable,
        [&](quint64 length, std::optional<quint64> total) { progress.received(length, total); });
    ASSERT_TRUE(installedOk.has_value()) << installedOk.error().toStdString();
    // On a quiet machine the package takes a few ms: no event at all before
    // the end. A loaded one may take longer, and then earns an event per interval.
    EXPECT_LE(events.size(), took.elapsed() / DownloadProgress::kIntervalMs);
    events.clear();
    progress.finish();
    EXPECT_EQ(events, (QList<std::pair<quint64, std::optional<quint64>>>{{kPackageSize, kPackageSize}}));
}

TEST_F(UpdaterTest, APackageThatDoesNotVerifyLeavesTheExecutableUntouched)
{
    m_server.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, m_package);
    });
    m_server.route("/tampered", [this](const ReceivedRequest &, QTcpSocket &socket) {
        QByteArray tampered = m_package;
        tampered[12345] = char(tampered[12345] ^ 1);
        LoopbackServer::respond(socket, 200, "OK", {}, tampered);
    });
    const MinisignTool other;
    struct Case { QString key; QString path; const char *message; };
    const Case cases[] = {
        {other.publicKey(), QStringLiteral("/package"), "the package was signed with another key"},
        {m_signer.publicKey(), QStringLiteral("/tampered"), "the package's signature does not match"},
        {QString(), QStringLiteral("/package"), "no public key is configured"},
        {m_signer.publicKey(), QStringLiteral("/missing"), "Download request failed with status: 404"},
    };
    for (const Case &c : cases) {
        const auto result = updater(c.key).install(release(c.path), m_executable, [](quint64, std::optional<quint64>) {});
        ASSERT_FALSE(result.has_value()) << c.message;
        EXPECT_TRUE(result.error().startsWith(QString::fromLatin1(c.message))) << result.error().toStdString();
        EXPECT_EQ(installed(), QByteArray("the old program"));
        EXPECT_EQ(installFolder(), QStringList{QStringLiteral("nilk-note")});
    }
}

TEST_F(UpdaterTest, RefusesPlainHttpPackagesAndUnwritableFoldersBeforeDownloading)
{
    m_server.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
        LoopbackServer::respond(socket, 200, "OK", {}, m_package);
    });
    Release remote = release();
    remote.url = QUrl(QStringLiteral("http://updates.example.com/package"));
    const auto refused = updater(m_signer.publicKey()).install(remote, m_executable, [](quint64, std::optional<quint64>) {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().startsWith(QStringLiteral("the package URL must be https")));

    const QString nowhere = m_dir.path() + QStringLiteral("/no-such-folder/nilk-note");
    const auto unwritable = updater(m_signer.publicKey()).install(release(), nowhere, [](quint64, std::optional<quint64>) {});
    ASSERT_FALSE(unwritable.has_value());
    EXPECT_TRUE(unwritable.error().contains(QStringLiteral("is not writable"))) << unwritable.error().toStdString();
    EXPECT_TRUE(m_server.requests().isEmpty()) << "the package was downloaded anyway";
}

// Quitting ends the updater at once in each of its states, run on the worker
// pool as the commands are: close() finds every task gone, the work fails with
// the quitting text, the server sees the client leave, and the program and
// its folder stay as they were. A task begun afterwards is refused.
enum class UpdaterState { Idle, Checking, Trickling, Downloading, Installing };

struct QuitCase {
    const char *name;
    UpdaterState state;
};

void PrintTo(const QuitCase &c, std::ostream *out)
{
    *out << c.name;
}

class QuittingUpdater : public UpdaterTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(QuittingUpdater, EndsAtOnceAndLeavesTheProgramAsItWas)
{
    const UpdaterState state = GetParam().state;
    const UpdateTasks tasks;
    std::shared_ptr<UpdateTasks::Task> task = tasks.begin();
    ASSERT_NE(task, nullptr);
    const std::shared_ptr<UpdateStop> stop = task->stop();
    const Updater updater(QUrl(m_server.url(QStringLiteral("/latest"))), m_signer.publicKey(), QStringLiteral("1.4.5"),
                          Updater::kConnectTimeoutMs, Updater::kIdleTimeoutMs, stop);
    std::atomic<quint64> received = 0;
    std::atomic_bool allIn = false;
    const auto onChunk = [&](quint64 length, std::optional<quint64>) {
        if ((received += length) < quint64(kPackageSize))
            return;
        // The whole package is in: hold here until quitting has begun, so that
        // the stop finds the install about to verify and replace.
        allIn = true;
        for (int waited = 0; !stop->isStopped() && waited < 5000; waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };

    const auto trickled = std::make_shared<int>(0);
    switch (state) {
    case UpdaterState::Idle:
        answerJson(m_server, 204, {});
        break;
    case UpdaterState::Checking:
        m_server.route("/latest", [](const ReceivedRequest &, QTcpSocket &) {});
        break;
    case UpdaterState::Trickling:
        // A description sent a byte at a time: the idle limit never ends it.
        m_server.route("/latest", [trickled](const ReceivedRequest &, QTcpSocket &socket) {
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n");
            auto *timer = new QTimer(&socket);
            QObject::connect(timer, &QTimer::timeout, &socket, [trickled, &socket] {
                socket.write(" ");
                ++*trickled;
            });
            timer->start(50);
        });
        break;
    case UpdaterState::Downloading:
        servePackageSlowly(true, 500);
        break;
    case UpdaterState::Installing:
        m_server.route("/package", [this](const ReceivedRequest &, QTcpSocket &socket) {
            LoopbackServer::respond(socket, 200, "OK", {}, m_package);
        });
        break;
    }

    const bool installs = state == UpdaterState::Downloading || state == UpdaterState::Installing;
    std::promise<QString> outcome;
    std::future<QString> failure = outcome.get_future();
    // The task goes with the work: it leaves when the work ends.
    QThreadPool::globalInstance()->start([&, task = std::move(task)]() mutable {
        QString ended = QStringLiteral("done");
        if (installs) {
            if (const auto result = updater.install(release(), m_executable, onChunk); !result)
                ended = result.error();
        } else if (const auto result = updater.check(); !result) {
            ended = result.error();
        }
        outcome.set_value(ended);
        task.reset();
    });
    // Whatever fails below, the work ends before what it uses goes away.
    const auto ended = qScopeGuard([&] {
        tasks.close(std::chrono::milliseconds(5000));
        QThreadPool::globalInstance()->waitForDone();
    });
    switch (state) {
    case UpdaterState::Idle:
        ASSERT_TRUE(QTest::qWaitFor([&] { return failure.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
        break;
    case UpdaterState::Checking:
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.requests().size() == 1; }, 5000));
        break;
    case UpdaterState::Trickling:
        ASSERT_TRUE(QTest::qWaitFor([&] { return *trickled >= 3; }, 5000));
        break;
    case UpdaterState::Downloading:
        ASSERT_TRUE(QTest::qWaitFor([&] { return received > 0; }, 5000));
        break;
    case UpdaterState::Installing:
        ASSERT_TRUE(QTest::qWaitFor([&] { return allIn.load(); }, 5000));
        break;
    }

    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(tasks.close(std::chrono::milliseconds(1500))) << "a task was still running";
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_EQ(failure.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(failure.get(), state == UpdaterState::Idle ? QStringLiteral("done") : quittingMessage());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.disconnections() == m_server.connections(); }, 5000))
        << "the connection to the server stayed open";
    EXPECT_EQ(installed(), QByteArray("the old program"));
    EXPECT_EQ(installFolder(), QStringList{QStringLiteral("nilk-note")});
    EXPECT_EQ(tasks.begin(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(States, QuittingUpdater,
                         testing::Values(QuitCase{"Idle", UpdaterState::Idle}, QuitCase{"Checking", UpdaterState::Checking},
                                         QuitCase{"Trickling", UpdaterState::Trickling},
                                         QuitCase{"Downloading", UpdaterState::Downloading},
                                         QuitCase{"Installing", UpdaterState::Installing}),
                         [](const testing::TestParamInfo<QuitCase> &info) { return std::string(info.param.name); });

} // namespace
