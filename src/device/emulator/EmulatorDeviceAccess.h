#pragma once

#include "device/DeviceAccess.h"
#include "device/emulator/FaultInjector.h"
#include "device/emulator/FirmwareModel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;
class QString;

namespace pavona {

// The device, emulated: a FirmwareModel behind the DeviceAccess operations. Its answers and
// reports come from a thread of its own after a latency, as posted events into the event loop of
// the thread that constructed it (the UI thread), like the hidapi backend's reports.
//
// The DeviceAccess operations and setHotPlugHandler belong to the UI thread; the knob, key,
// plug, fault, state and latency methods may be called from any thread.
class EmulatorDeviceAccess final : public DeviceAccess {
public:
    using HotPlugHandler = std::function<void(bool arrived)>;

    static constexpr std::uint16_t kVendorId = kDeviceVendorId;
    static constexpr std::uint16_t kProductId = kDeviceProductId;
    // One USB full-speed interrupt interval.
    static constexpr std::chrono::milliseconds kDefaultLatency{1};

    explicit EmulatorDeviceAccess(const FirmwareState& state = FirmwareState{FirmwareModel::kFactoryBlock,
                                                                             FirmwareModel::kFactoryEffectTable},
                                  std::chrono::milliseconds latency = kDefaultLatency);
    ~EmulatorDeviceAccess() override;
    EmulatorDeviceAccess(const EmulatorDeviceAccess&) = delete;
    EmulatorDeviceAccess& operator=(const EmulatorDeviceAccess&) = delete;

    // DeviceAccess. Finding fails while unplugged or for other identifiers.
    [[nodiscard]] bool findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId) override;
    void openHidMonitor() override;
    void setMonitorMsg(std::uint32_t message) override;
    void outputReport(const Report& report) override;
    void closeHidMonitor() override;
    void closeDevice() override;
    [[nodiscard]] std::uint16_t vendorId() const override { return kVendorId; }
    [[nodiscard]] std::uint16_t productId() const override { return kProductId; }
    [[nodiscard]] FindStatus lastFindStatus() const override;
    [[nodiscard]] std::string lastFindNode() const override { return {}; }

    // Hot-plug: the handler runs on the UI thread, from its event loop, after each plug/unplug
    // (also the unplug of FaultKind::UnplugMidExchange).
    void setHotPlugHandler(HotPlugHandler handler);
    void unplug();
    void plugIn();
    [[nodiscard]] bool isPluggedIn() const;

    // The device's own controls; each sends its report (if the device is plugged in).
    void turnKnob(FirmwareModel::Knob knob, int value);
    void pressKey(std::uint8_t kind, std::uint8_t b, std::uint8_t p);
    // Any input report, sent as the device would send it (if plugged in): state reports, key
    // reports, reports the panel does not expect.
    void sendReport(const Report& report);

    void injectFault(const Fault& fault);
    void clearFaults();

    void setLatency(std::chrono::milliseconds latency);
    [[nodiscard]] FirmwareState state() const;
    void setState(const FirmwareState& state);
    [[nodiscard]] std::optional<std::uint8_t> lastHostNotice() const;
    [[nodiscard]] bool loadState(const QString& path);
    [[nodiscard]] bool saveState(const QString& path) const;

    // The last output reports the host wrote (at most kOutputHistory), oldest first.
    static constexpr std::size_t kOutputHistory = 64;
    [[nodiscard]] std::vector<Report> recentOutputReports() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Scheduled {
        bool unplug = false;
        Report report{};
        std::uint64_t generation = 0;
    };

    void schedule(Clock::duration delay, Scheduled item);  // mutex_ held
    void run();
    void unplugLocked();  // mutex_ held
    void postHotPlug(bool arrived);
    void postReport(const Report& report, std::uint64_t generation);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    FirmwareModel model_;
    FaultInjector faults_;
    std::multimap<Clock::time_point, Scheduled> queue_;
    std::deque<Report> outputHistory_;
    std::chrono::milliseconds latency_;
    bool plugged_ = true;
    bool open_ = false;         // found and not closed or unplugged since
    bool monitorOpen_ = false;
    bool stopping_ = false;
    bool lastFindFound_ = false;
    // Bumped by every unplug and close, so answers of a former connection are never delivered.
    std::uint64_t generation_ = 0;

    HotPlugHandler hotPlugHandler_;      // UI thread only
    std::unique_ptr<QObject> uiContext_;  // lives on the UI thread; target of the posted events
    std::thread thread_;
};

}  // namespace pavona
