/*
 * Turns a key report from the device into a change of the panel, the VoiceBlock and the device's
 * registers. DispatchDeviceKey takes PanelBusy, looks up the action for the report's kind and
 * hands it to RunSelectorAction for kind 11 or to RunKeyAction for the others. Steps move relative
 * to the present value, while selectors set the position they are given. Both show the new value
 * before committing and keep it whatever the commit returns. State reports are held back while an
 * action runs and let go afterwards.
 */
#include "panel/HardwareKeys.h"

#include "panel/Logging.h"
#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/PanelBusyGuard.h"
#include "panel/PanelRefresh.h"
#include "panel/ValueBox.h"

#include <utility>

namespace pavona {

namespace {

constexpr int kKindSteps = 10;
constexpr int kKindSelectors = 11;
constexpr int kKindSteps2 = 12;

// The device's two key layouts give some keys different actions; kind 10 has no monitor,
// music or record steps and kind 12 no effect-type steps.
constexpr std::pair<std::uint32_t, int> kKind10[] = {
    {0x100, 16},  {0x200, 22},  {0x300, 24},  {0x400, 28},  {0x600, 25},  {0x800, 29},
    {0xC00, 26},  {0x1000, 30}, {0x1800, 27}, {0x2000, 31}, {0x4000, 32}, {0x8000, 33},
};
// Keyed by the plain byte b; the position p is not part of the key and goes to the action as its
// value.
constexpr std::pair<std::uint32_t, int> kKind11[] = {
    {6, 48}, {9, 49}, {10, 50}, {11, 51}, {12, 52}, {13, 53},
};
constexpr std::pair<std::uint32_t, int> kKind12[] = {
    {0x100, 16},    {0x200, 17},    {0x400, 20},    {0x800, 21},     {0x1000, 18},    {0x2000, 19},
    {0xC000, 24},   {0x18000, 25},  {0x30000, 28},  {0x60000, 29},   {0xC0000, 30},   {0x180000, 31},
    {0x300000, 32}, {0x600000, 33},
};

struct StepAction {
    int action;
    VoiceField field;
    int step;
};
// Each field named here needs a NumericParameter, because stepValue uses the result of that lookup
// without testing it.
constexpr StepAction kStepActions[] = {
    {16, VoiceField::MonitorVolume, +1},    {17, VoiceField::MonitorVolume, -1},
    {18, VoiceField::MusicVolume, +1},      {19, VoiceField::MusicVolume, -1},
    {20, VoiceField::RecordVolume, +1},     {21, VoiceField::RecordVolume, -1},
    {26, VoiceField::EffectType, +1},       {27, VoiceField::EffectType, -1},
    {28, VoiceField::DuckingSpeed, +1},     {29, VoiceField::DuckingSpeed, -1},
    {30, VoiceField::DuckingThreshold, +1}, {31, VoiceField::DuckingThreshold, -1},
    {32, VoiceField::DuckingLevel, +1},     {33, VoiceField::DuckingLevel, -1},
};

constexpr int kNextWorkMode = 24;
constexpr int kPreviousWorkMode = 25;

constexpr int kSelectWorkMode = 49;
constexpr int kSelectEffectType = 50;
constexpr std::pair<int, VoiceField> kSelectorFields[] = {
    {51, VoiceField::DuckingSpeed}, {52, VoiceField::DuckingLevel}, {53, VoiceField::DuckingThreshold}};

template <std::size_t N>
std::map<std::uint32_t, int> tableOf(const std::pair<std::uint32_t, int> (&entries)[N])
{
    return std::map<std::uint32_t, int>(std::begin(entries), std::end(entries));
}

}  // namespace

HardwareKeys::HardwareKeys(ParameterModel& model, PanelRefresh& refresh)
    : model_(model), refresh_(refresh), kind10_(tableOf(kKind10)), kind11_(tableOf(kKind11)), kind12_(tableOf(kKind12))
{
}

// A shift of 32 or more is undefined for a 32-bit value, hence the test first; p = 23 is the last
// one accepted. b = 1 with p = 1 gives 0x200, and so does b = 2 with p = 0, so different reports
// can mean the same key.
std::optional<std::uint32_t> HardwareKeys::stepKey(std::uint8_t b, std::uint8_t p)
{
    const unsigned shift = static_cast<unsigned>(p) + 8U;
    if (shift >= 32U) return std::nullopt;
    return static_cast<std::uint32_t>(b) << shift;
}

std::optional<int> HardwareKeys::actionOf(int kind, std::uint32_t key) const
{
    const std::map<std::uint32_t, int>* table = kind == kKindSteps       ? &kind10_
                                                : kind == kKindSelectors ? &kind11_
                                                : kind == kKindSteps2    ? &kind12_
                                                                         : nullptr;
    if (table == nullptr) return std::nullopt;
    const auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    return it->second;
}

int HardwareKeys::DispatchDeviceKey(const BlockBytes& keyData)
{
    PanelBusyGuard busy(model_.state().PanelBusy);
    if (!busy) {
        qCDebug(lcPanel, "key dropped: the panel is busy");
        return -1;
    }
    const int kind = keyData[1];
    const std::uint8_t b = keyData[2];
    const std::uint8_t p = keyData[3];
    std::optional<int> action;
    if (kind == kKindSelectors) {
        action = actionOf(kind, b);
    } else if (const auto key = stepKey(b, p)) {
        action = actionOf(kind, *key);
    }
    // The early returns end here, before the reports are held, so no path leaves them held without
    // a release.
    if (!action) return -1;

    // Device reports that arrive during the action's waits are shown after it.
    refresh_.holdStateReports();
    if (kind == kKindSelectors)
        (void)RunSelectorAction(*action, p);
    else
        (void)RunKeyAction(*action);
    // PanelBusy is given up before the held reports are let go, so they meet a free panel. The
    // action's own result is ignored: 0 is returned even when a step was refused at its limit.
    busy.release();
    refresh_.releaseStateReports();
    return 0;
}

int HardwareKeys::RunKeyAction(int action)
{
    if (action == kNextWorkMode || action == kPreviousWorkMode) return stepWorkMode(action);
    return stepValue(action);
}

// Wraps at both ends: next after 2 is 0, previous before 0 is 2. From mode 3, which only a
// selector can set here, next also gives 0 and previous gives 2.
int HardwareKeys::stepWorkMode(int action)
{
    PanelState& state = model_.state();
    int mode = state.CurrentMode;
    if (action == kNextWorkMode)
        mode = mode < 2 ? mode + 1 : 0;
    else
        mode = mode > 0 ? mode - 1 : 2;
    state.CurrentMode = mode;
    ShowWorkMode(model_.controls(), mode);
    state.VoiceBlock.set(VoiceField::WorkMode, static_cast<unsigned>(mode));
    (void)model_.CommitVoiceBlock();
    return 0;
}

int HardwareKeys::stepValue(int action)
{
    const StepAction* step = nullptr;
    for (const StepAction& s : kStepActions)
        if (s.action == action) step = &s;
    if (step == nullptr) return -1;
    const NumericParameter* p = numericParameterOf(step->field);
    Controls& controls = model_.controls();
    // As with a click, the step starts from the number in the box; at a limit it ends here with
    // nothing changed or sent.
    int v = readValueBox(controls, p->valueBox, p->minValue, p->maxValue);
    if ((step->step > 0 && v >= p->maxValue) || (step->step < 0 && v <= p->minValue)) return -1;
    v += step->step;

    // Unlike a click: shown at once, kept when the device does not acknowledge, and the register
    // is written either way.
    showValue(controls, p->valueBox, v);
    model_.state().VoiceBlock.setShown(step->field, v);
    const int committed = model_.CommitVoiceBlock();
    // The effect volume is taken over only after a commit that did not fail, since it comes from
    // the device's acknowledgement.
    if (step->field == VoiceField::EffectType && committed != -1) model_.takeAcknowledgedEffectVolume();
    (void)model_.WriteDeviceRegister(p->reg, static_cast<std::uint8_t>(v));
    return 0;
}

int HardwareKeys::RunSelectorAction(int action, int p)
{
    PanelState& state = model_.state();
    Controls& controls = model_.controls();
    if (action == kSelectWorkMode) {
        // Position 3 is a mode of the device's own, shown with no radio checked.
        if (p < 0 || p > 3) return -1;
        state.CurrentMode = p;
        ShowWorkMode(controls, p);
        state.VoiceBlock.set(VoiceField::WorkMode, static_cast<unsigned>(p));
        (void)model_.CommitVoiceBlock();
        return 0;
    }
    if (action == kSelectEffectType) {
        if (p < 0 || p > 15) return -1;
        // The box counts from 1 and the selector from 0. With 5 in the box, position 4 is already
        // current and nothing is sent.
        if (p == leadingDecimal(controls.text(ControlId::EffectTypeEdit)) - 1) return -1;
        showValue(controls, ControlId::EffectTypeEdit, p + 1);
        // The raw field takes the position itself, while box and register take one more: position
        // 4 is stored as 4 and shown and written as 5.
        state.VoiceBlock.set(VoiceField::EffectType, static_cast<unsigned>(p));
        if (model_.CommitVoiceBlock() != -1) model_.takeAcknowledgedEffectVolume();
        (void)model_.WriteDeviceRegister(DeviceRegister::EffectType, static_cast<std::uint8_t>(p + 1));
        return 0;
    }
    return selectValue(action, p);
}

// Sets one of the ducking values from position 0..7, which the panel and the register count as
// 1..8: position 0 shows 1 and stores 0. Unlike the effect type, an unchanged position is sent
// again.
int HardwareKeys::selectValue(int action, int p)
{
    const VoiceField* field = nullptr;
    for (const auto& [a, f] : kSelectorFields)
        if (a == action) field = &f;
    if (field == nullptr) return -1;  // 48 and unknown codes
    if (p < 0 || p > 7) return -1;
    const NumericParameter* param = numericParameterOf(*field);
    showValue(model_.controls(), param->valueBox, p + 1);
    model_.state().VoiceBlock.set(*field, static_cast<unsigned>(p));
    (void)model_.CommitVoiceBlock();
    (void)model_.WriteDeviceRegister(param->reg, static_cast<std::uint8_t>(p + 1));
    return 0;
}

}  // namespace pavona
