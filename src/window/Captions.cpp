#include "window/Captions.h"

#include "window/DialogTemplate.h"
#include "window/StepSpinBox.h"
#include "text/TextService.h"
#include "window/WidgetControls.h"
#include "panel/NumericParameters.h"
#include "panel/StatusLine.h"
#include "settings/Profile.h"
#include "settings/SettingsKeys.h"

#include <QComboBox>
#include <QLabel>

#include <iterator>
#include <string>

namespace pavona {

namespace {

using C = ControlId;

// The value labels lose their colon, and the two information labels read differently from the
// template (the target language is traditional Chinese, the region text is shorter).
constexpr CaptionEntry kCaptions[] = {
    {C::SingContestButton, "比歌原创"},
    {C::StereoMixCheck, "立体声混音"},
    {C::PresetGroup, "常用设置组"},
    {C::FactoryResetButton, "出厂设置"},
    {C::RecordButton, "录音界面>>"},
    {C::VoteButton, "大赛打分"},
    {C::HelpButton, "在线帮助"},
    {C::WorkModeGroup, "工作模式"},
    {C::MusicModeRadio, "音乐模式"},
    {C::ChatModeRadio, "聊天模式"},
    {C::SingModeRadio, "唱歌模式"},
    {C::MonitorMuteCheck, "监听静音"},
    {C::MicMuteCheck, "话筒静音"},
    {C::MusicMuteCheck, "音乐静音"},
    {C::RecordMuteCheck, "录音静音"},
    {C::DuckingOffCheck, "闪避禁用"},
    {C::MonitorVolumeLabel, "监听音量"},
    {C::MusicVolumeLabel, "音乐音量"},
    {C::RecordVolumeLabel, "录音音量"},
    {C::EffectTypeLabel, "效果种类"},
    {C::EffectVolumeLabel, "效果音量"},
    {C::DuckingThresholdLabel, "闪避门限"},
    {C::DuckingSpeedLabel, "闪避速度"},
    {C::DuckingLevelLabel, "闪避等级"},
    {C::TargetLanguageLabel, "目标语言：繁体中文"},
    {C::SalesRegionLabel, "准销售地区：中国大陆"},
};

// Short where the rectangle is narrow: the value labels have 50 dialog units in the label font,
// the check boxes and radios 64 beside their mark. The radios sit in the "Work mode" group, so
// their mode is understood; a ticked "... off" box mutes its channel, as the template's does.
constexpr CaptionEntry kEnglishCaptions[] = {
    {C::SingContestButton, "Sing contest"},
    {C::StereoMixCheck, "Stereo mix"},
    {C::PresetGroup, "Presets"},
    {C::FactoryResetButton, "Factory reset"},
    {C::CloudConfigButton, "Cloud setup"},
    {C::RecordButton, "Record>>"},
    {C::VoteButton, "Voting"},
    {C::HelpButton, "Online help"},
    {C::WorkModeGroup, "Work mode"},
    {C::MusicModeRadio, "Music"},
    {C::ChatModeRadio, "Chat"},
    {C::SingModeRadio, "Singing"},
    {C::MonitorMuteCheck, "Monitor off"},
    {C::MicMuteCheck, "Mic off"},
    {C::MusicMuteCheck, "Music off"},
    {C::RecordMuteCheck, "Record off"},
    {C::DuckingOffCheck, "Ducking off"},
    {C::MonitorVolumeLabel, "Monitor"},
    {C::MusicVolumeLabel, "Music"},
    {C::RecordVolumeLabel, "Record"},
    {C::EffectTypeLabel, "Effect"},
    {C::EffectVolumeLabel, "Effect vol"},
    {C::DuckingThresholdLabel, "Threshold"},
    {C::DuckingSpeedLabel, "Duck rate"},
    {C::DuckingLevelLabel, "Duck level"},
    {C::TargetLanguageLabel, "Target language: English"},
    {C::SalesRegionLabel, "Sales region: mainland China"},
    {C::OpenDeviceButton, "Open"},
    {C::CloseDeviceButton, "Close"},
    {C::WriteDeviceNameButton, "Write name"},
    {C::HardwareOnlyGroup, "Hardware mode only"},
    {C::SendRawButton, "Send"},
};

// In the order of the block's microphone-mode field.
constexpr const char* kMicModeItems[] = {"全话筒模式", "话筒3模式", "话筒3直通模式"};
constexpr const char* kMicModeItemsEnglish[] = {"All mics", "Mic 3", "Mic 3 direct"};

// A value box's arrows: "监听音量增加", "监听音量减少", "Monitor up".
constexpr const char* kArrowUp = "增加";
constexpr const char* kArrowDown = "减少";
constexpr const char* kArrowUpEnglish = " up";
constexpr const char* kArrowDownEnglish = " down";

// The list has no label of its own in the panel; this is what it is called.
constexpr const char* kMicModeListName = "话筒模式";
constexpr const char* kMicModeListNameEnglish = "Microphone mode";

// A built-in text in the words the panel shows: English with English captions, else converted.
QString shown(const TextService& texts, const char* chinese, const char* english)
{
    return texts.englishCaptions() ? QString::fromUtf8(english) : texts.ConvertText(QString::fromUtf8(chinese));
}

bool isPlainAscii(const char* text)
{
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

QString withoutColon(QString text)
{
    while (text.endsWith(QLatin1Char(':')) || text.endsWith(QChar(0xFF1A))) text.chop(1);
    return text.trimmed();
}

}  // namespace

std::span<const CaptionEntry> translatedCaptions()
{
    return kCaptions;
}

std::span<const CaptionEntry> englishCaptionTable()
{
    return kEnglishCaptions;
}

QString englishCaption(ControlId id)
{
    for (const CaptionEntry& c : kEnglishCaptions)
        if (c.id == id) return QString::fromUtf8(c.text);
    const TemplateControl* c = DialogTemplate::find(id);
    if (c == nullptr || !isPlainAscii(c->caption)) return {};
    return QString::fromUtf8(c->caption);
}

bool englishCaptionsChosen(const std::filesystem::path& settingIni)
{
    return readProfileFlag(settingIni, kLanguageSection, kEnglishCaptionsKey, false);
}

void setCaptions(const TextService& texts, Controls& controls, const std::filesystem::path& settingIni)
{
    if (texts.language().isSimplified()) return;
    if (texts.englishCaptions()) {
        for (const TemplateControl& c : DialogTemplate::controls())
            if (*c.caption != '\0') controls.setText(c.id, englishCaption(c.id).toStdString());
        // The installation's own name for the button, when it gives one, is already in its words.
        const std::string netSet = readProfileString(settingIni, kCtrlNameSection, kButtonNetSetKey);
        if (!netSet.empty()) controls.setText(ControlId::CloudConfigButton, netSet);
        return;
    }
    for (const CaptionEntry& c : kCaptions)
        controls.setText(c.id, texts.ConvertText(QString::fromUtf8(c.text)).toStdString());
    const std::string netSet = readProfileString(settingIni, kCtrlNameSection, kButtonNetSetKey);
    controls.setText(ControlId::CloudConfigButton, texts.ConvertText(QString::fromStdString(netSet)).toStdString());
}

void fillMicModeList(QComboBox& list, const TextService& texts)
{
    for (std::size_t i = 0; i < std::size(kMicModeItems); ++i)
        list.addItem(shown(texts, kMicModeItems[i], kMicModeItemsEnglish[i]));
    list.setCurrentIndex(0);
}

void setAccessibleNames(WidgetControls& controls, const TextService& texts)
{
    // The arrows are named after their box in the panel's own words, as the captions are.
    const QString up = shown(texts, kArrowUp, kArrowUpEnglish);
    const QString down = shown(texts, kArrowDown, kArrowDownEnglish);
    for (const NumericParameter& p : kNumericParameters) {
        const QString name = withoutColon(QString::fromStdString(controls.text(p.caption)));
        if (QWidget* box = controls.widget(p.valueBox)) box->setAccessibleName(name);
        if (auto* arrows = qobject_cast<StepSpinBox*>(controls.widget(p.spin))) {
            arrows->setAccessibleName(name);
            arrows->setArrowNames(name + up, name + down);
        }
    }
    QWidget* list = controls.widget(ControlId::MicModeList);
    if (list == nullptr) return;
    const QString name = shown(texts, kMicModeListName, kMicModeListNameEnglish);
    list->setAccessibleName(name);
    // On Linux a list box is announced by its current entry and labelled through a label whose
    // buddy it is; the panel shows no label there, so this one stays hidden.
    auto* label = new QLabel(name, list->parentWidget());
    label->setObjectName(QStringLiteral("micModeListLabel"));
    label->setBuddy(list);
    label->hide();
}

namespace {

QString convertedStatusTemplate(const TextService& texts, ConnectionStatus status)
{
    const QString line = QString::fromStdString(statusLineTemplate(status, texts.language()));
    return texts.language().isEnglish() ? line : texts.ConvertText(line);
}

}  // namespace

QString shownStatusLine(const TextService& texts, ConnectionStatus status, std::string_view problemNode)
{
    return QString::fromStdString(fillStatusLine(convertedStatusTemplate(texts, status).toStdString(), problemNode));
}

QStringList everyStatusLine(const TextService& texts)
{
    QStringList lines;
    for (const ConnectionStatus s : {ConnectionStatus::NoDevice, ConnectionStatus::Connecting,
                                     ConnectionStatus::Connected, ConnectionStatus::NoPermission})
        lines.append(convertedStatusTemplate(texts, s));
    return lines;
}

}  // namespace pavona
