/*
 * Pins down when runAfterFirstFrame runs its work: after the first paint, at a time limit if no
 * paint comes, and not at all once the window is gone. The window and the work write to one shared
 * vector, so the order of its entries is the order of events. The tests turn the event loop
 * themselves, until a condition holds or for a few rounds.
 */
#include "window/FirstFrame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace pavona {
namespace {

class PaintLog final : public QWidget {
public:
    explicit PaintLog(std::vector<std::string>& log) : log_(log) { resize(120, 80); }

protected:
    void paintEvent(QPaintEvent*) override { log_.push_back("paint"); }

private:
    // Held by reference, so the vector must be declared before the window and outlive it.
    std::vector<std::string>& log_;
};

// Turns the loop until done() or a generous bound; the bound only keeps a fault from hanging.
bool turnUntil(const std::function<bool()>& done)
{
    QDeadlineTimer bound(10000);
    while (!done() && !bound.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(FirstFrame, TheWorkRunsOnceAfterTheFirstPaint)
{
    std::vector<std::string> log;
    PaintLog window(log);
    // A minute: only the paint can bring the work on within the test.
    runAfterFirstFrame(window, [&] { log.push_back("work"); }, 60000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.empty()) << "nothing before the window is shown";
    window.show();
    ASSERT_TRUE(turnUntil([&] { return std::count(log.begin(), log.end(), "work") == 1; }));
    EXPECT_EQ(log.front(), "paint");
    // Forces a second paint, so work tied to every paint would show up as a count of 2.
    window.update();
    ASSERT_TRUE(turnUntil([&] { return std::count(log.begin(), log.end(), "paint") >= 2; }));
    EXPECT_EQ(std::count(log.begin(), log.end(), "work"), 1);
}

TEST(FirstFrame, WithoutAFrameTheWorkRunsAtTheLatest)
{
    std::vector<std::string> log;
    PaintLog window(log);  // never shown
    runAfterFirstFrame(window, [&] { log.push_back("work"); }, 0);
    ASSERT_TRUE(turnUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<std::string>{"work"});
}

TEST(FirstFrame, AWindowGoneBeforeItsFrameRunsNothing)
{
    std::vector<std::string> log;
    auto window = std::make_unique<PaintLog>(log);
    bool ran = false;
    runAfterFirstFrame(*window, [&] { ran = true; }, 0);
    // The loop has not turned since the call, so the window is gone before a limit of 0 can come
    // due.
    window.reset();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pavona
