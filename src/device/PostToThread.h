#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

namespace pavona {

// The lock every cross-thread hand-over below takes on both sides.
std::mutex& crossThreadHandOver();

// Runs `call` on the thread of `context` as a queued call, from any thread; dropped by Qt when
// `context` is gone first. Qt's event queue already orders the posting before the call, but its
// locking is invisible to ThreadSanitizer, which then reports the call's captures as raced. The
// poster holds the hand-over lock while the queued call is built, and the call takes it before it
// touches what it carries, which the sanitizer does see. The lock is a global rather than
// anything reached through the captures, because reaching it through them would already read them.
template <typename Call>
void postToThread(QObject* context, Call&& call)
{
    const std::lock_guard lock(crossThreadHandOver());
    QMetaObject::invokeMethod(
        context,
        [call = std::forward<Call>(call)]() mutable {
            { const std::lock_guard received(crossThreadHandOver()); }
            call();
        },
        Qt::QueuedConnection);
}

}  // namespace pavona
