// A private PulseAudio daemon for one test process, so that capture talks to a
// sound server as it does for a user. It starts with one virtual microphone,
// "mic", the default source: a pipe source fed by the test. More sources can
// be added and made the default, and the daemon restarted; sockets, state and
// FIFOs live in a temporary folder. Started on first use, stopped when the
// process ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QProcess>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

class PulseAudioDaemon {
public:
    // The sources' format: 32-bit float (unless replaced), stereo, 44100 Hz.
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;

    // The running daemon; empty error() when it is up with its microphone.
    static PulseAudioDaemon &instance();
    ~PulseAudioDaemon();

    const QString &error() const { return m_error; }
    QString folder() const { return m_folder.path(); }

    enum class Pace {
        AsFastAsRead,   // the daemon passes the frames on as fast as it reads them
        RealTime,       // a frame's worth of time per frame, like a real microphone
    };
    // Writes raw frames (of the source's format) into a source in the
    // background; each source has its own feeder.
    void feed(QByteArray frames, Pace pace = Pace::AsFastAsRead, const QString &source = QStringLiteral("mic"));
    // How many record streams the daemon serves right now; -1 when it cannot tell.
    int recordingStreams();
    // Takes "mic" away and brings it back as the default, in another sample
    // format when asked ("s16le", "s32le").
    bool removeMicrophone();
    bool addMicrophone(const QString &format = QStringLiteral("float32le"));
    // Another pipe source (float unless asked); the default stays where it is.
    bool addSource(const QString &name, const QString &format = QStringLiteral("float32le"));
    bool setDefaultSource(const QString &name);
    // Ends the daemon and starts a fresh one on the same socket, with "mic" only.
    bool restart();

private:
    PulseAudioDaemon();
    bool start();
    bool pactl(const QStringList &arguments);
    void stopFeeding(const QString &source);
    void stopAllFeeding();

    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_error;
    struct Feeder {
        std::unique_ptr<std::thread> thread;
        std::shared_ptr<std::atomic_bool> stop;
    };
    std::map<QString, Feeder> m_feeders;
};
