#include "PulseAudioDaemon.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QFile>
#include <QMediaDevices>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString microphoneModule(const QString &folder, const QString &format = QStringLiteral("float32le"))
{
    return QStringLiteral("module-pipe-source source_name=mic file=%1/mic.fifo format=%4 rate=%2 channels=%3")
        .arg(folder)
        .arg(PulseAudioDaemon::kRate)
        .arg(PulseAudioDaemon::kChannels)
        .arg(format);
}

bool microphoneVisible()
{
    return !QMediaDevices::defaultAudioInput().isNull();
}

} // namespace

PulseAudioDaemon &PulseAudioDaemon::instance()
{
    static PulseAudioDaemon daemon;
    return daemon;
}

PulseAudioDaemon::PulseAudioDaemon()
{
    std::signal(SIGPIPE, SIG_IGN);   // a write to the FIFO after the daemon is gone fails instead

    const QString dir = m_folder.path();
    QFile config(dir + QStringLiteral("/daemon.pa"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n"
                                "load-module %2\nset-default-source mic\n")
                     .arg(dir, microphoneModule(dir))
                     .toUtf8());
    config.close();

    // Everything the daemon and the client library keep goes to the folder;
    // the client finds the daemon through PULSE_SERVER and never spawns one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir);
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    qputenv("PULSE_SERVER", ("unix:" + dir + "/native").toUtf8());
    qputenv("PULSE_CLIENTCONFIG", (dir + "/client.conf").toUtf8());
    QFile client(dir + QStringLiteral("/client.conf"));
    client.open(QIODevice::WriteOnly);
    client.write("autospawn = no\n");
    client.close();

    m_daemon.setProcessEnvironment(environment);
    // The daemon ends with the test process, also when that is killed.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), dir + QStringLiteral("/daemon.pa"),
                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error")});
    if (!m_daemon.waitForStarted(10'000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return;
    }
    // The audio library connects once and does not retry: it may look only
    // after the daemon answers.
    if (!QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}); }, 10'000)
        || !QTest::qWaitFor(microphoneVisible, 10'000))
        m_error = QStringLiteral("pulseaudio's microphone did not come up");
}

PulseAudioDaemon::~PulseAudioDaemon()
{
    stopFeeding();
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5'000))
        m_daemon.kill();
    m_daemon.waitForFinished(5'000);
}

void PulseAudioDaemon::feed(QByteArray frames, Pace pace)
{
    stopFeeding();
    m_stopFeeding = false;
    m_feeder = std::make_unique<std::thread>([this, path = m_folder.path() + QStringLiteral("/mic.fifo"), frames, pace] {
        // Non-blocking, in slices: the daemon stops reading while nobody
        // records, and a feeder must never outlive its test.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        const auto begin = std::chrono::steady_clock::now();
        const auto deadline = begin + std::chrono::seconds(30);
        constexpr qsizetype bytesPerSecond = kRate * kChannels * 4;
        qsizetype written = 0;
        while (written < frames.size() && !m_stopFeeding && std::chrono::steady_clock::now() < deadline) {
            qsizetype allowed = frames.size();
            if (pace == Pace::RealTime) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
                allowed = std::min(allowed, (elapsed.count() + 100) * bytesPerSecond / 1000 / 8 * 8);
            }
            pollfd ready{fd, POLLOUT, 0};
            if (allowed <= written || ::poll(&ready, 1, 50) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const ssize_t count = ::write(fd, frames.constData() + written, std::size_t(allowed - written));
            if (count > 0)
                written += count;
            else if (errno != EAGAIN)
                break;
        }
        ::close(fd);
    });
}

void PulseAudioDaemon::stopFeeding()
{
    m_stopFeeding = true;
    if (m_feeder)
        m_feeder->join();
    m_feeder.reset();
}

bool PulseAudioDaemon::pactl(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    return process.waitForFinished(10'000) && process.exitCode() == 0;
}

int PulseAudioDaemon::recordingStreams()
{
    QProcess process;
    process.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")});
    if (!process.waitForFinished(10'000) || process.exitCode() != 0)
        return -1;
    return int(process.readAllStandardOutput().count('\n'));
}

bool PulseAudioDaemon::removeMicrophone()
{
    return pactl({QStringLiteral("unload-module"), QStringLiteral("module-pipe-source")})
        && QTest::qWaitFor([] { return !microphoneVisible(); }, 10'000);
}

bool PulseAudioDaemon::addMicrophone(const QString &format)
{
    QStringList arguments{QStringLiteral("load-module")};
    arguments += microphoneModule(m_folder.path(), format).split(QLatin1Char(' '));
    return pactl(arguments) && pactl({QStringLiteral("set-default-source"), QStringLiteral("mic")})
        && QTest::qWaitFor(microphoneVisible, 10'000);
}
