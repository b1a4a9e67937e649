/*
 * Answers each shortcuts request with a description made at that moment; the shortcuts object must
 * outlive the registered handler.
 */
#include "control/ShortcutsCommand.h"

#include "control/ControlServer.h"
#include "window/GlobalShortcuts.h"

namespace pavona {

void registerShortcutsCommand(ControlServer& server, const GlobalShortcuts& shortcuts)
{
    server.registerCommand(QStringLiteral("shortcuts"), [&shortcuts](const QJsonObject&) { return shortcuts.describe(); });
}

}  // namespace pavona
