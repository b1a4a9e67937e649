/*
 * Checks that the hotplug monitor turns device nodes coming and going into arrived and removed
 * notices, in order, and that it picks the right source. A test fills in Options, builds the
 * monitor, then changes a temporary folder or sends on a socket, and runs the Qt event loop until
 * the notices are in. The fixture appends 'A' or 'R' per notice to one string, so order and number
 * are compared together. A message handler collects the log for the warning checks. The folder
 * changes must follow the monitor's construction, since inotify does not report earlier ones.
 */
#include "device/HidHotplugMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace pavona {
namespace {

using Source = HidHotplugMonitor::Source;
using Choice = HidHotplugMonitor::Choice;

// Holds its own copies of category and text, so a line stays valid after the handler call that
// delivered it.
struct LogLine {
    QtMsgType type;
    std::string category;
    QString text;
};

// A Qt message handler is a plain function with no user data, so the lines live in a static that
// both the handler and the fixture can reach.
std::vector<LogLine>& capturedLog()
{
    static std::vector<LogLine> lines;
    return lines;
}

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The category pointer may be null, and a std::string must not be built from a null pointer.
    capturedLog().push_back({type, context.category != nullptr ? context.category : "", text});
}

// Listing /proc/self/fd itself takes a descriptor, which is counted too. That adds the same amount
// to each count, so compare two results and don't read one as an exact number.
std::size_t openDescriptorCount()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// The monitor with the real event loop against a temporary device folder. Waits for notices are
// bounded only so that a failure cannot hang the run; nothing here measures time.
class HidHotplugMonitorTest : public ::testing::Test {
protected:
    HidHotplugMonitorTest()
    {
        // The log is shared by the whole process, so lines from the test before are dropped first.
        capturedLog().clear();
        previousHandler_ = qInstallMessageHandler(captureMessage);
    }
    // Puts the former handler back before the members go, so what `app` logs on its way out is not
    // captured.
    ~HidHotplugMonitorTest() override { qInstallMessageHandler(previousHandler_); }

    [[nodiscard]] QString path(const QString& name) const { return folder.filePath(name); }

    // Leaves udev out of the choice, so these tests behave alike on machines with and without its
    // daemon.
    HidHotplugMonitor::Options inotifyOptions() const
    {
        HidHotplugMonitor::Options options;
        options.choice = Choice::InotifyOnly;
        options.deviceFolder = folder.path();
        return options;
    }

    // Notices are recorded from here on, not during construction. The connected slots use the
    // fixture, so the monitor must not outlive it.
    std::unique_ptr<HidHotplugMonitor> makeMonitor(const HidHotplugMonitor::Options& options)
    {
        auto monitor = std::make_unique<HidHotplugMonitor>(options);
        record(*monitor);
        return monitor;
    }

    // Called before a test connects slots of its own. Qt runs slots in the order of connection, so
    // the letter is written before such a slot can delete the monitor or run the event loop.
    void record(HidHotplugMonitor& monitor)
    {
        QObject::connect(&monitor, &HidHotplugMonitor::arrived, [this] { notices += 'A'; });
        QObject::connect(&monitor, &HidHotplugMonitor::removed, [this] { notices += 'R'; });
    }

    void createFile(const QString& name)
    {
        // Opening for writing creates the empty file, and the QFile closes it on return. A failed
        // ASSERT here leaves this helper but not the test that called it.
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    }

    void removeFile(const QString& name) { ASSERT_TRUE(QFile::remove(path(name))) << name.toStdString(); }

    // Runs the event loop until `done` or a generous bound; false when the bound ran out.
    static bool runUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(std::chrono::seconds(20));
        // Wakes the loop at the bound if no notice ever comes. Precise: a coarse timer may fire
        // before the deadline has passed, and the loop would then wait for ever.
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        wake.start(std::chrono::seconds(20));
        while (!done() && !deadline.hasExpired()) {
            // Blocks until something happens instead of polling, so `done` is asked after each
            // batch of events. Without the timer above, a missing notice would leave the loop
            // asleep past the deadline.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return done();
    }

    // Filters by category as well as type, so warnings from Qt itself don't disturb the counts.
    static std::vector<LogLine> deviceWarnings()
    {
        std::vector<LogLine> lines;
        for (const LogLine& line : capturedLog()) {
            if (line.category == "pavona.device" && line.type == QtWarningMsg) lines.push_back(line);
        }
        return lines;
    }

    // Static because QCoreApplication goes on using argc and argv after its constructor has
    // returned.
    static int argc;
    static char* argv[];
    QCoreApplication app{argc, argv};
    QTemporaryDir folder;
    std::string notices;

private:
    QtMessageHandler previousHandler_ = nullptr;
};

int HidHotplugMonitorTest::argc = 1;
char* HidHotplugMonitorTest::argv[] = {const_cast<char*>("device_tests"), nullptr};

enum class Op { Create, Remove, Write, MakeFolder, RemoveFolder };

struct Step {
    Op op;
    const char* name;
};

// One run of steps and the notices it has to give. Steps that should give none add no letter.
struct WatchCase {
    const char* label;
    std::vector<Step> steps;
    std::string expected;  // 'A' per arrival, 'R' per removal, in order
};

void PrintTo(const WatchCase& c, std::ostream* os)
{
    *os << c.label;
}

class InotifyWatch : public HidHotplugMonitorTest, public ::testing::WithParamInterface<WatchCase> {};

TEST_P(InotifyWatch, GivesOneNoticePerHidrawNodeInOrder)
{
    ASSERT_TRUE(folder.isValid());
    auto monitor = makeMonitor(inotifyOptions());
    ASSERT_EQ(monitor->activeSource(), Source::Inotify);

    // The event loop does not run between the steps, so their events pile up and the monitor has
    // to sort them out afterwards in the right order.
    for (const Step& step : GetParam().steps) {
        const QString name = QString::fromLatin1(step.name);
        switch (step.op) {
        case Op::Create: createFile(name); break;
        case Op::Remove: removeFile(name); break;
        case Op::Write: {
            QFile file(path(name));
            // Appending changes the existing file without creating it anew, so a notice here could
            // come just from the write.
            ASSERT_TRUE(file.open(QIODevice::Append));
            ASSERT_EQ(file.write("x", 1), 1);
            break;
        }
        case Op::MakeFolder: ASSERT_TRUE(QDir(folder.path()).mkdir(name)); break;
        case Op::RemoveFolder: ASSERT_TRUE(QDir(folder.path()).rmdir(name)); break;
        }
    }
    // A last node, so that every event before it has been read once its notice is in.
    createFile(QStringLiteral("hidraw99"));
    // With "AR" expected the wait is for "ARA". Where the steps expect nothing, this last 'A'
    // gives the test something to wait for.
    const std::string expected = GetParam().expected + "A";

    // Waits for the length and not the text, so a wrong order fails at once and not after the 20
    // seconds.
    EXPECT_TRUE(runUntil([&] { return notices.size() >= expected.size(); })) << notices;
    // One more round, so that a surplus notice still waiting can show up.
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, expected);
}

// A name has to begin with lower-case "hidraw" and belong to a file, not a folder. In
// InterleavedKeepOrder the two event0 steps drop out, which leaves create 0, create 1, remove 0,
// create 12, remove 1: "AARAR".
INSTANTIATE_TEST_SUITE_P(
    Cases, InotifyWatch,
    ::testing::Values(
        WatchCase{"CreateThenDelete", {{Op::Create, "hidraw3"}, {Op::Remove, "hidraw3"}}, "AR"},
        WatchCase{"OtherNamesIgnored",
                  {{Op::Create, "event3"},
                   {Op::Create, "js0"},
                   {Op::Create, "myhidraw1"},
                   {Op::Create, "HIDRAW2"},
                   {Op::Remove, "event3"},
                   {Op::Remove, "myhidraw1"}},
                  ""},
        WatchCase{"InterleavedKeepOrder",
                  {{Op::Create, "hidraw0"},
                   {Op::Create, "event0"},
                   {Op::Create, "hidraw1"},
                   {Op::Remove, "hidraw0"},
                   {Op::Remove, "event0"},
                   {Op::Create, "hidraw12"},
                   {Op::Remove, "hidraw1"}},
                  "AARAR"},
        WatchCase{"WritingToNodeIsNoNotice",
                  {{Op::Create, "hidraw4"}, {Op::Write, "hidraw4"}, {Op::Remove, "hidraw4"}},
                  "AR"},
        WatchCase{"FolderNamedLikeNodeIgnored", {{Op::MakeFolder, "hidraw5"}, {Op::RemoveFolder, "hidraw5"}}, ""}),
    [](const ::testing::TestParamInfo<WatchCase>& p) { return std::string(p.param.label); });

TEST_F(HidHotplugMonitorTest, BurstLargerThanOneReadGivesEveryNotice)
{
    auto monitor = makeMonitor(inotifyOptions());
    ASSERT_EQ(monitor->activeSource(), Source::Inotify);
    // 300 files created and removed make 600 events. An inotify event has a 16-byte header and
    // carries the name, here at least 8 bytes with its terminator, so over 14000 bytes wait before
    // the loop first runs.
    constexpr int kNodes = 300;
    for (int i = 0; i < kNodes; ++i) createFile(QStringLiteral("hidraw%1").arg(i));
    for (int i = 0; i < kNodes; ++i) removeFile(QStringLiteral("hidraw%1").arg(i));

    const std::string expected = std::string(kNodes, 'A') + std::string(kNodes, 'R');
    EXPECT_TRUE(runUntil([&] { return notices.size() >= expected.size(); })) << notices.size();
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, expected);
}

TEST_F(HidHotplugMonitorTest, WithoutUdevDaemonFallsBackToFolderWatchAndSaysSoOnce)
{
    HidHotplugMonitor::Options options;
    options.choice = Choice::Automatic;
    options.deviceFolder = folder.path();
    // Nothing is created under this name, so the automatic choice finds no daemon and has to turn
    // to the folder.
    options.udevControlPath = path(QStringLiteral("no-such-control"));
    auto monitor = makeMonitor(options);

    EXPECT_EQ(monitor->activeSource(), Source::Inotify);
    const auto warnings = deviceWarnings();
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_TRUE(warnings[0].text.contains(QStringLiteral("no udev daemon"))) << warnings[0].text.toStdString();

    createFile(QStringLiteral("hidraw0"));
    removeFile(QStringLiteral("hidraw0"));
    EXPECT_TRUE(runUntil([&] { return notices.size() >= 2; }));
    EXPECT_EQ(notices, "AR");
    // Still one warning after two notices: the fallback is reported at the start and not repeated
    // per event.
    EXPECT_EQ(deviceWarnings().size(), 1U);
}

TEST_F(HidHotplugMonitorTest, UdevControlSocketChoosesUdev)
{
    HidHotplugMonitor::Options udevOnly;
    udevOnly.choice = Choice::UdevOnly;
    // A throwaway monitor finds out whether udev can be opened on this machine; without it the
    // automatic choice could not be tested.
    if (HidHotplugMonitor(udevOnly).activeSource() != Source::Udev) {
        GTEST_SKIP() << "no udev netlink monitor can be opened here";
    }
    // The trial monitor may have logged something, and the check at the end is about the second
    // monitor alone.
    capturedLog().clear();
    // A plain empty file stands in for the socket: its presence has to be enough for the automatic
    // choice to prefer udev.
    createFile(QStringLiteral("control"));
    HidHotplugMonitor::Options options;
    options.choice = Choice::Automatic;
    options.deviceFolder = folder.path();
    options.udevControlPath = path(QStringLiteral("control"));
    HidHotplugMonitor monitor(options);

    EXPECT_EQ(monitor.activeSource(), Source::Udev);
    EXPECT_TRUE(deviceWarnings().empty());
}

// The udev source over a socket pair standing in for udev's monitor: one datagram per notice,
// its text the action. Each plug and unplug is noticed, however many reads came before it.
TEST_F(HidHotplugMonitorTest, UdevNoticesKeepComingAfterTheFirstRead)
{
    int pair[2] = {-1, -1};
    // SOCK_SEQPACKET keeps message boundaries, so one send is one recv and two actions don't run
    // together. SOCK_NONBLOCK makes a recv on an empty socket return at once instead of hanging
    // the event loop.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
    const int monitorEnd = pair[0];
    const int udevEnd = pair[1];
    HidHotplugMonitor::Options options;
    options.choice = Choice::UdevOnly;
    // The descriptor tells the monitor when to read, the function what was read. It captures the
    // descriptor by value, so it does not depend on the local variable.
    options.udevFeed = HidHotplugMonitor::Options::UdevFeed{monitorEnd, [monitorEnd]() -> std::optional<std::string> {
        char action[64];
        const ssize_t n = ::recv(monitorEnd, action, sizeof(action), 0);
        // Both an empty socket (-1) and a closed peer (0) count as nothing to read.
        if (n <= 0) return std::nullopt;
        return std::string(action, static_cast<std::size_t>(n));
    }};
    auto monitor = makeMonitor(options);
    ASSERT_EQ(monitor->activeSource(), Source::Udev);
    const auto notice = [&](const char* action) {
        // Sent without the terminating zero, which is why the receiver builds its string from the
        // length. MSG_NOSIGNAL turns a closed peer into a failed assertion instead of a SIGPIPE
        // that ends the run.
        ASSERT_GT(::send(udevEnd, action, std::strlen(action), MSG_NOSIGNAL), 0);
    };

    // One read each: a notice, then the loop takes it before the next is sent. The notices that
    // say nothing about presence are seen to be passed over by the step after them.
    const struct {
        const char* action;
        const char* noticesSoFar;
    } steps[] = {{"add", "A"}, {"remove", "AR"}, {"change", "AR"}, {"add", "ARA"}, {"bind", "ARA"}, {"remove", "ARAR"}};
    for (const auto& step : steps) {
        notice(step.action);
        // For "change" and "bind" the string already matches, so runUntil returns without running
        // the loop, and that datagram is still waiting when the next is sent.
        ASSERT_TRUE(runUntil([&] { return notices == step.noticesSoFar; })) << step.action << ": " << notices;
    }
    // Two at once come in one read, in order.
    notice("add");
    notice("remove");
    EXPECT_TRUE(runUntil([&] { return notices == "ARARAR"; })) << notices;
    // The monitor goes before the descriptors it watches are closed. Both ends belong to the test,
    // which closes them itself.
    monitor.reset();
    ::close(monitorEnd);
    ::close(udevEnd);
}

TEST_F(HidHotplugMonitorTest, RealUdevStartsWhereItsDaemonRuns)
{
    if (!QFileInfo::exists(QStringLiteral("/run/udev/control"))) GTEST_SKIP() << "no udev daemon runs here";
    // Just the start is checked, since the test cannot plug in a real device.
    HidHotplugMonitor monitor;  // the defaults: /run/udev/control and /dev
    EXPECT_EQ(monitor.activeSource(), Source::Udev);
    EXPECT_TRUE(deviceWarnings().empty());
}

// A set-up in which no source can start, because the folder to watch is absent or is no folder.
struct NoStartCase {
    const char* label;
    Choice choice;
    const char* folderName;  // inside the temporary folder
    bool folderIsFile;
};

void PrintTo(const NoStartCase& c, std::ostream* os)
{
    *os << c.label;
}

class NothingStarts : public HidHotplugMonitorTest, public ::testing::WithParamInterface<NoStartCase> {};

TEST_P(NothingStarts, StaysSilentAndSaysSo)
{
    const NoStartCase& param = GetParam();
    const QString watched = path(QString::fromLatin1(param.folderName));
    if (param.folderIsFile) createFile(QString::fromLatin1(param.folderName));
    HidHotplugMonitor::Options options;
    options.choice = param.choice;
    options.deviceFolder = watched;
    options.udevControlPath = path(QStringLiteral("no-such-control"));
    auto monitor = makeMonitor(options);

    EXPECT_EQ(monitor->activeSource(), Source::None);
    const auto warnings = deviceWarnings();
    // The number is left open: the automatic case can warn about the missing daemon first. The
    // last warning has to be the one that says devices are not followed.
    ASSERT_FALSE(warnings.empty());
    EXPECT_TRUE(warnings.back().text.contains(QStringLiteral("not followed"))) << warnings.back().text.toStdString();

    // Nodes appearing later, even in a folder of that name, give nothing.
    if (!param.folderIsFile) {
        // For the plain-file case the name is already taken, so no folder can be made there.
        ASSERT_TRUE(QDir(folder.path()).mkdir(QString::fromLatin1(param.folderName)));
    }
    createFile(QStringLiteral("hidraw0"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices, "");
}

// The third row makes both sources fail in turn: no control path for udev, then no folder for the
// fallback.
INSTANTIATE_TEST_SUITE_P(Cases, NothingStarts,
                         ::testing::Values(NoStartCase{"MissingFolder", Choice::InotifyOnly, "absent", false},
                                           NoStartCase{"FolderIsAFile", Choice::InotifyOnly, "plain", true},
                                           NoStartCase{"NoDaemonAndMissingFolder", Choice::Automatic, "absent", false}),
                         [](const ::testing::TestParamInfo<NoStartCase>& p) { return std::string(p.param.label); });

TEST_F(HidHotplugMonitorTest, DestructionClosesItsDescriptors)
{
    // Taken inside the test, so what the fixture and `app` hold open is part of the starting
    // count.
    const std::size_t before = openDescriptorCount();
    {
        auto monitor = makeMonitor(inotifyOptions());
        ASSERT_EQ(monitor->activeSource(), Source::Inotify);
        EXPECT_GT(openDescriptorCount(), before);
    }
    EXPECT_EQ(openDescriptorCount(), before);

    HidHotplugMonitor::Options udevOnly;
    udevOnly.choice = Choice::UdevOnly;
    {
        HidHotplugMonitor monitor(udevOnly);
        // Where udev cannot be opened there is no rise to check, but the count below has to match
        // all the same: a failed start must leave no descriptor behind.
        if (monitor.activeSource() == Source::Udev) {
            EXPECT_GT(openDescriptorCount(), before);
        }
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(HidHotplugMonitorTest, SlotMayDeleteTheMonitor)
{
    auto monitor = makeMonitor(inotifyOptions());
    ASSERT_EQ(monitor->activeSource(), Source::Inotify);
    // The fixture's own slot was connected first, so 'A' is noted before this one destroys the
    // monitor in the middle of its own signal.
    QObject::connect(monitor.get(), &HidHotplugMonitor::arrived, [&monitor] { monitor.reset(); });
    // Several events wait in one read when the monitor goes away in the first notice.
    createFile(QStringLiteral("hidraw0"));
    createFile(QStringLiteral("hidraw1"));
    createFile(QStringLiteral("hidraw2"));

    EXPECT_TRUE(runUntil([&] { return monitor == nullptr; }));
    QCoreApplication::processEvents();
    // Three nodes were created but one notice is in: the events of hidraw1 and hidraw2 are dropped
    // with the monitor, which must not touch its own members after the signal returns.
    EXPECT_EQ(notices, "A");
}

TEST_F(HidHotplugMonitorTest, SlotRunningTheEventLoopKeepsTheOrder)
{
    auto monitor = makeMonitor(inotifyOptions());
    ASSERT_EQ(monitor->activeSource(), Source::Inotify);
    bool nested = false;
    // The panel's waits run the event loop; a notice must not overtake the ones still to come.
    QObject::connect(monitor.get(), &HidHotplugMonitor::arrived, [&] {
        // Later arrivals come through this slot too, some from inside its own loop; without the
        // flag each would create and remove files again.
        if (nested) return;
        nested = true;
        createFile(QStringLiteral("hidraw2"));
        removeFile(QStringLiteral("hidraw0"));
        // Gives the monitor the chance to read the two new events while the notice for hidraw1 may
        // still be due.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    });
    createFile(QStringLiteral("hidraw0"));
    createFile(QStringLiteral("hidraw1"));

    EXPECT_TRUE(runUntil([&] { return notices.size() >= 4; })) << notices;
    QCoreApplication::processEvents();
    // The order of the events is create 0, create 1, create 2, remove 0, hence "AAAR". Had the
    // nested loop delivered the new events ahead of hidraw1, it would read "AARA".
    EXPECT_EQ(notices, "AAAR");
}

TEST_F(HidHotplugMonitorTest, WatchedFolderRemovedStopsQuietly)
{
    // A folder inside the temporary one is watched, so it can be removed while the fixture's
    // folder stays.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("dev")));
    HidHotplugMonitor::Options options = inotifyOptions();
    options.deviceFolder = path(QStringLiteral("dev"));
    auto monitor = makeMonitor(options);
    ASSERT_EQ(monitor->activeSource(), Source::Inotify);

    ASSERT_TRUE(QDir(folder.path()).rmdir(QStringLiteral("dev")));
    // No notice marks the end of the watch, so the wait is for the source to become None.
    EXPECT_TRUE(runUntil([&] { return monitor->activeSource() == Source::None; }));
    EXPECT_EQ(notices, "");
    ASSERT_FALSE(deviceWarnings().empty());
    EXPECT_TRUE(deviceWarnings().back().text.contains(QStringLiteral("not followed")));
}

}  // namespace
}  // namespace pavona
