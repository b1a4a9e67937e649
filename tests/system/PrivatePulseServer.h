#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

#include <vector>

namespace pavona::test {

struct NullDevice {
    QString name;
    QString description;  // letters, digits, spaces and '-' only: it goes into a module argument
};

// A PulseAudio daemon of the test's own: its own runtime, state and configuration folders in a
// temporary folder, a private socket, no system or user configuration, only the null sinks and
// sources it is given (sinks first, so their monitors come first among the sources). The daemon
// is killed when this object goes, and by the kernel if the test process dies first.
class PrivatePulseServer {
public:
    PrivatePulseServer() = default;
    ~PrivatePulseServer() { stop(); }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    [[nodiscard]] static QString daemonBinary() { return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")); }
    [[nodiscard]] static QString pactlBinary() { return QStandardPaths::findExecutable(QStringLiteral("pactl")); }

    // True when the daemon answers; otherwise `why` holds its log.
    bool start(const std::vector<NullDevice>& sinks, const std::vector<NullDevice>& sources, QString& why)
    {
        if (!folder_.isValid()) {
            why = QStringLiteral("no temporary folder");
            return false;
        }
        const QString runtime = folder_.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(folder_.filePath(QStringLiteral("home/config")));
        socket_ = runtime + QStringLiteral("/native");

        QString script = QStringLiteral(".fail\nload-module module-native-protocol-unix auth-anonymous=1 socket=%1\n").arg(socket_);
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 -]+$"));
        for (const NullDevice& s : sinks) {
            if (!plain.match(s.description).hasMatch()) {
                why = QStringLiteral("description not usable in a module argument: ") + s.description;
                return false;
            }
            script += QStringLiteral("load-module module-null-sink sink_name=%1 sink_properties=device.description=\"%2\"\n")
                          .arg(s.name, QString(s.description).replace(QLatin1Char(' '), QStringLiteral("\\ ")));
        }
        for (const NullDevice& s : sources) {
            if (!plain.match(s.description).hasMatch()) {
                why = QStringLiteral("description not usable in a module argument: ") + s.description;
                return false;
            }
            script += QStringLiteral("load-module module-null-source source_name=%1 description=\"%2\"\n").arg(s.name, s.description);
        }
        const QString scriptPath = folder_.filePath(QStringLiteral("server.pa"));
        if (!write(scriptPath, script.toUtf8()) || !write(folder_.filePath(QStringLiteral("daemon.conf")), {}) ||
            !write(folder_.filePath(QStringLiteral("client.conf")), "autospawn = no\n")) {
            why = QStringLiteral("cannot write the configuration");
            return false;
        }

        daemon_.setProcessEnvironment(environment());
        daemon_.setProcessChannelMode(QProcess::MergedChannels);
        daemon_.setStandardOutputFile(logPath());
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // -n: no default script; -F: ours. As root this per-user daemon only warns; --system
        // would make it the machine's daemon instead, which is not wanted here.
        daemon_.start(daemonBinary(), {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--fail=yes"),
                                       QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                       QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                                       QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-target=stderr"),
                                       QStringLiteral("-F"), scriptPath});
        if (!daemon_.waitForStarted(10000)) {
            why = QStringLiteral("pulseaudio did not start: ") + daemon_.errorString();
            return false;
        }
        // Up when it answers; bounded so that a broken daemon cannot hang the run.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 15000) {
            if (daemon_.state() != QProcess::Running) break;
            if (QFile::exists(socket_) && run({QStringLiteral("info")}).ok) return true;
            QThread::msleep(20);
        }
        why = QStringLiteral("pulseaudio did not come up; its log:\n") + log();
        return false;
    }

    void stop()
    {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    // SIGSTOP and SIGCONT: a server that hangs.
    bool signal(int number) const
    {
        return daemon_.state() == QProcess::Running && ::kill(static_cast<pid_t>(daemon_.processId()), number) == 0;
    }

    [[nodiscard]] QString server() const { return QStringLiteral("unix:") + socket_; }
    [[nodiscard]] QString missingServer() const { return QStringLiteral("unix:") + folder_.filePath(QStringLiteral("gone")); }

    struct Run {
        bool ok = false;
        QString out;
    };
    // pactl against this daemon only.
    Run run(const QStringList& arguments) const
    {
        QProcess p;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("PULSE_SERVER"), server());
        p.setProcessEnvironment(env);
        p.start(pactlBinary(), arguments);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0,
                QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    }
    // A source that plays a sine of `frequency` Hz, loaded into the running daemon; its module's
    // index for unloadModule(), or -1. description as for NullDevice.
    [[nodiscard]] int loadSineSource(const NullDevice& source, int frequency) const
    {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 -]+$"));
        if (!plain.match(source.description).hasMatch()) return -1;
        const Run r = run({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                           QStringLiteral("source_name=") + source.name, QStringLiteral("rate=48000"),
                           QStringLiteral("frequency=%1").arg(frequency),
                           QStringLiteral("source_properties=\"device.description='%1'\"").arg(source.description)});
        bool ok = false;
        const int index = r.out.toInt(&ok);
        return r.ok && ok ? index : -1;
    }
    // A silent null source that may deliver in blocks of up to latencyMs, loaded into the running daemon;
    // its module's index, or -1. description as for NullDevice.
    [[nodiscard]] int loadNullSource(const NullDevice& source, int latencyMs) const
    {
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9 -]+$"));
        if (!plain.match(source.description).hasMatch()) return -1;
        const Run r = run({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                           QStringLiteral("source_name=") + source.name, QStringLiteral("rate=48000"),
                           QStringLiteral("max_latency_msec=%1").arg(latencyMs),
                           QStringLiteral("description=") + QString(source.description).replace(QLatin1Char(' '), QLatin1Char('-'))});
        bool ok = false;
        const int index = r.out.toInt(&ok);
        return r.ok && ok ? index : -1;
    }
    // Takes a module out of the daemon, and the devices it made with it.
    bool unloadModule(int index) const { return run({QStringLiteral("unload-module"), QString::number(index)}).ok; }

    [[nodiscard]] QString defaultSink() const { return run({QStringLiteral("get-default-sink")}).out; }
    [[nodiscard]] QString defaultSource() const { return run({QStringLiteral("get-default-source")}).out; }
    // Source names in the server's order.
    [[nodiscard]] QStringList sources() const
    {
        QStringList names;
        for (const QString& line : run({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")})
                                       .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << line.section(QLatin1Char('\t'), 1, 1);
        return names;
    }

    [[nodiscard]] QString log() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    [[nodiscard]] QString logPath() const { return folder_.filePath(QStringLiteral("daemon.log")); }

    static bool write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }

    // Nothing of the machine's or the user's sound set-up: no inherited PULSE_SERVER, no X11
    // display to find a server or start a session bus through, no real bus.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
        env.insert(QStringLiteral("HOME"), folder_.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder_.filePath(QStringLiteral("home/config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), folder_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), folder_.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("PULSE_CONFIG"), folder_.filePath(QStringLiteral("daemon.conf")));
        env.insert(QStringLiteral("PULSE_CLIENTCONFIG"), folder_.filePath(QStringLiteral("client.conf")));
        const QString noBus = QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("no-bus"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus);
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), noBus);
        return env;
    }

    QTemporaryDir folder_;
    QString socket_;
    QProcess daemon_;
};

}  // namespace pavona::test
