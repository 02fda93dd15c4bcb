#include "PulseAudioDaemon.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString sourceModule(const QString &folder, const QString &name, const QString &format = QStringLiteral("float32le"))
{
    return QStringLiteral("module-pipe-source source_name=%1 file=%2/%1.fifo format=%5 rate=%3 channels=%4")
        .arg(name, folder)
        .arg(PulseAudioDaemon::kRate)
        .arg(PulseAudioDaemon::kChannels)
        .arg(format);
}

} // namespace

PulseAudioDaemon &PulseAudioDaemon::instance()
{
    static PulseAudioDaemon daemon;
    return daemon;
}

PulseAudioDaemon::PulseAudioDaemon()
{
    std::signal(SIGPIPE, SIG_IGN);   // a write to a FIFO after the daemon is gone fails instead

    const QString dir = m_folder.path();
    QFile config(dir + QStringLiteral("/daemon.pa"));
    config.open(QIODevice::WriteOnly);
    config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1/native\n"
                                "load-module %2\nset-default-source mic\n")
                     .arg(dir, sourceModule(dir, QStringLiteral("mic")))
                     .toUtf8());
    config.close();

    // Everything the daemon and the client library keep goes to the folder;
    // clients find the daemon through PULSE_SERVER and never spawn one.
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
    start();
}

PulseAudioDaemon::~PulseAudioDaemon()
{
    stopAllFeeding();
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5'000))
        m_daemon.kill();
    m_daemon.waitForFinished(5'000);
}

bool PulseAudioDaemon::start()
{
    // A pipe source makes its FIFO itself and refuses one that is left over.
    for (const QString &fifo : QDir(m_folder.path()).entryList({QStringLiteral("*.fifo")}, QDir::System))
        QFile::remove(m_folder.path() + QLatin1Char('/') + fifo);
    const QString dir = m_folder.path();
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("-n"), QStringLiteral("-F"), dir + QStringLiteral("/daemon.pa"),
                    QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error")});
    if (!m_daemon.waitForStarted(10'000)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon.errorString();
        return false;
    }
    if (!QTest::qWaitFor([&] { return pactl({QStringLiteral("info")}); }, 10'000)) {
        m_error = QStringLiteral("pulseaudio did not answer");
        return false;
    }
    m_error.clear();
    return true;
}

bool PulseAudioDaemon::restart()
{
    stopAllFeeding();
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5'000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(5'000);
    }
    return start();
}

void PulseAudioDaemon::feed(QByteArray frames, Pace pace, const QString &source)
{
    stopFeeding(source);
    auto stop = std::make_shared<std::atomic_bool>(false);
    const QString path = m_folder.path() + QLatin1Char('/') + source + QStringLiteral(".fifo");
    auto thread = std::make_unique<std::thread>([stop, path, frames, pace] {
        // Non-blocking, in slices: the daemon stops reading while nobody
        // records, and a feeder must never outlive its test.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        const auto begin = std::chrono::steady_clock::now();
        const auto deadline = begin + std::chrono::seconds(30);
        constexpr qsizetype bytesPerSecond = kRate * kChannels * 4;
        qsizetype written = 0;
        while (written < frames.size() && !*stop && std::chrono::steady_clock::now() < deadline) {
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
    m_feeders.emplace(source, Feeder{std::move(thread), std::move(stop)});
}

void PulseAudioDaemon::stopFeeding(const QString &source)
{
    const auto found = m_feeders.find(source);
    if (found == m_feeders.end())
        return;
    *found->second.stop = true;
    found->second.thread->join();
    m_feeders.erase(found);
}

void PulseAudioDaemon::stopAllFeeding()
{
    while (!m_feeders.empty())
        stopFeeding(m_feeders.begin()->first);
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
    stopFeeding(QStringLiteral("mic"));
    QProcess modules;
    modules.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    if (!modules.waitForFinished(10'000) || modules.exitCode() != 0)
        return false;
    // Lines of "index <tab> module <tab> arguments"; pactl answers once the daemon has unloaded it.
    for (const QByteArray &line : modules.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() >= 3 && fields[2].startsWith("source_name=mic "))
            return pactl({QStringLiteral("unload-module"), QString::fromLatin1(fields[0])});
    }
    return false;
}

bool PulseAudioDaemon::addMicrophone(const QString &format)
{
    return addSource(QStringLiteral("mic"), format) && setDefaultSource(QStringLiteral("mic"));
}

bool PulseAudioDaemon::addSource(const QString &name, const QString &format)
{
    QStringList arguments{QStringLiteral("load-module")};
    arguments += sourceModule(m_folder.path(), name, format).split(QLatin1Char(' '));
    return pactl(arguments);
}

bool PulseAudioDaemon::setDefaultSource(const QString &name)
{
    return pactl({QStringLiteral("set-default-source"), name});
}
