#pragma once

namespace pavona {

class ControlServer;
class GlobalShortcuts;

// "shortcuts": each action's trigger, how it is bound (portal or key grab) and why not when not.
void registerShortcutsCommand(ControlServer& server, const GlobalShortcuts& shortcuts);

}  // namespace pavona
