/*
 * Answers reports in place of hardware, on the pump's clock: a written report is recorded, given
 * to the script or the model, passed through the injected faults, and the reply is scheduled as a
 * pump event. Whether the device is present and its monitor open is tested when that event runs,
 * not when it was scheduled. A generation number ties each event to its connection, so closing or
 * unplugging drops what is in flight.
 */
#include "support/FakeDevice.h"

#include <algorithm>

namespace pavona::test {

FakeDevice::FakeDevice(FakeEventPump& pump, const FirmwareModel& model) : pump_(pump), model_(model) {}

bool FakeDevice::findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId)
{
    ++findCalls_;
    lastFindNode_.clear();
    if (!present_ || vendorId != kVendorId || productId != kProductId) {
        lastFindStatus_ = FindStatus::NotPresent;
        open_ = false;
        return false;
    }
    if (!unopenableNode_.empty()) {
        lastFindStatus_ = FindStatus::NoPermission;
        lastFindNode_ = unopenableNode_;
        open_ = false;
        return false;
    }
    lastFindStatus_ = FindStatus::Found;
    open_ = true;
    return true;
}

void FakeDevice::openHidMonitor()
{
    ++openMonitorCalls_;
    monitorOpen_ = true;
}

void FakeDevice::closeHidMonitor()
{
    ++closeMonitorCalls_;
    monitorOpen_ = false;
}

void FakeDevice::closeDevice()
{
    ++closeDeviceCalls_;
    open_ = false;
    ++generation_;
}

void FakeDevice::scriptReplies(std::vector<std::optional<Report>> replies)
{
    // An empty list still sets a script, so the device then stays silent instead of going back to
    // the model.
    script_.emplace(replies.begin(), replies.end());
}

void FakeDevice::outputReport(const Report& report)
{
    // Recorded before the checks, so reports written to a closed or absent device are listed too.
    written_.push_back(report);
    if (!open_ || !present_) return;
    const bool zero = std::all_of(report.begin(), report.end(), [](std::uint8_t b) { return b == 0; });
    if (zero) return;  // the end-of-exchange marker is never answered

    std::optional<Report> answer;
    if (script_) {
        if (!script_->empty()) {
            answer = script_->front();
            script_->pop_front();
        }
    } else {
        answer = model_.handleOutputReport(report);
    }
    if (!answer) return;

    const ReplyPlan plan = faults_.apply(*answer);
    const int delay = latencyMs_ + plan.extraDelayMs;
    if (plan.report) deliverLater(delay, *plan.report);
    // Scheduled after the reply and for the same time, so a fault that answers and unplugs
    // delivers the answer first.
    if (plan.unplug) {
        const std::uint64_t generation = generation_;
        pump_.schedule(delay, [this, generation] {
            if (generation == generation_) unplug();
        });
    }
}

void FakeDevice::sendFromDevice(const Report& report, int delayMs)
{
    deliverLater(delayMs, report);
}

void FakeDevice::deliverLater(int delayMs, const Report& report)
{
    const std::uint64_t generation = generation_;
    pump_.schedule(delayMs, [this, generation, report] {
        if (generation == generation_ && present_ && monitorOpen_) deliverInputReport(report);
    });
}

void FakeDevice::unplug()
{
    if (!present_) return;
    present_ = false;
    open_ = false;
    ++generation_;
    if (hotPlugHandler_) hotPlugHandler_(false);
}

}  // namespace pavona::test
