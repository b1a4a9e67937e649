#include "device/QtEventPump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace pavona {
namespace {

// The pump's pauses against the real event loop. Only lower bounds of time are asserted: a
// pause may last longer on a loaded machine, never shorter.
class QtEventPumpTest : public ::testing::Test {
protected:
    static int argc;
    static char* argv[];
    QCoreApplication app{argc, argv};
    QtEventPump pump;
};

int QtEventPumpTest::argc = 1;
char* QtEventPumpTest::argv[] = {const_cast<char*>("device_tests"), nullptr};

TEST_F(QtEventPumpTest, EventsPostedBeforeAPauseRunDuringIt)
{
    int queued = 0;
    int timers = 0;
    QMetaObject::invokeMethod(&app, [&] { ++queued; }, Qt::QueuedConnection);
    QTimer::singleShot(0, &app, [&] { ++timers; });

    pump.sleep(5);

    EXPECT_EQ(queued, 1);
    EXPECT_EQ(timers, 1);
}

TEST_F(QtEventPumpTest, ASocketThatBecomesReadableIsServedDuringThePause)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    QSocketNotifier notifier(fds[0], QSocketNotifier::Read);
    QByteArray got;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[16];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, n);
    });
    std::thread writer([fd = fds[1]] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        (void)::write(fd, "status\n", 7);
    });

    // Long enough that the writer is surely done well inside it.
    pump.sleep(200);
    writer.join();

    EXPECT_EQ(got, QByteArray("status\n"));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_F(QtEventPumpTest, APauseIsNeverShorterThanAsked)
{
    // Nor when an event run during it asks every loop to end, or pauses in turn.
    bool innerRan = false;
    QTimer::singleShot(0, &app, [&] {
        QElapsedTimer inner;
        inner.start();
        pump.sleep(3);
        innerRan = inner.elapsed() >= 3;
    });
    QTimer::singleShot(1, &app, [] { QCoreApplication::exit(0); });
    for (const int ms : {1, 3, 10, 25}) {
        QElapsedTimer t;
        t.start();
        pump.sleep(ms);
        EXPECT_GE(t.nsecsElapsed(), qint64(ms) * 1000000) << ms << " ms";
    }
    EXPECT_TRUE(innerRan);
}

TEST_F(QtEventPumpTest, AThreadWithoutAnEventLoopJustSleeps)
{
    qint64 elapsed = 0;
    bool dispatched = true;
    std::thread worker([&] {
        QtEventPump own;
        QElapsedTimer t;
        t.start();
        own.sleep(4);
        elapsed = t.nsecsElapsed();
        dispatched = own.dispatchPending();
    });
    worker.join();
    EXPECT_GE(elapsed, 4 * 1000000);
    EXPECT_FALSE(dispatched);
}

}  // namespace
}  // namespace pavona
