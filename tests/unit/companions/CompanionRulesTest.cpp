/*
 * Checks the pure calculations behind the companion windows: where the recording dialog opens and
 * follows the panel, how a position and size become edges, and which caption the record button
 * shows. The tests run tables of inputs and expected values through free functions. No module is
 * loaded and no state is shared, so the cases can be reordered or extended freely.
 */
#include "companions/CompanionPlacement.h"
#include "companions/RecordButtonCaption.h"

#include <gtest/gtest.h>

#include <string_view>

namespace pavona {
namespace {

struct OpenCase {
    ScreenArea client;
    int x;
    int y;
};

TEST(RecordDlgOpenArgsTest, OpensAtTheClientAreasRightAndTopEdge)
{
    const OpenCase cases[] = {
        {{0, 0, 310, 400}, 310, 0},
        {{8, 31, 310, 400}, 318, 31},     // window at the screen corner, with its frame
        {{-200, 40, 310, 400}, 110, 40},  // partly off screen to the left
        {{1600, -10, 1, 1}, 1601, -10},
    };
    // x is the left edge plus the width, for example -200 + 310 = 110. Negative positions are kept
    // and not clamped to the screen.
    for (const OpenCase& c : cases) {
        const RecordDlgOpenArgs args = recordDlgOpenArgs(c.client);
        EXPECT_EQ(args.x, c.x);
        EXPECT_EQ(args.y, c.y);
        EXPECT_EQ(args.width, 420);
        EXPECT_EQ(args.height, 500);
        EXPECT_EQ(std::string_view(args.text).size(), 5U);
        EXPECT_EQ(std::string_view(args.text), "PANEL");
        EXPECT_EQ(std::string_view(args.name), "QOZ RT5");
    }
}

struct PosCase {
    ScreenPoint client;
    int panelWidth;
    ScreenPoint expected;
};

TEST(RecordDlgPosTest, FollowsThePanelFiveOverItsWidth)
{
    const PosCase cases[] = {
        {{0, 0}, 310, {305, 0}},
        {{8, 31}, 310, {313, 31}},
        {{-400, -20}, 310, {-95, -20}},
        {{100, 100}, 0, {95, 100}},
    };
    // x is the left edge plus the panel width minus 5: -400 + 310 - 5 = -95. A width of 0 still
    // takes the 5 off, giving 95 from 100.
    for (const PosCase& c : cases) EXPECT_EQ(recordDlgPos(c.client, c.panelWidth), c.expected);
}

TEST(WindowRectTest, RightAndBottomAreTheFirstPixelsOutside)
{
    EXPECT_EQ(windowRect({0, 0, 310, 420}), (WindowRect{0, 0, 310, 420}));
    EXPECT_EQ(windowRect({-5, 7, 310, 420}), (WindowRect{-5, 7, 305, 427}));
}

struct CaptionCase {
    Language language;
    int openResult;
    std::string_view caption;
};

TEST(RecordButtonCaptionTest, ShowsWhetherTheRecordingWindowIsOpen)
{
    const CaptionCase cases[] = {
        {Language::SimplifiedChinese, 1, "录音界面<<"},
        {Language::SimplifiedChinese, -1, "录音界面<<"},
        {Language::SimplifiedChinese, 0, "录音界面>>"},
        // The traditional state gets the simplified text too; the item-text service converts it.
        {Language::TraditionalChinese, 7, "录音界面<<"},
        {Language::TraditionalChinese, 0, "录音界面>>"},
        {Language::English, 1, "Record<<"},
        {Language::English, 0x100, "Record<<"},
        {Language::English, 0, "Record>>"},
    };
    // Any result other than 0 counts as open, negative ones included. 0x100 has a zero low byte,
    // so it would show as closed if the result were cut down to 8 bits.
    for (const CaptionCase& c : cases) {
        EXPECT_EQ(recordButtonCaption(c.openResult, LanguageState::of(c.language)), c.caption)
            << "language " << static_cast<int>(c.language) << ", result " << c.openResult;
    }
}

}  // namespace
}  // namespace pavona
