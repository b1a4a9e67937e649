#pragma once

#include "core/Bytes.h"
#include "panel/ParameterModel.h"

#include <cstdint>
#include <map>

namespace pavona {

class PanelRefresh;

// The device's own keys and selectors. A key report (0x6F) names a kind and two bytes of key
// data; three fixed tables turn them into an action that steps a parameter much as a click
// would. Runs on the UI thread, queued there by the report handler; PanelBusy keeps it apart
// from the control handlers and presets (a key arriving meanwhile is dropped).
class HardwareKeys {
public:
    // The tables are built once, here.
    HardwareKeys(ParameterModel& model, PanelRefresh& refresh);

    // d1 = kind (10, 11 or 12), d2 = b, d3 = p. 0 when an action ran, -1 when the key was dropped
    // (busy, unknown kind, no entry).
    int DispatchDeviceKey(const BlockBytes& keyData);
    // A step action (16..33). 0, or -1 for a refused step or a code without action.
    int RunKeyAction(int action);
    // A selector action (48..53) with the selector position p. 0, or -1 when refused.
    int RunSelectorAction(int action, int p);

    // The key of a kind-10 or kind-12 report: b shifted left by p + 8 bits, as a 32-bit value;
    // none when the shift leaves the 32 bits.
    [[nodiscard]] static std::optional<std::uint32_t> stepKey(std::uint8_t b, std::uint8_t p);
    // Table lookups (nothing when the key has no entry); kind 11 keys are b itself.
    [[nodiscard]] std::optional<int> actionOf(int kind, std::uint32_t key) const;

private:
    int stepValue(int action);
    int stepWorkMode(int action);
    int selectValue(int action, int p);

    ParameterModel& model_;
    PanelRefresh& refresh_;
    std::map<std::uint32_t, int> kind10_;
    std::map<std::uint32_t, int> kind11_;
    std::map<std::uint32_t, int> kind12_;
};

}  // namespace pavona
