#include "DeviceCore.h"

#include <algorithm>
#include <utility>

namespace pavona::vm {

std::string toHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0F]);
    }
    return text;
}

std::optional<Report> DeviceCore::handleOutputFrame(std::span<const std::uint8_t> frame)
{
    // uhid passes on the report number the host wrote in front. usbhid drops a leading 0 before
    // the report goes on the wire (no report ids), so the device side does the same.
    if (framing_ == Framing::ReportNumberFirst && !frame.empty() && frame[0] == 0) frame = frame.subspan(1);
    // A frame of another length is kept in the log as it came, so a framing fault shows there,
    // but the firmware only ever takes whole reports.
    log_.push_back(toHex(frame));
    if (frame.size() != kReportSize) return std::nullopt;
    Report report{};
    std::copy(frame.begin(), frame.end(), report.begin());
    return model_.handleOutputReport(report);
}

std::optional<Report> DeviceCore::turnKnob(std::string_view name, int value)
{
    using K = FirmwareModel::Knob;
    // The knob names of the panel's emulator-knob command.
    static constexpr std::pair<std::string_view, K> names[] = {
        {"monitor-volume", K::MonitorVolume},
        {"music-volume", K::MusicVolume},
        {"record-volume", K::RecordVolume},
        {"effect-type", K::EffectType},
        {"effect-volume", K::EffectVolume},
        {"ducking-speed", K::DuckingSpeed},
        {"ducking-threshold", K::DuckingThreshold},
        {"ducking-level", K::DuckingLevel},
        {"work-mode", K::WorkMode},
    };
    for (const auto& [n, knob] : names)
        if (n == name) return model_.turnKnob(knob, value);
    return std::nullopt;
}

std::string DeviceCore::stateJson(bool pluggedIn) const
{
    std::string text = "{\"block\":\"" + toHex(model_.block()) + "\"";
    if (const auto notice = model_.lastHostNotice()) text += ",\"lastHostNotice\":" + std::to_string(*notice);
    text += ",\"pluggedIn\":";
    text += pluggedIn ? "true" : "false";
    text += ",\"table\":\"" + toHex(model_.effectTable()) + "\"}";
    return text;
}

}  // namespace pavona::vm
