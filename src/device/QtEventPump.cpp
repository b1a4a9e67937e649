#include "device/QtEventPump.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QThread>

namespace pavona {

QtEventPump::QtEventPump()
{
    clock_.start();  // QElapsedTimer uses the monotonic clock on Linux
}

void QtEventPump::sleep(int milliseconds)
{
    if (milliseconds > 0) QThread::msleep(static_cast<unsigned long>(milliseconds));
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
