// The English captions a user may choose in setting.ini: off, the English state keeps the
// traditional captions; on, every text of the panel a person reads is English and fits its control.

#include "WindowFixture.h"
#include "control/WindowState.h"

#include "window/Captions.h"
#include "window/DialogTemplate.h"
#include "window/StepSpinBox.h"
#include "settings/Profile.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QJsonObject>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

namespace pavona::test {
namespace {

// These tests write setting.ini in a scratch program folder, start the real dialog on it and read
// the captions back from its live controls. The first test exercises only the parsing of the
// setting, without a dialog. The others write their settings before the dialog is made, then
// compare control texts, status values, message boxes and opened help pages with what that
// language state should show. One walks the dialog template and measures each caption in the
// control's own font, so a new or longer caption is covered without a new case.
std::string utf8(const QString& s)
{
    return s.toStdString();
}

// Compares UTF-16 units with U+2E80, where the CJK blocks begin. The full-width colon U+FF1A
// counts, while accented Latin letters and the ellipsis U+2026 do not. An empty string gives
// false, so callers that need a text must test for that separately.
bool hasHanOrFullWidth(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.unicode() >= 0x2E80; });
}

// Hidden top-level widgets are searched too, so a hit proves that the window exists, not that it
// is visible. The result may be null and is not the caller's to delete.
QWidget* companionWindow(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName)) return w;
    return nullptr;
}

// The width a text has in a control without being cut: a label's own width, a button's or a
// mark's text area as the style lays it out, a group box's width less its title's margins.
int roomForText(const QWidget* w, ControlKind kind, const QString& text)
{
    QStyle* style = w->style();
    switch (kind) {
        case ControlKind::PushButton:
        case ControlKind::PushLikeCheckBox: {
            // initFrom copies the widget's rectangle, font metrics and state into the option.
            // Without it the style would lay out an empty rectangle and the width would mean
            // nothing.
            QStyleOptionButton o;
            o.initFrom(w);
            o.text = text;
            return style->subElementRect(QStyle::SE_PushButtonContents, &o, w).width();
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            QStyleOptionButton o;
            o.initFrom(w);
            o.text = text;
            const auto element =
                kind == ControlKind::CheckBox ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            return style->subElementRect(element, &o, w).width();
        }
        case ControlKind::GroupBox:
            // Eight pixels are taken off at each side, so a box 100 wide leaves 84 for its title.
            return w->width() - 2 * 8;
        default:
            return w->width();
    }
}

// The helpers that read captions go through dlg, so they are valid only after start() has
// succeeded.
class EnglishCaptions : public WindowFixture {
protected:
    void SetUp() override
    {
        // This has to come first, because the guide pages are copied into the program folder.
        // QFile::copy returns false when the source is missing or the target exists, which stops
        // the setup here.
        makeProgramFolder();
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("web")));
        for (const char* page : {"guide-zh_TW.html", "guide-en.html", "guide-en-captions.html"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PAVONA_BIN_DIR "/web/") + QLatin1String(page),
                                    programDir.filePath(QStringLiteral("web/") + QLatin1String(page))));
    }
    void choose(const char* value) { writeSetting("language", "englishCaptions", value); }
    void writeSetting(std::string_view section, std::string_view key, std::string_view value)
    {
        ASSERT_TRUE(writeProfileString(settingIni(), section, key, value));
    }
    std::filesystem::path settingIni() const
    {
        return settingsDir.filePath(QStringLiteral("setting.ini")).toStdString();
    }
    void start(Language language)
    {
        // The dialog starts in two steps, and completeStart() runs only once OnInitDialog() has
        // returned true. The tests of a failing start therefore call makeDialog() themselves.
        dlg = makeDialog(language);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->completeStart();
    }
    std::string textOf(ControlId id) const { return dlg->controls().text(id); }
    QWidget* widget(ControlId id) const { return dlg->control(id); }
    QString micModeItem(int index) const
    {
        return qobject_cast<QComboBox*>(widget(ControlId::MicModeList))->itemText(index);
    }

    // Being a member of the derived fixture, the dialog is destroyed before the members of
    // WindowFixture.
    std::unique_ptr<CPavonaDlg> dlg;
};

TEST_F(EnglishCaptions, OnlyAPlainYesTurnsTheSettingOn)
{
    // Must precede the first choose(), which creates the file.
    EXPECT_FALSE(englishCaptionsChosen(settingIni())) << "no setting.ini at all";
    const struct {
        // Case and surrounding blanks are not significant, so " ON " counts as yes. A number other
        // than 1 does not: "2" leaves the setting off.
        const char* value;
        bool on;
    } cases[] = {{"1", true}, {"true", true}, {"Yes", true}, {" ON ", true}, {"0", false},
                 {"", false}, {"no", false},  {"2", false},  {"off", false}, {"english", false}};
    for (const auto& c : cases) {
        choose(c.value);
        EXPECT_EQ(englishCaptionsChosen(settingIni()), c.on) << '"' << c.value << '"';
    }
}

// Without the setting (or in a Chinese state, which ignores it) the captions are the state's own.
TEST_F(EnglishCaptions, OffTheEnglishStateKeepsTheTraditionalCaptions)
{
    const struct {
        Language language;
        const char* value;  // nullptr: no key
    } cases[] = {{Language::English, nullptr},
                 {Language::English, "0"},
                 {Language::TraditionalChinese, "1"},
                 {Language::SimplifiedChinese, "1"}};
    for (const auto& c : cases) {
        // Both traces are printed with a failure, which tells apart the two rows that share the
        // value "1".
        SCOPED_TRACE(c.value == nullptr ? "no key" : c.value);
        SCOPED_TRACE(static_cast<int>(c.language));
        if (c.value != nullptr) choose(c.value);
        start(c.language);
        // Only the Simplified state expects Simplified texts. The English rows fall to the other
        // branch and expect the same Traditional captions as the Traditional state.
        const bool simplified = c.language == Language::SimplifiedChinese;
        EXPECT_EQ(textOf(ControlId::MonitorVolumeLabel), simplified ? "监听音量:" : "監聽音量");
        EXPECT_EQ(textOf(ControlId::HelpButton), simplified ? "在线帮助" : "在線幫助");
        EXPECT_EQ(textOf(ControlId::TargetLanguageLabel), simplified ? "目标语言：简体中文" : "目標語言：繁體中文");
        EXPECT_EQ(utf8(micModeItem(0)), simplified ? "全话筒模式" : "全話筒模式");
        EXPECT_EQ(windowStatus(*dlg).value(QStringLiteral("captions")).toString(),
                  simplified ? QStringLiteral("zh_CN") : QStringLiteral("zh_TW"));
        if (c.language == Language::English) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("QOZ rP404"));
            qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
            ASSERT_FALSE(openedUrls.empty());
            // The list of opened addresses is not cleared between passes, so the second English
            // row finds two entries and must look at the last one. The page is the English guide
            // without the captions suffix, since the buttons still carry Chinese captions.
            EXPECT_EQ(openedUrls.back(), QUrl::fromLocalFile(programDir.filePath(QStringLiteral("web/guide-en.html"))));
        }
        // The dialog goes before its settings file does, and the next row starts without a key.
        // The result of the removal is ignored because the "no key" row writes no file.
        dlg.reset();
        QFile::remove(settingsDir.filePath(QStringLiteral("setting.ini")));
    }
}

TEST_F(EnglishCaptions, OnTheEnglishStateSpeaksEnglish)
{
    choose("1");
    start(Language::English);
    const struct {
        ControlId id;
        const char* text;
    } cases[] = {
        {ControlId::MonitorVolumeLabel, "Monitor"},
        {ControlId::EffectVolumeLabel, "Effect vol"},
        {ControlId::DuckingThresholdLabel, "Threshold"},
        {ControlId::DuckingLevelLabel, "Duck level"},
        {ControlId::DuckingSpeedLabel, "Duck rate"},
        {ControlId::MonitorMuteCheck, "Monitor off"},
        {ControlId::DuckingOffCheck, "Ducking off"},
        {ControlId::StereoMixCheck, "Stereo mix"},
        {ControlId::WorkModeGroup, "Work mode"},
        {ControlId::SingModeRadio, "Singing"},
        {ControlId::PresetGroup, "Presets"},
        {ControlId::Preset3Box, "3"},
        {ControlId::FactoryResetButton, "Factory reset"},
        {ControlId::SingContestButton, "Sing contest"},
        {ControlId::RecordButton, "Record>>"},
        {ControlId::HelpButton, "Online help"},
        {ControlId::TargetLanguageLabel, "Target language: English"},
        {ControlId::SalesRegionLabel, "Sales region: mainland China"},
        {ControlId::HardwareOnlyGroup, "Hardware mode only"},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(c.id), c.text) << toInt(c.id);
    EXPECT_EQ(utf8(micModeItem(0)), "All mics");
    EXPECT_EQ(utf8(micModeItem(1)), "Mic 3");
    EXPECT_EQ(utf8(micModeItem(2)), "Mic 3 direct");
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("QOZ rP404"));
    EXPECT_EQ(windowStatus(*dlg).value(QStringLiteral("captions")).toString(), QStringLiteral("en"));
    // Captions and language are separate status values: with the setting off, the English state
    // reports its captions as zh_TW.
    EXPECT_EQ(windowStatus(*dlg).value(QStringLiteral("language")).toString(), QStringLiteral("en"));

    // What a screen reader says follows the captions.
    EXPECT_EQ(utf8(widget(ControlId::MonitorVolumeEdit)->accessibleName()), "Monitor");
    EXPECT_EQ(utf8(widget(ControlId::MicModeList)->accessibleName()), "Microphone mode");
    auto* arrows = qobject_cast<StepSpinBox*>(widget(ControlId::EffectTypeSpin));
    QAccessibleInterface* pair = QAccessible::queryAccessibleInterface(arrows);
    // One spin box presents its two arrows as accessible children, up first and down second. The
    // count is asserted because both are dereferenced next.
    ASSERT_EQ(pair->childCount(), 2);
    EXPECT_EQ(utf8(pair->child(0)->text(QAccessible::Name)), "Effect up");
    EXPECT_EQ(utf8(pair->child(1)->text(QAccessible::Name)), "Effect down");

    // The notification-area icon and a companion window.
    EXPECT_EQ(utf8(dlg->trayIcon().toolTip()), "QOZ Control");
    ASSERT_NE(dlg->trayIcon().menu(), nullptr);
    ASSERT_EQ(dlg->trayIcon().menu()->actions().size(), 1);
    EXPECT_EQ(utf8(dlg->trayIcon().menu()->actions()[0]->text()), "Exit");
    dlg->show();
    // click() does nothing on a disabled button, so it is enabled first to make sure the companion
    // window opens.
    dlg->controls().setEnabled(ControlId::SingContestButton, true);
    qobject_cast<QAbstractButton*>(widget(ControlId::SingContestButton))->click();
    QWidget* contest = companionWindow("pavona.companion.ad");
    ASSERT_NE(contest, nullptr);
    EXPECT_EQ(utf8(contest->windowTitle()), "Sing contest");
    // The text is read as a property, so the test does not depend on the widget class of the note.
    EXPECT_FALSE(hasHanOrFullWidth(contest->findChild<QWidget*>(QStringLiteral("note"))->property("text").toString()));

    // The help page names the controls by these captions.
    qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
    // Exactly one address also shows that opening the contest window launched no page.
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(programDir.filePath(QStringLiteral("web/guide-en-captions.html"))));
    // Built-in texts only: the converter is never loaded.
    EXPECT_EQ(dlg->texts().convertersOpened(), 0);
}

// Every template control with a caption has an English one, and it is not cut: it fits the
// control's rectangle in the font the English state gives the control.
TEST_F(EnglishCaptions, EveryCaptionIsEnglishAndFitsItsControl)
{
    choose("yes");
    start(Language::English);
    dlg->show();
    // Counts the controls really measured, so that the loop cannot pass by skipping everything.
    int checked = 0;
    for (const TemplateControl& c : DialogTemplate::controls()) {
        if (*c.caption == '\0') continue;
        const QWidget* w = widget(c.id);
        ASSERT_NE(w, nullptr);
        const QString text = QString::fromStdString(textOf(c.id));
        SCOPED_TRACE(utf8(text));
        // An empty text would pass the remaining checks, having no Han characters and no width.
        EXPECT_FALSE(text.isEmpty()) << toInt(c.id);
        EXPECT_FALSE(hasHanOrFullWidth(text)) << toInt(c.id);
        const QFontMetrics fm(w->font());
        EXPECT_LE(fm.horizontalAdvance(text), roomForText(w, c.kind, text)) << toInt(c.id);
        // The ink, not the line spacing: the template's rows are as low as they are in every state.
        EXPECT_LE(fm.tightBoundingRect(text).height(), w->height()) << toInt(c.id);
        ++checked;
    }
    EXPECT_GT(checked, 40);

    // The list's entries fit the closed list's field beside its arrow.
    auto* list = qobject_cast<QComboBox*>(widget(ControlId::MicModeList));
    QStyleOptionComboBox o;
    o.initFrom(list);
    // The style may place the edit field differently in an editable box, so the option describes
    // the closed, non-editable list.
    o.editable = false;
    const int field =
        list->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, list).width();
    const QFontMetrics fm(list->font());
    for (int i = 0; i < list->count(); ++i) EXPECT_LE(fm.horizontalAdvance(list->itemText(i)), field) << i;
}

// A start that fails says so in English too.
TEST_F(EnglishCaptions, AFailedStartSpeaksEnglish)
{
    choose("1");
    {
        // The inner scope destroys the first dialog before the second is made, while the recorded
        // messages stay and add up to two.
        auto failing = makeDialog(Language::English, /*deviceLayerStarts=*/false);
        EXPECT_FALSE(failing->OnInitDialog());
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    // The double spaces around the file name are part of the expected text; the second message has
    // single ones.
    EXPECT_EQ(utf8(messages.shown[0].text), "Loading  QOZAUDIOCTL.dll  failed");
    EXPECT_EQ(utf8(messages.shown[0].caption), "Message");

    // The file removed is the .so, yet the message expected below names the .dll.
    ASSERT_TRUE(QFile::remove(programDir.filePath(QStringLiteral("QOZNetSetMachine.so"))));
    {
        auto failing = makeDialog(Language::English);
        EXPECT_FALSE(failing->OnInitDialog());
    }
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(utf8(messages.shown[1].text), "Loading QOZNetSetMachine.dll failed");
}

// The installation's own caption for the network button is shown as written, never converted.
TEST_F(EnglishCaptions, NetworkButtonTakesTheSettingsFileTextAsItIs)
{
    choose("1");
    // This key sits in another section of the same file and must also be written before the start.
    writeSetting("CtrlName", "ButtonNetSet", "网络设置");
    start(Language::English);
    // The Simplified characters must survive although English captions are chosen, and the zero
    // count below confirms that no converter was opened on the way.
    EXPECT_EQ(textOf(ControlId::CloudConfigButton), "网络设置");
    EXPECT_EQ(dlg->texts().convertersOpened(), 0);
}

}  // namespace
}  // namespace pavona::test
