/*
 * Drives the window's start-up against a temporary program folder and settings folder, and checks
 * what it reports, loads and writes. The failure cases go through DoModal, which has to end by
 * itself with 0 after one message box; the other tests call OnInitDialog directly, so no modal
 * loop runs and a test delivers posted events itself. The fixture's recording message service
 * returns at once, so a box cannot block, and its onShow hook lets a test look at the state in the
 * middle of start-up. The program folder is filled before the dialog starts, since the modules are
 * looked for there.
 */
#include "WindowFixture.h"

#include "settings/Profile.h"

#include <QCoreApplication>

namespace pavona::test {
namespace {

struct FailureCase {
    const char* name;
    const char* missingModule;  // nullptr: the device layer cannot start
    Language language;
    const char* text;
    const char* caption;  // "<program>" for the program's own name
    bool writesVersion;
    // Counted while the box is up, not after the end: a missing QOZVote.so gives 1, as only the
    // record module came before it.
    int modulesLoadedWhenShown;
};

class StartupFailure : public WindowFixture, public testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailure, ShowsItsMessageAndEndsWithNothingLoaded)
{
    const FailureCase& c = GetParam();
    makeProgramFolder(c.missingModule);
    // One field picks the failure: with nullptr the folder is complete and the device layer fails
    // instead; with a name the device layer starts and that file is absent.
    auto dlg = makeDialog(c.language, c.missingModule != nullptr);
    // Stays -1 if no box is shown, so that case cannot pass for a count of 0.
    int loadedWhenShown = -1;
    messages.onShow = [&] {
        loadedWhenShown = 0;
        for (auto m : {CompanionModule::RecordModule, CompanionModule::VoteModule, CompanionModule::NetSetModule,
                       CompanionModule::AdModule})
            loadedWhenShown += dlg->modules().isLoaded(m) ? 1 : 0;
    };

    EXPECT_EQ(dlg->DoModal(), 0);

    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QString::fromUtf8(c.text));
    // The plain box is captioned after the running executable, here the test binary, so the table
    // can only hold a placeholder.
    const QString caption = std::string_view(c.caption) == "<program>"
                                ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                : QString::fromUtf8(c.caption);
    EXPECT_EQ(messages.shown[0].caption, caption);
    EXPECT_EQ(loadedWhenShown, c.modulesLoadedWhenShown);
    EXPECT_FALSE(dlg->isVisible());
    for (auto m : {CompanionModule::RecordModule, CompanionModule::VoteModule, CompanionModule::NetSetModule,
                   CompanionModule::AdModule})
        EXPECT_FALSE(dlg->modules().isLoaded(m));
    // Nothing was asked of the device.
    EXPECT_EQ(deviceCounts->finds, 0);

    const QString versionFile = programDir.filePath(QStringLiteral("version_no.ini"));
    EXPECT_EQ(QFile::exists(versionFile), c.writesVersion);
    if (c.writesVersion) {
        EXPECT_EQ(readProfileString(versionFile.toStdString(), "version_no", "no"), "1.01");
    }
}

// In English only the caption changes, while Traditional Chinese converts the text too.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    testing::Values(
        FailureCase{"DeviceLayer", nullptr, Language::SimplifiedChinese, "加载  QOZAUDIOCTL.dll  失败", "提示", true, 0},
        FailureCase{"DeviceLayerEnglish", nullptr, Language::English, "加载  QOZAUDIOCTL.dll  失败", "Message", true, 0},
        FailureCase{"Record", "QOZRecord.so", Language::SimplifiedChinese, "加载  QOZRecord.dll  失败", "提示", false, 0},
        FailureCase{"VoteTraditional", "QOZVote.so", Language::TraditionalChinese, "加載  QOZVote.dll  失敗", "提示",
                    false, 1},
        // The network module's box is plain: not converted, the program's name as caption, and the
        // two modules before it were loaded (and are unloaded again).
        FailureCase{"NetSet", "QOZNetSetMachine.so", Language::TraditionalChinese, "加载 QOZNetSetMachine.dll 失败",
                    "<program>", false, 2}),
    [](const testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(WindowFixture, MissingSingContestModuleIsNotReported)
{
    makeProgramFolder("QOZAD.so");
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ASSERT_TRUE(dlg->OnInitDialog());
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(dlg->modules().isLoaded(CompanionModule::RecordModule));
    EXPECT_FALSE(dlg->modules().isLoaded(CompanionModule::AdModule));
}

TEST_F(WindowFixture, StartupPostsExactlyOneConnectRequest)
{
    makeProgramFolder();
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ASSERT_TRUE(dlg->OnInitDialog());
    // Asked for, not run inside the start-up.
    EXPECT_EQ(deviceCounts->finds, 0);
    QCoreApplication::processEvents();
    // A second round gives a repeated request the chance to raise the count to 2.
    QCoreApplication::processEvents();
    EXPECT_EQ(deviceCounts->finds, 1);
    EXPECT_EQ(deviceCounts->lastVendor, 0x0C45);
    EXPECT_EQ(deviceCounts->lastProduct, 0x2A7D);
    EXPECT_FALSE(dlg->link().DeviceOpen);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(WindowFixture, FirstStartCreatesTheSettingsFiles)
{
    makeProgramFolder();
    auto dlg = makeDialog(Language::SimplifiedChinese);
    ASSERT_TRUE(dlg->OnInitDialog());
    // The settings folder starts empty, so the value read here was written by the start-up, and
    // the checked preset box has to agree with it.
    EXPECT_EQ(readProfileString(settingsDir.filePath(QStringLiteral("setting.ini")).toStdString(), "setting",
                                "CurrentConfig"),
              "1");
    EXPECT_TRUE(dlg->controls().isChecked(ControlId::Preset1Box));
}

}  // namespace
}  // namespace pavona::test
