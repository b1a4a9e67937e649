#pragma once

namespace pavona {

class ControlServer;
class UpdateInstaller;

// The updater's install request on the control socket:
//   {"cmd":"install","name":"PkgA"}            the package name alone
//   {"cmd":"install","request":"<base64>"}     the updater's 160-byte request (the name at 128)
// The reply comes at once: {"ok":true,"name":"PkgA"} when a worker has taken the request, else
// the reason. The installation's own outcome is only logged.
void registerUpdateCommands(ControlServer& server, UpdateInstaller& installer);

}  // namespace pavona
