#pragma once

#include "device/CommandTransport.h"
#include "device/DeviceAccess.h"
#include "device/LinkState.h"
#include "core/Controls.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pavona {

// What the user can be told about the connection.
enum class ConnectionStatus {
    NoDevice,      // closed: nothing of ours is attached (or it did not answer)
    Connecting,    // open, waiting for the device to answer the host notice and the read-back
    Connected,     // the connect sequence ran to its end
    NoPermission,  // attached, but its node cannot be opened; see problemNode()
};

// Finds, opens and announces the device, brings it and the panel into step, and follows it
// across unplugging and plugging in. Runs on the UI thread. The steps that belong to other
// subsystems (presets, read-back, default audio device, companion windows) are handed in.
class DeviceConnection {
public:
    struct Steps {
        // Loads the active preset's effect volume table and sends it.
        std::function<void()> sendEffectTable;
        // Reads the device's settings back into the panel (and enables its controls).
        std::function<void()> readBack;
        // Makes the device the default playback and recording device.
        std::function<void()> makeDefaultAudioDevice;
        // The panel's part of a close: controls, companion buttons and windows.
        std::function<void()> afterClose;
        // The connection state the user sees may have changed.
        std::function<void()> statusChanged;
    };

    // postConnect delivers a connect request later from the event loop (the window clicks its
    // hidden open button), never inside the code that asks.
    DeviceConnection(DeviceAccess& device, CommandTransport& transport, LinkState& link, Controls& controls,
                     std::function<void()> postConnect, Steps steps);

    void RequestConnect() { postConnect_(); }

    // The connect; does nothing while a device is open.
    void OnOpenDevice();
    void OnCloseDevice();

    // Notices of some HID device arriving or leaving; they do not say which. True when handled.
    bool OnDeviceArrival();
    bool OnDeviceRemoval();

    // The system woke from suspend. The device may have lost its settings while the bus slept,
    // so what the panel shows is no longer known to be on it: an open connection is closed
    // without a word to the device and a full connect is asked for.
    void OnResume();

    [[nodiscard]] ConnectionStatus status() const;
    // The node of a device that is attached but cannot be opened; empty otherwise.
    [[nodiscard]] const std::string& problemNode() const { return problemNode_; }

private:
    void notifyStatus();

    DeviceAccess& device_;
    CommandTransport& transport_;
    LinkState& link_;
    Controls& controls_;
    std::function<void()> postConnect_;
    Steps steps_;
    std::string problemNode_;
    // Counts the closes, so a connect resumed after its wait can tell it is no longer current.
    std::uint64_t closes_ = 0;
    // The connect sequence is between its host notice and its read-back. The waits in it run
    // events, so the window and the control socket are asked meanwhile.
    bool sequenceRunning_ = false;
};

}  // namespace pavona
