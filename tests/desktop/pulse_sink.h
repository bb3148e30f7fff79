// A private PulseAudio daemon with one null sink, for tests that check sound really leaves the
// app: its own HOME and runtime folder in a temporary folder, so it shares nothing with a
// desktop session, and a socket that needs no cookie.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

namespace kzc::desktop::test {

class PulseSink {
  public:
    static constexpr const char* kSinkName = "kzc_test";

    // Starts the daemon and waits until the sink answers; error() says why when it does not.
    PulseSink();
    ~PulseSink();
    PulseSink(const PulseSink&) = delete;
    PulseSink& operator=(const PulseSink&) = delete;

    bool running() const { return running_; }
    const QString& error() const { return error_; }
    // "unix:<runtime>/pulse/native": what PULSE_SERVER names for the clients.
    QString server() const;

    // Runs a PulseAudio tool (pactl, parec …) against this daemon; its output, or "" on failure.
    QByteArray run(const QString& tool, const QStringList& args, int timeoutMs = 5000) const;
    // Records the sink's monitor for `seconds` as mono 16-bit samples at 22050 Hz, while
    // `whileRecording` runs (it is called until the recording ends).
    std::vector<qint16> recordMonitor(double seconds, const std::function<void()>& whileRecording) const;

  private:
    QProcessEnvironment clientEnvironment() const;
    QTemporaryDir folder_;
    std::unique_ptr<QProcess> daemon_;
    bool running_ = false;
    QString error_;
    mutable int recordings_ = 0;
};

// The loudest sample's magnitude.
int peakOf(const std::vector<qint16>& samples);

}  // namespace kzc::desktop::test
