#pragma once

#include "control/AutostartEntry.h"

namespace pavona {

class ControlServer;

// {"cmd":"autostart"} tells whether the panel starts (hidden) at log-in;
// {"cmd":"autostart","enabled":true|false} switches it by writing or removing the user's own
// entry. Both answer with the state afterwards:
//   {"ok":true,"enabled":true,"userEntry":"PATH"|"","systemEntry":"PATH"|""}
// A refused or failed switch answers {"ok":false,"error":"..."} and changes nothing.
void registerAutostartCommand(ControlServer& server, AutostartEntry entry);

// The same for this program and this user's session: the folders from the process
// environment, the command from where the program runs.
void registerAutostartCommand(ControlServer& server);

}  // namespace pavona
