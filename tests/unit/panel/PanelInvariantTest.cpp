// Seeded random sessions of everything a user and the device can do to the panel, checking after
// every action that the panel shows what the device holds. A failure names the seed, the action
// and every action before it; the same seed plays the same session again.
#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "settings/HexBlockText.h"
#include "unit/panel/PanelSessionRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace pavona {
namespace {

using test::PanelSessionRig;
using Knob = FirmwareModel::Knob;

// std::mt19937 is fixed by the standard, so a seed plays the same session everywhere.
class Dice {
public:
    explicit Dice(std::uint32_t seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint32_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    const T& pick(const T (&items)[N])
    {
        return items[static_cast<std::size_t>(below(static_cast<int>(N)))];
    }
    std::uint8_t byte() { return static_cast<std::uint8_t>(below(256)); }

private:
    std::mt19937 engine_;
};

std::string nameOf(ControlId id)
{
    for (const NamedControl& c : kNamedControls)
        if (c.id == id) return std::string(c.name);
    return std::to_string(toInt(id));
}

// A block the device could hold: anything, but a microphone mode the list has (0 to 2).
BlockBytes anyBlock(Dice& dice)
{
    BlockBytes bytes{};
    for (std::uint8_t& b : bytes) b = dice.byte();
    VoiceBlock block{bytes};
    block.set(VoiceField::MicMode, static_cast<unsigned>(dice.below(3)));
    return block.bytes;
}

BlockBytes anyTable(Dice& dice)
{
    BlockBytes table{};
    for (std::uint8_t& b : table) b = dice.byte();
    return table;
}

// Everything on screen that differs from the device's block, decoded; empty when all agree.
std::string differences(PanelSessionRig& rig)
{
    std::ostringstream out;
    const VoiceBlock held{rig.device.model().block()};
    const test::FakeControls& controls = rig.controls;
    for (const NumericParameter& p : kNumericParameters) {
        const std::string shown = controls.text(p.valueBox);
        if (shown != std::to_string(held.shown(p.field)))
            out << nameOf(p.valueBox) << " shows \"" << shown << "\", the device holds " << held.shown(p.field) << "\n";
    }
    for (ControlId box : {ControlId::MonitorMuteCheck, ControlId::MicMuteCheck, ControlId::MusicMuteCheck,
                          ControlId::RecordMuteCheck, ControlId::DuckingOffCheck, ControlId::StereoMixCheck}) {
        const auto bit = ControlHandlers::checkBoxBit(box);
        const bool expected = held.get(bit->bit) == bit->whenChecked;
        if (controls.isChecked(box) != expected)
            out << nameOf(box) << " is " << (expected ? "unchecked" : "checked") << " against the device's bit\n";
    }
    const auto micMode = static_cast<int>(held.get(VoiceField::MicMode));
    if (controls.selectedIndex(ControlId::MicModeList) != micMode)
        out << "mic-mode shows " << controls.selectedIndex(ControlId::MicModeList) << ", the device holds " << micMode
            << "\n";
    // By design: with the microphone passing straight through the device works in singing
    // mode, and a refresh puts singing into the panel's block and shows it, whatever mode the
    // device's block names. Only then may the two modes differ (a mode key still moves the
    // panel's, and commits it).
    const bool forcedSinging = micMode == 2 && rig.state.VoiceBlock.get(VoiceField::WorkMode) == kSingingMode;
    const int mode = forcedSinging ? kSingingMode : static_cast<int>(held.get(VoiceField::WorkMode));
    for (int m = 0; m < 3; ++m)
        if (controls.isChecked(kWorkModeRadios[m]) != (m == mode))
            out << nameOf(kWorkModeRadios[m]) << " is " << (m == mode ? "unchecked" : "checked")
                << ", the device works in mode " << held.get(VoiceField::WorkMode) << "\n";

    // What the next commit sends, and what the next device report is told apart from.
    if (rig.state.LastDeviceBlock != held.bytes)
        out << "LastDeviceBlock " << toHexBlockText(rig.state.LastDeviceBlock) << ", the device holds "
            << toHexBlockText(held.bytes) << "\n";
    for (const VoiceFieldLayout& f : kVoiceFields) {
        // B0 is the device's own (a commit sends 0 there); the pass-through exception above.
        if (f.field == VoiceField::B0 || (forcedSinging && f.field == VoiceField::WorkMode)) continue;
        if (rig.state.VoiceBlock.get(f.field) != held.get(f.field)) {
            out << "the panel's block " << toHexBlockText(rig.state.VoiceBlock.bytes) << " differs from the device's "
                << toHexBlockText(held.bytes) << "\n";
            break;
        }
    }
    return out.str();
}

struct Action {
    std::string what;
    std::function<void()> run;
};

const char* const kKnobNames[] = {"monitor-volume", "music-volume",      "record-volume",
                                  "effect-type",    "effect-volume",     "ducking-speed",
                                  "ducking-threshold", "ducking-level",  "work-mode"};
const Knob kKnobs[] = {Knob::MonitorVolume,    Knob::MusicVolume,      Knob::RecordVolume,
                       Knob::EffectType,       Knob::EffectVolume,     Knob::DuckingSpeed,
                       Knob::DuckingThreshold, Knob::DuckingLevel,     Knob::WorkMode};

// Key data of the device's keys and selectors: the pairs of the three tables, and some the
// device's firmware might send besides.
const std::pair<std::uint8_t, std::uint8_t> kStepKeys10[] = {{1, 0}, {1, 1}, {3, 0}, {1, 2}, {3, 1}, {1, 3},
                                                             {3, 2}, {1, 4}, {3, 3}, {1, 5}, {1, 6}, {1, 7}};
const std::pair<std::uint8_t, std::uint8_t> kStepKeys12[] = {{1, 0}, {1, 1}, {1, 2},  {1, 3},  {1, 4},  {1, 5},
                                                             {3, 6}, {3, 7}, {3, 8},  {3, 9},  {3, 10}, {3, 11},
                                                             {3, 12}, {3, 13}};
const std::uint8_t kSelectors[] = {6, 9, 10, 11, 12, 13};

std::string typedText(Dice& dice, const NumericParameter& p)
{
    switch (dice.below(10)) {
    case 0: return std::to_string(dice.between(p.maxValue + 1, 999));
    case 1: return "0";
    case 2: return "00" + std::to_string(dice.between(p.minValue, p.maxValue));
    case 3: return "99999999999999999999";
    case 4: {
        const char* const junk[] = {"", "abc", "7x", " 7", "-1", "+3", "1.5", "x9"};
        return dice.pick(junk);
    }
    default: return std::to_string(dice.between(p.minValue, p.maxValue));
    }
}

// One action the user or the device can take now; nothing when the roll falls on a control the
// user cannot reach (it is disabled) or on a device that is not there.
std::optional<Action> nextAction(Dice& dice, PanelSessionRig& rig)
{
    Controls& controls = rig.controls;
    const bool plugged = rig.pluggedIn();
    if (!plugged && dice.chance(40)) return Action{"plug in", [&rig] { rig.plugIn(); }};
    const int roll = dice.below(100);
    if (roll < 16) {
        const NamedControl& c = kNamedControls[static_cast<std::size_t>(dice.below(8))];
        if (!controls.isEnabled(c.stepper)) return std::nullopt;
        const int direction = dice.chance(50) ? 1 : -1;
        return Action{"step " + std::string(c.name) + (direction > 0 ? " up" : " down"),
                      [&rig, c, direction] { (void)rig.panel.step(c, direction); }};
    }
    if (roll < 34) {
        const NumericParameter& p = kNumericParameters[static_cast<std::size_t>(dice.below(8))];
        if (!controls.isEnabled(p.valueBox)) return std::nullopt;
        const std::string text = typedText(dice, p);
        return Action{"type \"" + text + "\" into " + nameOf(p.valueBox), [&rig, p, text] {
                          rig.controls.setText(p.valueBox, text);
                          (void)rig.panel.valueEntered(p.valueBox);
                      }};
    }
    if (roll < 52) {
        const char* const clickable[] = {"music-mode",  "chat-mode",   "singing-mode", "monitor-mute",
                                         "mic-mute",    "music-mute",  "record-mute",  "ducking-off",
                                         "stereo-mix",  "preset-1",    "preset-2",     "preset-3",
                                         "preset-4",    "factory-reset"};
        const std::string name = dice.pick(clickable);
        if (!controls.isEnabled(controlNamed(name)->id)) return std::nullopt;
        return Action{"click " + name, [&rig, name] { (void)rig.click(name); }};
    }
    if (roll < 56) {
        if (!controls.isEnabled(ControlId::MicModeList)) return std::nullopt;
        const int index = dice.below(3);
        return Action{"select mic-mode " + std::to_string(index), [&rig, index] { (void)rig.select("mic-mode", index); }};
    }
    if (roll < 59) {
        std::string voice = toHexBlockText(anyBlock(dice));
        std::string effect = toHexBlockText(anyTable(dice));
        if (dice.chance(10)) voice.pop_back();
        if (dice.chance(5)) effect = "C869ACCECD8A67B";
        return Action{"preset-record " + voice + " " + effect, [&rig, voice, effect] {
                          PresetRecord record{};
                          std::copy(voice.begin(), voice.end(), record.begin() + kPresetRecordVoiceOffset);
                          std::copy(effect.begin(), effect.end(), record.begin() + kPresetRecordEffectOffset);
                          (void)rig.panel.presets().OnPresetRecord(record);
                      }};
    }
    if (roll < 74) {
        const int k = dice.below(9);
        const int value = dice.chance(10) ? dice.between(-3, 20) : dice.between(0, 15);
        return Action{"knob " + std::string(kKnobNames[k]) + " " + std::to_string(value),
                      [&rig, k, value] { rig.turnKnob(kKnobs[k], value); }};
    }
    if (roll < 96) {
        if (!plugged) return std::nullopt;
        const int kinds[] = {10, 11, 12};
        const int kind = dice.pick(kinds);
        std::uint8_t b = 0;
        std::uint8_t p = 0;
        if (kind == 11) {
            b = dice.chance(90) ? dice.pick(kSelectors) : dice.byte();
            p = static_cast<std::uint8_t>(dice.between(0, 17));
        } else if (dice.chance(90)) {
            std::tie(b, p) = kind == 10 ? dice.pick(kStepKeys10) : dice.pick(kStepKeys12);
        } else {
            b = static_cast<std::uint8_t>(dice.below(8));
            p = static_cast<std::uint8_t>(dice.below(30));
        }
        return Action{"key " + std::to_string(kind) + " " + std::to_string(b) + " " + std::to_string(p),
                      [&rig, kind, b, p] { rig.pressKey(static_cast<std::uint8_t>(kind), b, p); }};
    }
    if (!plugged) return std::nullopt;
    return Action{"unplug", [&rig] { rig.unplug(); }};
}

struct Session {
    std::uint32_t seed;
    int actions;
};

class PanelInvariantTest : public testing::TestWithParam<Session> {};

TEST_P(PanelInvariantTest, ThePanelShowsWhatTheDeviceHolds)
{
    const Session session = GetParam();
    Dice dice(session.seed);
    PanelSessionRig rig;
    rig.device.model().setState(FirmwareState{anyBlock(dice), anyTable(dice)});
    std::vector<std::string> done{"connect to a device holding " + toHexBlockText(rig.device.model().block()) +
                                  " with table " + toHexBlockText(rig.device.model().effectTable())};
    rig.connect();
    ASSERT_TRUE(rig.connected());

    const auto replay = [&] {
        std::ostringstream out;
        for (std::size_t i = 0; i < done.size(); ++i) out << "  " << i << ": " << done[i] << "\n";
        return out.str();
    };
    for (int i = 0; i <= session.actions; ++i) {
        if (i > 0) {
            std::optional<Action> action;
            while (!(action = nextAction(dice, rig))) {}
            done.push_back(action->what);
            action->run();
        }
        // Nothing is claimed about a panel without a device: its controls are off.
        if (!rig.connected()) continue;
        const std::string wrong = differences(rig);
        ASSERT_TRUE(wrong.empty()) << "seed " << session.seed << ", action " << i << " (" << done.back() << "):\n"
                                   << wrong << "actions so far:\n"
                                   << replay();
        ASSERT_FALSE(rig.state.PanelBusy.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PanelInvariantTest,
                         testing::Values(Session{1, 600}, Session{2, 600}, Session{7, 600}, Session{1234, 600},
                                         Session{0xC0FFEE, 600}, Session{20240611, 600}),
                         [](const testing::TestParamInfo<Session>& param) {
                             return "seed" + std::to_string(param.param.seed);
                         });

}  // namespace
}  // namespace pavona
