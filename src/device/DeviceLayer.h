#pragma once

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

// Starts the chosen backend; without access (and with the reason in *error) when it cannot.
using DeviceStarter = std::function<DeviceLayer(QString* error)>;

}  // namespace pavona
