/*
 * Relays logind's PrepareForSleep signal as suspending() and resumed(). start() opens a private
 * bus connection under a unique name and subscribes onPrepareForSleep() to the signal; the
 * destructor closes that connection by the same name. Without a bus, start() returns false and the
 * watcher simply stays silent.
 */
#include "device/SleepWatcher.h"

#include "device/DeviceLog.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QFileInfo>

#include <atomic>

namespace pavona {

namespace {

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");

// Every watcher has a connection of its own, so one going away cannot close another's.
QString nextConnectionName()
{
    // Atomic, so watchers made on different threads still get different names; the first is
    // "pavona-sleep-1".
    static std::atomic<int> counter{0};
    return QStringLiteral("pavona-sleep-%1").arg(counter.fetch_add(1) + 1);
}

}  // namespace

SleepWatcher::SleepWatcher(QObject* parent) : QObject(parent) {}

SleepWatcher::~SleepWatcher()
{
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

bool SleepWatcher::start(const QString& busAddress)
{
    // A second call must not subscribe again, or the slot could run twice per signal.
    if (listening_) return true;
    // Without a system bus (containers, some CI) QtDBus is not even started: its connection
    // thread would run for nothing.
    if (busAddress.isEmpty() && qEnvironmentVariableIsEmpty("DBUS_SYSTEM_BUS_ADDRESS") &&
        !QFileInfo::exists(QStringLiteral("/run/dbus/system_bus_socket")) &&
        !QFileInfo::exists(QStringLiteral("/var/run/dbus/system_bus_socket"))) {
        qCInfo(lcDevice) << "no system bus, so suspend and resume go unnoticed";
        return false;
    }
    connectionName_ = nextConnectionName();
    QDBusConnection bus = busAddress.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, connectionName_)
                              : QDBusConnection::connectToBus(busAddress, connectionName_);
    if (!bus.isConnected()) {
        qCInfo(lcDevice) << "no system bus, so suspend and resume go unnoticed:" << bus.lastError().message();
        // QtDBus keeps even a failed connection under its name, so it is dropped here. Clearing
        // the name lets the destructor skip it and a later start() try afresh.
        QDBusConnection::disconnectFromBus(connectionName_);
        connectionName_.clear();
        return false;
    }
    // The signature "b" stands for the signal's single boolean, which has to match the slot's
    // parameter.
    listening_ = bus.connect(kLogindService, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"),
                             QStringLiteral("b"), this, SLOT(onPrepareForSleep(bool)));
    if (!listening_) qCInfo(lcDevice) << "logind's sleep signal cannot be followed:" << bus.lastError().message();
    return listening_;
}

void SleepWatcher::onPrepareForSleep(bool start)
{
    qCInfo(lcDevice, start ? "the system is going to sleep" : "the system has woken up");
    if (start)
        emit suspending();
    else
        emit resumed();
}

}  // namespace pavona
