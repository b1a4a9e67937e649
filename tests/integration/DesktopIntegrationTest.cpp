// The panel as the desktop sees it: captions and fonts of each language state, what a screen
// reader hears, the notification-area icon and its menu, hiding, the web panel and the help page.

#include "WindowFixture.h"

#include "settings/Profile.h"
#include "window/DialogTemplate.h"
#include "window/Fonts.h"
#include "window/StepSpinBox.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>

namespace pavona::test {
namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// The enum value is used directly as an index, so the expected texts in this file must stand in
// the order of the Language values.
int stateIndex(Language l)
{
    return static_cast<int>(l);  // simplified, traditional, English
}

// Each test below runs once per language state. A test writes its settings first, then calls
// start, then looks at the dialog through textOf and widget.
class Desktop : public WindowFixture, public testing::WithParamInterface<Language> {
protected:
    void SetUp() override
    {
        makeProgramFolder();
        // The default pages, as the build installs them beside the program.
        ASSERT_TRUE(QDir(programDir.path()).mkpath(QStringLiteral("web")));
        // QFile::copy does not overwrite, so this also fails if a page of that name is already in
        // the folder.
        for (const char* page :
             {"panel-zh_CN.html", "panel-zh_TW.html", "guide-zh_CN.html", "guide-zh_TW.html", "guide-en.html"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(PAVONA_BIN_DIR "/web/") + QLatin1String(page),
                                    programDir.filePath(QStringLiteral("web/") + QLatin1String(page))));
    }
    void start()
    {
        // The settings and the fixture's switches must be set before this point, as the dialog is
        // built and initialised here in one go.
        dlg = makeDialog(GetParam());
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->completeStart();
    }
    // Call it before start, so the key is in the file when the dialog initialises.
    void writeSetting(std::string_view section, std::string_view key, std::string_view value)
    {
        ASSERT_TRUE(
            writeProfileString(settingsDir.filePath(QStringLiteral("setting.ini")).toStdString(), section, key, value));
    }
    std::string textOf(ControlId id) const { return dlg->controls().text(id); }
    QWidget* widget(ControlId id) const { return dlg->control(id); }

    std::unique_ptr<CPavonaDlg> dlg;
};

TEST_P(Desktop, CaptionsOfTheState)
{
    // The value is in simplified script. The simplified state ignores it and keeps its built-in
    // caption, while the other two show it converted, as the last row of the table expects.
    writeSetting("CtrlName", "ButtonNetSet", "网络设置");
    start();
    const struct {
        ControlId id;
        // The English column repeats the traditional captions: these controls have no English
        // text.
        const char* caption[3];  // simplified, traditional, English
    } cases[] = {
        {ControlId::MonitorVolumeLabel, {"监听音量:", "監聽音量", "監聽音量"}},
        {ControlId::DuckingLevelLabel, {"闪避等级:", "閃避等級", "閃避等級"}},
        {ControlId::TargetLanguageLabel, {"目标语言：简体中文", "目標語言：繁體中文", "目標語言：繁體中文"}},
        {ControlId::SalesRegionLabel, {"准许销售地区：中国大陆", "準銷售地區：中國大陸", "準銷售地區：中國大陸"}},
        {ControlId::PresetGroup, {"常用设置组", "常用設置組", "常用設置組"}},
        {ControlId::MusicModeRadio, {"音乐模式", "音樂模式", "音樂模式"}},
        {ControlId::RecordButton, {"录音界面>>", "錄音界面>>", "錄音界面>>"}},
        {ControlId::HelpButton, {"在线帮助", "在線幫助", "在線幫助"}},
        {ControlId::CloudConfigButton, {"云端配置", "網絡設置", "網絡設置"}},
    };
    for (const auto& c : cases) EXPECT_EQ(textOf(c.id), c.caption[stateIndex(GetParam())]) << toInt(c.id);
    // Only the caption from the settings file needed the converter, and only outside simplified.
    EXPECT_EQ(dlg->texts().convertersOpened(), GetParam() == Language::SimplifiedChinese ? 0 : 1);
}

// The counterpart of the test above: with no key in the settings file the caption is empty outside
// simplified, and nothing is left to convert.
TEST_P(Desktop, NetworkButtonCaptionIsEmptyWithoutTheKey)
{
    start();
    EXPECT_EQ(textOf(ControlId::CloudConfigButton), GetParam() == Language::SimplifiedChinese ? "云端配置" : "");
    EXPECT_EQ(dlg->texts().convertersOpened(), 0);
}

TEST_P(Desktop, MicrophoneModeList)
{
    start();
    const char* const items[3][3] = {{"全话筒模式", "话筒3模式", "话筒3直通模式"},
                                     {"全話筒模式", "話筒3模式", "話筒3直通模式"},
                                     {"全話筒模式", "話筒3模式", "話筒3直通模式"}};
    auto* list = qobject_cast<QComboBox*>(widget(ControlId::MicModeList));
    ASSERT_EQ(list->count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(utf8(list->itemText(i)), items[stateIndex(GetParam())][i]);
    // The first item is selected without any device having reported a mode.
    EXPECT_EQ(list->currentIndex(), 0);
}

TEST_P(Desktop, Fonts)
{
    start();
    const QFont value = widget(ControlId::MusicVolumeEdit)->font();
    EXPECT_EQ(value.pixelSize(), 24);
    EXPECT_TRUE(value.bold());
    EXPECT_EQ(value.family(), QStringLiteral("Arial"));
    // Drawn with what fontconfig itself answers for Arial, not with Qt's default sans font.
    QProcess fcMatch;
    // The pattern asks for the bold face because the value font is bold; fontconfig may answer
    // with another family or file for the regular one.
    fcMatch.start(QStringLiteral("fc-match"),
                  {QStringLiteral("-f"), QStringLiteral("%{family[0]}"), QStringLiteral("Arial:bold")});
    ASSERT_TRUE(fcMatch.waitForFinished(10000));
    const QString substitute = QString::fromUtf8(fcMatch.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(substitute.isEmpty());
    // Only the start of the family name is compared, so a longer name that begins with
    // fontconfig's answer passes too.
    EXPECT_TRUE(QFontInfo(value).family().startsWith(substitute)) << utf8(QFontInfo(value).family());
    // And from the very file fontconfig chose, where the family comes in several (Nimbus Sans as
    // Type 1 and OpenType): FreeType maps the file it draws from.
    fcMatch.start(QStringLiteral("fc-match"),
                  {QStringLiteral("-f"), QStringLiteral("%{file}"), QStringLiteral("Arial:bold")});
    ASSERT_TRUE(fcMatch.waitForFinished(10000));
    const QString file = QString::fromUtf8(fcMatch.readAllStandardOutput()).trimmed();
    (void)QFontMetrics(value).horizontalAdvance(QStringLiteral("0123"));
    // Measuring the digits just before makes the font engine load its file. Without that the file
    // might not be mapped yet and the search would fail.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_TRUE(maps.readAll().contains(QFile::encodeName(file))) << utf8(file);
    const QFont label = widget(ControlId::MonitorVolumeLabel)->font();
    EXPECT_EQ(label.pixelSize(), 16);
    EXPECT_TRUE(label.bold());
    for (ControlId id : {ControlId::MonitorMuteCheck, ControlId::MusicModeRadio, ControlId::WorkModeGroup,
                         ControlId::StereoMixCheck, ControlId::RecordButton})
        EXPECT_EQ(widget(id)->font().pixelSize(), 16) << toInt(id);
    const QFont list = widget(ControlId::MicModeList)->font();
    EXPECT_EQ(list.pixelSize(), 16);
    // The average width is fractional and depends on the substitute font, so one pixel either way
    // is allowed.
    EXPECT_NEAR(QFontMetricsF(list).averageCharWidth(), 6.0, 1.0);

    // In English these keep the dialog font.
    const bool english = GetParam() == Language::English;
    for (ControlId id : {ControlId::Preset1Box, ControlId::Preset4Box, ControlId::PresetGroup, ControlId::HelpButton,
                         ControlId::SingContestButton, ControlId::VoteButton, ControlId::TargetLanguageLabel,
                         ControlId::SalesRegionLabel}) {
        const QFont f = widget(id)->font();
        // Both sides are yes-or-no values: outside English the font must be 16 pixels and bold, in
        // English it must not be both.
        EXPECT_EQ(f.pixelSize() == 16 && f.bold(), !english) << toInt(id);
    }
}

// Two digits at 24 pixels sit centred inside the box, whole.
TEST_P(Desktop, NumbersAreCentredAndFitTheirBox)
{
    start();
    for (ControlId id : PanelFonts::valueFontControls()) {
        // The raw command box is left out of the check, as it does not hold a two-digit number.
        if (id == ControlId::RawCommandEdit) continue;
        auto* edit = qobject_cast<QLineEdit*>(widget(id));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter) << toInt(id);
        const QFontMetrics fm(edit->font());
        // Four pixels are kept free for the frame: a box 30 wide leaves 26 for the text.
        EXPECT_LE(fm.horizontalAdvance(QStringLiteral("15")), edit->width() - 4) << toInt(id);
        EXPECT_LE(fm.capHeight(), edit->height() - 4) << toInt(id);
    }
}

TEST_P(Desktop, ScreenReaderNames)
{
    start();
    const char* const names[3] = {"监听音量", "監聽音量", "監聽音量"};
    auto* box = qobject_cast<QLineEdit*>(widget(ControlId::MonitorVolumeEdit));
    // The name must come from the label and the value from the text, so a number is put in to tell
    // the two apart.
    box->setText(QStringLiteral("13"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(utf8(a->text(QAccessible::Name)), names[stateIndex(GetParam())]);
    EXPECT_EQ(utf8(a->text(QAccessible::Value)), "13");
    const char* const ducking[3] = {"闪避门限", "閃避門限", "閃避門限"};
    EXPECT_EQ(
        utf8(QAccessible::queryAccessibleInterface(widget(ControlId::DuckingThresholdEdit))->text(QAccessible::Name)),
        ducking[stateIndex(GetParam())]);
    // The list is labelled by a label of its own (Linux screen readers go by the relation).
    const char* const list[3] = {"话筒模式", "話筒模式", "話筒模式"};
    QAccessibleInterface* listA = QAccessible::queryAccessibleInterface(widget(ControlId::MicModeList));
    // Exactly one label is required before the first is used; a second relation could make a
    // screen reader announce the list twice.
    const auto labels = listA->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(utf8(labels[0].first->text(QAccessible::Name)), list[stateIndex(GetParam())]);
    EXPECT_EQ(utf8(widget(ControlId::MicModeList)->accessibleName()), list[stateIndex(GetParam())]);

    const char* const music[3] = {"音乐模式", "音樂模式", "音樂模式"};
    for (ControlId radio : {ControlId::MusicModeRadio, ControlId::ChatModeRadio, ControlId::SingModeRadio})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget(radio))->role(), QAccessible::RadioButton)
            << toInt(radio);
    QAccessibleInterface* musicA = QAccessible::queryAccessibleInterface(widget(ControlId::MusicModeRadio));
    EXPECT_EQ(utf8(musicA->text(QAccessible::Name)), music[stateIndex(GetParam())]);
    // The box is checked from code and read through the interface fetched earlier, which must show
    // the present state, not the one at the time of the query.
    qobject_cast<QAbstractButton*>(widget(ControlId::MusicModeRadio))->setChecked(true);
    EXPECT_TRUE(musicA->state().checkable);
    EXPECT_TRUE(musicA->state().checked);
}

// The arrows are not widgets of their own. They are reached as children of the spin box, child 0
// the up arrow and child 1 the down arrow, and each must have its own name, role and press action.
TEST_P(Desktop, ScreenReadersFindAndPressEachArrow)
{
    start();
    std::vector<int> steps;
    auto* arrows = qobject_cast<StepSpinBox*>(widget(ControlId::MonitorVolumeSpin));
    ASSERT_NE(arrows, nullptr);
    // As after a device connection.
    arrows->setEnabled(true);
    // The steps are recorded in the order the signal fires, +1 for up and -1 for down, so one list
    // proves both direction and order.
    QObject::connect(arrows, &StepSpinBox::stepRequested, [&steps](int direction) { steps.push_back(direction); });
    QAccessibleInterface* pair = QAccessible::queryAccessibleInterface(arrows);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(pair->childCount(), 2);
    const char* const up[3] = {"监听音量增加", "監聽音量增加", "監聽音量增加"};
    const char* const down[3] = {"监听音量减少", "監聽音量減少", "監聽音量減少"};
    QAccessibleInterface* upArrow = pair->child(0);
    QAccessibleInterface* downArrow = pair->child(1);
    ASSERT_NE(upArrow, nullptr);
    ASSERT_NE(downArrow, nullptr);
    EXPECT_EQ(utf8(upArrow->text(QAccessible::Name)), up[stateIndex(GetParam())]);
    EXPECT_EQ(utf8(downArrow->text(QAccessible::Name)), down[stateIndex(GetParam())]);
    EXPECT_EQ(upArrow->role(), QAccessible::Button);
    EXPECT_EQ(upArrow->parent(), pair);
    EXPECT_EQ(pair->indexOfChild(downArrow), 1);
    // Each arrow is pressed as a button; the pair answers increase and decrease itself.
    upArrow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    downArrow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pair->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    // Up, down and the pair's own increase give +1, -1, +1.
    EXPECT_EQ(steps, (std::vector<int>{+1, -1, +1}));
    // No device yet: the arrows are disabled and take no press.
    steps.clear();
    // The list was emptied first, so any entry now comes from a press on a disabled arrow.
    arrows->setEnabled(false);
    EXPECT_TRUE(upArrow->state().disabled);
    upArrow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(steps.empty());
    // The two arrows lie one above the other inside the pair.
    dlg->show();
    // The positions are read after the dialog is shown, when its layout is in place.
    EXPECT_LT(upArrow->rect().top(), downArrow->rect().top());
    EXPECT_TRUE(pair->rect().contains(upArrow->rect().center()));
}

// Visible controls must lie wholly inside the client area and be reported as visible, while the
// ones beyond the edge must be hidden from both the eye and the screen reader.
TEST_P(Desktop, NothingOutsideTheWindowIsShown)
{
    start();
    dlg->show();
    const QRect client = dlg->rect();
    for (const TemplateControl& c : DialogTemplate::controls()) {
        const QWidget* w = widget(c.id);
        // A template entry may have no widget, and hidden ones are judged by the loop below.
        if (w == nullptr || !w->isVisible()) continue;
        EXPECT_TRUE(client.contains(w->geometry())) << toInt(c.id);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w));
        EXPECT_FALSE(a->state().invisible) << toInt(c.id);
    }
    // The engineering area beyond the right edge is hidden, so screen readers skip it.
    for (ControlId id : {ControlId::LogList, ControlId::HardwareOnlyGroup, ControlId::RawCommandEdit}) {
        // isVisible is false for every child of a window that is not shown, so this proves
        // something only because the dialog was shown above.
        EXPECT_FALSE(widget(id)->isVisible()) << toInt(id);
        EXPECT_TRUE(QAccessible::queryAccessibleInterface(widget(id))->state().invisible) << toInt(id);
    }
}

TEST_P(Desktop, TrayMenuHasOneDefaultItemThatEndsTheProgram)
{
    start();
    CTrayIcon& tray = dlg->trayIcon();
    EXPECT_TRUE(tray.enabled());
    const char* const tips[3] = {"韵泽斯控制面板", "韻澤斯控制面板", "QOZ Control"};
    const char* const items[3] = {"退出", "退出", "Exit"};
    EXPECT_EQ(utf8(tray.toolTip()), tips[stateIndex(GetParam())]);
    ASSERT_NE(tray.menu(), nullptr);
    const QList<QAction*> actions = tray.menu()->actions();
    // The count is asserted first, because the lines below use entry 0.
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(utf8(actions[0]->text()), items[stateIndex(GetParam())]);
    EXPECT_EQ(tray.menu()->defaultAction(), actions[0]);

    dlg->show();
    EXPECT_FALSE(dlg->Quitting());
    // Triggering the action runs its handler at once, so the result can be checked without running
    // the event loop.
    actions[0]->trigger();
    EXPECT_TRUE(dlg->Quitting());
    EXPECT_FALSE(dlg->isVisible());
}

TEST_P(Desktop, DoubleClickHidesAndShowsThePanelAndTheRecorder)
{
    start();
    dlg->show();
    // click does nothing on a disabled button, so the button is enabled by hand in place of a
    // connected device.
    dlg->controls().setEnabled(ControlId::RecordButton, true);
    qobject_cast<QAbstractButton*>(widget(ControlId::RecordButton))->click();
    QWidget* recorder = nullptr;
    // The recorder is a window of its own, not a child of the panel, so it is searched for among
    // the top-level widgets by object name.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("pavona.companion.record")) recorder = w;
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->isVisible());

    // A return value of 1 means the notification was handled. The first double click hides both
    // windows and the second brings both back.
    EXPECT_EQ(dlg->OnTrayIconNotify(QSystemTrayIcon::DoubleClick), 1);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(recorder->isVisible());
    EXPECT_EQ(dlg->OnTrayIconNotify(QSystemTrayIcon::DoubleClick), 1);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(recorder->isVisible());
    // A single click changes nothing.
    EXPECT_EQ(dlg->OnTrayIconNotify(QSystemTrayIcon::Trigger), 1);
    EXPECT_TRUE(dlg->isVisible());
    // A notification for another icon is not ours.
    EXPECT_EQ(dlg->trayIcon().OnTrayNotification(999, QSystemTrayIcon::DoubleClick), 0);
    EXPECT_TRUE(dlg->isVisible());
}

// Without a notification area a hidden panel could not be reached: minimise and close only
// minimise, until a notification area turns up.
TEST_P(Desktop, WithoutANotificationAreaCloseOnlyMinimises)
{
    // The fixture's host says there is a tray; this panel gets one that says there is none.
    FakeTrayHost none(false);
    DlgEnvironment env;
    // A local copy is taken so that the device lambda below can hold it by value and does not
    // depend on the test object.
    auto counts = deviceCounts;
    // The environment is filled by hand, as start would use the fixture's tray host. The rest
    // matches an ordinary run with no device attached.
    env.language = LanguageState::of(GetParam());
    env.programDir = programDir.path();
    env.settingsDir = settingsDir.path();
    env.messages = &messages;
    env.trayHost = &none;
    env.webPanelKind = WebPanelKind::TextView;
    env.openUrl = [](const QUrl&) { return true; };
    env.startDevice = [counts](QString*) {
        DeviceLayer layer;
        layer.access = std::make_unique<AbsentDevice>(counts);
        return layer;
    };
    dlg = std::make_unique<CPavonaDlg>(std::move(env));
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_FALSE(dlg->trayIcon().enabled());
    dlg->show();
    dlg->close();
    // Window state changes travel as events, so they are delivered before the state is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isMinimized());
    // The panel is restored first, so that the second minimising, this time by window state and
    // not by close, starts from a normal window.
    dlg->showNormalAndActivate();
    dlg->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->isMinimized());

    // The icon is added to the notification area that appears, and hiding works again.
    dlg->showNormalAndActivate();
    // The count is taken as a difference, since attempts before this point may or may not have
    // added to it.
    const int before = dlg->trayIcon().timesAdded();
    none.appear();
    EXPECT_EQ(dlg->trayIcon().timesAdded(), before + 1);
    EXPECT_TRUE(dlg->trayIcon().enabled());
    const char* const tips[3] = {"韵泽斯控制面板", "韻澤斯控制面板", "QOZ Control"};
    EXPECT_EQ(utf8(dlg->trayIcon().toolTip()), tips[stateIndex(GetParam())]);
    // The same close that minimised above now hides the panel, because the icon offers a way back.
    dlg->close();
    EXPECT_FALSE(dlg->isVisible());
}

TEST_P(Desktop, AdvertisingPageOnceASecondAfterStartNeverInEnglish)
{
    start();
    QTimer* timer = dlg->adTimer();
    if (GetParam() == Language::English) {
        EXPECT_EQ(timer, nullptr);
        // Even a timer message sent by hand must not load the page or create a view in English.
        dlg->OnTimer(CPavonaDlg::AdTimerId);
        EXPECT_EQ(dlg->webPanel().navigations(), 0);
        EXPECT_EQ(dlg->webPanel().view(), nullptr);
        return;
    }
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    // Nothing of the view exists before the timer fires.
    EXPECT_EQ(dlg->webPanel().view(), nullptr);
    // The timer handler is called directly, so the test does not wait for the second to pass. The
    // first call stops the timer; the one after must not navigate again, which keeps the count at
    // 1.
    dlg->OnTimer(CPavonaDlg::AdTimerId);
    EXPECT_FALSE(timer->isActive());
    dlg->OnTimer(CPavonaDlg::AdTimerId);
    EXPECT_EQ(dlg->webPanel().navigations(), 1);
    const bool simplified = GetParam() == Language::SimplifiedChinese;
    EXPECT_EQ(dlg->webPanel().address(),
              QUrl::fromLocalFile(programDir.filePath(simplified ? QStringLiteral("web/panel-zh_CN.html")
                                                                 : QStringLiteral("web/panel-zh_TW.html"))));

    // The text view shows the local page in the state's script, and says what a preset button
    // does; its link goes to the desktop's browser, to the guide of the same state.
    auto* text = qobject_cast<QTextBrowser*>(dlg->webPanel().view());
    ASSERT_NE(text, nullptr);
    const QString shown = text->toPlainText();
    EXPECT_TRUE(shown.contains(simplified ? QStringLiteral("点一下常用设置 1–4 就换成那一组设置")
                                          : QStringLiteral("點一下常用設置 1–4 就換成那一組設置")))
        << utf8(shown);
    EXPECT_FALSE(shown.contains(simplified ? QStringLiteral("保存当前") : QStringLiteral("保存當前"))) << utf8(shown);
    // Nothing of the other script is left (a page the conversion skipped).
    for (const char* other : {"设置", "声卡", "闪避"})
        EXPECT_EQ(shown.contains(QString::fromUtf8(other)), simplified) << other;
    const QString guide = simplified ? QStringLiteral("guide-zh_CN.html") : QStringLiteral("guide-zh_TW.html");
    // The link is relative in the page. It becomes a full file address only when it is followed,
    // as the check on the opened address shows.
    EXPECT_TRUE(text->toHtml().contains(QStringLiteral("href=\"%1\"").arg(guide)));
    // Emitting the signal stands in for a click on the link, with no need to find its place on the
    // screen.
    emit text->anchorClicked(QUrl(guide));
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(programDir.filePath(QStringLiteral("web/") + guide)));
}

// The caption font's maker is asked once the start's page is shown, for what the window shows
// and may show: its captions, every status line, the page and the page's family.
TEST_P(Desktop, CaptionFontMakerIsAskedOnceThePageIsShown)
{
    // A shell script takes the place of the real maker and writes down its arguments, one to a
    // line. The test reads them back to see when the maker was started and what it was asked for.
    QTemporaryDir folder;
    const QString argsFile = folder.filePath(QStringLiteral("args"));
    captionFontMaker = folder.filePath(QStringLiteral("maker"));
    QFile script(captionFontMaker);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + QFile::encodeName(argsFile) +
                 "'\n");
    script.close();
    // The script must be executable, or the program could not start it and the wait below would
    // run out.
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    start();
    // Waits until the file has content or the time is up, running the event loop meanwhile so that
    // the panel's timers can fire. The loop body runs at least once; a file that does not exist
    // gives an empty list.
    const auto argsWritten = [&argsFile](int ms) {
        QElapsedTimer waited;
        waited.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (QFileInfo(argsFile).size() > 0) break;
            QThread::msleep(10);
        } while (waited.elapsed() < ms);
        QFile f(argsFile);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')) : QStringList{};
    };
    const bool english = GetParam() == Language::English;
    if (!english) {
        // 200 ms is well inside the second before the page is loaded, so nothing may have been
        // written yet.
        EXPECT_TRUE(argsWritten(200).isEmpty()) << "asked before the page is shown";
        // The page's second, on the real timer.
        QElapsedTimer waited;
        waited.start();
        // The limit of 5 seconds turns a timer that does not fire into a failed assertion and not
        // an endless wait.
        while (dlg->adTimer()->isActive() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        ASSERT_FALSE(dlg->adTimer()->isActive());
    }
    const QStringList args = argsWritten(10000);
    ASSERT_GT(args.size(), 4) << "the maker was not started";
    // A missing option makes indexOf give -1, so this returns argument 0, which is "-platform" and
    // fails the comparisons below. An option at the very end gives an empty text.
    const auto after = [&args](const char* option) { return args.value(args.indexOf(QLatin1String(option)) + 1); };
    EXPECT_EQ(args.value(0), QStringLiteral("-platform"));
    EXPECT_EQ(after("--folder"), qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/pavona/caption-font"));
    QStringList families;
    // Options can come more than once, so all families are collected. The bound keeps the entry
    // after the option inside the list.
    for (qsizetype i = 0; i + 1 < args.size(); ++i)
        if (args.at(i) == QLatin1String("--family")) families.append(args.at(i + 1));
    EXPECT_EQ(families.value(0), QStringLiteral("Arial"));
    // The page's family is expected only where a page is shown, which is not the case in English.
    EXPECT_EQ(families.contains(QStringLiteral("sans-serif")), !english) << "the page's family";
    EXPECT_EQ(args.count(QStringLiteral("--font")), 5);
    const QString characters = after("--characters");
    // A caption, the lines with no device and with no access to it, the page.
    const char* const expected[3] = {"监听音量未检测到规则点一下常用", "監聽音量未檢測到規則點一下常用", "監聽音量…"};
    // Each character is looked for by itself, so the order in the argument does not matter and
    // further characters are allowed. The English state still needs the traditional caption
    // characters and the ellipsis.
    for (const QChar c : QString::fromUtf8(expected[stateIndex(GetParam())]))
        EXPECT_TRUE(characters.contains(c)) << utf8(QString(c));
    EXPECT_FALSE(characters.contains(QLatin1Char('A'))) << "ASCII is never cut out of the system font";
}

TEST_P(Desktop, HelpButtonOpensTheGuideOfTheState)
{
    start();
    qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
    const char* const pages[3] = {"web/guide-zh_CN.html", "web/guide-zh_TW.html", "web/guide-en.html"};
    // One click must open one page. The count is asserted before the first address is read.
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0],
              QUrl::fromLocalFile(programDir.filePath(QString::fromLatin1(pages[stateIndex(GetParam())]))));
}

// The longest line the panel shows fits the band above the controls, wrapped, in every state.
TEST_P(Desktop, TheStatusLineHoldsItsLongestTextAboveTheControls)
{
    start();
    dlg->show();
    auto* line = dlg->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    // The device number has two digits to make the line longer, and the English text is one string
    // in two pieces.
    const char* const longest[3] = {
        "设备已插入，但无法打开 /dev/hidraw12：请安装 udev 规则 70-pavona.rules，然后重新插入设备",
        "設備已插入，但無法打開 /dev/hidraw12：請安裝 udev 規則 70-pavona.rules，然後重新插入設備",
        "The device is attached, but /dev/hidraw12 cannot be opened: install the udev rule 70-pavona.rules, "
        "then plug the device in again"};
    dlg->showNotice(QString::fromUtf8(longest[stateIndex(GetParam())]));
    // heightForWidth gives the height the wrapped text needs at the present width, so text that
    // would be cut off fails here.
    EXPECT_LE(line->heightForWidth(line->width()), line->height());
    // In the desktop's font, not the small dialog font.
    EXPECT_EQ(line->font().family(), QApplication::font().family());
    EXPECT_EQ(line->font().pointSizeF(), QApplication::font().pointSizeF());
    for (const TemplateControl& c : DialogTemplate::controls()) {
        const QWidget* w = widget(c.id);
        // Group boxes are left out, since the band is compared with the controls and not with the
        // frames around them.
        if (w == nullptr || !w->isVisible() || c.kind == ControlKind::GroupBox) continue;
        EXPECT_FALSE(line->geometry().intersects(w->geometry())) << toInt(c.id);
    }
}

// No browser could be started: the status line says where the guide is, in the state's language.
TEST_P(Desktop, WithoutABrowserTheStatusLineNamesTheGuide)
{
    // Set before start, so the environment handed to the dialog already reports a browser that
    // fails.
    browserStarts = false;
    start();
    auto* line = dlg->findChild<QLabel*>(QStringLiteral("statusLine"));
    ASSERT_NE(line, nullptr);
    const QString before = line->text();
    qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
    // The address is recorded even though the browser fails, so the button did try to open the
    // page first.
    ASSERT_EQ(openedUrls.size(), 1u);
    const char* const pages[3] = {"web/guide-zh_CN.html", "web/guide-zh_TW.html", "web/guide-en.html"};
    const QString path = programDir.filePath(QString::fromLatin1(pages[stateIndex(GetParam())]));
    const char* const notices[3] = {"无法打开浏览器。使用说明在 ", "無法打開瀏覽器。使用說明在 ",
                                    "No web browser could be started. The guide is at "};
    // The whole line is compared: the notice must end with the path itself, with nothing after it.
    EXPECT_EQ(utf8(line->text()), notices[stateIndex(GetParam())] + utf8(path));
    EXPECT_NE(line->text(), before);
    // Built-in words: the converter is not loaded for them.
    EXPECT_EQ(dlg->texts().convertersOpened(), 0);

    // A browser that starts leaves the status line alone.
    browserStarts = true;
    // The notice from the failed click is replaced first; otherwise the unchanged line would still
    // hold it and prove nothing.
    dlg->showNotice(before);
    qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
    EXPECT_EQ(line->text(), before);
}

TEST_P(Desktop, AddressesFromTheSettingsFile)
{
    // Both keys are written before start. The help address must reach the browser with its query
    // intact, and the other address is checked as read, without loading it.
    writeSetting("web", "adPage", "https://panel.example.org/ad");
    writeSetting("web", "helpPage", "https://panel.example.org/help?x=1");
    start();
    qobject_cast<QAbstractButton*>(widget(ControlId::HelpButton))->click();
    ASSERT_EQ(openedUrls.size(), 1u);
    EXPECT_EQ(openedUrls[0], QUrl(QStringLiteral("https://panel.example.org/help?x=1")));
    EXPECT_EQ(dlg->webAddresses().adPage, QUrl(QStringLiteral("https://panel.example.org/ad")));
}

// The name function gives each run a readable ending, as in States/Desktop.Fonts/English.
// googletest requires these endings to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(States, Desktop,
                         testing::Values(Language::SimplifiedChinese, Language::TraditionalChinese, Language::English),
                         [](const testing::TestParamInfo<Language>& p) {
                             switch (p.param) {
                                 case Language::SimplifiedChinese:
                                     return std::string("Simplified");
                                 case Language::TraditionalChinese:
                                     return std::string("Traditional");
                                 case Language::English:
                                     return std::string("English");
                             }
                             // Reached only for a value outside the three cases, and needed
                             // because a switch over an enum does not count as returning on every
                             // path.
                             return std::string();
                         });

}  // namespace
}  // namespace pavona::test
