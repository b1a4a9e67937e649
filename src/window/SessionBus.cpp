/*
 * Judges from the environment and the file system whether a session bus can be expected, without
 * opening a connection. The other two functions act on that answer: one writes the disabled
 * address, the other asks Qt for the connection only when a bus is named.
 */
#include "window/SessionBus.h"

#include <QStandardPaths>

#include <sys/stat.h>

namespace pavona {
namespace {

constexpr char kBusAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
constexpr char kNoBusAddress[] = "disabled:";

}  // namespace

bool sessionNamesABus()
{
    const QByteArray address = qgetenv(kBusAddressVariable);
    // Tested before the check for any address, or "disabled:" would count as a bus.
    if (address == kNoBusAddress) return false;
    if (!address.isEmpty()) return true;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st {};
        // With XDG_RUNTIME_DIR=/run/user/1000 this looks at /run/user/1000/bus; an ordinary file
        // of that name does not count.
        if (::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode)) return true;
    }
    // libdbus's last resort: a bus launched for the X display, when its launcher is installed.
    return !qEnvironmentVariableIsEmpty("DISPLAY") && !QStandardPaths::findExecutable(QStringLiteral("dbus-launch")).isEmpty();
}

bool declareAbsentSessionBus()
{
    if (sessionNamesABus()) return false;
    qputenv(kBusAddressVariable, kNoBusAddress);
    return true;
}

std::optional<QDBusConnection> sessionBusIfNamed()
{
    if (!sessionNamesABus()) return std::nullopt;
    return QDBusConnection::sessionBus();
}

}  // namespace pavona
