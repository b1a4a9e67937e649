/*
 * Moves a virtual clock and carries events from a time-ordered schedule to a first-in, first-out
 * queue once the clock reaches them. Events run only through dispatchPending(), never inside
 * sleep() or schedule().
 */
#include "support/FakeEventPump.h"

#include <numeric>

namespace pavona::test {

void FakeEventPump::sleep(int milliseconds)
{
    sleeps_.push_back(milliseconds);
    now_ += milliseconds;
    releaseDue();
}

bool FakeEventPump::dispatchPending()
{
    if (pending_.empty()) return false;
    // Taken off the queue before it runs, because an event may itself schedule or dispatch others.
    Event event = std::move(pending_.front());
    pending_.pop_front();
    event();
    return true;
}

void FakeEventPump::schedule(std::int64_t delayMs, Event event)
{
    scheduled_.emplace(now_ + delayMs, std::move(event));
    // Due at once: pending without waiting for the next sleep.
    if (delayMs <= 0) releaseDue();
}

void FakeEventPump::advance(std::int64_t milliseconds)
{
    now_ += milliseconds;
    releaseDue();
}

void FakeEventPump::dispatchAll()
{
    while (dispatchPending()) {
    }
}

std::int64_t FakeEventPump::sleptMs() const
{
    return std::accumulate(sleeps_.begin(), sleeps_.end(), std::int64_t{0});
}

void FakeEventPump::releaseDue()
{
    // With now_ at 5, entries for 3 and 5 move and one for 6 stays.
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_) {
        pending_.push_back(std::move(scheduled_.begin()->second));
        scheduled_.erase(scheduled_.begin());
    }
}

}  // namespace pavona::test
