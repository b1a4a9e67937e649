#include "device/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace pavona {

QtEventPump::QtEventPump()
{
    clock_.start();  // QElapsedTimer uses the monotonic clock on Linux
}

void QtEventPump::sleep(int milliseconds)
{
    if (milliseconds <= 0) return;
    QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    if (QAbstractEventDispatcher::instance() != nullptr) {
        // A loop of its own: it sleeps in the dispatcher's poll, so whatever arrives meanwhile
        // (a socket request, a paint, an input report) is handled at once rather than after the
        // pause. A person's clicks and keys wait, as they did in a plain sleep: one run now would
        // find the panel busy and be lost, while after the pause it takes effect (or meets the
        // next poll, as ever). An exit asked for meanwhile ends every loop of the thread early;
        // the rest of the pause is then slept below, as the device still needs it.
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(milliseconds);
        (void)loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The timer's resolution is a millisecond; the pause is never shorter than asked.
    const qint64 left = deadline.remainingTimeNSecs();
    if (left > 0) QThread::usleep(static_cast<unsigned long>((left + 999) / 1000));
}

bool QtEventPump::dispatchPending()
{
    // QCoreApplication::processEvents() does exactly this but drops the result.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents);
}

std::int64_t QtEventPump::now()
{
    return clock_.elapsed();
}

}  // namespace pavona
