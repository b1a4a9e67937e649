#pragma once

#include <QObject>

#include <memory>

namespace pavona {

class DeviceConnection;
class EmulatorDeviceAccess;
class HidHotplugMonitor;
class SleepWatcher;

// What reaches the connection from outside the panel: notices of HID devices arriving and
// leaving (the emulator's own, else udev's) and the system's resume from suspend. Made once the
// connection exists; gone before it is, and takes the emulator's handler back with it.
class ConnectionEvents final : public QObject {
public:
    ConnectionEvents(DeviceConnection& connection, EmulatorDeviceAccess* emulator, QObject* parent = nullptr);
    ~ConnectionEvents() override;
    ConnectionEvents(const ConnectionEvents&) = delete;
    ConnectionEvents& operator=(const ConnectionEvents&) = delete;

private:
    void onHotPlug(bool arrived);

    DeviceConnection& connection_;
    EmulatorDeviceAccess* emulator_;
    std::unique_ptr<HidHotplugMonitor> hotplug_;
    std::unique_ptr<SleepWatcher> sleep_;
};

}  // namespace pavona
