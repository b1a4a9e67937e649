#pragma once

#include "app/CommandLine.h"

#include <QString>

#include <functional>
#include <memory>

namespace pavona {

class DeviceAccess;
class EmulatorDeviceAccess;

// The device-access layer the program runs on.
struct DeviceLayer {
    std::unique_ptr<DeviceAccess> access;  // null when the backend cannot start
    EmulatorDeviceAccess* emulator = nullptr;  // the same object, when it is the emulator
    QString emulatorStateFile;  // where the emulator keeps its state between runs; may be empty
};

using DeviceStarter = std::function<DeviceLayer(QString* error)>;

// Starts the backend the command line chose: the USB device through hidapi, or the built-in
// emulator (from its state file when one is given and exists). Without access, with a reason,
// when it cannot start: hidapi unusable, or an unknown backend name.
[[nodiscard]] DeviceStarter deviceBackendStarter(const CommandLine& options);

}  // namespace pavona
