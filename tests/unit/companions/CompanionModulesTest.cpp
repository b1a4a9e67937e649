/*
 * Drives four fake companion modules through CompanionModules and checks that calls reach the
 * right export with the right arguments, that a call which cannot be made says so, and that
 * teardown keeps a fixed order. Several tests walk the table in exportCalls(), where a row makes
 * one call and names the module and the line its fake should log. The same rows thus serve for
 * modules that are complete, lack the exports, are missing or were not loaded. Rows run in table
 * order against modules that keep state between calls. The teardown tests attach ModuleEvents to
 * loaded modules and compare the release and unload events afterwards.
 */
#include "companions/CompanionModules.h"

#include "unit/companions/FakeModules.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pavona {
namespace {

using test::callLog;
using test::fakeBareDir;
using test::fakeFullDir;
using test::load;
using test::lastCall;
using test::ModuleEvents;

// Network settings come before the ad module here but after it in teardown, so loading in this
// order also shows that unloading does not simply follow the load order.
constexpr std::array kAllModules = {CompanionModule::RecordModule, CompanionModule::VoteModule,
                                    CompanionModule::NetSetModule, CompanionModule::AdModule};

void loadAll(CompanionModules& modules)
{
    // ASSERT_TRUE can only be used in a function that returns void, so a failed load is reported
    // here and not handed back as a result.
    for (CompanionModule module : kAllModules) ASSERT_TRUE(load(modules, module));
}

TEST(CompanionFileNameTest, NamesTheFourModules)
{
    EXPECT_STREQ(companionFileName(CompanionModule::RecordModule), "QOZRecord.so");
    EXPECT_STREQ(companionFileName(CompanionModule::VoteModule), "QOZVote.so");
    EXPECT_STREQ(companionFileName(CompanionModule::NetSetModule), "QOZNetSetMachine.so");
    EXPECT_STREQ(companionFileName(CompanionModule::AdModule), "QOZAD.so");
}

// One call of the export table, the module it goes to and the line the fake logs for it.
struct ExportCall {
    const char* label;
    CompanionModule module;
    // True only when the call was made and gave the expected answer. Rows that expect an answer of
    // false compare with an optional holding false, so a call that was not made, which gives an
    // empty optional, still counts as a failure.
    std::function<bool(CompanionModules&)> call;
    const char* logged;
};

// Row order is part of the test: "recordIsDlgOpen" expects false because "recordQuitRecDlg" ran
// earlier, and the full logs are compared line by line in this order. A new row must fit the state
// that the rows before it leave behind.
const std::vector<ExportCall>& exportCalls()
{
    static const std::vector<ExportCall> calls = {
        {"recordOpenDlg", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordOpenDlg(-4, 9, 420, 500, "PANEL", "QOZ RT5").has_value(); },
         "OpenDlg(-4,9,420,500,PANEL,QOZ RT5)"},
        {"recordOpenDlg(args)", CompanionModule::RecordModule,
         [](CompanionModules& m) {
             // The dialog opens at the right edge of the client area: x is 10 + 300 = 310 and y
             // stays 20. The size and both texts are the fixed ones that recordDlgOpenArgs fills
             // in.
             return m.recordOpenDlg(recordDlgOpenArgs({10, 20, 300, 400})).has_value();
         },
         "OpenDlg(310,20,420,500,PANEL,QOZ RT5)"},
        {"recordSetDlgPos", CompanionModule::RecordModule, [](CompanionModules& m) { return m.recordSetDlgPos(-3, 7); },
         "SetDlgPos(-3,7)"},
        {"recordSetDlgPos(point)", CompanionModule::RecordModule,
         [](CompanionModules& m) {
             // x is 100 + 310 - 5 = 405, and y is passed on as it is.
             return m.recordSetDlgPos(recordDlgPos({100, 50}, 310));
         },
         "SetDlgPos(405,50)"},
        {"recordShowDlgHide(0)", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordShowDlgHide(0); }, "ShowDlgHide(0)"},
        {"recordShowDlgHide(-1)", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordShowDlgHide(-1); }, "ShowDlgHide(-1)"},
        {"recordQuitRecDlg", CompanionModule::RecordModule, [](CompanionModules& m) { return m.recordQuitRecDlg(); },
         "QuitRecDlg()"},
        {"recordSetLanguage(simplified)", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordSetLanguage(Language::SimplifiedChinese); }, "SetLanguage(0)"},
        {"recordSetLanguage(traditional)", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordSetLanguage(Language::TraditionalChinese); }, "SetLanguage(1)"},
        {"recordSetLanguage(english)", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordSetLanguage(Language::English); }, "SetLanguage(2)"},
        {"recordIsRecording", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordIsRecording() == std::optional<bool>(true); }, "IsRecording()"},
        // Closed by the "QuitRecDlg" above.
        {"recordIsDlgOpen", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordIsDlgOpen() == std::optional<bool>(false); }, "IsDlgOpen()"},
        {"recordStartRecording", CompanionModule::RecordModule,
         [](CompanionModules& m) { return m.recordStartRecording() == std::optional<bool>(false); }, "StartRecording()"},
        {"recordStopRecording", CompanionModule::RecordModule, [](CompanionModules& m) { return m.recordStopRecording(); },
         "StopRecording()"},
        {"recordRecorderStatus", CompanionModule::RecordModule,
         [](CompanionModules& m) {
             // The status is 9 + 5000 + 2 = 5011 bytes long, and the argument in the logged line
             // is one higher, 5012. The length checks that a long answer comes back whole. Since
             // each row stands for one log line, a second logged call for the same status would
             // fail the full log comparison.
             const auto status = m.recordRecorderStatus();
             return status == std::optional<QByteArray>("{\"file\":\"" + QByteArray(5000, 'x') + "\"}");
         },
         "RecorderStatus(5012)"},
        {"voteOpenDlg", CompanionModule::VoteModule, [](CompanionModules& m) { return m.voteOpenDlg("QOZ R71 #2"); },
         "OpenDlg(QOZ R71 #2)"},
        {"voteOpenDlg(null)", CompanionModule::VoteModule, [](CompanionModules& m) { return m.voteOpenDlg(nullptr); },
         "OpenDlg()"},
        {"voteShowDlgHide", CompanionModule::VoteModule, [](CompanionModules& m) { return m.voteShowDlgHide(0); },
         "ShowDlgHide(0)"},
        {"setLanguage(vote, traditional)", CompanionModule::VoteModule,
         [](CompanionModules& m) { return m.setLanguage(CompanionModule::VoteModule, Language::TraditionalChinese); },
         "SetLanguage(1)"},
        {"netSetMoveNetWindow", CompanionModule::NetSetModule,
         [](CompanionModules& m) { return m.netSetMoveNetWindow(1, -2, 303, 404); }, "MoveNetWindow(1,-2,303,404)"},
        {"netSetMoveNetWindow(rect)", CompanionModule::NetSetModule,
         [](CompanionModules& m) {
             // The export takes edges, not a size: right is 5 + 300 = 305 and bottom is 6 + 420 =
             // 426.
             return m.netSetMoveNetWindow(windowRect({5, 6, 300, 420}));
         },
         "MoveNetWindow(5,6,305,426)"},
        {"netSetHideNetWindow", CompanionModule::NetSetModule,
         [](CompanionModules& m) { return m.netSetHideNetWindow(); }, "HideNetWindow()"},
        {"netSetDestroyNetSetDlg", CompanionModule::NetSetModule,
         [](CompanionModules& m) { return m.netSetDestroyNetSetDlg(); }, "DestroyNetSetDlg()"},
        {"netSetOpenNetWindow", CompanionModule::NetSetModule,
         [](CompanionModules& m) { return m.netSetOpenNetWindow(); }, "OpenNetWindow()"},
        {"setLanguage(netset, english)", CompanionModule::NetSetModule,
         [](CompanionModules& m) { return m.setLanguage(CompanionModule::NetSetModule, Language::English); },
         "SetLanguage(2)"},
        {"adOpenDlg", CompanionModule::AdModule, [](CompanionModules& m) { return m.adOpenDlg(); }, "OpenDlg()"},
        {"adCloseDlg", CompanionModule::AdModule, [](CompanionModules& m) { return m.adCloseDlg(); }, "CloseDlg()"},
        {"setLanguage(ad, simplified)", CompanionModule::AdModule,
         [](CompanionModules& m) { return m.setLanguage(CompanionModule::AdModule, Language::SimplifiedChinese); },
         "SetLanguage(0)"},
    };
    return calls;
}

TEST(CompanionModulesTest, EveryCallReachesItsModuleWithItsArguments)
{
    CompanionModules modules(fakeFullDir());
    loadAll(modules);
    for (const ExportCall& c : exportCalls()) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(c.call(modules));
        // Read straight after the call, while its line is still the last one in that module's log.
        EXPECT_EQ(lastCall(modules.library(c.module)), c.logged);
    }
    // Nothing went to a module other than its own: each log holds exactly its module's calls.
    for (CompanionModule module : kAllModules) {
        // Rebuilt from the table rather than written out, so a new row needs no change here. A
        // call that was logged twice, or that also went to a second module, leaves a line too many
        // in one of the logs.
        std::string expected;
        for (const ExportCall& c : exportCalls()) {
            if (c.module == module) expected += std::string(c.logged) + "\n";
        }
        EXPECT_EQ(callLog(modules.library(module)), expected) << companionFileName(module);
    }
}

TEST(CompanionModulesTest, CallsToAModuleWithoutTheExportAreNotMade)
{
    CompanionModules modules(fakeBareDir());
    loadAll(modules);
    for (const ExportCall& c : exportCalls()) {
        SCOPED_TRACE(c.label);
        EXPECT_TRUE(modules.isLoaded(c.module));
        // The module is loaded, so the false can only come from the export it lacks. Its empty
        // log, checked at the end, shows that nothing else was called in its place.
        EXPECT_FALSE(c.call(modules));
    }
    // The table reduces this result to a bool, so it is checked here in full: a call that was not
    // made gives nullopt, which a caller can tell from a module that answered 0.
    EXPECT_EQ(modules.recordOpenDlg(recordDlgOpenArgs({0, 0, 1, 1})), std::nullopt);
    for (CompanionModule module : kAllModules) EXPECT_EQ(callLog(modules.library(module)), "");
}

TEST(CompanionModulesTest, MissingModulesAreNotLoadedAndTheirCallsNotMade)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    CompanionModules modules(empty.path());
    for (CompanionModule module : kAllModules) {
        EXPECT_FALSE(load(modules, module)) << companionFileName(module);
        EXPECT_FALSE(modules.isLoaded(module));
    }
    for (const ExportCall& c : exportCalls()) EXPECT_FALSE(c.call(modules)) << c.label;
    EXPECT_EQ(modules.recordOpenDlg(recordDlgOpenArgs({0, 0, 1, 1})), std::nullopt);
}

TEST(CompanionModulesTest, OnlyTheLoadedModulesAnswer)
{
    CompanionModules modules(fakeFullDir());
    ASSERT_TRUE(modules.loadVoteModule());
    for (const ExportCall& c : exportCalls()) {
        // Comparing the two bools checks both directions at once: rows of the voting module must
        // succeed, and rows of the three others must fail although their files are in the folder.
        EXPECT_EQ(c.call(modules), c.module == CompanionModule::VoteModule) << c.label;
    }
}

TEST(CompanionModulesTest, RecordOpenDlgHandsBackTheModulesResult)
{
    CompanionModules modules(fakeFullDir());
    ASSERT_TRUE(modules.loadRecordModule());
    // This export exists in the fakes only. It is fetched from the library that CompanionModules
    // itself holds, so the value is set in the very instance that recordOpenDlg calls next.
    auto* setResult = modules.library(CompanionModule::RecordModule)
                          .function<PavonaFakeSetOpenResultFn>(PAVONA_FAKE_EXPORT_SET_OPEN_RESULT);
    ASSERT_NE(setResult, nullptr);
    // 0 must arrive as a real result and not as nullopt, while -1 and 42 show that the number is
    // passed on unchanged and not reduced to true or false.
    for (int result : {1, 0, -1, 42}) {
        setResult(result);
        EXPECT_EQ(modules.recordOpenDlg(recordDlgOpenArgs({0, 0, 10, 10})), result);
    }
}

TEST(CompanionModulesTest, LoadingTwiceKeepsTheLoadedModule)
{
    CompanionModules modules(fakeFullDir());
    ASSERT_TRUE(modules.loadAdModule());
    ASSERT_TRUE(modules.adOpenDlg());
    ASSERT_TRUE(modules.loadAdModule());
    // The line logged before the second load is still there, so that load reported success without
    // replacing the module. A fresh instance would have started with an empty log.
    EXPECT_EQ(callLog(modules.library(CompanionModule::AdModule)), "OpenDlg()\n") << "the first instance's log";
}

// Release comes directly before unload for one module at a time, so a module is gone before the
// next one is released. Releasing all four first and unloading them afterwards would not match
// this list.
const std::vector<std::string> kTeardownEvents = {
    "QOZRecord:release", "QOZRecord:unload", "QOZVote:release",          "QOZVote:unload",
    "QOZAD:release",     "QOZAD:unload",     "QOZNetSetMachine:release", "QOZNetSetMachine:unload",
};

// The parameter is the order in which the modules are loaded; the expected teardown is the same
// for each.
class UnloadOrderTest : public ::testing::TestWithParam<std::array<CompanionModule, 4>> {};

TEST_P(UnloadOrderTest, UnloadsRecordingVotingSingContestThenNetworkSettings)
{
    ModuleEvents events;
    CompanionModules modules(fakeFullDir());
    for (CompanionModule module : GetParam()) {
        ASSERT_TRUE(load(modules, module));
        // Attached while the module is loaded, because its events have to be recorded from before
        // unloadAll() starts.
        ASSERT_TRUE(events.attach(modules.library(module)));
    }
    modules.unloadAll();

    EXPECT_EQ(events.events(), kTeardownEvents);
    for (CompanionModule module : kAllModules) EXPECT_FALSE(modules.isLoaded(module));
    for (const ExportCall& c : exportCalls()) EXPECT_FALSE(c.call(modules)) << c.label;

    // The first call left no module loaded, so a second one must not release or unload anything
    // again.
    modules.unloadAll();
    EXPECT_EQ(events.events().size(), kTeardownEvents.size()) << "nothing left to unload";
}

// None of these orders equals the teardown order or its exact reverse, so neither unloading in
// load order nor unloading last-loaded-first could pass.
INSTANTIATE_TEST_SUITE_P(LoadOrders, UnloadOrderTest,
                         ::testing::Values(
                             // The panel's own load order, its reverse, and one mixed.
                             std::array{CompanionModule::RecordModule, CompanionModule::VoteModule,
                                        CompanionModule::NetSetModule, CompanionModule::AdModule},
                             std::array{CompanionModule::AdModule, CompanionModule::NetSetModule,
                                        CompanionModule::VoteModule, CompanionModule::RecordModule},
                             std::array{CompanionModule::NetSetModule, CompanionModule::RecordModule,
                                        CompanionModule::AdModule, CompanionModule::VoteModule}));

TEST(CompanionModulesTest, DestructionUnloadsInTeardownOrderSkippingWhatIsMissing)
{
    // A folder with only two of the modules: the missing ones leave no gap in the order.
    QTemporaryDir partial;
    ASSERT_TRUE(partial.isValid());
    for (const char* name : {"QOZNetSetMachine.so", "QOZVote.so"}) {
        ASSERT_TRUE(QFile::copy(QDir(fakeFullDir()).filePath(QString::fromLatin1(name)),
                                partial.filePath(QString::fromLatin1(name))));
    }
    // Must outlive modules, whose destructor does the unloading at the end of the inner block and
    // so produces the events.
    ModuleEvents events;
    {
        CompanionModules modules(partial.path());
        // A load that fails must not stop the later ones: the two modules that are present still
        // load after it.
        EXPECT_FALSE(modules.loadRecordModule());
        ASSERT_TRUE(modules.loadNetSetModule());
        ASSERT_TRUE(modules.loadVoteModule());
        EXPECT_FALSE(modules.loadAdModule());
        ASSERT_TRUE(events.attach(modules.library(CompanionModule::NetSetModule)));
        ASSERT_TRUE(events.attach(modules.library(CompanionModule::VoteModule)));
    }
    // Network settings were loaded first but go last, so destruction follows the same fixed order
    // as unloadAll().
    EXPECT_EQ(events.events(), (std::vector<std::string>{"QOZVote:release", "QOZVote:unload",
                                                         "QOZNetSetMachine:release", "QOZNetSetMachine:unload"}));
}

}  // namespace
}  // namespace pavona
