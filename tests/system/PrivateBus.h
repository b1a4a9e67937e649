#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

namespace pavona::test {

// A D-Bus daemon of the test's own: a socket in a temporary folder, a policy that lets anyone
// own any name, nothing of the machine's buses. Killed when this object goes, and by the kernel
// if the test process dies first.
class PrivateBus {
public:
    PrivateBus() = default;
    ~PrivateBus() { stop(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    [[nodiscard]] static QString daemonBinary() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

    // True when the daemon has printed its address; otherwise `why` says what went wrong.
    bool start(QString& why)
    {
        if (!folder_.isValid()) {
            why = QStringLiteral("no temporary folder");
            return false;
        }
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile f(config);
        const QByteArray text = QByteArrayLiteral(
                                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                    "<busconfig>\n  <type>custom</type>\n  <listen>unix:dir=")
                                + folder_.path().toUtf8() +
                                QByteArrayLiteral("</listen>\n  <auth>EXTERNAL</auth>\n"
                                                  "  <policy context=\"default\">\n"
                                                  "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                                  "    <allow receive_sender=\"*\"/>\n"
                                                  "  </policy>\n</busconfig>\n");
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            why = QStringLiteral("cannot write the bus configuration");
            return false;
        }
        f.close();
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        daemon_.start(daemonBinary(), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                       QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!daemon_.waitForStarted(10000)) {
            why = QStringLiteral("dbus-daemon did not start: ") + daemon_.errorString();
            return false;
        }
        // The address line comes once the daemon listens; bounded so a broken daemon cannot hang.
        while (!daemon_.canReadLine() && daemon_.state() == QProcess::Running) daemon_.waitForReadyRead(10000);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (address_.isEmpty()) {
            why = QStringLiteral("dbus-daemon gave no address: ") + QString::fromUtf8(daemon_.readAllStandardError());
            return false;
        }
        return true;
    }

    void stop()
    {
        if (daemon_.state() == QProcess::NotRunning) return;
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    [[nodiscard]] const QString& address() const { return address_; }
    // An address where no bus listens.
    [[nodiscard]] QString missingAddress() const { return QStringLiteral("unix:path=") + folder_.filePath(QStringLiteral("gone")); }

private:
    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
};

// A client of the private bus that can stand in for logind (owning its name) or for some other
// program sending a signal of the same shape.
class BusPeer {
public:
    BusPeer(const QString& address, const QString& name)
        : name_(name), bus_(QDBusConnection::connectToBus(address, name))
    {
    }
    ~BusPeer() { QDBusConnection::disconnectFromBus(name_); }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;

    [[nodiscard]] bool connected() const { return bus_.isConnected(); }
    bool own(const QString& service) { return bus_.registerService(service); }

    // Sends the signal and returns once the bus daemon has taken it in and routed it: the
    // daemon answers this peer's later call only after that, so what is sent next arrives after.
    void emitSignal(const QString& path, const QString& interface, const QString& member, const QVariantList& args)
    {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
        signal.setArguments(args);
        bus_.send(signal);
        (void)bus_.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    }

private:
    QString name_;
    QDBusConnection bus_;
};

}  // namespace pavona::test
