#pragma once

#include <QDBusConnection>

#include <optional>

namespace pavona {

// Whether the session names a message bus: its address in the environment, the per-user bus
// socket in the runtime folder, or an X display that libdbus would launch a bus for.
[[nodiscard]] bool sessionNamesABus();

// The session bus, or nothing when the session names none. Qt's D-Bus layer starts a thread of
// its own on first use and libdbus would go looking for a daemon; a session without a bus (a
// console, a bare X server, a test run) wants neither, and the panel works on without one.
[[nodiscard]] std::optional<QDBusConnection> sessionBusIfNamed();

}  // namespace pavona
