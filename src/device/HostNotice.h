#pragma once

#include "device/CommandTransport.h"

namespace pavona {

// How the panel announces itself to the device.
enum class HostNoticeMode {
    Connect = 0,  // the panel has opened the device
    Exit = 1,     // the panel is about to end
};

// Register write 6E 00 02 01 v (v = 4 at connect, 5 at exit), sent as a request that the device
// answers with code 0xEE. 0 when it was answered so, -1 otherwise. The exit uses a single pass so
// a silent device cannot hold the program up.
[[nodiscard]] int SendHostNotice(CommandTransport& transport, HostNoticeMode mode,
                                 RequestPasses passes = RequestPasses::RepeatUntilAnswered);

// The record SendHostNotice sends, before the transport adds its check byte.
[[nodiscard]] DeviceCommand hostNoticeCommand(HostNoticeMode mode);

}  // namespace pavona
