#pragma once

namespace pavona {

// Connection flags shared by the transport and the connection logic. Touched only on the UI
// thread, so plain flags suffice.
struct LinkState {
    bool DeviceOpen = false;       // our device is open
    bool DeviceConnected = false;  // the connect sequence has sent the effect volume table
    bool DeviceRemoved = false;    // our device was unplugged; a waiting request gives up
    bool Quitting = false;         // the program is exiting; sends are refused
};

}  // namespace pavona
