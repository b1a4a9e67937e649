#include "WindowFixture.h"

#include "control/ControlCommands.h"
#include "control/ControlServer.h"
#include "window/DialogTemplate.h"
#include "window/StepSpinBox.h"

#include <QApplication>
#include <QAbstractButton>
#include <QJsonObject>
#include <QTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace pavona::test {
namespace {

class Window : public WindowFixture, public testing::WithParamInterface<Language> {
protected:
    void SetUp() override
    {
        makeProgramFolder();
        dlg = makeDialog(GetParam());
        ASSERT_TRUE(dlg->OnInitDialog());
    }
    void TearDown() override { dlg.reset(); }

    QRect geometryOf(ControlId id) const { return dlg->control(id)->geometry(); }

    std::unique_ptr<CPavonaDlg> dlg;
};

TEST_P(Window, EveryTemplateControlSitsWhereTheTemplateSaysInDialogUnits)
{
    const DialogUnits& du = dlg->dialogUnits();
    for (const TemplateControl& c : DialogTemplate::controls()) {
        SCOPED_TRACE(toInt(c.id));
        const QRect expected = du.toPixels(c.rect);
        const QRect actual = geometryOf(c.id);
        EXPECT_EQ(actual.topLeft(), expected.topLeft());
        EXPECT_EQ(actual.width(), expected.width());
        if (c.kind != ControlKind::DropDownList) {
            EXPECT_EQ(actual.height(), expected.height());
        }
    }
}

// A list box is made as a plain widget holding its place, which is only sound where it can never
// be seen: the engineering area right of the window's edge, hidden from the start.
TEST_P(Window, ListBoxesOnlyInTheHiddenEngineeringArea)
{
    int lists = 0;
    for (const TemplateControl& c : DialogTemplate::controls()) {
        if (c.kind != ControlKind::ListBox) continue;
        ++lists;
        SCOPED_TRACE(toInt(c.id));
        EXPECT_GE(geometryOf(c.id).left(), dlg->width());
        EXPECT_FALSE(dlg->control(c.id)->isVisibleTo(dlg.get()));
    }
    EXPECT_EQ(lists, 1);
    // What the panel's logic reads of it: an empty list with nothing selected.
    EXPECT_EQ(dlg->controls().selectedIndex(ControlId::LogList), -1);
}

struct PlacedControl {
    ControlId id;
    QRect pixels;  // worked out by hand from the template's dialog units
    bool fixedHeight = true;  // a drop-down list's height is its closed box, not the template's
};

// Base units 7 x 13 (DejaVu Sans, 11 pixels, where the template's font is missing): a dialog-unit
// edge x lies at x * 7 / 4 pixels, an edge y at y * 13 / 8, rounded half up.
const PlacedControl kPlacedAt7x13[] = {
    // 7, 101, 279, 32: edges 12.25, 164.125, 500.5, 216.125
    {ControlId::WorkModeGroup, QRect(12, 164, 489, 52)},
    // 7, 301, 279, 60: edges 12.25, 489.125, 500.5, 586.625
    {ControlId::WebPanel, QRect(12, 489, 489, 98)},
    // 100, 78, 13, 13: edges 175, 126.75, 197.75, 147.875
    {ControlId::Preset2Box, QRect(175, 127, 23, 21)},
    // 146, 76, 67, 14: edges 255.5, 123.5, 372.75, 146.25
    {ControlId::FactoryResetButton, QRect(256, 124, 117, 22)},
    // 13, 283, 133, 13: edges 22.75, 459.875, 255.5, 481
    {ControlId::SalesRegionLabel, QRect(23, 460, 233, 21)},
    // 199, 207, 83, 77: edges 348.25, 336.375, 493.5
    {ControlId::MicModeList, QRect(348, 336, 146, 0), false},
};

TEST_P(Window, ControlsSitAtHandWorkedPixels)
{
    const DialogUnits& du = dlg->dialogUnits();
    if (du.baseX() != 7 || du.baseY() != 13)
        GTEST_SKIP() << "the rectangles are worked out for base units 7 x 13, this system's font gives "
                     << du.baseX() << " x " << du.baseY();
    for (const PlacedControl& c : kPlacedAt7x13) {
        SCOPED_TRACE(toInt(c.id));
        const QRect actual = geometryOf(c.id);
        EXPECT_EQ(actual.topLeft(), c.pixels.topLeft());
        EXPECT_EQ(actual.width(), c.pixels.width());
        if (c.fixedHeight) {
            EXPECT_EQ(actual.height(), c.pixels.height());
        }
    }
    // Width: the group's right edge (500) plus one, plus its left margin of 12.
    EXPECT_EQ(dlg->width(), 513);
    // Height: 10 below the web panel's bottom edge (587), or in English 10 below the lower label
    // row's 295 units (479.375 pixels).
    EXPECT_EQ(dlg->height(), GetParam() == Language::English ? 489 : 597);
}

// The conversion itself at the base units of the template's own font (6 x 13), on any system.
TEST(DialogUnitsConversion, EdgesAreConvertedAndRoundedHalfUp)
{
    const DialogUnits du(6, 13);
    // 7, 101, 279, 32: edges 10.5, 164.125, 429, 216.125
    EXPECT_EQ(du.toPixels({7, 101, 279, 32}), QRect(11, 164, 418, 52));
    // 100, 78, 13, 13: edges 150, 126.75, 169.5, 147.875
    EXPECT_EQ(du.toPixels({100, 78, 13, 13}), QRect(150, 127, 20, 21));
    EXPECT_EQ(du.toPixelsX(586), 879);
    EXPECT_EQ(du.toPixelsY(615), 999);  // 999.375
}

TEST_P(Window, SizedToTheWorkModeGroupAndTheWebPanel)
{
    const QRect group = geometryOf(ControlId::WorkModeGroup);
    const QRect web = geometryOf(ControlId::WebPanel);
    // As wide as the group box's right edge plus the same margin on the right.
    EXPECT_EQ(dlg->width(), group.right() + 1 + group.left());
    if (GetParam() == Language::English) {
        // Ends 10 pixels below the lower label row: the web panel is out of sight.
        EXPECT_EQ(dlg->height(), dlg->dialogUnits().toPixelsY(295) + 10);
        EXPECT_GE(web.top(), dlg->height() - 10 - 6);
        EXPECT_GT(web.bottom(), dlg->height());
    } else {
        EXPECT_EQ(dlg->height(), web.bottom() + 1 + 10);
    }
    EXPECT_EQ(dlg->PanelWidth(), dlg->width());
    // The engineering area lies right of the window's edge.
    EXPECT_GE(geometryOf(ControlId::LogList).left(), dlg->width());
    EXPECT_GE(geometryOf(ControlId::OpenDeviceButton).left(), dlg->width());
}

TEST_P(Window, TitleOfTheState)
{
    const char* expected = GetParam() == Language::English ? "QOZ rP404" : "QOZ R71 控制面板 v1.01";
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(expected));
}

TEST_P(Window, VisibilityAtStart)
{
    const Controls& c = dlg->controls();
    for (ControlId id : {ControlId::VendorIdEdit, ControlId::ProductIdEdit, ControlId::OpenDeviceButton,
                         ControlId::CloseDeviceButton, ControlId::WriteDeviceNameButton, ControlId::RawCommandEdit,
                         ControlId::SendRawButton, ControlId::Get4102Button, ControlId::DefaultButton,
                         ControlId::CloudConfigButton})
        EXPECT_FALSE(c.isVisible(id)) << toInt(id);
    for (ControlId id : {ControlId::HelpButton, ControlId::RecordButton, ControlId::SingContestButton})
        EXPECT_TRUE(c.isVisible(id)) << toInt(id);
    EXPECT_EQ(c.isVisible(ControlId::VoteButton), GetParam() == Language::SimplifiedChinese);
    EXPECT_EQ(c.text(ControlId::VendorIdEdit), "0c45");
    EXPECT_EQ(c.text(ControlId::ProductIdEdit), "2A7D");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg->control(ControlId::VendorIdEdit))->maxLength(), 4);
}

TEST_P(Window, SpinRanges)
{
    struct Range {
        ControlId spin;
        int lower, upper;
    };
    const Range ranges[] = {
        {ControlId::MonitorVolumeSpin, 0, 15},  {ControlId::MusicVolumeSpin, 0, 15},
        {ControlId::RecordVolumeSpin, 0, 15},   {ControlId::EffectTypeSpin, 1, 16},
        {ControlId::EffectVolumeSpin, 1, 8},    {ControlId::DuckingThresholdSpin, 0, 15},
        {ControlId::DuckingSpeedSpin, 1, 8},    {ControlId::DuckingLevelSpin, 1, 8},
    };
    for (const Range& r : ranges) {
        auto* spin = qobject_cast<StepSpinBox*>(dlg->control(r.spin));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->lower(), r.lower) << toInt(r.spin);
        EXPECT_EQ(spin->upper(), r.upper) << toInt(r.spin);
    }
}

TEST_P(Window, EscapeEnterCloseAndMinimiseNeverEndThePanel)
{
    dlg->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dlg.get(), &enter);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), 0);

    dlg->close();
    EXPECT_FALSE(dlg->isVisible());

    dlg->showNormalAndActivate();
    EXPECT_TRUE(dlg->isVisible());
    dlg->setWindowState(Qt::WindowMinimized);
    QCoreApplication::processEvents();
    EXPECT_FALSE(dlg->isVisible());
    // It comes back in the normal state.
    dlg->showNormalAndActivate();
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_FALSE(dlg->isMinimized());
}

TEST_P(Window, SpinsReportOnlyTheDirection)
{
    auto* spin = qobject_cast<StepSpinBox*>(dlg->control(ControlId::MonitorVolumeSpin));
    std::vector<int> steps;
    QObject::connect(spin, &StepSpinBox::stepRequested, [&](int d) { steps.push_back(d); });
    spin->stepBy(3);
    spin->stepBy(-1);
    spin->stepBy(0);
    EXPECT_EQ(steps, (std::vector<int>{1, -1}));
}

// A value box takes the ASCII digits, three at most, and nothing else, typed or pasted.
TEST_P(Window, ValueBoxesTakeThreeAsciiDigitsOnly)
{
    auto* box = qobject_cast<QLineEdit*>(dlg->control(ControlId::MusicVolumeEdit));
    dlg->controls().setEnabled(ControlId::MusicVolumeEdit, true);
    const auto type = [box](const QString& keys) {
        for (QChar c : keys) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(box, &press);
        }
    };
    box->clear();
    type(QStringLiteral("4a-2 +9"));
    EXPECT_EQ(box->text(), QStringLiteral("429"));
    type(QStringLiteral("1"));
    EXPECT_EQ(box->text(), QStringLiteral("429"));
    box->clear();
    box->insert(QStringLiteral("\u0663\uFF17"));  // an Arabic-Indic three, a full-width seven
    EXPECT_EQ(box->text(), QString());
    box->insert(QStringLiteral("07"));
    EXPECT_EQ(box->text(), QStringLiteral("07"));
}

TEST_P(Window, ModeRadiosClearEachOtherOnlyWhenClicked)
{
    auto* music = qobject_cast<QRadioButton*>(dlg->control(ControlId::MusicModeRadio));
    auto* sing = qobject_cast<QRadioButton*>(dlg->control(ControlId::SingModeRadio));
    // As after a read-back; the absent device leaves each commit unanswered.
    for (ControlId radio : {ControlId::MusicModeRadio, ControlId::SingModeRadio})
        dlg->controls().setEnabled(radio, true);
    music->click();
    sing->click();
    EXPECT_FALSE(music->isChecked());
    EXPECT_TRUE(sing->isChecked());
    // Setting a check from code leaves the others alone, as the panel logic relies on.
    dlg->controls().setChecked(ControlId::MusicModeRadio, true);
    EXPECT_TRUE(music->isChecked());
    EXPECT_TRUE(sing->isChecked());
    sing->click();  // clicking a checked radio keeps it checked
    EXPECT_TRUE(sing->isChecked());
    EXPECT_FALSE(music->isChecked());
}

// The window draws the icon from the PNG renderings, not from the SVG. The icons are made once
// the first frame is out, the notification area's from the same renderings.
TEST_F(WindowFixture, WindowIconIsThePrerenderedPngsAndComesAfterTheFirstFrame)
{
    makeProgramFolder();
    auto dlg = makeDialog(Language::English);
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_TRUE(dlg->windowIcon().availableSizes().isEmpty());
    EXPECT_EQ(dlg->trayIcon().timesAdded(), 0);
    dlg->completeStart();
    const QList<QSize> expected = {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}};
    EXPECT_EQ(dlg->windowIcon().availableSizes(), expected);
    EXPECT_EQ(dlg->trayIcon().timesAdded(), 1);
    dlg->completeStart();
    EXPECT_EQ(dlg->trayIcon().timesAdded(), 1) << "the start completes once";
}

// The window's own loop completes the start once its first frame is drawn, and a panel asked to
// hide before then still goes to the notification area rather than to the taskbar.
TEST_F(WindowFixture, TheStartCompletesAfterTheFirstFrameOrWhenTheWindowHides)
{
    makeProgramFolder();
    {
        auto dlg = makeDialog(Language::SimplifiedChinese);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (dlg->trayIcon().timesAdded() > 0) dlg->OnExit();
        });
        poll.start(5);
        QTimer::singleShot(10000, dlg.get(), &CPavonaDlg::OnExit);  // a bound, not a wait
        (void)dlg->DoModal();
        EXPECT_EQ(dlg->trayIcon().timesAdded(), 1);
        EXPECT_FALSE(dlg->windowIcon().isNull());
    }
    {
        auto dlg = makeDialog(Language::SimplifiedChinese);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->show();
        dlg->close();
        QCoreApplication::processEvents();
        EXPECT_EQ(dlg->trayIcon().timesAdded(), 1);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_FALSE(dlg->isMinimized());
    }
}

TEST_F(WindowFixture, EnglishWindowIsShorterAndAsWide)
{
    makeProgramFolder();
    auto chinese = makeDialog(Language::SimplifiedChinese);
    ASSERT_TRUE(chinese->OnInitDialog());
    auto english = makeDialog(Language::English);
    ASSERT_TRUE(english->OnInitDialog());
    EXPECT_LT(english->height(), chinese->height());
    EXPECT_EQ(english->width(), chinese->width());
}

QWidget* companionWindow(const char* objectName)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(objectName)) return w;
    return nullptr;
}

TEST_P(Window, RecordButtonTogglesTheRecorderAndItsCaption)
{
    dlg->show();
    dlg->move(40, 30);
    auto* button = qobject_cast<QAbstractButton*>(dlg->control(ControlId::RecordButton));
    // The caption goes through the item-text service: converted in the traditional state.
    const char* const captions[3][2] = {{"录音界面<<", "录音界面>>"}, {"錄音界面<<", "錄音界面>>"}, {"Record<<", "Record>>"}};
    const auto& caption = captions[static_cast<int>(GetParam())];
    // Enabled while a device is connected.
    EXPECT_FALSE(button->isEnabled());
    dlg->controls().setEnabled(ControlId::RecordButton, true);
    button->click();
    EXPECT_EQ(button->text(), QString::fromUtf8(caption[0]));
    QWidget* recorder = companionWindow("pavona.companion.record");
    ASSERT_NE(recorder, nullptr);
    EXPECT_TRUE(recorder->isVisible());
    // Opened at the right and top edge of the panel's client area.
    const QPoint client = dlg->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(recorder->frameGeometry().topLeft(), QPoint(client.x() + dlg->width(), client.y()));
    EXPECT_EQ(recorder->geometry().size(), QSize(420, 500));

    // It follows the panel, overlapping its right edge by 5 pixels.
    dlg->move(100, 60);
    const QPoint moved = dlg->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(recorder->frameGeometry().topLeft(), QPoint(moved.x() + dlg->PanelWidth() - 5, moved.y()));

    // Hiding the panel hides the recorder too.
    dlg->close();
    EXPECT_FALSE(recorder->isVisible());
    dlg->showNormalAndActivate();

    button->click();
    EXPECT_EQ(button->text(), QString::fromUtf8(caption[1]));
}

TEST_P(Window, RecordButtonFollowsARecorderThatClosesItself)
{
    dlg->show();
    auto* button = qobject_cast<QAbstractButton*>(dlg->control(ControlId::RecordButton));
    const char* const captions[3][2] = {{"录音界面<<", "录音界面>>"}, {"錄音界面<<", "錄音界面>>"}, {"Record<<", "Record>>"}};
    const QString open = QString::fromUtf8(captions[static_cast<int>(GetParam())][0]);
    const QString closed = QString::fromUtf8(captions[static_cast<int>(GetParam())][1]);
    dlg->controls().setEnabled(ControlId::RecordButton, true);
    // The panel looks at the recorder once a second while it is open or records, and not at all
    // while it is closed and idle; the test makes each look itself.
    auto* timer = dlg->findChild<QTimer*>(QStringLiteral("recordingFollowTimer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    const auto oneLook = [timer] { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); };

    button->click();
    QWidget* recorder = companionWindow("pavona.companion.record");
    ASSERT_NE(recorder, nullptr);
    ASSERT_TRUE(recorder->isVisible());
    EXPECT_EQ(button->text(), open);
    EXPECT_TRUE(timer->isActive());
    oneLook();
    EXPECT_EQ(button->text(), open);
    EXPECT_TRUE(timer->isActive());

    // Its own close box: the next look turns the caption back and, with nothing left to follow,
    // the looks stop; a click then opens it again and they resume.
    recorder->close();
    oneLook();
    EXPECT_EQ(button->text(), closed);
    EXPECT_FALSE(timer->isActive());
    button->click();
    EXPECT_EQ(button->text(), open);
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_TRUE(timer->isActive());

    // Closed and clicked before the timer looked: the click on "<<" finds it closed and says so.
    recorder->close();
    EXPECT_EQ(button->text(), open);
    button->click();
    EXPECT_EQ(button->text(), closed);
    EXPECT_FALSE(recorder->isVisible());
    button->click();
    EXPECT_EQ(button->text(), open);
    EXPECT_TRUE(recorder->isVisible());

    // The control socket's "open" opens a window that closed itself, whatever the caption still says.
    ControlServer server;
    ControlCommands commands(server, *dlg);
    recorder->close();
    oneLook();
    EXPECT_FALSE(timer->isActive());
    const QJsonObject reply = server.handleLine(R"({"cmd":"recorder","action":"open"})");
    EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(reply.value(QStringLiteral("windowOpen")).toBool());
    EXPECT_TRUE(recorder->isVisible());
    EXPECT_EQ(button->text(), open);
    EXPECT_TRUE(timer->isActive());
}

// The panel tells each companion its language right after loading it.
TEST_P(Window, CompanionWindowsSpeakThePanelsLanguage)
{
    dlg->show();
    const char* const singContest[3] = {"比歌原创", "比歌原創", "Sing contest"};
    dlg->controls().setEnabled(ControlId::SingContestButton, true);
    qobject_cast<QAbstractButton*>(dlg->control(ControlId::SingContestButton))->click();
    QWidget* ad = companionWindow("pavona.companion.ad");
    ASSERT_NE(ad, nullptr);
    EXPECT_TRUE(ad->isVisible());
    EXPECT_EQ(ad->windowTitle(), QString::fromUtf8(singContest[static_cast<int>(GetParam())]));

    // The voting button is there in the simplified state only.
    dlg->controls().setEnabled(ControlId::VoteButton, true);
    qobject_cast<QAbstractButton*>(dlg->control(ControlId::VoteButton))->click();
    QWidget* vote = companionWindow("pavona.companion.vote");
    if (GetParam() != Language::SimplifiedChinese) {
        EXPECT_EQ(vote, nullptr);
        return;
    }
    ASSERT_NE(vote, nullptr);
    EXPECT_EQ(vote->windowTitle(), QStringLiteral("大赛打分"));
}

INSTANTIATE_TEST_SUITE_P(States, Window,
                         testing::Values(Language::SimplifiedChinese, Language::TraditionalChinese,
                                         Language::English),
                         [](const testing::TestParamInfo<Language>& p) {
                             switch (p.param) {
                             case Language::SimplifiedChinese: return std::string("Simplified");
                             case Language::TraditionalChinese: return std::string("Traditional");
                             case Language::English: return std::string("English");
                             }
                             return std::string();
                         });

}  // namespace
}  // namespace pavona::test
