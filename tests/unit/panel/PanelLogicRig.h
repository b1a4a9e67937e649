#pragma once

#include "device/emulator/FirmwareModel.h"
#include "panel/ControlNames.h"
#include "panel/Panel.h"
#include "settings/Profile.h"
#include "unit/panel/PanelRig.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace pavona::test {

// One command as it went over the wire: command byte and data bytes d0..d7.
struct Sent {
    std::uint8_t command = 0;
    BlockBytes data{};
    friend bool operator==(const Sent&, const Sent&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Sent& s)
    {
        static const char* digits = "0123456789abcdef";
        out << '{' << digits[s.command >> 4] << digits[s.command & 15] << ':';
        for (std::uint8_t b : s.data) out << ' ' << digits[b >> 4] << digits[b & 15];
        return out << '}';
    }
};

inline Sent voiceSent(const BlockBytes& block) { return {0x60, block}; }
inline Sent registerSent(std::uint8_t reg, std::uint8_t value) { return {0x6E, {0x00, 0x04, reg, value, 0, 0, 0, 0}}; }
inline Sent tableSent(const BlockBytes& table) { return {0x7D, table}; }

// What a user sees of one named control.
struct Seen {
    std::string text;
    bool checked = false;
    int selected = -1;
    bool enabled = true;
    friend bool operator==(const Seen&, const Seen&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Seen& s)
    {
        return out << "{text \"" << s.text << "\", checked " << s.checked << ", selected " << s.selected
                   << ", enabled " << s.enabled << '}';
    }
};

// The panel's logic over a PanelRig. The device's firmware starts from `deviceBlock` and
// `deviceTable`; the panel's table is the factory table.
struct PanelLogicRig : PanelRig {
    Panel panel{model};

    PanelLogicRig()
    {
        transport.setStateReportHandler([this](const BlockBytes& block) { panel.refresh().OnStateReport(block); });
    }

    // The commands written since the last clearSent(), zero reports left out.
    [[nodiscard]] std::vector<Sent> sent() const
    {
        std::vector<Sent> all;
        for (const Report& r : commandReports()) {
            Sent s;
            s.command = r[2];
            for (std::size_t i = 0; i < 8; ++i) s.data[i] = r[7 + i];
            all.push_back(s);
        }
        return all;
    }
    void clearSent() { device.clearWrittenReports(); }

    // Connects the panel to a device holding this block and table, as a connection does; the panel
    // keeps `panelTable`. The read-back's commands are cleared.
    void readBack(const BlockBytes& deviceBlock, const BlockBytes& deviceTable, const BlockBytes& panelTable)
    {
        device.model().setState(FirmwareState{deviceBlock, deviceTable});
        state.EffectVolumeTable.setBytes(panelTable);
        panel.refresh().EnableDeviceControls(false);
        (void)panel.refresh().ReadBackDeviceState();
        clearSent();
    }

    [[nodiscard]] Seen seen(std::string_view name) const
    {
        const auto c = controlNamed(name);
        const FakeControls::State& s = controls.get(c->id);
        return {s.text, s.checked, s.selected, s.enabled};
    }
    [[nodiscard]] std::map<std::string, Seen> seenAll() const
    {
        std::map<std::string, Seen> all;
        for (const NamedControl& c : kNamedControls) all[std::string(c.name)] = seen(c.name);
        return all;
    }

    Panel::Outcome click(std::string_view name) { return panel.click(*controlNamed(name)); }
    Panel::Outcome step(std::string_view name, int direction) { return panel.step(*controlNamed(name), direction); }
    Panel::Outcome select(std::string_view name, int index) { return panel.select(*controlNamed(name), index); }

    [[nodiscard]] std::string presetValue(int preset, std::string_view key) const
    {
        return readProfileString(files.presetFilePath(preset), "setting", key);
    }
    [[nodiscard]] std::string currentConfig() const
    {
        return readProfileString(files.settingIniPath(), "setting", "CurrentConfig");
    }
    // Every file of the settings folder with its content.
    [[nodiscard]] std::map<std::string, std::string> folderContents() const
    {
        std::map<std::string, std::string> all;
        for (const std::string& name : fileNames(folder.path())) all[name] = readFile(folder.path() / name);
        return all;
    }

    // Pauses of one answered exchange and of one that goes unanswered, as the device answers
    // now; sent to a register the firmware keeps apart, so nothing of the panel's state moves.
    [[nodiscard]] std::vector<int> answeredExchange()
    {
        const auto sleeps = bareSendSleeps(0x6E, command::registerWriteData(0x00, 0));
        clearSent();
        return sleeps;
    }
    [[nodiscard]] std::vector<int> unansweredExchange()
    {
        silenceNextAnswer();
        const auto sleeps = bareSendSleeps(0x6E, command::registerWriteData(0x00, 0));
        clearSent();
        return sleeps;
    }
};

// A device block with every field away from its limits and every bit without a control set
// where the device might set it: B1 ducking on, reserved 0x05; B2 stereo mix on, reserved 0x1F;
// B3 microphone on, reserved bit 6, microphone mode 0, effect type 3; B4 monitor on, singing,
// volume 7; B5 record on, speed 4, volume 3; B6 bit 7, threshold 6, volume 5; B7 music on,
// level 5, volume 9.
inline constexpr BlockBytes kDeviceBlock = {0x00, 0x85, 0x9F, 0xC2, 0xA7, 0xB3, 0xD5, 0xC9};
// The same block once the read-back has put in the panel's volume for effect type 3 (9).
inline constexpr BlockBytes kReadBlock = {0x00, 0x85, 0x9F, 0xC2, 0xA7, 0xB3, 0xD9, 0xC9};
// The panel's table (the factory one): type 3 = 9, type 4 = 6, type 5 = 12.
inline constexpr BlockBytes kPanelTable = {0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA};
// The device's own table, different in every nibble: type 3 = 4, type 4 = 3, type 5 = 6.
inline constexpr BlockBytes kDeviceTable = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};

inline BlockBytes withByte(BlockBytes block, std::size_t i, std::uint8_t value)
{
    block[i] = value;
    return block;
}

// The block a commit of kReadBlock sends with byte i changed: B2 carries the commit flag.
inline BlockBytes committed(std::size_t i, std::uint8_t value)
{
    BlockBytes block = withByte(kReadBlock, 2, 0xDF);
    block[i] = value;
    return block;
}

}  // namespace pavona::test
