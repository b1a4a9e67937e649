/*
 * Turns hot-plug notices from one source, the emulator if given or else a HidHotplugMonitor, and
 * SleepWatcher's resume signal into direct calls on the connection, which must outlive this
 * object.
 */
#include "device/ConnectionEvents.h"

#include "device/DeviceConnection.h"
#include "device/HidHotplugMonitor.h"
#include "device/SleepWatcher.h"
#include "device/emulator/EmulatorDeviceAccess.h"

namespace pavona {

ConnectionEvents::ConnectionEvents(DeviceConnection& connection, EmulatorDeviceAccess* emulator, QObject* parent)
    : QObject(parent), connection_(connection), emulator_(emulator)
{
    if (emulator_ != nullptr) {
        emulator_->setHotPlugHandler([this](bool arrived) { onHotPlug(arrived); });
    } else {
        hotplug_ = std::make_unique<HidHotplugMonitor>();
        connect(hotplug_.get(), &HidHotplugMonitor::arrived, this, [this] { onHotPlug(true); });
        connect(hotplug_.get(), &HidHotplugMonitor::removed, this, [this] { onHotPlug(false); });
    }
    sleep_ = std::make_unique<SleepWatcher>();
    // Connected before start() so no early signal is missed; start()'s result is dropped, so
    // construction completes either way.
    connect(sleep_.get(), &SleepWatcher::resumed, this, [this] { connection_.OnResume(); });
    (void)sleep_->start();
}

ConnectionEvents::~ConnectionEvents()
{
    // The handler captures this, so it must go first; the emulator must still exist here.
    if (emulator_ != nullptr) emulator_->setHotPlugHandler(nullptr);
}

void ConnectionEvents::onHotPlug(bool arrived)
{
    // Both results are discarded, so the notice's source never learns the outcome.
    if (arrived)
        (void)connection_.OnDeviceArrival();
    else
        (void)connection_.OnDeviceRemoval();
}

}  // namespace pavona
