#pragma once

#include "device/EventPump.h"

#include <QElapsedTimer>

namespace pavona {

// The real pump: the transport's waits sleep the calling thread and run its Qt events.
//
// Qt cannot hand out exactly one queued event: processEvents() runs everything that is pending,
// so one poll may take in several events where the message loop of the original platform took
// one. That only drains a queue faster; the order of the events is unchanged.
class QtEventPump final : public EventPump {
public:
    QtEventPump();

    void sleep(int milliseconds) override;
    // Runs the pending events of the calling thread; a thread without a Qt event dispatcher
    // (e.g. a plain worker) has none and gets false.
    bool dispatchPending() override;
    [[nodiscard]] std::int64_t now() override;

private:
    QElapsedTimer clock_;
};

}  // namespace pavona
