#pragma once

#include <functional>

namespace pavona {

class ControlServer;
class EmulatorDeviceAccess;

// Control-socket commands that work the emulated device's own knobs, keys, plug and faults, so
// the panel can be driven end to end without hardware:
//   {"cmd":"emulator-state"}
//   {"cmd":"emulator-knob","knob":"monitor-volume","value":12}
//   {"cmd":"emulator-key","kind":12,"b":1,"p":0}
//   {"cmd":"emulator-report","report":"0042..."}  (any 16-byte input report, 32 hex digits)
//   {"cmd":"emulator-unplug"}  {"cmd":"emulator-plug"}
//   {"cmd":"emulator-fault","fault":"no-reply","replies":1,"delayMs":0,"code":0}
//   {"cmd":"emulator-clear-faults"}
// Each is refused with a reason when the program does not run on the emulator.
void registerEmulatorCommands(ControlServer& server, std::function<EmulatorDeviceAccess*()> emulator);

}  // namespace pavona
