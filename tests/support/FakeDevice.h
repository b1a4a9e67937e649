#pragma once

#include "device/DeviceAccess.h"
#include "device/emulator/FaultInjector.h"
#include "device/emulator/FirmwareModel.h"
#include "support/FakeEventPump.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pavona::test {

// The device on the FakeEventPump's virtual clock: answers come from a FirmwareModel (or from a
// script of replies) `latency` virtual milliseconds after the command was written, through the
// input-report handler, as events of the pump. Records every output report.
class FakeDevice final : public DeviceAccess {
public:
    static constexpr std::uint16_t kVendorId = 0x0C45;
    static constexpr std::uint16_t kProductId = 0x2A7D;

    explicit FakeDevice(FakeEventPump& pump, const FirmwareModel& model = FirmwareModel{});

    [[nodiscard]] bool findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId) override;
    void openHidMonitor() override;
    void setMonitorMsg(std::uint32_t message) override { lastMonitorMsg_ = message; }
    void outputReport(const Report& report) override;
    void closeHidMonitor() override;
    void closeDevice() override;
    [[nodiscard]] std::uint16_t vendorId() const override { return kVendorId; }
    [[nodiscard]] std::uint16_t productId() const override { return kProductId; }
    [[nodiscard]] FindStatus lastFindStatus() const override { return lastFindStatus_; }
    [[nodiscard]] std::string lastFindNode() const override { return lastFindNode_; }

    // Set-up.
    void setPresent(bool present) { present_ = present; }
    // Present, but opening its node fails.
    void setUnopenable(std::string node) { unopenableNode_ = std::move(node); }
    void setLatency(int milliseconds) { latencyMs_ = milliseconds; }
    // From now on each command written (any non-zero report) takes the next entry as its answer
    // instead of the model's; an empty entry, or the end of the script, means silence.
    void scriptReplies(std::vector<std::optional<Report>> replies);
    void injectFault(const Fault& fault) { faults_.add(fault); }
    // A device-initiated report, delivered after delayMs while the monitor is open.
    void sendFromDevice(const Report& report, int delayMs = 0);
    // Unplugs at once (hot-plug handler called with false).
    void unplug();
    void setHotPlugHandler(std::function<void(bool arrived)> handler) { hotPlugHandler_ = std::move(handler); }
    [[nodiscard]] FirmwareModel& model() { return model_; }

    // Observation.
    [[nodiscard]] const std::vector<Report>& writtenReports() const { return written_; }
    void clearWrittenReports() { written_.clear(); }
    [[nodiscard]] bool isOpen() const { return open_; }
    [[nodiscard]] bool isMonitorOpen() const { return monitorOpen_; }
    [[nodiscard]] int findCalls() const { return findCalls_; }
    [[nodiscard]] int openMonitorCalls() const { return openMonitorCalls_; }
    [[nodiscard]] int closeMonitorCalls() const { return closeMonitorCalls_; }
    [[nodiscard]] int closeDeviceCalls() const { return closeDeviceCalls_; }
    [[nodiscard]] std::uint32_t lastMonitorMsg() const { return lastMonitorMsg_; }

private:
    void deliverLater(int delayMs, const Report& report);

    FakeEventPump& pump_;
    FirmwareModel model_;
    FaultInjector faults_;
    std::optional<std::deque<std::optional<Report>>> script_;
    std::vector<Report> written_;
    std::function<void(bool)> hotPlugHandler_;
    int latencyMs_ = 1;
    bool present_ = true;
    bool open_ = false;
    bool monitorOpen_ = false;
    std::string unopenableNode_;
    std::uint64_t generation_ = 0;  // bumped by unplug and close: answers in flight are lost
    FindStatus lastFindStatus_ = FindStatus::NotPresent;
    std::string lastFindNode_;
    int findCalls_ = 0;
    int openMonitorCalls_ = 0;
    int closeMonitorCalls_ = 0;
    int closeDeviceCalls_ = 0;
    std::uint32_t lastMonitorMsg_ = 0;
};

}  // namespace pavona::test
