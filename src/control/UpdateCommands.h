#pragma once

namespace pavona {

class ControlServer;
class UpdateInstaller;

// The updater's install request on the control socket:
//   {"cmd":"install","name":"PkgA"}            the package name alone
//   {"cmd":"install","request":"<base64>"}     the updater's 160-byte request (the name at 128)
// The reply comes at once: {"ok":true,"name":"PkgA"} when a worker has taken the request (with
// "joined":true when the installation of that package was already under way), else the reason
// (no such archive, not a regular file, a folder that is not written, too many under way). The
// installation's own outcome is only logged.
void registerUpdateCommands(ControlServer& server, UpdateInstaller& installer);

}  // namespace pavona
