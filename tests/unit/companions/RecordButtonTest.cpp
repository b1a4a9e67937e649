// The recording button's caption against fake recording modules: one that answers "IsDlgOpen",
// one from before that export, and none at all.

#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"

#include "unit/companions/FakeModules.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavona {
namespace {

using test::callLog;
using test::fakeFullDir;
using test::fakeOlderDir;

// One step of a session. Click, Tick and Quit go through the button and may give a caption; the
// others only change how the fake module behaves, so their steps expect no caption and no logged
// call.
enum class Act {
    Click,             // the panel's button
    Tick,              // the panel's one-second timer
    Quit,              // the device connection closes
    WindowClosesSelf,  // the user closes the recorder with its close box
    // Changes the result of later "OpenDlg" calls, not what "IsDlgOpen" says now. With "<<"
    // showing, the click after this step therefore still finds the window open and goes on to
    // "OpenDlg", which then answers 0.
    OpenDlgAnswers0,   // the module's next "OpenDlg" results
    OpenDlgAnswers1,
};

struct Step {
    Act act;
    // An empty value differs from an unchanged caption: a refused open returns "Record>>" although
    // the button showed that already, while a tick that finds no change returns nothing.
    std::optional<std::string_view> caption;  // what the panel is told to show; nothing: keep
    bool showsOpen;                           // what the button says afterwards
    // A plain pointer that owns nothing, so the text must outlive the session: a literal or a
    // constant of this file.
    const char* calls;                        // the module's calls this step made, in order
};

struct Session {
    const char* label;
    Language language;
    std::vector<Step> steps;
};

// The fake's "OpenDlg" line for the arguments the steps click with.
constexpr const char* kOpen = "OpenDlg(310,20,420,500,PANEL,QOZ RT5)\n";

// Replays a session step by step against one fake module, checking after each step the caption
// returned, the button's own state and the module calls made.
class RecordButtonSession : public ::testing::Test {
protected:
    // The recording module must be loaded before this is called, since the fake's controls are
    // looked up in its library. A failed ASSERT here leaves only this method; the calling test
    // goes on.
    void run(CompanionModules& modules, const Session& session)
    {
        SCOPED_TRACE(session.label);
        const CompanionLibrary& lib = modules.library(CompanionModule::RecordModule);
        auto* setOpenResult = lib.function<PavonaFakeSetOpenResultFn>(PAVONA_FAKE_EXPORT_SET_OPEN_RESULT);
        auto* setDlgOpen = lib.function<PavonaFakeSetDlgOpenFn>(PAVONA_FAKE_EXPORT_SET_DLG_OPEN);
        ASSERT_NE(setOpenResult, nullptr);
        ASSERT_NE(setDlgOpen, nullptr);

        RecordButton button(modules, LanguageState::of(session.language));
        EXPECT_FALSE(button.showsOpen()) << "the template's caption offers to open";
        int index = 0;
        for (const Step& step : session.steps) {
            SCOPED_TRACE(index++);
            // The log keeps growing through the session, so its length before the step marks where
            // the step's own calls begin.
            const std::string before = callLog(lib);
            // Stays empty for the acts that only set up the fake, which is what their steps
            // expect.
            std::optional<std::string_view> caption;
            switch (step.act) {
            // The window is asked for at the panel's right edge: 10 + 300 = 310 across and 20
            // down, the first two numbers in kOpen.
            case Act::Click: caption = button.click(recordDlgOpenArgs({10, 20, 300, 400})); break;
            case Act::Tick: caption = button.follow(); break;
            case Act::Quit: caption = button.quit(); break;
            case Act::WindowClosesSelf: setDlgOpen(0); break;
            case Act::OpenDlgAnswers0: setOpenResult(0); break;
            case Act::OpenDlgAnswers1: setOpenResult(1); break;
            }
            EXPECT_EQ(caption, step.caption);
            EXPECT_EQ(button.showsOpen(), step.showsOpen);
            // Compares the whole new part of the log, so an extra, missing or reordered call fails
            // the step.
            EXPECT_EQ(callLog(lib).substr(before.size()), step.calls);
        }
    }
};

// A click that reaches "OpenDlg" on a module with the query asks about the window first. Steps
// keep pointers into this string, so it has to stay alive and unchanged.
const std::string kAskOpen = std::string("IsDlgOpen()\n") + kOpen;

// The state shown decides what a click means. With "<<" showing and the window already closed, the
// click stops after "IsDlgOpen" and returns ">>"; going on to "OpenDlg" would reopen a window the
// user wanted closed.
TEST_F(RecordButtonSession, FollowsAWindowThatClosesItself)
{
    const Session sessions[] = {
        {"closed by the user, caught up by the timer, then opened again",
         Language::English,
         {
             {Act::Click, "Record<<", true, kAskOpen.c_str()},
             {Act::Tick, std::nullopt, true, "IsDlgOpen()\n"},
             {Act::WindowClosesSelf, std::nullopt, true, ""},
             {Act::Tick, "Record>>", false, "IsDlgOpen()\n"},
             {Act::Tick, std::nullopt, false, "IsDlgOpen()\n"},
             {Act::Click, "Record<<", true, kAskOpen.c_str()},
         }},
        {"clicked before the timer ran: the click on \"<<\" finds the window closed and only says so",
         Language::SimplifiedChinese,
         {
             {Act::Click, "录音界面<<", true, kAskOpen.c_str()},
             {Act::WindowClosesSelf, std::nullopt, true, ""},
             {Act::Click, "录音界面>>", false, "IsDlgOpen()\n"},
             {Act::Click, "录音界面<<", true, kAskOpen.c_str()},
         }},
        {"the button closes the window; the caption then stays",
         Language::TraditionalChinese,
         {
             {Act::Click, "录音界面<<", true, kAskOpen.c_str()},
             {Act::OpenDlgAnswers0, std::nullopt, true, ""},
             {Act::Click, "录音界面>>", false, kAskOpen.c_str()},
             {Act::Tick, std::nullopt, false, "IsDlgOpen()\n"},
         }},
        {"the recorder refuses to open: the caption keeps offering it",
         Language::English,
         {
             {Act::OpenDlgAnswers0, std::nullopt, false, ""},
             {Act::Click, "Record>>", false, kAskOpen.c_str()},
             {Act::Tick, std::nullopt, false, "IsDlgOpen()\n"},
         }},
        {"the connection closes with the window open",
         Language::English,
         {
             {Act::Click, "Record<<", true, kAskOpen.c_str()},
             {Act::Quit, "Record>>", false, "QuitRecDlg()\n"},
             {Act::Tick, std::nullopt, false, "IsDlgOpen()\n"},
             {Act::Click, "Record<<", true, kAskOpen.c_str()},
         }},
    };
    for (const Session& session : sessions) {
        // A module of its own for each session: the fake's window state starts closed.
        CompanionModules modules(fakeFullDir());
        ASSERT_TRUE(modules.loadRecordModule());
        run(modules, session);
        // Unloading comes before the next load because dlopen hands back the same copy of a
        // library that is still mapped, with its window state and log.
        modules.unloadAll();
    }
}

TEST_F(RecordButtonSession, AModuleWithoutTheQueryIsOnlyToldOfClicks)
{
    CompanionModules modules(fakeOlderDir());
    ASSERT_TRUE(modules.loadRecordModule());
    // Empty means the question cannot be asked, which is not the same as a closed window. This
    // also makes sure the fake really lacks the export, so the steps below exercise the fallback.
    ASSERT_EQ(modules.recordIsDlgOpen(), std::nullopt);
    // As before the query existed: a window that closed itself leaves "<<", and every click goes
    // to "OpenDlg", whose result is the caption.
    run(modules, {"older module",
                  Language::English,
                  {
                      {Act::Click, "Record<<", true, kOpen},
                      {Act::WindowClosesSelf, std::nullopt, true, ""},
                      {Act::Tick, std::nullopt, true, ""},
                      {Act::Click, "Record<<", true, kOpen},
                      {Act::OpenDlgAnswers0, std::nullopt, true, ""},
                      {Act::Click, "Record>>", false, kOpen},
                      {Act::Quit, "Record>>", false, "QuitRecDlg()\n"},
                  }});
}

// The folder holds no module, so loading fails and each button call has nothing to ask. All three
// return no caption, unlike a module that refuses to open, and the button goes on offering to
// open.
TEST(RecordButtonTest, WithoutARecordingModuleNothingChanges)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    CompanionModules modules(empty.path());
    EXPECT_FALSE(modules.loadRecordModule());
    RecordButton button(modules, LanguageState::of(Language::English));
    EXPECT_EQ(button.click(recordDlgOpenArgs({0, 0, 310, 400})), std::nullopt);
    EXPECT_EQ(button.follow(), std::nullopt);
    EXPECT_EQ(button.quit(), std::nullopt);
    EXPECT_FALSE(button.showsOpen());
}

}  // namespace
}  // namespace pavona
