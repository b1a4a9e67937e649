#include "unit/settings/TempFolder.h"
#include "update/ProcessList.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace pavona {
namespace {

using test::TempFolder;

// A stand-in for /proc: numbered folders whose "exe" link names an executable.
class FakeProcTest : public testing::Test {
protected:
    TempFolder proc;

    void addProcess(const char* id, const char* executable)
    {
        std::filesystem::create_directory(proc / id);
        std::filesystem::create_symlink(executable, proc / id / "exe");
    }
};

TEST_F(FakeProcTest, FindsTheLowestIdWhoseExecutablePathContainsTheText)
{
    addProcess("12", "/usr/bin/PkgA-tool");
    addProcess("7", "/opt/Program Files/player");
    addProcess("300", "/home/u/PkgA/PkgA");
    std::filesystem::create_directory(proc / "abc");  // not a process
    std::filesystem::create_directory(proc / "5");    // a process whose executable cannot be read

    struct Case {
        const char* text;
        pid_t expected;
    };
    const Case cases[] = {
        {"PkgA", 12},
        {"Files", 7},  // a folder's name counts too
        {"/", 7},
        {"pkga", -1},  // case-sensitive
        {"Player", -1},
        {"PkgA/PkgA", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FindProcessByName(c.text, proc.path()), c.expected);
    }
}

TEST_F(FakeProcTest, AnUnreadableListGivesZero)
{
    EXPECT_EQ(FindProcessByName("PkgA", proc / "missing"), 0);
    EXPECT_EQ(FindProcessByName("PkgA", proc.path()), -1);
}

TEST(ProcessList, FindsARealProcessByItsExecutable)
{
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const pid_t found = FindProcessByName(self.string());
    ASSERT_GT(found, 0);
    // Copies of this test program may run beside it: the one found runs this executable.
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(found) + "/exe"), self);
}

}  // namespace
}  // namespace pavona
