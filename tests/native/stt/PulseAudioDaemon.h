// A private PulseAudio daemon for one test process, so that capture goes through
// QtMultimedia and PulseAudio as it does for a user. It has one virtual
// microphone, a pipe source fed by the test; its socket, state and FIFO live in
// a temporary folder. Started on first use, stopped when the process ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QProcess>

#include <atomic>
#include <memory>
#include <thread>

class PulseAudioDaemon {
public:
    // The microphone's format: 32-bit float (unless replaced), stereo, 44100 Hz.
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
    // Writes raw frames (of the microphone's format) into it in the background.
    void feed(QByteArray frames, Pace pace = Pace::AsFastAsRead);
    // Takes the microphone away and brings it back, in another sample format
    // when asked ("s16le", "s32le"); true once the audio library's device list agrees.
    // How many record streams the daemon serves right now; -1 when it cannot tell.
    int recordingStreams();
    bool removeMicrophone();
    bool addMicrophone(const QString &format = QStringLiteral("float32le"));

private:
    PulseAudioDaemon();
    bool pactl(const QStringList &arguments);
    void stopFeeding();

    QTemporaryDir m_folder;
    QProcess m_daemon;
    QString m_error;
    std::unique_ptr<std::thread> m_feeder;
    std::atomic_bool m_stopFeeding = false;
};
