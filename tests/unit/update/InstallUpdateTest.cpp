/*
 * Runs the update installer against real archives in a scratch folder, with a fake clock in place
 * of real waiting. An install waits 500 ms, then polls the process list every 300 ms while a
 * process carries the package's name, then checks and unpacks the archive. The tests compare the
 * outcome, the recorded sleeps and the whole folder tree. Two rules run through them: a failed
 * install leaves the program's files as they were, and the archive is deleted when it is itself
 * bad but kept when the obstacle lies elsewhere.
 */
#include "support/FakeEventPump.h"
#include "unit/settings/CaseName.h"
#include "unit/settings/TempFolder.h"
#include "unit/update/TestArchive.h"
#include "update/UnzipPackage.h"
#include "update/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <map>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so that the spawned child inherits
// the environment.
extern char** environ;

namespace pavona {
namespace {

using test::ArchiveEntry;
using test::caseName;
using test::fileNames;
using test::readFile;
using test::TempFolder;
using test::writeArchive;
using test::writeFile;

// The fake clock, with the events that fall due run after every sleep, so a test can end a
// process at a chosen moment of the wait.
class DispatchingPump final : public EventPump {
public:
    // Holds a reference, so the fake clock must outlive the pump; the fixture declares them in
    // that order.
    explicit DispatchingPump(test::FakeEventPump& fake) : fake_(fake) {}
    void sleep(int milliseconds) override
    {
        fake_.sleep(milliseconds);
        // Events run after the clock has moved. One scheduled for 900 fires in the sleep that goes
        // from 800 to 1100, before the installer looks at the process list again.
        fake_.dispatchAll();
    }
    bool dispatchPending() override { return fake_.dispatchPending(); }
    [[nodiscard]] std::int64_t now() override { return fake_.now(); }

private:
    test::FakeEventPump& fake_;
};

// Follows links and gives 0 on failure, unlike the helper of the same name in the test namespace,
// which is therefore not imported above.
mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A program folder inside a scratch folder (so an entry that escapes shows up beside it), an
// empty process list, and the fake clock.
class InstallUpdateTest : public testing::Test {
protected:
    // The order of the members matters: the paths are built from root, and the pump from fake.
    TempFolder root;
    std::filesystem::path program = root / "program";
    std::filesystem::path proc = root / "proc";
    test::FakeEventPump fake;
    DispatchingPump pump{fake};

    void SetUp() override
    {
        std::filesystem::create_directory(program);
        std::filesystem::create_directory(proc);
    }

    [[nodiscard]] InstallSetup setup() const { return {program, proc, kProcessWaitLimitMs}; }

    InstallOutcome install(std::string_view name)
    {
        return InstallUpdate(UpdateRequest::fromPackageName(name).value(), setup(), pump);
    }

    // Imitates an entry of /proc: a folder named by the id with an "exe" link in it. The link's
    // target need not exist.
    void addProcess(const char* id, const std::string& executable)
    {
        std::filesystem::create_directory(proc / id);
        std::filesystem::create_symlink(executable, proc / id / "exe");
    }

    // The program folder's files and folders, relative, e.g. "bin/", "bin/tool".
    [[nodiscard]] std::set<std::string> programTree() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(program)) {
            std::string name = std::filesystem::relative(entry.path(), program).string();
            // The slash tells a folder from a file, so a file standing where a folder is expected
            // fails the comparison.
            if (entry.is_directory()) name += '/';
            names.insert(name);
        }
        return names;
    }
};

TEST_F(InstallUpdateTest, APackageLandsInThePlaceOfTheInstallationAndTheArchiveGoes)
{
    writeFile(program / "pavona.txt", "old");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {
                                                       test::file("pavona.txt", "new"),
                                                       test::file("bin/tool", "#!/bin/sh\n", S_IFREG | 0755),
                                                       test::file("share/doc/readme", "hello", S_IFREG | 0640),
                                                       test::folder("plugins/"),
                                                   }));

    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);

    // PkgA.zip is missing from the expected set: a successful install removes its archive.
    // "plugins/" has no files and must still be created.
    EXPECT_EQ(programTree(), (std::set<std::string>{"pavona.txt", "bin/", "bin/tool", "share/", "share/doc/",
                                                     "share/doc/readme", "plugins/"}));
    EXPECT_EQ(readFile(program / "pavona.txt"), "new");
    EXPECT_EQ(readFile(program / "bin/tool"), "#!/bin/sh\n");
    EXPECT_EQ(readFile(program / "share/doc/readme"), "hello");
    EXPECT_EQ(modeOf(program / "bin/tool"), 0755u);
    EXPECT_EQ(modeOf(program / "share/doc/readme"), 0640u);
    // One sleep means that the first look at the process list found nothing, so no 300 ms poll
    // followed.
    EXPECT_EQ(fake.sleeps(), std::vector<int>{500});
}

TEST_F(InstallUpdateTest, FilesWithoutUnixModeKeepTheOldModeOrGet0644)
{
    writeFile(program / "run", "old");
    // 0750 differs from the default of 0644, so the result shows whether the old mode was carried
    // over.
    std::filesystem::permissions(program / "run", std::filesystem::perms(0750));
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("run", "new"), test::file("new.txt", "n")}));

    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);
    EXPECT_EQ(modeOf(program / "run"), 0750u);
    EXPECT_EQ(modeOf(program / "new.txt"), 0644u);
}

TEST_F(InstallUpdateTest, SetIdBitsOfTheArchiveAreDropped)
{
    // 06755 is 0755 with the set-user-id and set-group-id bits added.
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("tool", "x", S_IFREG | 06755)}));
    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);
    EXPECT_EQ(modeOf(program / "tool"), 0755u);
}

TEST_F(InstallUpdateTest, NoArchiveMeansNothingHappens)
{
    EXPECT_EQ(install("PkgA"), InstallOutcome::NoArchive);
    EXPECT_TRUE(programTree().empty());
    // The first wait comes before the search for the archive, so it is spent even when there is
    // none.
    EXPECT_EQ(fake.sleeps(), std::vector<int>{500});
}

TEST_F(InstallUpdateTest, AShortRequestHasNoNameAndInstallsNothing)
{
    // An empty package name would lead to this very file, so its survival shows that no name was
    // made up from the short data.
    ASSERT_TRUE(writeArchive(program / ".zip", {test::file("a", "a")}));
    const std::vector<std::uint8_t> hundredBytes(100, 0x41);
    EXPECT_EQ(InstallUpdate(UpdateRequest::fromData(hundredBytes), setup(), pump), InstallOutcome::NoPackageName);
    EXPECT_EQ(programTree(), std::set<std::string>{".zip"});
}

TEST_F(InstallUpdateTest, ANameOf28CharactersIsRefusedAndItsArchiveKept)
{
    // 27 characters are the longest name accepted and 28 the shortest refused, so both sides of
    // the limit are tested.
    const std::string name28(28, 'p');
    ASSERT_TRUE(writeArchive(program / (name28 + ".zip"), {test::file("a", "a")}));
    EXPECT_EQ(install(name28), InstallOutcome::RefusedName);
    EXPECT_EQ(programTree(), std::set<std::string>{name28 + ".zip"});

    const std::string name27(27, 'p');
    ASSERT_TRUE(writeArchive(program / (name27 + ".zip"), {test::file("a", "a")}));
    EXPECT_EQ(install(name27), InstallOutcome::Installed);
    // The archive with the refused name is still there, while the accepted one has been unpacked
    // and removed.
    EXPECT_EQ(programTree(), (std::set<std::string>{name28 + ".zip", "a"}));
}

struct HostileCase {
    const char* description;
    ArchiveEntry entry;
};

// GoogleTest finds this by the argument's type and prints the description; without it a failure
// would show the raw bytes of the object.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.description; }

class HostileArchiveTest : public InstallUpdateTest, public testing::WithParamInterface<HostileCase> {};

// The bad entry comes after a good one: nothing may be written before every entry was checked.
TEST_P(HostileArchiveTest, WritesNothingAnywhere)
{
    writeFile(program / "keep.txt", "old");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("keep.txt", "new"), test::file("sub/fine", "fine"),
                                                    GetParam().entry}));

    EXPECT_EQ(install("PkgA"), InstallOutcome::ArchiveRefused);

    // Neither "sub/" nor the archive is left: the refusal comes before the first folder is made,
    // and a refused archive is deleted.
    EXPECT_EQ(programTree(), std::set<std::string>{"keep.txt"});
    EXPECT_EQ(readFile(program / "keep.txt"), "old");
    // An entry "../x" would land here, beside the program folder.
    EXPECT_EQ(fileNames(root.path()), (std::set<std::string>{"program", "proc"}));
    EXPECT_FALSE(std::filesystem::exists("/pavona-zip-slip"));
}

// Names are refused by their form, not by where they end up: "sub/.." stays inside the program
// folder and is refused all the same. So is a link that points to a harmless neighbour, since
// links and devices are not accepted as entries at all.
const HostileCase kHostileCases[] = {
    {"parent folder", test::file("../x", "evil")},
    {"parent folder deeper", test::file("sub/../../x", "evil")},
    {"parent folder as a whole", test::file("sub/..", "evil")},
    {"absolute path", test::file("/pavona-zip-slip", "evil")},
    {"backslash", test::file("a\\b", "evil")},
    {"backslash parent", test::file("..\\x", "evil")},
    {"drive letter", test::file("C:x", "evil")},
    {"symbolic link", test::symlink("link", "/etc/passwd")},
    {"symbolic link inside", test::symlink("sub/link", "fine")},
    {"character device", test::file("dev", "", S_IFCHR | 0644)},
    {"pipe", test::file("fifo", "", S_IFIFO | 0644)},
    {"parent folder entry", test::folder("../outside/")},
};
INSTANTIATE_TEST_SUITE_P(Entries, HostileArchiveTest, testing::ValuesIn(kHostileCases),
                         [](const testing::TestParamInfo<HostileCase>& row) { return caseName(row.param.description); });

TEST(EntryName, HarmlessNamesPass)
{
    // Two dots count just as a whole path part, so "..a", "a..b" and "..." pass. A drive letter is
    // a single letter and a colon at the very start, which "ab:c" and "a/C:x" do not have.
    const char* harmless[] = {"a", "a/b/c.txt", "./a", "a..b/c", "..a", "a/.../b", "ab:c", "a/C:x"};
    for (const char* name : harmless) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(entryNameProblem(name));
    }
}

TEST_F(InstallUpdateTest, ATruncatedArchiveWritesNothingAndIsDeleted)
{
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", std::string(4000, 'a')),
                                                    test::file("b.txt", std::string(4000, 'b'))}));
    // A ZIP file keeps its directory at the end, so cutting off the second half removes the list
    // of entries.
    std::filesystem::resize_file(program / "PkgA.zip", std::filesystem::file_size(program / "PkgA.zip") / 2);

    EXPECT_EQ(install("PkgA"), InstallOutcome::ArchiveUnreadable);
    EXPECT_TRUE(programTree().empty());
}

TEST_F(InstallUpdateTest, ADamagedEntryReplacesNoFileAtAll)
{
    writeFile(program / "a.txt", "old a");
    writeFile(program / "b.txt", "old b");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "new a"), test::file("new/c.txt", "new c"),
                                                    test::file("b.txt", "new bbbbbbbbbbbbbbbbbbbbbbbbbb")}));
    // Stored without compression: flip a byte of the last entry's data, so its checksum fails
    // only when the first two have been unpacked.
    std::string bytes = readFile(program / "PkgA.zip");
    // The longer text of the last entry makes this match unique; "new a" and "new c" do not
    // contain it.
    const std::size_t at = bytes.find("new bbbb");
    ASSERT_NE(at, std::string::npos);
    // Index 6 is the third "b" of the data, after "new " at 0 to 3. The length stays the same, so
    // just the checksum is wrong.
    bytes[at + 6] = 'X';
    writeFile(program / "PkgA.zip", bytes);

    EXPECT_EQ(install("PkgA"), InstallOutcome::ArchiveUnreadable);
    // "new/" is absent although its file could be unpacked: nothing goes into place until the last
    // entry has been read.
    EXPECT_EQ(programTree(), (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(readFile(program / "a.txt"), "old a");
    EXPECT_EQ(readFile(program / "b.txt"), "old b");
}

TEST_F(InstallUpdateTest, WaitsWhileAProcessNamedLikeThePackageRuns)
{
    ASSERT_TRUE(writeArchive(program / "Files.zip", {test::file("a.txt", "a")}));
    // A name that is only part of a folder in the program's path counts.
    addProcess("40", "/opt/Program Files/player");
    // 500 + 3 * 300 = 1400, so the looks at 500, 800 and 1100 find the process and the one at 1400
    // does not.
    fake.schedule(1400, [&] {
        // Checked from inside the wait, as afterwards it could not be told whether unpacking had
        // begun too early.
        EXPECT_FALSE(std::filesystem::exists(program / "a.txt"));
        std::filesystem::remove_all(proc / "40");
    });

    EXPECT_EQ(install("Files"), InstallOutcome::Installed);
    EXPECT_EQ(fake.sleeps(), (std::vector<int>{500, 300, 300, 300}));
    EXPECT_EQ(readFile(program / "a.txt"), "a");
}

TEST_F(InstallUpdateTest, AnUnreadableProcessListCountsAsTheProgramStillRunning)
{
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "a")}));
    // Without the folder the list cannot be read. The looks at 500 and 800 fail, and the one at
    // 1100 finds an empty list and lets the install go on.
    std::filesystem::remove(proc);
    fake.schedule(1100, [&] { std::filesystem::create_directory(proc); });

    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);
    EXPECT_EQ(fake.sleeps(), (std::vector<int>{500, 300, 300}));
}

TEST_F(InstallUpdateTest, TheWaitGivesUpAfterTenMinutesAndKeepsTheArchive)
{
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "a")}));
    // This process is not removed, so the wait can end just by its limit.
    addProcess("40", "/usr/bin/PkgA");

    EXPECT_EQ(install("PkgA"), InstallOutcome::WaitGaveUp);

    ASSERT_FALSE(fake.sleeps().empty());
    EXPECT_EQ(fake.sleeps().front(), 500);
    const auto polls = std::count(fake.sleeps().begin(), fake.sleeps().end(), 300);
    EXPECT_EQ(polls, 2000);  // 600 s of 300 ms polls
    // The first 500 ms do not count towards the limit: the full 600,000 ms of polling come on top
    // of them.
    EXPECT_EQ(fake.sleptMs(), 500 + 600'000);
    EXPECT_EQ(programTree(), std::set<std::string>{"PkgA.zip"});
}

// A real process: a copy of sleep(1) named like the package, ended by the test in the middle
// of the wait.
TEST_F(InstallUpdateTest, WaitsUntilARealProcessHoldingTheNameHasEnded)
{
    // The real /proc is searched here, so the name carries this process's id to keep it from
    // matching some other running program.
    const std::string name = "Hold" + std::to_string(::getpid());
    const std::filesystem::path bin = root / "bin";
    std::filesystem::create_directory(bin);
    std::filesystem::copy_file("/bin/sleep", bin / name);
    std::filesystem::permissions(bin / name, std::filesystem::perms(0755));
    ASSERT_TRUE(writeArchive(program / (name + ".zip"), {test::file("a.txt", "a")}));

    const std::string executable = (bin / name).string();
    char arg0[] = "sleep";
    char arg1[] = "1000";
    // The first argument stays "sleep", so the package name is in the path of the executable and
    // not in the arguments.
    char* argv[] = {arg0, arg1, nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, executable.c_str(), nullptr, nullptr, argv, environ), 0);
    // posix_spawn returns once the child runs the new program; make sure before the install looks.
    const auto exeLink = "/proc/" + std::to_string(child) + "/exe";
    std::error_code error;
    // Gives up after 10000 tries of 1 ms, about ten seconds. A failed read yields an empty path,
    // which simply counts as not ready yet.
    for (int i = 0; i < 10000 && std::filesystem::read_symlink(exeLink, error).string() != executable; ++i)
        ::usleep(1000);
    ASSERT_EQ(std::filesystem::read_symlink(exeLink, error).string(), executable);

    bool endedBeforeUnpacking = false;
    // Due at 900, so it runs in the sleep from 800 to 1100. Waiting for the killed child there
    // makes sure it has ended before the next look.
    fake.schedule(900, [&] {
        endedBeforeUnpacking = !std::filesystem::exists(program / "a.txt");
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // Marks the child as collected; its id may be given to another process from now on and
        // must not be killed again.
        child = 0;
    });
    // Called directly and not through install(), because the real /proc takes the place of the
    // fixture's empty list.
    const InstallOutcome outcome =
        InstallUpdate(UpdateRequest::fromPackageName(name).value(), {program, "/proc", kProcessWaitLimitMs}, pump);
    // Reached with a live child if the install returned before the event was due. It comes before
    // the checks so that the child does not outlive the test.
    if (child != 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }

    EXPECT_EQ(outcome, InstallOutcome::Installed);
    EXPECT_TRUE(endedBeforeUnpacking);
    EXPECT_EQ(fake.sleeps(), (std::vector<int>{500, 300, 300}));
    EXPECT_EQ(readFile(program / "a.txt"), "a");
    EXPECT_FALSE(std::filesystem::exists(program / (name + ".zip")));
}


// Everything under folder, links not followed: "file <mode> <content>", "folder", "link <target>".
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        // Has to come before the folder test, which follows links and would report a link to a
        // folder as a folder.
        if (entry.is_symlink())
            items[name] = "link " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            items[name] = "folder";
        else
            items[name] = "file " + std::to_string(modeOf(entry.path())) + " " + readFile(entry.path());
    }
    return items;
}

// A link standing where the archive needs a folder: nothing may be written through it, wherever
// it points, and nothing else of the archive either.
struct LinkedFolderCase {
    // One link in the way: prepare sets it up in the program folder, and entries are what the
    // archive tries to write through it.
    const char* description;
    std::function<void(const std::filesystem::path& program, const std::filesystem::path& outside)> prepare;
    std::vector<ArchiveEntry> entries;
};

void PrintTo(const LinkedFolderCase& c, std::ostream* out) { *out << c.description; }

class LinkedFolderTest : public InstallUpdateTest, public testing::WithParamInterface<LinkedFolderCase> {
protected:
    // Lies beside the program folder, which is what the relative link "../outside" in the table
    // relies on.
    std::filesystem::path outside = root / "outside";
};

TEST_P(LinkedFolderTest, NothingIsWrittenThroughTheLink)
{
    std::filesystem::create_directory(outside);
    writeFile(outside / "mine", "outside");
    writeFile(program / "keep.txt", "old");
    GetParam().prepare(program, outside);
    // A harmless replacement goes first, so the test also shows that it is not kept when a later
    // entry fails.
    std::vector<ArchiveEntry> entries{test::file("keep.txt", "new")};
    entries.insert(entries.end(), GetParam().entries.begin(), GetParam().entries.end());
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", entries));
    // Taken after the archive was written, so the comparison at the end also covers the archive
    // and its bytes.
    const auto programBefore = snapshot(program);
    const auto outsideBefore = snapshot(outside);

    // Not ArchiveRefused: the names in the archive are fine and the obstacle is in the folder, so
    // a later try can succeed.
    EXPECT_EQ(install("PkgA"), InstallOutcome::WriteFailed);

    EXPECT_EQ(snapshot(outside), outsideBefore);
    EXPECT_EQ(snapshot(program), programBefore);  // the archive too: kept for a later try
    EXPECT_EQ(readFile(program / "keep.txt"), "old");
}

// The target makes no difference: a link to a folder inside the program folder stops the install
// just as one that leads out. "lib/sub" shows that parents below the first level are checked too.
const LinkedFolderCase kLinkedFolderCases[] = {
    {"a folder linked outside",
     [](const auto& program, const auto& outside) { std::filesystem::create_directory_symlink(outside, program / "plugins"); },
     {test::file("plugins/evil.so", "evil")}},
    {"a folder linked outside deeper down",
     [](const auto& program, const auto& outside) {
         std::filesystem::create_directories(program / "lib");
         std::filesystem::create_directory_symlink(outside, program / "lib/sub");
     },
     {test::file("lib/sub/deeper/evil.so", "evil")}},
    {"a folder entry through a link",
     [](const auto& program, const auto& outside) { std::filesystem::create_directory_symlink(outside, program / "plugins"); },
     {test::folder("plugins/new/")}},
    {"a relative link out of the folder",
     [](const auto& program, const auto&) { std::filesystem::create_directory_symlink("../outside", program / "web"); },
     {test::file("web/index.html", "evil")}},
    {"a link to a folder inside",
     [](const auto& program, const auto&) {
         std::filesystem::create_directory(program / "real");
         std::filesystem::create_directory_symlink("real", program / "plugins");
     },
     {test::file("plugins/a.so", "a")}},
    {"a link to a file outside used as a folder",
     [](const auto& program, const auto& outside) { std::filesystem::create_symlink(outside / "mine", program / "conf"); },
     {test::file("conf/x", "x")}},
};
INSTANTIATE_TEST_SUITE_P(Links, LinkedFolderTest, testing::ValuesIn(kLinkedFolderCases),
                         [](const testing::TestParamInfo<LinkedFolderCase>& row) { return caseName(row.param.description); });

// A link in a file's own place is replaced by the file; its target stays as it was.
TEST_F(InstallUpdateTest, ALinkInAFilesPlaceIsReplacedNotWrittenThrough)
{
    const std::filesystem::path outside = root / "outside";
    std::filesystem::create_directory(outside);
    writeFile(outside / "lib.so", "outside");
    // The link is the last part of the path here, not a folder on the way, and that is the case in
    // which the install goes ahead.
    std::filesystem::create_symlink(outside / "lib.so", program / "lib.so");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("lib.so", "new")}));

    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);

    EXPECT_EQ(readFile(outside / "lib.so"), "outside");
    // The snapshot prints modes in decimal: 420 is 0644, the default for an entry without a mode.
    // "file" instead of "link" shows that the link itself was replaced.
    EXPECT_EQ(snapshot(program), (std::map<std::string, std::string>{{"lib.so", "file 420 new"}}));
}

// One file that cannot go into place: the folder is as it was before, archive included.
struct PlacementCase {
    // The obstacle is either put on disk by prepare or lies in the entries themselves, as when
    // "clash" is both a file and a folder.
    const char* description;
    std::function<void(const std::filesystem::path& program)> prepare;
    std::vector<ArchiveEntry> entries;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.description; }

class AllOrNothingTest : public InstallUpdateTest, public testing::WithParamInterface<PlacementCase> {};

TEST_P(AllOrNothingTest, EveryReplacedFileIsPutBackAndTheArchiveKept)
{
    // These two stand in for the installed program; the entries replace them around the one that
    // fails, so their old content must come back.
    writeFile(program / "a.txt", "old a");
    writeFile(program / "z.txt", "old z");
    GetParam().prepare(program);
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", GetParam().entries));
    const auto before = snapshot(program);

    EXPECT_EQ(install("PkgA"), InstallOutcome::WriteFailed);

    // Compares names, file modes and contents, so a leftover new file or a restored file with
    // another mode fails as well.
    EXPECT_EQ(snapshot(program), before);
}

// The clash of names is tried in both orders, as the file comes first in one and the folder in the
// other. "n.txt" does not exist before, so undoing the install has to remove it and not restore
// it.
const PlacementCase kPlacementCases[] = {
    {"a file where a folder stands",
     [](const auto& program) {
         std::filesystem::create_directory(program / "web");
         writeFile(program / "web/index.html", "page");
     },
     {test::file("a.txt", "new a"), test::file("web", "file"), test::file("z.txt", "new z"),
      test::file("n.txt", "new n")}},
    {"a file then a folder of its name", [](const auto&) {},
     {test::file("a.txt", "new a"), test::file("z.txt", "new z"), test::file("clash", "file"),
      test::file("clash/inner", "inner")}},
    {"a folder of its name then the file", [](const auto&) {},
     {test::file("a.txt", "new a"), test::file("clash/inner", "inner"), test::file("clash", "file")}},
    {"a folder entry where a file stands", [](const auto& program) { writeFile(program / "docs", "file"); },
     {test::file("a.txt", "new a"), test::folder("docs/"), test::file("z.txt", "new z")}},
    {"a file in a folder where a file stands", [](const auto& program) { writeFile(program / "docs", "file"); },
     {test::file("a.txt", "new a"), test::file("docs/readme", "r"), test::file("z.txt", "new z")}},
};
INSTANTIATE_TEST_SUITE_P(Placements, AllOrNothingTest, testing::ValuesIn(kPlacementCases),
                         [](const testing::TestParamInfo<PlacementCase>& row) { return caseName(row.param.description); });

// Root passes every permission check: the mode alone tells that a folder is not to be written.
struct ProtectedFolderCase {
    const char* description;
    // Joining "" to the program folder's path still names that folder, so one expression serves
    // both rows.
    const char* folder;  // relative to the program folder; "" the program folder itself
    InstallOutcome outcome;
};

void PrintTo(const ProtectedFolderCase& c, std::ostream* out) { *out << c.description; }

class ProtectedFolderTest : public InstallUpdateTest, public testing::WithParamInterface<ProtectedFolderCase> {
protected:
    // Runs after a failed assertion too. The scratch folder's destructor gives rights back just to
    // its top folder, so a read-only folder further down would keep its files from being removed.
    void TearDown() override { std::filesystem::permissions(program / GetParam().folder, std::filesystem::perms(0755)); }
};

TEST_P(ProtectedFolderTest, AFolderWithoutWritePermissionIsNotWritten)
{
    std::filesystem::create_directory(program / "plugins");
    writeFile(program / "plugins/old.so", "old");
    writeFile(program / "a.txt", "old a");
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", {test::file("a.txt", "new a"), test::file("plugins/old.so", "new"),
                                                    test::file("plugins/new.so", "new")}));
    const auto before = snapshot(program);
    // Done last, because without write permission the files and the archive above could not be
    // created.
    std::filesystem::permissions(program / GetParam().folder, std::filesystem::perms(0555));

    EXPECT_EQ(install("PkgA"), GetParam().outcome);

    std::filesystem::permissions(program / GetParam().folder, std::filesystem::perms(0755));
    EXPECT_EQ(snapshot(program), before);
}

// A read-only program folder is reported with its own outcome, while a read-only subfolder shows
// up as a failed write. By then "a.txt" may have been handled, so the snapshot checks that it is
// back. The archive is kept in both rows.
const ProtectedFolderCase kProtectedFolderCases[] = {
    {"the program folder", "", InstallOutcome::FolderNotWritable},
    {"a subfolder", "plugins", InstallOutcome::WriteFailed},
};
INSTANTIATE_TEST_SUITE_P(Modes, ProtectedFolderTest, testing::ValuesIn(kProtectedFolderCases),
                         [](const testing::TestParamInfo<ProtectedFolderCase>& row) { return caseName(row.param.description); });

// Nobody but the owner may change a program file, whatever the archive's modes say.
TEST_F(InstallUpdateTest, NoFileBecomesGroupOrWorldWritable)
{
    // One file of the archive. Without archiveMode the mode comes from the old file, if oldMode
    // puts one there.
    struct Case {
        const char* name;
        std::optional<std::uint32_t> archiveMode;
        std::optional<unsigned> oldMode;  // a file already there
        unsigned expected;
    };
    // The expected modes are the given ones without the write bits of group and others, 022: 0666
    // becomes 0644 and 0602 becomes 0600. Old modes are cut in the same way, so 0777 gives 0755,
    // while 0750 has no such bit and stays.
    const Case cases[] = {
        {"all-rwx", S_IFREG | 0777, std::nullopt, 0755},
        {"all-rw", S_IFREG | 0666, std::nullopt, 0644},
        {"group-rwx", S_IFREG | 0775, std::nullopt, 0755},
        {"world-w", S_IFREG | 0602, std::nullopt, 0600},
        {"setid-all", S_IFREG | 06777, std::nullopt, 0755},
        {"owner-only", S_IFREG | 0700, std::nullopt, 0700},
        {"no-mode-old-0666", std::nullopt, 0666u, 0644},
        {"no-mode-old-0777", std::nullopt, 0777u, 0755},
        {"no-mode-old-0750", std::nullopt, 0750u, 0750},
    };
    std::vector<ArchiveEntry> entries;
    for (const Case& c : cases) {
        // All rows go into one archive and one install; the row's name is the file name, so the
        // names must differ.
        entries.push_back(test::file(c.name, "x", c.archiveMode));
        if (c.oldMode) {
            writeFile(program / c.name, "old");
            // Set explicitly, as the umask would otherwise take bits such as group write away
            // before the install sees them.
            std::filesystem::permissions(program / c.name, std::filesystem::perms(*c.oldMode));
        }
    }
    ASSERT_TRUE(writeArchive(program / "PkgA.zip", entries));

    EXPECT_EQ(install("PkgA"), InstallOutcome::Installed);
    for (const Case& c : cases) EXPECT_EQ(modeOf(program / c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace pavona
