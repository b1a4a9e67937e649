#pragma once

#include <QDBusConnection>

#include <optional>

namespace pavona {

// Whether the session names a message bus: its address in the environment, the per-user bus
// socket in the runtime folder, or an X display that libdbus would launch a bus for.
[[nodiscard]] bool sessionNamesABus();

// Whether Qt's platform layer asks for the session bus by itself, named or not: the X11 and
// Wayland integrations make the accessibility bridge at the first text a widget shows, and the
// bridge connects then. With no bus named, libdbus forks the program there to look for
// dbus-launch.
[[nodiscard]] bool platformAsksForTheSessionBus(const QString& platformName);

// The session bus, or nothing when the session names none: the panel's own uses of the bus. Qt's
// D-Bus layer starts a thread of its own on first use and libdbus would go looking for a daemon;
// a session without a bus (a console, a bare X server, a test run) wants neither from the panel,
// and the panel works on without one. (On X11 and Wayland Qt's accessibility bridge asks for the
// bus all the same; the window's start only asks it first, on a thread of its own.)
[[nodiscard]] std::optional<QDBusConnection> sessionBusIfNamed();

}  // namespace pavona
