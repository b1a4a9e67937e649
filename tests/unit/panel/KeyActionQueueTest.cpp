#include "panel/KeyActionQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace pavona {
namespace {

// The UI thread's queue, run by hand.
struct Rig {
    std::deque<std::function<void()>> posted;
    std::vector<BlockBytes> ran;
    KeyActionQueue queue{[this](std::function<void()> f) { posted.push_back(std::move(f)); },
                         [this](const BlockBytes& k) { ran.push_back(k); }};

    void runAll()
    {
        while (!posted.empty()) {
            auto f = std::move(posted.front());
            posted.pop_front();
            f();
        }
    }
};

const BlockBytes kMonitorUp{0, 10, 0x01, 0x00, 0, 0, 0, 0};
const BlockBytes kMonitorDown{0, 10, 0x02, 0x00, 0, 0, 0, 0};

TEST(KeyActionQueue, AKeyAlreadyWaitingIsNotQueuedAgain)
{
    Rig rig;
    for (int i = 0; i < 1000; ++i) (void)rig.queue.push(kMonitorUp);
    EXPECT_TRUE(rig.queue.push(kMonitorDown));
    EXPECT_FALSE(rig.queue.push(kMonitorDown));

    EXPECT_EQ(rig.posted.size(), 2u);
    rig.runAll();
    EXPECT_EQ(rig.ran, (std::vector<BlockBytes>{kMonitorUp, kMonitorDown}));
    EXPECT_EQ(rig.queue.waiting(), 0u);
}

TEST(KeyActionQueue, AKeyIsTakenAgainOnceItsActionHasStarted)
{
    Rig rig;
    // A report that comes while the action runs (in the events its device waits run) is a new
    // press, not a copy of the one being handled.
    KeyActionQueue* queue = &rig.queue;
    bool pushedInside = false;
    KeyActionQueue reentrant{[&rig](std::function<void()> f) { rig.posted.push_back(std::move(f)); },
                             [&](const BlockBytes& k) {
                                 rig.ran.push_back(k);
                                 if (rig.ran.size() == 1) pushedInside = queue->push(k);
                             }};
    queue = &reentrant;
    ASSERT_TRUE(reentrant.push(kMonitorUp));
    rig.runAll();
    EXPECT_TRUE(pushedInside);
    EXPECT_EQ(rig.ran, (std::vector<BlockBytes>{kMonitorUp, kMonitorUp}));
}

}  // namespace
}  // namespace pavona
