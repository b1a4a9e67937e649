#pragma once

#include "core/LanguageState.h"
#include "device/CommandTransport.h"
#include "device/LinkState.h"
#include "panel/ParameterModel.h"
#include "panel/PanelState.h"
#include "settings/SettingsFiles.h"
#include "support/FakeControls.h"
#include "support/TransportRig.h"
#include "unit/settings/TempFolder.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace pavona::test {

// The parameter model wired to a transport on the virtual clock, a FakeDevice running the
// emulator's firmware (found, monitored, open, connected), settings files in a temporary folder
// and controls over a map. No preset box is pushed in.
struct PanelRig : TransportRig {
    // The pauses `action` made, in order.
    template <typename Action>
    std::vector<int> sleepsOf(Action action)
    {
        pump.clearSleeps();
        action();
        return pump.sleeps();
    }

    // The pauses of one bare transport send of this command, as the device answers right now
    // (faults included): what an operation costs before any pause of its own.
    std::vector<int> bareSendSleeps(std::uint8_t commandByte, const BlockBytes& data)
    {
        return sleepsOf([&] {
            DeviceCommand record = makeCommand(commandByte, data);
            (void)transport.SendCommandJY(static_cast<std::uint8_t>(commandByte & 0x3F), record);
        });
    }

    void silenceNextAnswer() { device.injectFault(Fault{FaultKind::NoReply, 1, 0, 0}); }

    // The command reports written, without the zero reports that end each exchange.
    [[nodiscard]] std::vector<Report> commandReports() const
    {
        std::vector<Report> reports;
        for (const Report& r : device.writtenReports())
            if (std::any_of(r.begin(), r.end(), [](std::uint8_t b) { return b != 0; })) reports.push_back(r);
        return reports;
    }

    [[nodiscard]] std::optional<Report> lastCommandReport() const
    {
        const std::vector<Report> reports = commandReports();
        if (reports.empty()) return std::nullopt;
        return reports.back();
    }

    void pushIn(int preset) { controls.setChecked(kPresetBoxes[preset - 1], true); }

    TempFolder folder;
    SettingsFiles files{folder.path(), folder.path() / "program"};
    FakeControls controls;
    PanelState state;
    LanguageState language = LanguageState::of(Language::SimplifiedChinese);
    ParameterModel model{transport, files, controls, state, language, pump};
};

inline std::vector<int> followedBy(std::vector<int> sleeps, std::initializer_list<int> more)
{
    sleeps.insert(sleeps.end(), more.begin(), more.end());
    return sleeps;
}

}  // namespace pavona::test
