// Suspend and resume as logind tells them, on a private bus with a stand-in for logind.
#include "device/SleepWatcher.h"

#include "system/PrivateBus.h"
#include "system/ProgramFixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavona {
namespace {

using test::BusPeer;
using test::PrivateBus;

const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kMember = QStringLiteral("PrepareForSleep");

// Each test gets a fresh bus, a peer holding logind's name and a watcher whose two signals are
// noted in seen in order of arrival. The tests call start() themselves, after SetUp has the name
// owned. Members are destroyed in reverse order, so the bus outlives the connections made to it.
class SleepWatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip here, like a failed ASSERT below, keeps the test body from running, so the tests
        // use logind without checking it.
        if (PrivateBus::daemonBinary().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        QString why;
        ASSERT_TRUE(bus.start(why)) << why.toStdString();
        logind = std::make_unique<BusPeer>(bus.address(), QStringLiteral("fake-logind"));
        ASSERT_TRUE(logind->connected());
        ASSERT_TRUE(logind->own(QStringLiteral("org.freedesktop.login1")));
        QObject::connect(&watcher, &SleepWatcher::suspending, [this] { seen.emplace_back("suspending"); });
        QObject::connect(&watcher, &SleepWatcher::resumed, [this] { seen.emplace_back("resumed"); });
    }

    // Runs the event loop until `count` notices have come, at most a generous bound.
    void waitForNotices(std::size_t count)
    {
        // A timeout is not reported here; the caller's comparison of seen fails instead. Nothing
        // is awaited beyond the count.
        QElapsedTimer waited;
        waited.start();
        while (seen.size() < count && waited.elapsed() < 10000) {
            // Each round runs a nested loop for about 20 ms so that pending events are handled;
            // the count and the bound are looked at between rounds.
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }

    PrivateBus bus;
    std::unique_ptr<BusPeer> logind;
    SleepWatcher watcher;
    std::vector<std::string> seen;
};

TEST_F(SleepWatcherTest, FollowsLogindsSignal)
{
    struct Case {
        const char* name;
        std::vector<bool> sent;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"going to sleep", {true}, {"suspending"}},
        {"woken up", {false}, {"resumed"}},
        {"a whole night", {true, false}, {"suspending", "resumed"}},
    };
    // Started once, so the same subscription has to serve every case in turn.
    ASSERT_TRUE(watcher.start(bus.address()));
    EXPECT_TRUE(watcher.listening());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // The argument is true before a suspend and false after a resume, so {true, false} must
        // give suspending, then resumed; the comparison below checks the order too.
        for (bool start : c.sent) logind->emitSignal(kPath, kInterface, kMember, {start});
        waitForNotices(c.expected.size());
        EXPECT_EQ(seen, c.expected);
    }
}

// Only logind's own signal counts. Each stand-in below sends a "woken up" that must be ignored,
// then logind sends "going to sleep": exactly that one must arrive.
TEST_F(SleepWatcherTest, IgnoresWhatIsNotLogindsSignal)
{
    struct Case {
        const char* name;
        bool fromLogind;
        QString path;
        QString interface;
        QString member;
    };
    // Each row differs from the real signal in one respect: the first in its sender, the others in
    // path, interface or member while the sender is logind itself.
    const Case cases[] = {
        {"another program", false, kPath, kInterface, kMember},
        {"another object", true, QStringLiteral("/org/freedesktop/login1/seat/seat0"), kInterface, kMember},
        {"another interface", true, kPath, QStringLiteral("org.freedesktop.login1.Seat"), kMember},
        {"another signal", true, kPath, kInterface, QStringLiteral("PrepareForShutdown")},
    };
    BusPeer impostor(bus.address(), QStringLiteral("impostor"));
    ASSERT_TRUE(impostor.connected());
    ASSERT_TRUE(watcher.start(bus.address()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        BusPeer& sender = c.fromLogind ? *logind : impostor;
        // False would be told as resumed. Both messages of a logind row travel over one connection
        // and keep their order, so a wrongly accepted first one would stand ahead of suspending in
        // seen.
        sender.emitSignal(c.path, c.interface, c.member, {false});
        logind->emitSignal(kPath, kInterface, kMember, {true});
        waitForNotices(1);
        EXPECT_EQ(seen, std::vector<std::string>{"suspending"});
    }
}

TEST_F(SleepWatcherTest, WithoutABusItLogsOnceAndGoesOn)
{
    QLoggingCategory::setFilterRules(QStringLiteral("pavona.device.info=true"));
    // Static because a Qt message handler is a plain function pointer, so the lambda can capture
    // nothing. Cleared in case the test runs more than once in a process.
    static std::vector<std::string> lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { lines.push_back(text.toStdString()); });
    const bool started = watcher.start(bus.missingAddress());
    // Put back before the checks, as a failed ASSERT leaves the function at once.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_FALSE(started);
    EXPECT_FALSE(watcher.listening());
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("no system bus"), std::string::npos) << lines[0];
}

// The program itself: a resume that logind announces makes the panel connect again.
class ProgramSleep : public test::ProgramFixture {};

TEST_F(ProgramSleep, AResumeConnectsThePanelAgain)
{
    if (PrivateBus::daemonBinary().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    QString why;
    ASSERT_TRUE(bus.start(why)) << why.toStdString();
    BusPeer logind(bus.address(), QStringLiteral("fake-logind"));
    ASSERT_TRUE(logind.own(QStringLiteral("org.freedesktop.login1")));

    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pavona.device.info=true"));
    QProcess& copy = *processes.emplace_back(std::make_unique<QProcess>());
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(test::kProgram, {QStringLiteral("--simulate"), QStringLiteral("--hidden")});
    ASSERT_TRUE(copy.waitForStarted(10000));

    // Connected first, so that what follows is a reconnect.
    const auto connected = [&] {
        // No answer counts as not connected, so the loop below asks again while the program is
        // still starting.
        const auto panel = request("panel", 2000);
        return panel && panel->value(QStringLiteral("connected")).toBool();
    };
    QElapsedTimer waited;
    waited.start();
    while (!connected() && waited.elapsed() < 20000) copy.waitForReadyRead(50);
    ASSERT_TRUE(connected());

    QByteArray log;
    logind.emitSignal(kPath, kInterface, kMember, {false});
    waited.restart();
    // The output is gathered over the reads, as the text looked for may be split between two of
    // them.
    while (!log.contains("connecting again") && waited.elapsed() < 20000) {
        copy.waitForReadyRead(50);
        log += copy.readAll();
    }
    EXPECT_TRUE(log.contains("connecting again")) << log.toStdString();
    waited.restart();
    while (!connected() && waited.elapsed() < 20000) copy.waitForReadyRead(50);
    EXPECT_TRUE(connected());
    ASSERT_TRUE(request("exit"));
    EXPECT_TRUE(copy.waitForFinished(20000));
}

}  // namespace
}  // namespace pavona
