#pragma once

#include "control/PanelWatch.h"

namespace pavona {

class CPavonaDlg;
class ControlServer;

// The running copy's answers on the control socket: every command family, registered on the
// server against the window and the subsystems it composes, and the panel watch that pushes
// changes to subscribers. Lives as long as both the server and the window.
class ControlCommands {
public:
    ControlCommands(ControlServer& server, CPavonaDlg& window);
    ControlCommands(const ControlCommands&) = delete;
    ControlCommands& operator=(const ControlCommands&) = delete;

private:
    PanelWatch watch_;
};

}  // namespace pavona
