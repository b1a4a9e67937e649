#pragma once

#include "device/Report.h"
#include "device/emulator/FirmwareModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pavona::vm {

// The device behind a kernel interface: the emulator's firmware model, the log of what the host
// wrote, and the state as text. No I/O, so it is tested without a kernel.
class DeviceCore {
public:
    // How an output report reaches the device side: the gadget's /dev/hidgN gives the 16 report
    // bytes; uhid gives the report number first (0, as the descriptor has no report id).
    enum class Framing { Bare, ReportNumberFirst };

    explicit DeviceCore(Framing framing) : framing_(framing) {}

    // One output frame as the kernel gave it. Returns the input report the device answers with.
    [[nodiscard]] std::optional<Report> handleOutputFrame(std::span<const std::uint8_t> frame);

    // Turns a knob by its control-socket name; empty when the name is unknown.
    [[nodiscard]] std::optional<Report> turnKnob(std::string_view name, int value);

    // {"block":"…","lastHostNotice":4,"pluggedIn":true,"table":"…"}, one line.
    [[nodiscard]] std::string stateJson(bool pluggedIn) const;
    // Every output report since start or the last clearLog, one hex line each, oldest first.
    [[nodiscard]] const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    [[nodiscard]] const FirmwareModel& model() const { return model_; }

private:
    Framing framing_;
    FirmwareModel model_;
    std::vector<std::string> log_;
};

[[nodiscard]] std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace pavona::vm
