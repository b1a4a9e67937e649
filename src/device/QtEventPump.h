#pragma once

#include "device/EventPump.h"

#include <QElapsedTimer>

namespace pavona {

// The real pump. The transport's pauses are the device's, not the program's: while the
// transport waits, the calling thread keeps running its Qt events, so the window repaints and
// the control socket answers during a connect or a preset. Handlers that would change the
// device meanwhile find PanelBusy taken, exactly as they do in the events a poll dispatches.
//
// Qt cannot hand out exactly one queued event: processEvents() runs everything that is pending,
// so one poll may take in several events where the message loop of the original platform took
// one. That only drains a queue faster; the order of the events is unchanged.
class QtEventPump final : public EventPump {
public:
    QtEventPump();

    // Returns no sooner than `milliseconds` later. Runs the thread's events meanwhile, but for
    // user input, where the thread has an event dispatcher; a plain worker thread just sleeps.
    void sleep(int milliseconds) override;
    // Runs the pending events of the calling thread; a thread without a Qt event dispatcher
    // (e.g. a plain worker) has none and gets false.
    bool dispatchPending() override;
    [[nodiscard]] std::int64_t now() override;

private:
    QElapsedTimer clock_;
};

}  // namespace pavona
