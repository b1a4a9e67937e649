#include "device/HidDeviceAccess.h"

#include "device/DeviceLog.h"
#include "device/PostToThread.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <array>

namespace pavona {

namespace {

// How long one read waits before it looks at the stop flag again; bounds how long closing takes.
constexpr int kReadTimeoutMs = 50;
// Larger than our 16 bytes, so a longer report is not split across reads.
constexpr std::size_t kReadBufferSize = 64;
// Usage pages 0xFF00 to 0xFFFF are vendor-defined: the interface our commands go to. The other
// interfaces of the device (audio controls, keys) are for the system and ignore them.
constexpr std::uint16_t kVendorUsagePageFirst = 0xFF00;

// The interface to open: the first on a vendor-defined usage page, else the first listed.
const HidInterfaceInfo& chooseInterface(const std::vector<HidInterfaceInfo>& interfaces)
{
    const auto vendorDefined = std::find_if(interfaces.begin(), interfaces.end(), [](const HidInterfaceInfo& i) {
        return i.usagePage >= kVendorUsagePageFirst;
    });
    return vendorDefined != interfaces.end() ? *vendorDefined : interfaces.front();
}

}  // namespace

bool HidDeviceAccess::initialiseBackend()
{
    return initialiseSystemHidApi();
}

void HidDeviceAccess::shutdownBackend()
{
    shutdownSystemHidApi();
}

HidDeviceAccess::HidDeviceAccess(HidApi& api) : api_(api), uiContext_(std::make_unique<QObject>()) {}

HidDeviceAccess::~HidDeviceAccess()
{
    releaseDevice();
    // Reports still queued for the UI thread die with their target object.
    uiContext_.reset();
}

bool HidDeviceAccess::findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::vector<HidInterfaceInfo> interfaces = api_.enumerate(vendorId, productId);
    if (interfaces.empty()) {
        // Gone, possibly without the close calls: whatever we still hold is stale.
        releaseDevice();
        lastFindStatus_ = FindStatus::NotPresent;
        lastFindNode_.clear();
        return false;
    }
    const std::string path = chooseInterface(interfaces).path;

    if (isOpen() && path == openNode_ && !readerFailed_.load()) {
        // Found again while open (another HID device went away): keep the working handle.
        lastFindStatus_ = FindStatus::Found;
        lastFindNode_.clear();
        return true;
    }

    releaseDevice();
    if (!openPath(path)) {
        lastFindStatus_ = FindStatus::NoPermission;
        lastFindNode_ = path;
        qCWarning(lcDevice).noquote() << "device" << QString::number(vendorId, 16) << QString::number(productId, 16)
                                      << "present but" << QString::fromStdString(path)
                                      << "cannot be opened:" << QString::fromStdString(api_.openErrorText());
        return false;
    }
    vendorId_ = vendorId;
    productId_ = productId;
    lastFindStatus_ = FindStatus::Found;
    lastFindNode_.clear();
    startReader();
    qCDebug(lcDevice).noquote() << "opened" << QString::fromStdString(path);
    return true;
}

bool HidDeviceAccess::openPath(const std::string& path)
{
    std::unique_ptr<HidConnection> writer = api_.openPath(path);
    if (writer == nullptr) return false;
    std::unique_ptr<HidConnection> reader = api_.openPath(path);
    if (reader == nullptr) return false;
    writer_ = std::move(writer);
    readConnection_ = std::move(reader);
    openNode_ = path;
    return true;
}

void HidDeviceAccess::releaseDevice()
{
    stopReader();
    readConnection_.reset();
    writer_.reset();
    openNode_.clear();
}

void HidDeviceAccess::startReader()
{
    stopReader_.store(false);
    readerFailed_.store(false);
    readerThread_ = std::thread([this, connection = readConnection_.get()] { readLoop(connection); });
}

void HidDeviceAccess::stopReader()
{
    if (!readerThread_.joinable()) return;
    stopReader_.store(true);
    readerThread_.join();
}

void HidDeviceAccess::readLoop(HidConnection* connection)
{
    std::array<std::uint8_t, kReadBufferSize> buffer{};
    while (!stopReader_.load()) {
        const int count = connection->readTimeout(buffer.data(), buffer.size(), kReadTimeoutMs);
        if (count < 0) {
            // The node is gone (unplugged); the next find reopens.
            readerFailed_.store(true);
            qCDebug(lcDevice).noquote() << "reading stopped:" << QString::fromStdString(connection->errorText());
            return;
        }
        if (count == 0) continue;
        // Our device has no report ids, so the report arrives as its 16 bytes without a prefix.
        Report report{};
        std::copy_n(buffer.begin(), std::min(static_cast<std::size_t>(count), report.size()), report.begin());
        qCDebug(lcDevice).noquote() << "in " << hexDump(report);
        if (!monitorOpen_.load()) continue;
        postToThread(uiContext_.get(), [this, report] {
            if (monitorOpen_.load()) deliverInputReport(report);
        });
    }
}

void HidDeviceAccess::openHidMonitor()
{
    monitorOpen_.store(true);
}

void HidDeviceAccess::setMonitorMsg(std::uint32_t /*message*/)
{
    // Reports reach the handler as queued events; there is no message number to set.
}

void HidDeviceAccess::outputReport(const Report& report)
{
    qCDebug(lcDevice).noquote() << "out" << hexDump(report);
    if (writer_ == nullptr) return;
    // hidapi takes the first byte as the report id, and a 0 (a device without numbered reports,
    // like ours) is stripped before the report goes out. Without this leading 0 byte 0 of our
    // report would be eaten, so 17 bytes are written and all 16 of ours reach the device.
    std::array<std::uint8_t, kReportSize + 1> buffer{};
    std::copy(report.begin(), report.end(), buffer.begin() + 1);
    if (writer_->write(buffer.data(), buffer.size()) < 0) {
        qCDebug(lcDevice).noquote() << "write failed:" << QString::fromStdString(writer_->errorText());
    }
}

void HidDeviceAccess::closeHidMonitor()
{
    monitorOpen_.store(false);
}

void HidDeviceAccess::closeDevice()
{
    releaseDevice();
}

}  // namespace pavona
