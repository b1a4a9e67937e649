#pragma once

#include "device/EventPump.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

namespace pavona::test {

// A virtual clock and event queue for the transport's waits. sleep() advances the clock and makes
// the events that became due pending; dispatchPending() runs one pending event, as the original
// window message loop took one message per poll. Nothing really sleeps.
class FakeEventPump final : public EventPump {
public:
    using Event = std::function<void()>;

    void sleep(int milliseconds) override;
    bool dispatchPending() override;
    [[nodiscard]] std::int64_t now() override { return now_; }

    // Runs at the first sleep that reaches now() + delayMs (0: pending at once). Events due at
    // the same time become pending in the order they were scheduled.
    void schedule(std::int64_t delayMs, Event event);
    // Advances the clock without recording a sleep (test set-up between exchanges).
    void advance(std::int64_t milliseconds);
    // Runs every pending event, including those the events themselves make pending at once.
    void dispatchAll();

    // Every sleep, in order, with its length.
    [[nodiscard]] const std::vector<int>& sleeps() const { return sleeps_; }
    void clearSleeps() { sleeps_.clear(); }
    [[nodiscard]] std::int64_t sleptMs() const;
    [[nodiscard]] std::size_t pendingCount() const { return pending_.size(); }
    [[nodiscard]] std::size_t scheduledCount() const { return scheduled_.size(); }

private:
    void releaseDue();

    std::int64_t now_ = 0;
    std::multimap<std::int64_t, Event> scheduled_;
    std::deque<Event> pending_;
    std::vector<int> sleeps_;
};

}  // namespace pavona::test
