// Session thread, in order: (1) connect within the limit, (2) send
// session.update, (3) start the microphone, (4) register in RtState and answer
// the start, (5) run: every 100 ms send the new audio and commit when the
// gate says so; on the end signal flush pending speech, wait 1.5 s and close;
// (6) when the connection ends, emit "closed" and end the thread. Every event
// carries the session's id: a stopped session goes on to its end beside a newer
// one, and the page tells their transcripts apart by it.
// Quitting cuts every step short: a connection still opening is dropped, a
// running or winding-down session closes at once, and the thread leaves
// RtState::running so that quitting need not wait any longer.
#include "RtSession.h"

#include "Microphone.h"
#include "RtProtocol.h"
#include "SttState.h"
#include "../shell/core/App.h"
#include "../shell/testhooks/TestHosts.h"
#include "../shell/testhooks/TestRealtime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

namespace stt {

namespace {

using namespace std::chrono_literals;

constexpr auto kTick = 100ms;
constexpr auto kFlushWait = 1500ms;
// The service answers a close at once; a peer that does not is dropped.
constexpr auto kCloseWait = 5s;
// When the program quits, nobody waits for the service's last answers.
constexpr auto kQuitCloseWait = 1s;
// Longest that quitting waits for session threads; each needs far less.
constexpr auto kQuitWait = 3s;

std::atomic<std::uint64_t> nextSessionId{1};

std::chrono::milliseconds flushWait()
{
    if (const std::optional<int> ms = TestRealtime::flushWaitMs())
        return std::chrono::milliseconds(*ms);
    return kFlushWait;
}

const QString kSessionKey = QStringLiteral("session");
const QString kAlreadyRecording = QStringLiteral("이미 녹음 중입니다");
const QString kClosing = QStringLiteral("프로그램을 종료하는 중입니다");

QString connectFailure(const QString &description)
{
    if (refusedHandshakeStatus(description) == 401)
        return QStringLiteral("STT API 키가 올바르지 않습니다 (401)");
    return QStringLiteral("실시간 전사 서버 연결 실패: ") + description;
}

QString clientDescription(const QWebSocket &socket)
{
    return connectionFailureDescription(socket.error(), socket.errorString());
}

void endSessionLocked(RtState &state)
{
    if (const std::shared_ptr<RtSession> session = std::exchange(state.session, nullptr)) {
        session->microphoneStop.fire();
        session->end.fire();
    }
}

void releaseStart(RtState &state)
{
    std::lock_guard lock(state.mutex);
    state.starting = false;
}

// Takes a session thread out of RtState::running when it ends, whichever way.
class RunningEntry {
public:
    RunningEntry(RtState &state, std::uint64_t id, OneShotReceiver &quit) : m_state(state), m_id(id), m_quit(quit) {}
    ~RunningEntry()
    {
        m_quit.detach();
        std::lock_guard lock(m_state.mutex);
        m_state.running.erase(m_id);
        m_state.threadEnded.notify_all();
    }
    RunningEntry(const RunningEntry &) = delete;
    RunningEntry &operator=(const RunningEntry &) = delete;

private:
    RtState &m_state;
    std::uint64_t m_id;
    OneShotReceiver &m_quit;
};

// Opens the connection; a failure text when the handshake fails, the peer
// closes, the limit passes or the program quits first.
Result<> openConnection(QWebSocket &socket, const QNetworkRequest &request, OneShotReceiver &quit)
{
    QEventLoop loop;
    std::optional<QString> failure;
    bool opened = false;
    bool quitting = false;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        opened = true;
        loop.quit();
    });
    QObject::connect(&socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &loop, [&] {
        failure = clientDescription(socket);
        loop.quit();
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, [&] {
        if (!failure)
            failure = QStringLiteral("Connection closed normally");
        loop.quit();
    });
    QTimer::singleShot(kRealtimeConnectLimit, &loop, [&] {
        failure = QStringLiteral("IO error: no answer within %1 seconds").arg(kRealtimeConnectLimit.count());
        loop.quit();
    });
    quit.onFired(&loop, [&] {
        quitting = true;
        loop.quit();
    });
    socket.open(request);
    loop.exec();
    quit.detach();
    if (opened && !failure && !quitting)
        return {};
    socket.abort();
    if (quitting)
        return fail(kClosing);
    return fail(connectFailure(failure.value_or(QStringLiteral("Connection closed normally"))));
}

// Hands the message to the network at once: the session thread may block
// next (the microphone start) or drop the connection.
bool sendText(QWebSocket &socket, const QByteArray &text)
{
    const bool sent = socket.state() == QAbstractSocket::ConnectedState
        && socket.sendTextMessage(QString::fromUtf8(text)) == text.size();
    socket.flush();
    return sent;
}

void runSession(App *app, std::shared_ptr<RtState> state, std::uint64_t id, OneShotReceiver quit, QNetworkRequest request,
                QString model, std::promise<Result<>> answer)
{
    const RunningEntry entry(*state, id, quit);
    QWebSocket socket;
    if (Result<> opened = openConnection(socket, request, quit); !opened) {
        releaseStart(*state);
        answer.set_value(opened);
        return;
    }
    if (!sendText(socket, sessionUpdateMessage(model))) {
        const QString description = clientDescription(socket);
        socket.abort();
        releaseStart(*state);
        answer.set_value(fail(QStringLiteral("세션 설정 전송 실패: ") + description));
        return;
    }
    Result<Recorder> recorder = startRecorder(kRealtimeRate);
    if (!recorder) {
        socket.abort();
        releaseStart(*state);
        answer.set_value(fail(recorder.error()));
        return;
    }

    QEventLoop loop;
    std::shared_ptr<SampleBuffer> buffer = recorder->buffer;
    auto [endSender, endReceiver] = makeOneShot();
    {
        std::lock_guard lock(state->mutex);
        state->starting = false;
        if (state->closed) {
            recorder->stop.fire();
            socket.abort();
            answer.set_value(fail(kClosing));
            return;
        }
        state->session = std::make_shared<RtSession>(RtSession{id, std::move(recorder->stop), std::move(endSender)});
    }
    answer.set_value({});

    const auto emitToPage = [app, state, id](QJsonObject payload) {
        payload.insert(kSessionKey, qint64(id));
        std::lock_guard lock(state->mutex);
        if (!state->closed)
            app->emitEvent(QStringLiteral("stt-rt"), payload);
    };

    // --- receiving
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString &message) {
        if (const auto payload = rtEventPayload(message.toUtf8()))
            emitToPage(*payload);
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, [&] { loop.quit(); });

    // --- sending
    CommitGate gate;
    QTimer ticker;
    QTimer closeWatchdog;
    closeWatchdog.setSingleShot(true);
    QObject::connect(&closeWatchdog, &QTimer::timeout, &loop, [&] { socket.abort(); });
    const auto endSending = [&] {
        ticker.stop();
        buffer.reset();
    };
    const auto closeConnection = [&](std::chrono::milliseconds wait) {
        socket.close();
        if (!closeWatchdog.isActive() || closeWatchdog.remainingTimeAsDuration() > wait)
            closeWatchdog.start(wait);
    };
    // A failed send ends the session as a lost connection would, so the page
    // learns of it and stops the microphone.
    const auto sendFailed = [&] {
        std::fprintf(stderr, "[stt] 실시간 전사 전송 실패: %s\n", qPrintable(socket.errorString()));
        endSending();
        socket.abort();
    };
    const auto tick = [&] {
        if (!buffer)
            return;
        const std::vector<std::int16_t> samples = buffer->takeAll();
        bool commitDue = false;
        if (samples.empty()) {
            commitDue = gate.emptyTick();
        } else {
            if (!sendText(socket, appendMessage(samples)))
                return sendFailed();
            commitDue = gate.samplesSent(samples);
        }
        if (commitDue) {
            if (!sendText(socket, commitMessage()))
                return sendFailed();
            gate.committed();
        }
    };
    // Ticks missed while the thread was busy are made up one after another,
    // so empty ones still count their 100 ms of silence.
    QElapsedTimer clock;
    qint64 ticksDone = 0;
    const auto catchUp = [&] {
        const qint64 due = clock.elapsed() / kTick.count() + 1;
        while (buffer && ticksDone < due) {
            ++ticksDone;
            tick();
        }
    };
    QObject::connect(&ticker, &QTimer::timeout, &loop, catchUp);
    endReceiver.onFired(&loop, [&] {
        if (!buffer)
            return;
        const bool flush = gate.speechPending();
        if (flush) {
            const std::vector<std::int16_t> rest = buffer->takeAll();
            if (!rest.empty())
                sendText(socket, appendMessage(rest));
            sendText(socket, commitMessage());
        }
        endSending();
        if (flush)
            QTimer::singleShot(flushWait(), &loop, [&] { closeConnection(kCloseWait); });
        else
            closeConnection(kCloseWait);
    });
    // Comes after the end signal when the program quits.
    quit.onFired(&loop, [&] {
        endSending();
        closeConnection(kQuitCloseWait);
    });

    if (socket.state() != QAbstractSocket::UnconnectedState) {
        clock.start();
        ticker.start(kTick);
        QTimer::singleShot(0, &loop, catchUp);
        loop.exec();
    }
    endReceiver.detach();
    quit.detach();
    emitToPage(QJsonObject{{QStringLiteral("kind"), QStringLiteral("closed")}});
}

} // namespace

QUrl realtimeEndpoint()
{
    return QUrl(QStringLiteral("wss://api.openai.com/v1/realtime?intent=transcription"));
}

Result<Answer> sttRtStartCommand(const CommandCall &call)
{
    const Result<QString> apiKey = call.text(QStringLiteral("apiKey"));
    if (!apiKey)
        return fail(apiKey.error());
    const Result<QString> model = call.text(QStringLiteral("model"));
    if (!model)
        return fail(model.error());

    const std::shared_ptr<RtState> shared = call.app().sharedState<RtState>();
    RtState &state = *shared;
    {
        std::lock_guard lock(state.mutex);
        if (state.closed)
            return fail(kClosing);
        if (state.session || state.starting)
            return fail(kAlreadyRecording);
        state.starting = true;
    }
    const QUrl url = TestHosts::redirect(realtimeEndpoint());
    if (!url.isValid() || (url.scheme() != QLatin1String("wss") && url.scheme() != QLatin1String("ws"))) {
        releaseStart(state);
        return fail(QStringLiteral("요청 생성 실패: URL error: ") + url.toString());
    }
    const Result<QByteArray> authorization = authorizationValue(*apiKey);
    if (!authorization) {
        releaseStart(state);
        return fail(authorization.error());
    }
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", *authorization);

    // The session thread owns the connection for its whole life; this worker
    // waits only for the start's outcome.
    std::promise<Result<>> answer;
    std::future<Result<>> outcome = answer.get_future();
    const std::uint64_t id = nextSessionId++;
    auto [quitSender, quitReceiver] = makeOneShot();
    {
        std::lock_guard lock(state.mutex);
        state.running.emplace(id, std::move(quitSender));
    }
    std::thread(runSession, &call.app(), shared, id, std::move(quitReceiver), request, *model, std::move(answer)).detach();
    const Result<> started = outcome.get();
    if (!started)
        return fail(started.error());
    return Answer(QJsonValue(qint64(id)));
}

// With a session id, only that session is stopped: a late stop of an input
// that has ended never ends the one that runs now.
Result<Answer> sttRtStopCommand(const CommandCall &call)
{
    std::optional<qint64> only;
    if (const QJsonValue given = call.args().value(kSessionKey); !given.isUndefined() && !given.isNull()) {
        const Result<qint64> id = call.integer(kSessionKey);
        if (!id)
            return fail(id.error());
        only = *id;
    }
    RtState &state = call.app().state<RtState>();
    std::lock_guard lock(state.mutex);
    if (!only || (state.session && qint64(state.session->id) == *only))
        endSessionLocked(state);
    return Answer(QJsonValue());
}

void closeRealtime(RtState &state)
{
    std::unique_lock lock(state.mutex);
    state.closed = true;
    endSessionLocked(state);
    for (auto &[id, quit] : state.running)
        quit.fire();
    state.threadEnded.wait_for(lock, kQuitWait, [&] { return state.running.empty(); });
}

} // namespace stt
