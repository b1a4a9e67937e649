/*
 * Runs an emulated device on its own thread and hands its reports to the thread that constructed
 * it. An output report goes through model_ and faults_ at once; the resulting reply or unplug
 * waits in queue_ until due, when run() posts a reply to uiContext_, and the posted event checks
 * the connection again before delivering. Queue entries carry the generation_ they were made
 * under, which lets closing or unplugging invalidate them. mutex_ guards the state shared by the
 * threads; hotPlugHandler_ relies on the UI thread instead.
 */
#include "device/emulator/EmulatorDeviceAccess.h"

#include "device/DeviceLog.h"
#include "device/PostToThread.h"
#include "device/emulator/FirmwareStateFile.h"

#include <QObject>
#include <QString>

namespace pavona {

EmulatorDeviceAccess::EmulatorDeviceAccess(const FirmwareState& state, std::chrono::milliseconds latency)
    : model_(state), latency_(latency), uiContext_(std::make_unique<QObject>())
{
    // Started last, because run() uses the mutex and the queue as soon as it begins.
    thread_ = std::thread([this] { run(); });
}

EmulatorDeviceAccess::~EmulatorDeviceAccess()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // run() may still post to uiContext_, so the thread has to end before that object goes. The
    // lock is released by now, since run() needs it to leave its wait.
    thread_.join();
    // Events still queued for the UI thread die with their target object.
    uiContext_.reset();
}

bool EmulatorDeviceAccess::findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::lock_guard lock(mutex_);
    lastFindFound_ = plugged_ && vendorId == kVendorId && productId == kProductId;
    // Found again while open: the open device stays as it is, answers on their way included.
    open_ = lastFindFound_;
    return lastFindFound_;
}

FindStatus EmulatorDeviceAccess::lastFindStatus() const
{
    const std::lock_guard lock(mutex_);
    return lastFindFound_ ? FindStatus::Found : FindStatus::NotPresent;
}

void EmulatorDeviceAccess::openHidMonitor()
{
    const std::lock_guard lock(mutex_);
    monitorOpen_ = true;
}

void EmulatorDeviceAccess::setMonitorMsg(std::uint32_t /*message*/) {}

void EmulatorDeviceAccess::closeHidMonitor()
{
    const std::lock_guard lock(mutex_);
    monitorOpen_ = false;
}

void EmulatorDeviceAccess::closeDevice()
{
    const std::lock_guard lock(mutex_);
    if (!open_) return;
    open_ = false;
    // A reply queued under generation 3 no longer matches once this makes it 4, whether it is
    // still in queue_ or already posted.
    ++generation_;
}

void EmulatorDeviceAccess::outputReport(const Report& report)
{
    qCDebug(lcDevice).noquote() << "emulator out" << hexDump(report);
    const std::lock_guard lock(mutex_);
    // Recorded before the open test, so reports written to a closed or unplugged device show up in
    // the history too.
    outputHistory_.push_back(report);
    if (outputHistory_.size() > kOutputHistory) outputHistory_.pop_front();
    if (!open_ || !plugged_) return;

    // The model changes state now; only the answer is delayed. A silent command returns before
    // faults_.apply() and so spends no fault.
    const std::optional<Report> answer = model_.handleOutputReport(report);
    if (!answer) return;
    const ReplyPlan plan = faults_.apply(*answer);
    // A latency of 1 ms with 200 ms extra is due after 201 ms, so replies to later commands can
    // overtake this one.
    const Clock::duration delay = latency_ + std::chrono::milliseconds(plan.extraDelayMs);
    if (plan.report) schedule(delay, Scheduled{false, *plan.report, generation_});
    if (plan.unplug) schedule(delay, Scheduled{true, Report{}, generation_});
}

void EmulatorDeviceAccess::schedule(Clock::duration delay, Scheduled item)
{
    queue_.emplace(Clock::now() + delay, item);
    // run() may be sleeping towards a later due time and has to look at the head of the queue
    // again.
    wake_.notify_all();
}

void EmulatorDeviceAccess::run()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // Copied, since the wait below releases the lock and unplugLocked() can then clear the
        // queue.
        const Clock::time_point due = queue_.begin()->first;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        const Scheduled item = queue_.begin()->second;
        queue_.erase(queue_.begin());
        if (item.generation != generation_) continue;
        if (item.unplug) {
            unplugLocked();
        } else {
            postReport(item.report, item.generation);
        }
    }
}

void EmulatorDeviceAccess::postReport(const Report& report, std::uint64_t generation)
{
    postToThread(uiContext_.get(), [this, report, generation] {
        bool deliver = false;
        {
            const std::lock_guard lock(mutex_);
            deliver = monitorOpen_ && open_ && plugged_ && generation == generation_;
        }
        if (!deliver) return;
        qCDebug(lcDevice).noquote() << "emulator in " << hexDump(report);
        // Outside the lock: mutex_ is not recursive, so a receiver that answers with
        // outputReport() within this call would deadlock.
        deliverInputReport(report);
    });
}

void EmulatorDeviceAccess::postHotPlug(bool arrived)
{
    postToThread(uiContext_.get(), [this, arrived] {
        if (hotPlugHandler_) hotPlugHandler_(arrived);
    });
}

void EmulatorDeviceAccess::setHotPlugHandler(HotPlugHandler handler)
{
    hotPlugHandler_ = std::move(handler);
}

void EmulatorDeviceAccess::unplugLocked()
{
    if (!plugged_) return;
    plugged_ = false;
    open_ = false;
    ++generation_;
    queue_.clear();
    qCDebug(lcDevice) << "emulator unplugged";
    postHotPlug(false);
}

void EmulatorDeviceAccess::unplug()
{
    const std::lock_guard lock(mutex_);
    unplugLocked();
}

// The model keeps its state while unplugged, but open_ stays false until findDeviceWithId()
// succeeds again.
void EmulatorDeviceAccess::plugIn()
{
    const std::lock_guard lock(mutex_);
    if (plugged_) return;
    plugged_ = true;
    qCDebug(lcDevice) << "emulator plugged in";
    postHotPlug(true);
}

bool EmulatorDeviceAccess::isPluggedIn() const
{
    const std::lock_guard lock(mutex_);
    return plugged_;
}

void EmulatorDeviceAccess::turnKnob(FirmwareModel::Knob knob, int value)
{
    const std::lock_guard lock(mutex_);
    // The knob moves even while unplugged; only its report is dropped. Unlike an answer, the
    // report bypasses faults_.
    const Report report = model_.turnKnob(knob, value);
    if (plugged_) schedule(latency_, Scheduled{false, report, generation_});
}

void EmulatorDeviceAccess::pressKey(std::uint8_t kind, std::uint8_t b, std::uint8_t p)
{
    const std::lock_guard lock(mutex_);
    if (plugged_) schedule(latency_, Scheduled{false, FirmwareModel::keyReport(kind, b, p), generation_});
}

void EmulatorDeviceAccess::sendReport(const Report& report)
{
    const std::lock_guard lock(mutex_);
    if (plugged_) schedule(latency_, Scheduled{false, report, generation_});
}

void EmulatorDeviceAccess::injectFault(const Fault& fault)
{
    const std::lock_guard lock(mutex_);
    faults_.add(fault);
}

void EmulatorDeviceAccess::clearFaults()
{
    const std::lock_guard lock(mutex_);
    faults_.clear();
}

void EmulatorDeviceAccess::setLatency(std::chrono::milliseconds latency)
{
    const std::lock_guard lock(mutex_);
    latency_ = latency;
}

FirmwareState EmulatorDeviceAccess::state() const
{
    const std::lock_guard lock(mutex_);
    return model_.state();
}

void EmulatorDeviceAccess::setState(const FirmwareState& state)
{
    const std::lock_guard lock(mutex_);
    model_.setState(state);
}

std::optional<std::uint8_t> EmulatorDeviceAccess::lastHostNotice() const
{
    const std::lock_guard lock(mutex_);
    return model_.lastHostNotice();
}

bool EmulatorDeviceAccess::loadState(const QString& path)
{
    // Starts from the current state so that a key missing from the file keeps its value. No lock
    // is held here because state() and setState() each take it themselves.
    FirmwareState loaded = state();
    if (!loadFirmwareState(path, loaded)) return false;
    setState(loaded);
    return true;
}

bool EmulatorDeviceAccess::saveState(const QString& path) const
{
    return saveFirmwareState(path, state());
}

std::vector<Report> EmulatorDeviceAccess::recentOutputReports() const
{
    const std::lock_guard lock(mutex_);
    return {outputHistory_.begin(), outputHistory_.end()};
}

}  // namespace pavona
