/*
 * Drives UpdateInstaller from submit to the outcome callback, with real archives in a temporary
 * program folder and an empty folder in place of /proc. submit answers at once, taken or refused
 * with a problem text, while the outcome arrives later from a worker thread. The tests therefore
 * wait on collectors guarded by a mutex before they look at the files. One fixture gives the
 * workers a fake pump that lets them run through; the other holds them at a gate, so that limits,
 * joined requests and stopping can be checked while work is under way.
 */
#include "support/FakeEventPump.h"
#include "unit/settings/TempFolder.h"
#include "unit/update/GatePump.h"
#include "unit/update/TestArchive.h"
#include "update/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <grp.h>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <unistd.h>

namespace pavona {
namespace {

using test::fileNames;
using test::readFile;
using test::TempFolder;
using test::writeArchive;
using test::writeFile;

// Collects what the workers report; the wait's bound only stops a hung test.
class Finished {
public:
    void add(const std::string& name, InstallOutcome outcome)
    {
        const std::lock_guard lock(mutex_);
        // A second report for the same name overwrites the first and does not raise the count
        // waitFor looks at, so this collector suits tests where each name finishes once.
        outcomes_[name] = outcome;
        changed_.notify_all();
    }
    std::map<std::string, InstallOutcome> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // On timeout the outcomes collected so far are returned, and the caller's comparison fails
        // instead of hanging.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return outcomes_.size() >= count; });
        return outcomes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, InstallOutcome> outcomes_;
};

class UpdateInstallerTest : public testing::Test {
protected:
    TempFolder root;
    std::filesystem::path program = root / "program";
    std::filesystem::path proc = root / "proc";
    // Finished outlives the installer's workers: the test waits for all of them.
    Finished finished;
    // Constructed before SetUp runs, so neither folder exists yet at this point; they must be
    // there by the first submit.
    UpdateInstaller installer{InstallSetup{program, proc, kProcessWaitLimitMs},
                              [](std::stop_token) { return std::make_unique<test::FakeEventPump>(); },
                              [this](const std::string& name, InstallOutcome outcome) { finished.add(name, outcome); }};

    void SetUp() override
    {
        std::filesystem::create_directory(program);
        std::filesystem::create_directory(proc);
    }
};

TEST_F(UpdateInstallerTest, EachRequestRunsOnItsOwnWorker)
{
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a/one", "1")}));
    ASSERT_TRUE(writeArchive(program / "PkgB.zip", {test::file("b/two", "2")}));

    const SubmitResult a = installer.submit(UpdateRequest::fromPackageName("PkgA").value());
    const SubmitResult b = installer.submit(UpdateRequest::fromPackageName("PkgB").value());
    const SubmitResult c = installer.submit(UpdateRequest::fromPackageName("PkgC").value());
    EXPECT_TRUE(a.taken);
    EXPECT_TRUE(b.taken);
    EXPECT_FALSE(c.taken);  // no archive: refused at once, with the reason
    EXPECT_EQ(c.problem, "there is no archive PkgC.zip in the program folder");
    EXPECT_EQ(a.packageName, "PkgA");

    const auto outcomes = finished.waitFor(2);
    EXPECT_EQ(outcomes, (std::map<std::string, InstallOutcome>{{"PkgA", InstallOutcome::Installed},
                                                               {"PkgB", InstallOutcome::Installed}}));
    EXPECT_EQ(readFile(program / "a/one"), "1");
    EXPECT_EQ(readFile(program / "b/two"), "2");
    // The archives themselves are gone after a successful installation; only what they held is
    // left.
    EXPECT_EQ(fileNames(program), (std::set<std::string>{"a", "b"}));
}

TEST_F(UpdateInstallerTest, BadNamesAreRefusedAtOnce)
{
    struct Case {
        UpdateRequest request;
        const char* problem;
    };
    // The name field starts at byte 128, so 160 bytes of 'n' leave it without a zero, while 100
    // bytes end before it and give an empty name.
    std::vector<std::uint8_t> unterminated(160, 'n');
    const Case cases[] = {
        {UpdateRequest::fromData(unterminated), "the package name field has no terminating zero byte"},
        {UpdateRequest::fromData(std::vector<std::uint8_t>(100, 'n')), "the package name is empty"},
        {UpdateRequest::fromPackageName(std::string(28, 'n')).value(), "the package name is longer than 27 bytes"},
        {UpdateRequest::fromPackageName("..").value(), "the package name contains \"..\""},
    };
    // None of these names has an archive either, yet the name is what gets reported: it is judged
    // ahead of the archive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        const SubmitResult result = installer.submit(c.request);
        EXPECT_FALSE(result.taken);
        EXPECT_EQ(result.problem, c.problem);
    }
}

// Runs f as an unprivileged user when the test runs as root, whom file modes do not stop;
// returns f's result, or -1 when the rights cannot be dropped.
template <typename F>
int withoutRootRights(F f)
{
    // Without root f runs in this process; otherwise it runs in a forked copy, where changed
    // variables and recorded test failures are lost to the parent. f must therefore put its whole
    // verdict into its return value, from 0 to 254, as 255 marks a failed drop of rights.
    if (::geteuid() != 0) return f();
    const pid_t child = ::fork();
    if (child == 0) {
        // The user id goes last, because changing groups needs the root rights that setuid gives
        // up. _exit ends the child without running the exit handlers or flushing the output
        // buffers it inherited from the parent.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(f());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(UpdateInstallerTest, AProgramFolderThatIsNotWritableRefusesAndKeepsTheArchive)
{
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "a")}));
    // The unprivileged user must be able to pass through root and read the archive, so that the
    // 0555 on program is the only obstacle: it allows listing and reading but no creating or
    // deleting.
    std::filesystem::permissions(root.path(), std::filesystem::perms(0755));
    std::filesystem::permissions(program / "PkgA.zip", std::filesystem::perms(0644));
    std::filesystem::permissions(program, std::filesystem::perms(0555));

    const int refusedAtOnce = withoutRootRights([&] {
        const SubmitResult result = installer.submit(UpdateRequest::fromPackageName("PkgA").value());
        const std::string expected = "the program folder " + program.string() + " is not writable: Permission denied";
        return !result.taken && result.problem == expected ? 1 : 0;
    });
    // Calls InstallUpdate directly, past the check in submit, to show that the installation itself
    // also notices the folder and reports it as an outcome.
    const int outcome = withoutRootRights([&] {
        test::FakeEventPump pump;
        return static_cast<int>(
            InstallUpdate(UpdateRequest::fromPackageName("PkgA").value(), installer.setup(), pump));
    });
    // Restored before the skip and the expectations, so that the temporary folder can be removed
    // whichever way the test ends.
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    if (refusedAtOnce < 0 || outcome < 0) GTEST_SKIP() << "cannot drop root rights here";

    EXPECT_EQ(refusedAtOnce, 1);
    EXPECT_EQ(outcome, static_cast<int>(InstallOutcome::FolderNotWritable));
    EXPECT_EQ(fileNames(program), std::set<std::string>{"PkgA.zip"});
}


// Every outcome a worker reports, in order; a name may finish more than once.
class Reports {
public:
    void add(const std::string& name, InstallOutcome outcome)
    {
        const std::lock_guard lock(mutex_);
        // Appends instead of overwriting, so an archive unpacked twice shows up as an extra
        // report.
        reports_.emplace_back(name, outcome);
        changed_.notify_all();
    }
    std::vector<std::pair<std::string, InstallOutcome>> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return reports_.size() >= count; });
        return reports_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, InstallOutcome>> reports_;
};

std::size_t threadCount()
{
    // Linux lists one entry per thread of the process in this folder.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Workers held in their first wait by a gate, so that the test sees what is under way at once.
class HeldWorkersTest : public testing::Test {
protected:
    TempFolder root;
    std::filesystem::path program = root / "program";
    std::filesystem::path proc = root / "proc";
    Reports reports;
    test::Gate gate;
    // Held by pointer so that a test can end the installer midway. It is declared after reports
    // and gate, which its callbacks use, and so is destroyed before them.
    std::unique_ptr<UpdateInstaller> installer = std::make_unique<UpdateInstaller>(
        InstallSetup{program, proc, kProcessWaitLimitMs},
        [this](std::stop_token stop) { return std::make_unique<test::GatePump>(gate, std::move(stop)); },
        [this](const std::string& name, InstallOutcome outcome) { reports.add(name, outcome); });

    void SetUp() override
    {
        std::filesystem::create_directory(program);
        std::filesystem::create_directory(proc);
    }
    void TearDown() override
    {
        // Runs after a failed ASSERT too, when workers may still be held: the gate opens first to
        // let them go on. The reset does nothing if the test has already ended the installer.
        gate.open();
        installer.reset();
    }
    SubmitResult submit(const std::string& name) { return installer->submit(UpdateRequest::fromPackageName(name).value()); }
};

TEST_F(HeldWorkersTest, AFloodOfRequestsGetsAFewWorkersAndOneUnpackingPerArchive)
{
    const std::size_t threadsBefore = threadCount();
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("Pkg" + std::to_string(i));
        ASSERT_TRUE(writeArchive(program / (names.back() + ".zip"), {test::file(names.back() + ".txt", "x")}));
    }

    int taken = 0;
    // The closed gate keeps every taken installation under way, so Pkg0 to Pkg3 fill the four
    // places and the other 36 are refused. With an open gate, early ones could finish and make
    // room for more.
    for (const std::string& name : names) {
        const SubmitResult result = submit(name);
        if (result.taken) {
            ++taken;
            continue;
        }
        EXPECT_EQ(result.problem, "too many installations under way: at most 4 at a time") << name;
    }
    EXPECT_EQ(taken, 4);
    // The same archives again: taken by the installations under way, not by new workers.
    for (int round = 0; round < 50; ++round) {
        // The index runs through 0 to 3, so round 6 asks for Pkg2 again. All four places are full,
        // yet the request is taken, because joining needs no place of its own.
        const SubmitResult again = submit(names[static_cast<std::size_t>(round % 4)]);
        EXPECT_TRUE(again.taken);
        EXPECT_TRUE(again.joined);
    }
    // Counting threads makes sense only once all four workers have reached the gate.
    ASSERT_TRUE(gate.waitUntilWaiting(4));
    EXPECT_LE(threadCount(), threadsBefore + 4);

    gate.open();
    // 54 requests were taken, 4 new and 50 joined, but only the four installations report.
    const auto finished = reports.waitFor(4);
    std::set<std::string> installed;
    for (const auto& [name, outcome] : finished) {
        EXPECT_EQ(outcome, InstallOutcome::Installed) << name;
        installed.insert(name);
    }
    EXPECT_EQ(installed, (std::set<std::string>(names.begin(), names.begin() + 4)));

    // With the four done, the next one gets a worker; nothing of the first four was unpacked twice.
    const SubmitResult next = submit(names[4]);
    // Pkg4 was refused earlier for lack of a place. That refusal leaves no trace, so it now starts
    // afresh rather than joining anything.
    EXPECT_TRUE(next.taken);
    EXPECT_FALSE(next.joined);
    EXPECT_EQ(reports.waitFor(5).size(), 5u);
    // waitFor returns all reports, not just the number asked for, so a sixth one arriving while
    // the installer shuts down would show in the second check.
    installer.reset();
    EXPECT_EQ(reports.waitFor(5).size(), 5u);
}

// The program ends while a worker waits: it stops, writes nothing and keeps the archive.
TEST_F(HeldWorkersTest, EndingTheProgramStopsAWaitingWorker)
{
    writeFile(program / "a.txt", "old");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "new"), test::file("b.txt", "b")}));
    ASSERT_TRUE(submit("PkgA").taken);
    // Makes sure the worker is really inside its wait, so that the stop interrupts the wait and
    // not an earlier step.
    ASSERT_TRUE(gate.waitUntilWaiting(1));

    // The gate is still shut here, so only the stop token handed to the pump can end the wait.
    installer.reset();

    const auto finished = reports.waitFor(1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].second, InstallOutcome::Stopped);
    EXPECT_EQ(fileNames(program), (std::set<std::string>{"a.txt", "PkgA.zip"}));
    EXPECT_EQ(readFile(program / "a.txt"), "old");
}

}  // namespace
}  // namespace pavona
