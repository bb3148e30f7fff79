/*
 * Starts a PulseAudio daemon as a child process, runs client tools against its socket and turns
 * what its null sink plays into samples. The constructor returns only once the sink is listed or a
 * failure is stored in error_, so callers check running() first. Clients find the daemon through
 * clientEnvironment(), which both run() and recordMonitor() use. Recordings go through a raw file
 * in the temporary folder, and peakOf() reduces the decoded samples to one loudness figure.
 */
#include "pulse_sink.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>

namespace kzc::desktop::test {

PulseSink::PulseSink() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("pulseaudio is not installed");
        return;
    }
    if (!folder_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    QDir(folder_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(folder_.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    daemon_ = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.filePath(QStringLiteral("run")));
    env.remove(QStringLiteral("PULSE_SERVER"));
    daemon_->setProcessEnvironment(env);
    daemon_->setProcessChannelMode(QProcess::MergedChannels);
    // Staying in the foreground keeps the daemon a direct child, so state() and terminate() act on
    // it. -n skips the default startup script, leaving just the two modules loaded here, and an
    // idle time of -1 stops it from exiting while no client is connected.
    daemon_->start(program, {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("-n"), QStringLiteral("--use-pid-file=no"),
                             QStringLiteral("--load=module-null-sink sink_name=") + kSinkName,
                             QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1")});
    if (!daemon_->waitForStarted(5000)) {
        error_ = QStringLiteral("pulseaudio did not start: ") + daemon_->errorString();
        return;
    }
    // Ready once the sink is listed through the socket.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (daemon_->state() != QProcess::Running) {
            error_ = QStringLiteral("pulseaudio ended: ") + QString::fromUtf8(daemon_->readAll()).trimmed();
            return;
        }
        // run() gives empty bytes while the socket is not there yet, so a failed attempt simply
        // leads to another round.
        if (run(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")}, 2000)
                .contains(kSinkName)) {
            running_ = true;
            return;
        }
        QThread::msleep(100);
    }
    error_ = QStringLiteral("the sink did not answer within 10 s: ") +
             QString::fromUtf8(daemon_->readAll()).trimmed();
}

// Asks first and kills after 3 s; the body finishes before folder_ is destroyed, so the daemon is
// stopped before its folder is removed.
PulseSink::~PulseSink() {
    if (!daemon_ || daemon_->state() == QProcess::NotRunning) return;
    daemon_->terminate();
    if (!daemon_->waitForFinished(3000)) {
        daemon_->kill();
        daemon_->waitForFinished(3000);
    }
}

QString PulseSink::server() const {
    return QStringLiteral("unix:") + folder_.filePath(QStringLiteral("run/pulse/native"));
}

QProcessEnvironment PulseSink::clientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), server());
    env.insert(QStringLiteral("HOME"), folder_.path());
    return env;
}

QByteArray PulseSink::run(const QString& tool, const QStringList& args, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(clientEnvironment());
    p.start(tool, args);
    // The timeout applies to starting and to finishing separately, so a call can take about twice
    // timeoutMs.
    if (!p.waitForStarted(timeoutMs) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput()
                                                                       : QByteArray{};
}

std::vector<qint16> PulseSink::recordMonitor(double seconds,
                                             const std::function<void()>& whileRecording) const {
    // parec writes into a file of its own: through a pipe it hands over little before it ends.
    const QString file = folder_.filePath(QStringLiteral("monitor-%1.raw").arg(++recordings_));
    QProcess rec;
    rec.setProcessEnvironment(clientEnvironment());
    rec.start(QStringLiteral("parec"),
              {QStringLiteral("-d"), QString::fromLatin1(kSinkName) + QStringLiteral(".monitor"),
               QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
               QStringLiteral("--rate=22050"), QStringLiteral("--latency-msec=50"), file});
    if (!rec.waitForStarted(5000)) return {};
    // The recording counts from its first samples (parec takes a moment to connect).
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 5000 && rec.state() == QProcess::Running && QFileInfo(file).size() == 0)
        QThread::msleep(5);
    clock.restart();
    // Fractions of a second count: 0.25 becomes 250 ms. The loop also stops early if parec exits.
    while (clock.elapsed() < static_cast<qint64>(seconds * 1000) && rec.state() == QProcess::Running) {
        if (whileRecording) whileRecording();
        // This loop blocks the calling thread, so Qt events are handled here to keep timers and
        // windows working meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    rec.terminate();
    if (!rec.waitForFinished(3000)) {
        rec.kill();
        rec.waitForFinished(1000);
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = in.readAll();
    // Halving rounds down, so an odd last byte is dropped.
    std::vector<qint16> samples(static_cast<std::size_t>(bytes.size()) / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto lo = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i)]);
        const auto hi = static_cast<unsigned char>(bytes[static_cast<qsizetype>(2 * i + 1)]);
        // Low byte first, as s16le orders them: 0x00 then 0x80 gives 0x8000, which is -32768. The
        // unsigned casts above keep a low byte of 0x80 or more from spreading its sign into the
        // high byte.
        samples[i] = static_cast<qint16>(lo | (hi << 8));
    }
    return samples;
}

int peakOf(const std::vector<qint16>& samples) {
    int peak = 0;
    // Widened to int because the magnitude of -32768 does not fit in qint16; no samples give 0.
    for (qint16 s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

}  // namespace kzc::desktop::test
