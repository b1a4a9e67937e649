#pragma once

#include "device/DeviceAccess.h"
#include "device/HidApi.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QObject;

namespace pavona {

// The device over hidapi's hidraw backend. Construct it on the UI thread: input reports are read
// on a thread of its own and handed to the UI thread's event loop, where the input-report
// handler runs.
class HidDeviceAccess final : public DeviceAccess {
public:
    // Initialises hidapi once for the process; false when the library cannot be used.
    [[nodiscard]] static bool initialiseBackend();
    // Releases hidapi's process-wide state; call after every HidDeviceAccess is gone.
    static void shutdownBackend();

    HidDeviceAccess() : HidDeviceAccess(systemHidApi()) {}
    // Over another HID library (tests); it must outlive this object.
    explicit HidDeviceAccess(HidApi& api);
    ~HidDeviceAccess() override;
    HidDeviceAccess(const HidDeviceAccess&) = delete;
    HidDeviceAccess& operator=(const HidDeviceAccess&) = delete;

    [[nodiscard]] bool findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId) override;
    void openHidMonitor() override;
    void setMonitorMsg(std::uint32_t message) override;
    void outputReport(const Report& report) override;
    void closeHidMonitor() override;
    void closeDevice() override;

    [[nodiscard]] std::uint16_t vendorId() const override { return vendorId_; }
    [[nodiscard]] std::uint16_t productId() const override { return productId_; }
    [[nodiscard]] FindStatus lastFindStatus() const override { return lastFindStatus_; }
    [[nodiscard]] std::string lastFindNode() const override { return lastFindNode_; }

    // Whether a device node is held open (UI thread).
    [[nodiscard]] bool isOpen() const { return writer_ != nullptr; }
    // The hidraw node of the open device; empty when none is open.
    [[nodiscard]] const std::string& openNode() const { return openNode_; }

private:
    [[nodiscard]] bool openPath(const std::string& path);
    void releaseDevice();
    void startReader();
    void stopReader();
    void readLoop(HidConnection* connection);

    HidApi& api_;
    // The reader has a connection of its own: hidapi handles are not safe for a read on one
    // thread and a write on another, and every open hidraw file receives every input report.
    std::unique_ptr<HidConnection> writer_;
    std::unique_ptr<HidConnection> readConnection_;
    std::string openNode_;
    std::thread readerThread_;
    std::atomic<bool> stopReader_{false};
    std::atomic<bool> readerFailed_{false};  // the node went away (unplug) under the reader
    std::atomic<bool> monitorOpen_{false};
    std::unique_ptr<QObject> uiContext_;  // lives on the UI thread; target of the posted reports
    std::uint16_t vendorId_ = 0;
    std::uint16_t productId_ = 0;
    FindStatus lastFindStatus_ = FindStatus::NotPresent;
    std::string lastFindNode_;
};

}  // namespace pavona
