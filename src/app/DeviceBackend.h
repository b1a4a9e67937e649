#pragma once

#include "app/CommandLine.h"
#include "device/DeviceLayer.h"

namespace pavona {

// Starts the backend the command line chose: the USB device through hidapi, or the built-in
// emulator (from its state file when one is given and exists). Without access, with a reason,
// when it cannot start: hidapi unusable, or an unknown backend name.
[[nodiscard]] DeviceStarter deviceBackendStarter(const CommandLine& options);

}  // namespace pavona
