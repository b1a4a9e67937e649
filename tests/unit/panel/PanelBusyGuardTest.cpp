/*
 * Checks the starting values of PanelState and how PanelBusyGuard shares one atomic flag: a guard
 * that finds it clear sets it and holds it until release() or the end of its scope, while one that
 * finds it set holds nothing.
 */
#include "panel/PanelBusyGuard.h"
#include "panel/PanelState.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pavona {
namespace {

TEST(PanelState, FirstValues)
{
    const PanelState state;
    EXPECT_EQ(state.CurrentMode, 2);
    EXPECT_FALSE(state.MicPassThrough);
    EXPECT_FALSE(state.FullRefreshPending);
    EXPECT_FALSE(state.PanelBusy.load());
    EXPECT_EQ(state.EffectVolumeTable.bytes(), BlockBytes{});
}

TEST(PanelBusyGuard, SecondTakerGetsNothingAndReleasesNothing)
{
    std::atomic<bool> busy{false};
    {
        PanelBusyGuard first(busy);
        ASSERT_TRUE(first);
        EXPECT_TRUE(busy.load());
        {
            // The inner scope destroys the second guard while the first still holds the flag, so
            // the check after it sees what that destructor did.
            PanelBusyGuard second(busy);
            EXPECT_FALSE(second);
        }
        EXPECT_TRUE(busy.load()) << "the refused guard must not clear the holder's flag";
    }
    EXPECT_FALSE(busy.load());
}

// A handler that returns early, one that finishes, one that is left by an exception: the flag
// is free again after each.
int handler(std::atomic<bool>& busy, int way)
{
    PanelBusyGuard guard(busy);
    // A refusal returns -2, distinct from the early return's -1.
    if (!guard) return -2;
    if (way == 0) return -1;
    if (way == 1) throw std::runtime_error("unexpected");
    return 0;
}

TEST(PanelBusyGuard, ReleasedOnEveryWayOut)
{
    std::atomic<bool> busy{false};
    EXPECT_EQ(handler(busy, 0), -1);
    EXPECT_FALSE(busy.load());
    EXPECT_THROW(handler(busy, 1), std::runtime_error);
    EXPECT_FALSE(busy.load());
    EXPECT_EQ(handler(busy, 2), 0);
    EXPECT_FALSE(busy.load());
    // Set without a guard, so way 2 gives -2 instead of 0 and the flag must stay set.
    busy = true;
    EXPECT_EQ(handler(busy, 2), -2);
    EXPECT_TRUE(busy.load());
}

TEST(PanelBusyGuard, EarlyReleaseHappensOnce)
{
    std::atomic<bool> busy{false};
    PanelBusyGuard guard(busy);
    guard.release();
    EXPECT_FALSE(busy.load());
    EXPECT_FALSE(guard.held());
    PanelBusyGuard next(busy);  // someone else takes it after the early release
    // The flag is true again but belongs to next, so guard must go by its own state.
    guard.release();
    EXPECT_TRUE(busy.load()) << "a second release must not free the next holder's flag";
}

}  // namespace
}  // namespace pavona
