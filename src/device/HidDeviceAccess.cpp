#include "device/HidDeviceAccess.h"

#include "device/DeviceLog.h"

#include <hidapi/hidapi.h>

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

QString lastHidError(hid_device* handle)
{
    const wchar_t* text = hid_error(handle);
    return text != nullptr ? QString::fromWCharArray(text) : QString();
}

}  // namespace

bool HidDeviceAccess::initialiseBackend()
{
    return hid_init() == 0;
}

void HidDeviceAccess::shutdownBackend()
{
    (void)hid_exit();
}

HidDeviceAccess::HidDeviceAccess() : uiContext_(std::make_unique<QObject>()) {}

HidDeviceAccess::~HidDeviceAccess()
{
    releaseDevice();
    // Reports still queued for the UI thread die with their target object.
    uiContext_.reset();
}

bool HidDeviceAccess::findDeviceWithId(std::uint16_t vendorId, std::uint16_t productId)
{
    hid_device_info* found = hid_enumerate(vendorId, productId);
    if (found == nullptr) {
        // Gone, possibly without the close calls: whatever we still hold is stale.
        releaseDevice();
        lastFindStatus_ = FindStatus::NotPresent;
        lastFindNode_.clear();
        return false;
    }
    const std::string path = found->path != nullptr ? found->path : "";
    hid_free_enumeration(found);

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
                                      << "cannot be opened:" << lastHidError(nullptr);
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
    hid_device* writer = hid_open_path(path.c_str());
    if (writer == nullptr) return false;
    hid_device* reader = hid_open_path(path.c_str());
    if (reader == nullptr) {
        hid_close(writer);
        return false;
    }
    writeHandle_ = writer;
    readHandle_ = reader;
    openNode_ = path;
    return true;
}

void HidDeviceAccess::releaseDevice()
{
    stopReader();
    if (readHandle_ != nullptr) hid_close(readHandle_);
    if (writeHandle_ != nullptr) hid_close(writeHandle_);
    readHandle_ = nullptr;
    writeHandle_ = nullptr;
    openNode_.clear();
}

void HidDeviceAccess::startReader()
{
    stopReader_.store(false);
    readerFailed_.store(false);
    reader_ = std::thread([this, handle = readHandle_] { readLoop(handle); });
}

void HidDeviceAccess::stopReader()
{
    if (!reader_.joinable()) return;
    stopReader_.store(true);
    reader_.join();
}

void HidDeviceAccess::readLoop(hid_device* handle)
{
    std::array<unsigned char, kReadBufferSize> buffer{};
    while (!stopReader_.load()) {
        const int count = hid_read_timeout(handle, buffer.data(), buffer.size(), kReadTimeoutMs);
        if (count < 0) {
            // The node is gone (unplugged); the next find reopens.
            readerFailed_.store(true);
            qCDebug(lcDevice).noquote() << "reading stopped:" << lastHidError(handle);
            return;
        }
        if (count == 0) continue;
        // Our device has no report ids, so the report arrives as its 16 bytes without a prefix.
        Report report{};
        std::copy_n(buffer.begin(), std::min(static_cast<std::size_t>(count), report.size()), report.begin());
        qCDebug(lcDevice).noquote() << "in " << hexDump(report);
        if (!monitorOpen_.load()) continue;
        QMetaObject::invokeMethod(
            uiContext_.get(),
            [this, report] {
                if (monitorOpen_.load()) deliverInputReport(report);
            },
            Qt::QueuedConnection);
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
    if (writeHandle_ == nullptr) return;
    // hidapi takes the first byte as the report id, and a 0 (a device without numbered reports,
    // like ours) is stripped before the report goes out. Without this leading 0 byte 0 of our
    // report would be eaten, so 17 bytes are written and all 16 of ours reach the device.
    std::array<unsigned char, kReportSize + 1> buffer{};
    std::copy(report.begin(), report.end(), buffer.begin() + 1);
    if (hid_write(writeHandle_, buffer.data(), buffer.size()) < 0) {
        qCDebug(lcDevice).noquote() << "write failed:" << lastHidError(writeHandle_);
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
