#include "device/DeviceConnection.h"

#include "device/DeviceLog.h"
#include "device/HostNotice.h"
#include "device/ParseHex4.h"

namespace pavona {

namespace {

// The notification number the device layer is told to use; kept for the calling order only.
constexpr std::uint32_t kHidMonitorMessage = 0x464;
// The engineering fields are read up to this many characters.
constexpr std::size_t kIdTextLimit = 7;

void call(const std::function<void()>& f)
{
    if (f) f();
}

}  // namespace

DeviceConnection::DeviceConnection(DeviceAccess& device, CommandTransport& transport, LinkState& link,
                                   Controls& controls, std::function<void()> postConnect, Steps steps)
    : device_(device), transport_(transport), link_(link), controls_(controls), postConnect_(std::move(postConnect)),
      steps_(std::move(steps))
{
}

void DeviceConnection::OnOpenDevice()
{
    if (link_.DeviceOpen) return;
    const std::uint16_t vendor = ParseHex4(controls_.text(ControlId::VendorIdEdit).substr(0, kIdTextLimit), 4);
    const std::uint16_t product = ParseHex4(controls_.text(ControlId::ProductIdEdit).substr(0, kIdTextLimit), 4);
    if (!device_.findDeviceWithId(vendor, product)) {
        link_.DeviceOpen = false;
        // Present but not ours to open: worth telling the user, unlike a missing device.
        const std::string node =
            device_.lastFindStatus() == FindStatus::NoPermission ? device_.lastFindNode() : std::string{};
        if (!node.empty()) qCWarning(lcDevice, "the device is attached but %s cannot be opened", node.c_str());
        problemNode_ = node;
        notifyStatus();
        return;
    }
    problemNode_.clear();
    controls_.setEnabled(ControlId::CloseDeviceButton, true);
    controls_.setEnabled(ControlId::OpenDeviceButton, false);
    device_.openHidMonitor();
    device_.setMonitorMsg(kHidMonitorMessage);
    link_.DeviceOpen = true;
    sequenceRunning_ = true;
    struct SequenceEnd {
        bool& running;
        ~SequenceEnd() { running = false; }
    } sequenceEnd{sequenceRunning_};
    notifyStatus();

    if (SendHostNotice(transport_, HostNoticeMode::Connect) == -1) {
        qCInfo(lcDevice, "the device did not answer the host notice; connection closed");
        OnCloseDevice();
        return;
    }
    // An unplug handled inside one of the waits below has closed the connection already; its
    // requests have given up, and what follows must not act on a closed device, nor on the one
    // a replug inside the same wait has connected afresh (that connect ran in full).
    const std::uint64_t ours = closes_;
    const auto stillOurs = [this, ours] { return link_.DeviceOpen && closes_ == ours; };
    call(steps_.sendEffectTable);
    if (!stillOurs()) return;
    link_.DeviceConnected = true;
    call(steps_.readBack);
    if (!stillOurs()) return;
    sequenceRunning_ = false;
    notifyStatus();
    call(steps_.makeDefaultAudioDevice);
}

void DeviceConnection::OnCloseDevice()
{
    controls_.setEnabled(ControlId::CloseDeviceButton, false);
    controls_.setEnabled(ControlId::OpenDeviceButton, true);
    if (link_.DeviceOpen) {
        device_.closeHidMonitor();
        device_.closeDevice();
    }
    link_.DeviceOpen = false;
    ++closes_;
    call(steps_.afterClose);
    notifyStatus();
}

bool DeviceConnection::OnDeviceArrival()
{
    if (link_.DeviceOpen) return false;
    link_.DeviceRemoved = false;
    RequestConnect();
    return true;
}

bool DeviceConnection::OnDeviceRemoval()
{
    if (!link_.DeviceOpen) return false;
    if (!device_.findDeviceWithId(kDeviceVendorId, kDeviceProductId)) {
        qCInfo(lcDevice, "the device was unplugged");
        link_.DeviceConnected = false;
        link_.DeviceRemoved = true;
        link_.DeviceOpen = false;
        problemNode_.clear();
        OnCloseDevice();
        return true;
    }
    // Another HID device went away; ours is still there, found anew.
    device_.openHidMonitor();
    device_.setMonitorMsg(kHidMonitorMessage);
    return true;
}

void DeviceConnection::OnResume()
{
    qCInfo(lcDevice, "resumed from suspend; connecting again");
    link_.DeviceConnected = false;
    if (link_.DeviceOpen) OnCloseDevice();
    RequestConnect();
}

ConnectionStatus DeviceConnection::status() const
{
    if (link_.DeviceOpen)
        return link_.DeviceConnected && !sequenceRunning_ ? ConnectionStatus::Connected : ConnectionStatus::Connecting;
    if (!problemNode_.empty()) return ConnectionStatus::NoPermission;
    return ConnectionStatus::NoDevice;
}

void DeviceConnection::notifyStatus()
{
    call(steps_.statusChanged);
}

}  // namespace pavona
