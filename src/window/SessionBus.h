#pragma once

#include <QDBusConnection>

#include <optional>

namespace pavona {

// Whether the session names a message bus: its address in the environment, the per-user bus
// socket in the runtime folder, or an X display that libdbus would launch a bus for.
[[nodiscard]] bool sessionNamesABus();

// Where the session names no bus, says so to libdbus for this process and the programs it
// starts ("disabled:", the address libdbus cannot open, as browsers set it), and returns true.
// Otherwise, on an X display, every connection (Qt's accessibility bridge's at the first text
// shown among them) forks the process to look for a launcher that is not there and waits for
// that child. Changes the environment: call it before any other thread runs.
[[nodiscard]] bool declareAbsentSessionBus();

// The session bus, or nothing when the session names none. Qt's D-Bus layer starts a thread of
// its own on first use and libdbus would go looking for a daemon; a session without a bus (a
// console, a bare X server, a test run) wants neither, and the panel works on without one.
[[nodiscard]] std::optional<QDBusConnection> sessionBusIfNamed();

}  // namespace pavona
