// The four modules the build ships, run inside a QApplication as the panel runs them.

#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"

#include <pavona/companion_abi.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <dlfcn.h>
#include <opencc/opencc.h>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace pavona {
namespace {

const QString kModuleDir = QStringLiteral(PAVONA_TEST_MODULE_DIR);

const char* const kRecordWindow = "pavona.companion.record";
const char* const kVoteWindow = "pavona.companion.vote";
const char* const kNetSetWindow = "pavona.companion.netset";
const char* const kAdWindow = "pavona.companion.ad";

class RealModulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() != nullptr) return;  // a test main made one already
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_.data());
    }
    static void TearDownTestSuite() { app_.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(modules_.loadRecordModule());
        ASSERT_TRUE(modules_.loadVoteModule());
        ASSERT_TRUE(modules_.loadNetSetModule());
        ASSERT_TRUE(modules_.loadAdModule());
    }

    void TearDown() override
    {
        modules_.unloadAll();
        QCoreApplication::processEvents();
        EXPECT_EQ(companionWindowCount(), 0) << "every window goes with its module";
    }

    // The module's window among the top-level widgets, or nullptr.
    static QWidget* window(const char* objectName)
    {
        QWidget* found = nullptr;
        int count = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(objectName)) {
                found = w;
                ++count;
            }
        }
        EXPECT_LE(count, 1) << objectName << ": one window per module";
        return found;
    }

    static bool isShown(const char* objectName)
    {
        const QWidget* w = window(objectName);
        return w != nullptr && w->isVisible();
    }

    static int companionWindowCount()
    {
        int count = 0;
        for (const char* name : {kRecordWindow, kVoteWindow, kNetSetWindow, kAdWindow})
            count += window(name) != nullptr ? 1 : 0;
        return count;
    }

    static QString detail(const char* objectName) { return line(objectName, "detail"); }

    // The text of one of a companion window's lines: "heading", "purpose", "detail" or "note".
    static QString line(const char* objectName, const char* name)
    {
        const QWidget* w = window(objectName);
        const auto* label = w != nullptr ? w->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        return label != nullptr ? label->text() : QString();
    }

    CompanionModules modules_{kModuleDir};

private:
    static inline int argc_ = 1;
    static inline std::array<char*, 2> argv_ = {const_cast<char*>("companions_tests"), nullptr};
    static inline std::unique_ptr<QApplication> app_;
};

TEST_F(RealModulesTest, ARealisticSession)
{
    const LanguageState english = LanguageState::of(Language::English);
    EXPECT_EQ(companionWindowCount(), 0) << "no module makes a window before it is asked to";

    // The panel's client area at (8, 31), 310 wide: the recording window opens at its right edge.
    std::optional<int> opened = modules_.recordOpenDlg(recordDlgOpenArgs({8, 31, 310, 400}));
    ASSERT_TRUE(opened.has_value());
    EXPECT_NE(*opened, 0);
    EXPECT_EQ(recordButtonCaption(*opened, english), "Record<<");
    QWidget* record = window(kRecordWindow);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(record->windowType(), Qt::Tool);
    EXPECT_EQ(record->windowTitle(), QStringLiteral("Recording"));
    EXPECT_EQ(record->pos(), QPoint(318, 31));
    EXPECT_EQ(record->size(), QSize(420, 500));

    // The panel moves: the recording window follows; the network window does not exist yet.
    EXPECT_TRUE(modules_.recordSetDlgPos(recordDlgPos({200, 80}, 318)));
    EXPECT_EQ(record->pos(), QPoint(513, 80));
    EXPECT_TRUE(modules_.netSetMoveNetWindow(windowRect({192, 49, 318, 440})));
    EXPECT_EQ(window(kNetSetWindow), nullptr);

    // Opened, the network window sits at the panel's right edge and keeps to it.
    EXPECT_TRUE(modules_.netSetOpenNetWindow());
    QWidget* netSet = window(kNetSetWindow);
    ASSERT_NE(netSet, nullptr);
    EXPECT_TRUE(netSet->isVisible());
    EXPECT_EQ(netSet->windowType(), Qt::Tool);
    EXPECT_EQ(netSet->pos(), QPoint(510, 49));
    EXPECT_TRUE(modules_.netSetMoveNetWindow(windowRect({0, 0, 318, 440})));
    EXPECT_EQ(netSet->pos(), QPoint(318, 0));

    EXPECT_TRUE(modules_.voteOpenDlg("QOZ R71"));
    EXPECT_TRUE(isShown(kVoteWindow));
    EXPECT_TRUE(detail(kVoteWindow).contains(QStringLiteral("QOZ R71")));
    EXPECT_TRUE(modules_.voteOpenDlg(""));  // raises the same window with the new text
    EXPECT_TRUE(isShown(kVoteWindow));
    EXPECT_FALSE(detail(kVoteWindow).contains(QStringLiteral("QOZ R71")));

    EXPECT_TRUE(modules_.adOpenDlg());
    EXPECT_TRUE(isShown(kAdWindow));
    EXPECT_EQ(window(kAdWindow)->windowTitle(), QStringLiteral("Sing contest"));

    // Minimise: recording, voting and network windows hide; the sing contest is not asked to.
    EXPECT_TRUE(modules_.recordShowDlgHide(0));
    EXPECT_TRUE(modules_.voteShowDlgHide(0));
    EXPECT_TRUE(modules_.netSetHideNetWindow());
    EXPECT_FALSE(isShown(kRecordWindow));
    EXPECT_FALSE(isShown(kVoteWindow));
    EXPECT_FALSE(isShown(kNetSetWindow));
    EXPECT_TRUE(isShown(kAdWindow));

    // Icon double-click shows the panel again: only the recording window comes back, in place.
    EXPECT_TRUE(modules_.recordShowDlgHide(-1));
    EXPECT_TRUE(isShown(kRecordWindow));
    EXPECT_EQ(window(kRecordWindow)->pos(), QPoint(513, 80));
    EXPECT_FALSE(isShown(kVoteWindow));

    // The recording button again closes the window.
    opened = modules_.recordOpenDlg(recordDlgOpenArgs({200, 80, 310, 400}));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, 0);
    EXPECT_EQ(recordButtonCaption(*opened, english), "Record>>");
    EXPECT_EQ(window(kRecordWindow), nullptr);
    // Hiding and showing with the panel does not bring a closed window back.
    EXPECT_TRUE(modules_.recordShowDlgHide(0));
    EXPECT_TRUE(modules_.recordShowDlgHide(-1));
    EXPECT_EQ(window(kRecordWindow), nullptr);

    // Exit: the sing contest and recording windows close.
    EXPECT_NE(modules_.recordOpenDlg(recordDlgOpenArgs({200, 80, 310, 400})).value_or(0), 0);
    EXPECT_TRUE(modules_.adCloseDlg());
    EXPECT_TRUE(modules_.recordQuitRecDlg());
    EXPECT_EQ(window(kAdWindow), nullptr);
    EXPECT_EQ(window(kRecordWindow), nullptr);

    // Connection closed: the network window is destroyed; the voting window is only hidden.
    EXPECT_TRUE(modules_.netSetDestroyNetSetDlg());
    EXPECT_EQ(window(kNetSetWindow), nullptr);
    ASSERT_NE(window(kVoteWindow), nullptr);
    EXPECT_FALSE(isShown(kVoteWindow));
    // TearDown unloads with the voting window still alive.
}

TEST_F(RealModulesTest, RecordingWindowClosedByTheUserOpensAgain)
{
    ASSERT_EQ(modules_.recordOpenDlg(recordDlgOpenArgs({0, 0, 310, 400})).value_or(0), 1);
    QWidget* record = window(kRecordWindow);
    ASSERT_NE(record, nullptr);
    record->close();  // the window's own close button
    EXPECT_FALSE(record->isVisible());

    // Closed by the user, it is not the panel's to bring back with the panel...
    EXPECT_TRUE(modules_.recordShowDlgHide(0));
    EXPECT_TRUE(modules_.recordShowDlgHide(-1));
    EXPECT_FALSE(record->isVisible());
    // ...and the recording button opens it rather than closing it.
    EXPECT_EQ(modules_.recordOpenDlg(recordDlgOpenArgs({50, 60, 310, 400})).value_or(0), 1);
    EXPECT_TRUE(isShown(kRecordWindow));
    EXPECT_EQ(window(kRecordWindow)->pos(), QPoint(360, 60));
}

TEST_F(RealModulesTest, MovesOnlyTouchExistingWindows)
{
    EXPECT_TRUE(modules_.recordSetDlgPos(10, 10));
    EXPECT_TRUE(modules_.netSetMoveNetWindow(0, 0, 10, 10));
    EXPECT_TRUE(modules_.recordShowDlgHide(0));
    EXPECT_TRUE(modules_.voteShowDlgHide(0));
    EXPECT_TRUE(modules_.netSetHideNetWindow());
    EXPECT_TRUE(modules_.netSetDestroyNetSetDlg());
    EXPECT_TRUE(modules_.recordQuitRecDlg());
    EXPECT_TRUE(modules_.adCloseDlg());
    EXPECT_EQ(companionWindowCount(), 0);
}

TEST_F(RealModulesTest, UnloadingWithOpenWindowsClosesThemAndTheModulesLoadAgain)
{
    ASSERT_TRUE(modules_.recordOpenDlg(recordDlgOpenArgs({0, 0, 310, 400})).has_value());
    ASSERT_TRUE(modules_.voteOpenDlg("QOZ R71"));
    ASSERT_TRUE(modules_.netSetOpenNetWindow());
    ASSERT_TRUE(modules_.adOpenDlg());
    ASSERT_EQ(companionWindowCount(), 4);

    modules_.unloadAll();
    QCoreApplication::processEvents();  // nothing queued may reach a module's widget now
    EXPECT_EQ(companionWindowCount(), 0);

    // The modules stay mapped (they are linked "nodelete"), so nothing Qt still points at is gone.
    for (CompanionModule module : {CompanionModule::RecordModule, CompanionModule::VoteModule,
                                   CompanionModule::NetSetModule, CompanionModule::AdModule}) {
        const QString path = QDir(kModuleDir).filePath(QString::fromLatin1(companionFileName(module)));
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(handle, nullptr) << companionFileName(module);
        if (handle != nullptr) dlclose(handle);
    }

    // Loaded again, they start afresh.
    ASSERT_TRUE(modules_.loadRecordModule());
    ASSERT_TRUE(modules_.loadNetSetModule());
    EXPECT_EQ(modules_.recordOpenDlg(recordDlgOpenArgs({0, 0, 310, 400})).value_or(0), 1);
    EXPECT_TRUE(isShown(kRecordWindow));
    EXPECT_TRUE(modules_.netSetOpenNetWindow());
    EXPECT_TRUE(isShown(kNetSetWindow));
}

// The recording button against the real recorder: the caption follows its window, however the
// window closes.
TEST_F(RealModulesTest, RecordButtonFollowsTheRecorderWindow)
{
    RecordButton button(modules_, LanguageState::of(Language::English));
    const RecordDlgOpenArgs at = recordDlgOpenArgs({0, 0, 310, 400});
    EXPECT_EQ(modules_.recordIsDlgOpen(), std::optional<bool>(false));

    EXPECT_EQ(button.click(at), std::optional<std::string_view>("Record<<"));
    QWidget* record = window(kRecordWindow);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isVisible());
    EXPECT_EQ(button.follow(), std::nullopt);

    // Hidden with the panel, the window is still open: the caption stays "<<".
    EXPECT_TRUE(modules_.recordShowDlgHide(0));
    EXPECT_FALSE(record->isVisible());
    EXPECT_EQ(modules_.recordIsDlgOpen(), std::optional<bool>(true));
    EXPECT_EQ(button.follow(), std::nullopt);
    EXPECT_TRUE(modules_.recordShowDlgHide(-1));
    EXPECT_TRUE(record->isVisible());

    // Its own close box: the next look of the timer turns the caption back.
    record->close();
    EXPECT_EQ(modules_.recordIsDlgOpen(), std::optional<bool>(false));
    EXPECT_EQ(button.follow(), std::optional<std::string_view>("Record>>"));
    EXPECT_FALSE(button.showsOpen());
    // A click then opens it, where the panel is now.
    EXPECT_EQ(button.click(recordDlgOpenArgs({50, 60, 310, 400})), std::optional<std::string_view>("Record<<"));
    ASSERT_TRUE(isShown(kRecordWindow));
    EXPECT_EQ(window(kRecordWindow)->pos(), QPoint(360, 60));

    // Closed again, and clicked before the timer looked: "<<" asked for a closed window, and it is.
    window(kRecordWindow)->close();
    EXPECT_EQ(button.click(at), std::optional<std::string_view>("Record>>"));
    EXPECT_FALSE(isShown(kRecordWindow));
    EXPECT_EQ(button.click(at), std::optional<std::string_view>("Record<<"));
    EXPECT_TRUE(isShown(kRecordWindow));

    // The button closes it as before.
    EXPECT_EQ(button.click(at), std::optional<std::string_view>("Record>>"));
    EXPECT_EQ(window(kRecordWindow), nullptr);
    EXPECT_EQ(modules_.recordIsDlgOpen(), std::optional<bool>(false));
    EXPECT_EQ(button.follow(), std::nullopt);
}

struct CompanionTexts {
    const char* title;
    // Words each line must hold; the note always says what this build cannot do.
    const char* purpose;
    const char* note;
};

struct CompanionCase {
    const char* objectName;
    CompanionModule module;
    // The window in the simplified Chinese, traditional Chinese and English states.
    std::array<CompanionTexts, 3> texts;
};

const CompanionCase kCompanionCases[] = {
    {kVoteWindow,
     CompanionModule::VoteModule,
     {{{"大赛打分", "打分", "大赛服务"},
       {"大賽打分", "打分", "大賽服務"},
       {"Contest scoring", "Scores", "contest service"}}}},
    {kAdWindow,
     CompanionModule::AdModule,
     {{{"比歌原创", "比赛", "录音界面"},
       {"比歌原創", "比賽", "錄音界面"},
       {"Sing contest", "contest", "recording button"}}}},
    {kNetSetWindow,
     CompanionModule::NetSetModule,
     {{{"网络设置", "云端", "常用设置组"},
       {"網路設定", "雲端", "常用設置組"},
       {"Network settings", "cloud", "presets"}}}},
};

constexpr std::array kLanguages = {Language::SimplifiedChinese, Language::TraditionalChinese, Language::English};

bool openCompanion(CompanionModules& modules, CompanionModule module)
{
    switch (module) {
    case CompanionModule::VoteModule: return modules.voteOpenDlg("QOZ R71");
    case CompanionModule::AdModule: return modules.adOpenDlg();
    case CompanionModule::NetSetModule: return modules.netSetOpenNetWindow();
    case CompanionModule::RecordModule: break;
    }
    return false;
}

// Whatever Latin letters a Chinese window shows must be names: the program's folder and the
// device's own text. Anything else is an untranslated text.
bool onlyNamesInLatin(QString text)
{
    text.remove(QStringLiteral("Pavona")).remove(QStringLiteral("QOZ R71"));
    return !text.contains(QRegularExpression(QStringLiteral("[A-Za-z]")));
}

TEST_F(RealModulesTest, CompanionWindowsSpeakEachLanguageStateWithTheirTitlesWhole)
{
    for (const CompanionCase& c : kCompanionCases) {
        for (std::size_t l = 0; l < kLanguages.size(); ++l) {
            const CompanionTexts& expected = c.texts.at(l);
            SCOPED_TRACE(expected.title);
            // Right after loading, before the window exists, as the panel does it.
            ASSERT_TRUE(modules_.setLanguage(c.module, kLanguages.at(l)));
            ASSERT_TRUE(openCompanion(modules_, c.module));
            QWidget* w = window(c.objectName);
            ASSERT_NE(w, nullptr);
            ASSERT_TRUE(w->isVisible());

            const QString title = QString::fromUtf8(expected.title);
            EXPECT_EQ(w->windowTitle(), title);
            EXPECT_EQ(line(c.objectName, "heading"), title);
            EXPECT_TRUE(line(c.objectName, "purpose").contains(QString::fromUtf8(expected.purpose)))
                << line(c.objectName, "purpose").toStdString();
            EXPECT_TRUE(line(c.objectName, "note").contains(QString::fromUtf8(expected.note)))
                << line(c.objectName, "note").toStdString();

            // The title bar draws the title beside its buttons: the window is wider than the
            // title in its own font, in either weight, by more than a close button.
            QFont bold = w->font();
            bold.setBold(true);
            const int titleWidth = std::max(QFontMetrics(w->font()).horizontalAdvance(title),
                                            QFontMetrics(bold).horizontalAdvance(title));
            EXPECT_GE(w->width(), titleWidth + 60) << "width " << w->width() << ", title " << titleWidth;
            // Every line is whole: word-wrapped to the window's width, with the height it needs.
            for (const char* name : {"heading", "purpose", "detail", "note"}) {
                const auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
                ASSERT_NE(label, nullptr) << name;
                if (!label->isVisible()) continue;
                EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
                if (kLanguages.at(l) != Language::English)
                    EXPECT_TRUE(onlyNamesInLatin(label->text())) << name << ": " << label->text().toStdString();
                else
                    EXPECT_FALSE(label->text().contains(QRegularExpression(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"))))
                        << name << ": " << label->text().toStdString();
            }
            modules_.unloadAll();  // the next state starts from a fresh load
            ASSERT_TRUE(modules_.loadVoteModule() && modules_.loadAdModule() && modules_.loadNetSetModule());
        }
    }
}

TEST_F(RealModulesTest, VotingWindowNamesTheDeviceInTheLanguageState)
{
    const struct {
        Language language;
        const char* device;
        const char* none;
    } cases[] = {
        {Language::SimplifiedChinese, "设备：QOZ R71", "设备还没有报告它的名称。"},
        {Language::TraditionalChinese, "裝置：QOZ R71", "裝置還沒有報告它的名稱。"},
        {Language::English, "Device: QOZ R71", "The device has not named itself yet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_TRUE(modules_.setLanguage(CompanionModule::VoteModule, c.language));
        ASSERT_TRUE(modules_.voteOpenDlg("QOZ R71"));
        EXPECT_EQ(detail(kVoteWindow), QString::fromUtf8(c.device));
        ASSERT_TRUE(modules_.voteOpenDlg(""));
        EXPECT_EQ(detail(kVoteWindow), QString::fromUtf8(c.none));
    }
}

TEST_F(RealModulesTest, AnOpenWindowTakesALaterLanguage)
{
    ASSERT_TRUE(modules_.voteOpenDlg("QOZ R71"));
    ASSERT_TRUE(modules_.adOpenDlg());
    EXPECT_EQ(window(kVoteWindow)->windowTitle(), QStringLiteral("Contest scoring")) << "English until told";
    EXPECT_EQ(window(kAdWindow)->windowTitle(), QStringLiteral("Sing contest"));
    ASSERT_TRUE(modules_.setLanguage(CompanionModule::VoteModule, Language::TraditionalChinese));
    ASSERT_TRUE(modules_.setLanguage(CompanionModule::AdModule, Language::SimplifiedChinese));
    EXPECT_EQ(window(kVoteWindow)->windowTitle(), QStringLiteral("大賽打分"));
    EXPECT_EQ(detail(kVoteWindow), QStringLiteral("裝置：QOZ R71")) << "the device text is kept";
    EXPECT_EQ(window(kAdWindow)->windowTitle(), QStringLiteral("比歌原创"));
    EXPECT_TRUE(line(kAdWindow, "note").startsWith(QStringLiteral("这个版本不连接大赛服务")));
    // A code the panel does not send gives English.
    auto* setLanguage = modules_.library(CompanionModule::AdModule).function<PavonaSetLanguageFn>(PAVONA_EXPORT_SET_LANGUAGE);
    ASSERT_NE(setLanguage, nullptr);
    setLanguage(7);
    EXPECT_EQ(window(kAdWindow)->windowTitle(), QStringLiteral("Sing contest"));
}

// A simplified character left in a traditional text would show in the traditional state. OpenCC's
// Taiwan conversion leaves a text unchanged exactly when it holds no simplified form.
TEST_F(RealModulesTest, TraditionalTextsHoldNoSimplifiedCharacters)
{
    opencc_t converter = opencc_open("s2tw.json");
    if (converter == reinterpret_cast<opencc_t>(-1)) GTEST_SKIP() << "OpenCC's s2tw data is not installed";
    const auto convert = [converter](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        char* out = opencc_convert_utf8(converter, utf8.constData(), static_cast<size_t>(utf8.size()));
        QString result = QString::fromUtf8(out);
        opencc_convert_utf8_free(out);
        return result;
    };
    for (const CompanionCase& c : kCompanionCases) {
        ASSERT_TRUE(modules_.setLanguage(c.module, Language::TraditionalChinese));
        ASSERT_TRUE(openCompanion(modules_, c.module));
        for (const char* name : {"heading", "purpose", "detail", "note"}) {
            const QString text = line(c.objectName, name);
            EXPECT_EQ(convert(text).toStdString(), text.toStdString()) << c.objectName << " " << name;
        }
    }
    ASSERT_TRUE(modules_.voteOpenDlg(""));  // the line for a device without a text
    EXPECT_EQ(convert(detail(kVoteWindow)).toStdString(), detail(kVoteWindow).toStdString());
    opencc_close(converter);
}

}  // namespace
}  // namespace pavona
