/*
 * Holds the panel's layout as two compile-time tables: one gives the controls with their kind,
 * caption and rectangle, the other the order in which the Tab key visits them. The accessors hand
 * out views of these tables or a pointer to one entry, so callers share the same read-only data
 * and own nothing. ControlId is what ties the tables together, and also ties them to the caption
 * tables elsewhere. Nothing is built or changed at run time, so the accessors can be called in any
 * order.
 */
#include "window/DialogTemplate.h"

#include <algorithm>
#include <array>

namespace pavona {

namespace {

using K = ControlKind;
using C = ControlId;

// Gives an id to a label that has no enumerator of its own, counted up from StaticBase. Each n may
// be used once, because find() stops at the first match and a second label with the same n could
// not be reached. Here 0 and 1 go to "VID:" and "PID:", and 2 to 11 to the digit labels, so the
// label "07" is staticId(9).
constexpr ControlId staticId(int n) { return static_cast<ControlId>(toInt(ControlId::StaticBase) + n); }

// A parameter row is a label, its value edit and its spin, 90 units a column, starting at the
// columns of the check boxes above them.
constexpr int kCol[3] = {16, 106, 196};

// Rectangles are x, y, width and height in dialog units. In a parameter row the label is 50 wide,
// so the edit starts at column + 50; the edit is 22 wide, so the spin starts at column + 72. For
// column 16 that gives 16, 66 and 88, ending at 98, short of the next column at 106. A control
// without text has "" and not null, because setCaptions() reads the first character without a null
// check. A new caption that is not plain ASCII also needs an entry in the English caption table,
// or englishCaption() returns an empty text for it.
constexpr auto kControls = std::to_array<TemplateControl>({
    // Visible panel, top row.
    {C::SingContestButton, K::PushButton, "比歌原创", {5, 60, 61, 14}},
    {C::StereoMixCheck, K::CheckBox, "立体声混音", {5, 75, 68, 22}},
    {C::PresetGroup, K::GroupBox, "常用设置组", {80, 62, 138, 40}},
    {C::Preset1Box, K::PushLikeCheckBox, "1", {86, 78, 13, 13}},
    {C::Preset2Box, K::PushLikeCheckBox, "2", {100, 78, 13, 13}},
    {C::Preset3Box, K::PushLikeCheckBox, "3", {114, 78, 13, 13}},
    {C::Preset4Box, K::PushLikeCheckBox, "4", {128, 78, 13, 13}},
    {C::FactoryResetButton, K::PushButton, "出厂设置", {146, 76, 67, 14}},
    {C::CloudConfigButton, K::PushButton, "云端配置", {226, 46, 61, 14}},
    {C::RecordButton, K::PushButton, "录音界面>>", {226, 60, 61, 14}},
    {C::VoteButton, K::PushButton, "大赛打分", {225, 75, 61, 14}},
    {C::HelpButton, K::PushButton, "在线帮助", {225, 90, 61, 14}},

    // Work modes and switches.
    {C::WorkModeGroup, K::GroupBox, "工作模式", {7, 101, 279, 32}},
    {C::MusicModeRadio, K::RadioButton, "音乐模式", {16, 113, 64, 18}},
    {C::ChatModeRadio, K::RadioButton, "聊天模式", {101, 113, 64, 18}},
    {C::SingModeRadio, K::RadioButton, "唱歌模式", {186, 113, 64, 18}},
    {C::MonitorMuteCheck, K::CheckBox, "监听静音", {16, 133, 64, 18}},
    {C::MicMuteCheck, K::CheckBox, "话筒静音", {106, 133, 64, 18}},
    {C::MusicMuteCheck, K::CheckBox, "音乐静音", {196, 133, 64, 18}},
    {C::RecordMuteCheck, K::CheckBox, "录音静音", {16, 153, 64, 18}},
    {C::DuckingOffCheck, K::CheckBox, "闪避禁用", {106, 153, 64, 18}},

    // Parameter rows.
    {C::MonitorVolumeLabel, K::Label, "监听音量:", {kCol[0], 178, 50, 12}},
    {C::MonitorVolumeEdit, K::Edit, "", {kCol[0] + 50, 174, 22, 18}},
    {C::MonitorVolumeSpin, K::Spin, "", {kCol[0] + 72, 174, 10, 18}},
    {C::MusicVolumeLabel, K::Label, "音乐音量:", {kCol[1], 178, 50, 12}},
    {C::MusicVolumeEdit, K::Edit, "", {kCol[1] + 50, 174, 22, 18}},
    {C::MusicVolumeSpin, K::Spin, "", {kCol[1] + 72, 174, 10, 18}},
    {C::RecordVolumeLabel, K::Label, "录音音量:", {kCol[2], 178, 50, 12}},
    {C::RecordVolumeEdit, K::Edit, "", {kCol[2] + 50, 174, 22, 18}},
    {C::RecordVolumeSpin, K::Spin, "", {kCol[2] + 72, 174, 10, 18}},

    {C::EffectTypeLabel, K::Label, "效果种类:", {kCol[0], 207, 50, 12}},
    {C::EffectTypeEdit, K::Edit, "", {kCol[0] + 50, 203, 22, 18}},
    {C::EffectTypeSpin, K::Spin, "", {kCol[0] + 72, 203, 10, 18}},
    {C::EffectVolumeLabel, K::Label, "效果音量:", {kCol[1], 207, 50, 12}},
    {C::EffectVolumeEdit, K::Edit, "", {kCol[1] + 50, 203, 22, 18}},
    {C::EffectVolumeSpin, K::Spin, "", {kCol[1] + 72, 203, 10, 18}},
    {C::MicModeList, K::DropDownList, "", {199, 207, 83, 77}},

    {C::DuckingThresholdLabel, K::Label, "闪避门限:", {kCol[0], 240, 50, 12}},
    {C::DuckingThresholdEdit, K::Edit, "", {kCol[0] + 50, 236, 22, 18}},
    {C::DuckingThresholdSpin, K::Spin, "", {kCol[0] + 72, 236, 10, 18}},
    {C::DuckingSpeedLabel, K::Label, "闪避速度:", {kCol[1], 240, 50, 12}},
    {C::DuckingSpeedEdit, K::Edit, "", {kCol[1] + 50, 236, 22, 18}},
    {C::DuckingSpeedSpin, K::Spin, "", {kCol[1] + 72, 236, 10, 18}},
    {C::DuckingLevelLabel, K::Label, "闪避等级:", {kCol[2], 240, 50, 12}},
    {C::DuckingLevelEdit, K::Edit, "", {kCol[2] + 50, 236, 22, 18}},
    {C::DuckingLevelSpin, K::Spin, "", {kCol[2] + 72, 236, 10, 18}},

    // Information labels and the web panel.
    {C::TargetLanguageLabel, K::Label, "目标语言：简体中文", {12, 264, 134, 12}},
    {C::SalesRegionLabel, K::Label, "准许销售地区：中国大陆", {13, 283, 133, 13}},
    {C::WebPanel, K::WebBrowser, "", {7, 301, 279, 60}},

    // Engineering area, right of the window's edge.
    {staticId(0), K::Label, "VID:", {306, 10, 18, 10}},
    {C::VendorIdEdit, K::Edit, "", {326, 8, 30, 12}},
    {staticId(1), K::Label, "PID:", {362, 10, 18, 10}},
    {C::ProductIdEdit, K::Edit, "", {382, 8, 30, 12}},
    {C::OpenDeviceButton, K::PushButton, "打开设备", {420, 7, 50, 14}},
    {C::CloseDeviceButton, K::PushButton, "关闭设备", {474, 7, 50, 14}},
    {C::WriteDeviceNameButton, K::PushButton, "写入设备名", {528, 7, 52, 14}},
    {C::LogList, K::ListBox, "", {304, 39, 265, 227}},
    {C::HardwareOnlyGroup, K::GroupBox, "仅限硬件模式", {304, 270, 265, 72}},
    {staticId(2), K::Label, "00", {310, 282, 20, 9}},
    {staticId(3), K::Label, "01", {335, 282, 20, 9}},
    {staticId(4), K::Label, "02", {360, 282, 20, 9}},
    {staticId(5), K::Label, "03", {385, 282, 20, 9}},
    {staticId(6), K::Label, "04", {410, 282, 20, 9}},
    {staticId(7), K::Label, "05", {435, 282, 20, 9}},
    {staticId(8), K::Label, "06", {460, 282, 20, 9}},
    {staticId(9), K::Label, "07", {485, 282, 20, 9}},
    {staticId(10), K::Label, "08", {510, 282, 20, 9}},
    {staticId(11), K::Label, "09", {535, 282, 20, 9}},
    {C::RawCommandEdit, K::Edit, "", {310, 292, 250, 18}},
    {C::SendRawButton, K::PushButton, "发送", {310, 318, 50, 14}},
    {C::DefaultButton, K::PushButton, "SEND B", {366, 318, 50, 14}},
    {C::Get4102Button, K::PushButton, "Get 4102", {422, 318, 50, 14}},
});

// Follows the order of kControls but leaves out labels, group boxes, the spins beside the value
// edits and the whole engineering area. The two tables are kept in step by hand: a new control
// that should take part in tabbing must be added here as well, at its place in the sequence.
constexpr ControlId kTabOrder[] = {
    C::SingContestButton, C::StereoMixCheck,   C::Preset1Box,         C::Preset2Box,         C::Preset3Box,
    C::Preset4Box,        C::FactoryResetButton, C::CloudConfigButton, C::RecordButton,       C::VoteButton,
    C::HelpButton,        C::MusicModeRadio,   C::ChatModeRadio,      C::SingModeRadio,      C::MonitorMuteCheck,
    C::MicMuteCheck,      C::MusicMuteCheck,   C::RecordMuteCheck,    C::DuckingOffCheck,    C::MonitorVolumeEdit,
    C::MusicVolumeEdit,   C::RecordVolumeEdit, C::EffectTypeEdit,     C::EffectVolumeEdit,   C::MicModeList,
    C::DuckingThresholdEdit, C::DuckingSpeedEdit, C::DuckingLevelEdit, C::WebPanel,
};

}  // namespace

// The span points into a table with static storage, so it stays valid for the life of the program.
std::span<const ControlId> DialogTemplate::tabOrder()
{
    return kTabOrder;
}

// Entries come in table order, which setCaptions() walks to give the controls their English texts.
std::span<const TemplateControl> DialogTemplate::controls()
{
    return kControls;
}

// Returns null for an id that has no entry in the template, so callers must check before they read
// the result, as englishCaption() does. The pointer refers to the table itself: it stays valid and
// must not be freed.
const TemplateControl* DialogTemplate::find(ControlId id)
{
    // A linear search over a table of well under a hundred entries; with a duplicate id the
    // earlier entry wins.
    const auto it = std::find_if(kControls.begin(), kControls.end(), [id](const TemplateControl& c) { return c.id == id; });
    // The end iterator must not be dereferenced, so the miss is turned into null first; &*it then
    // makes a plain pointer from the array's iterator.
    return it == kControls.end() ? nullptr : &*it;
}

}  // namespace pavona
