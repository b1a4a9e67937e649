/*
 * Checks how the program's name is taken from an executable path and how WriteUpdateInfo stores
 * it, with a model id, in Update.ini. Each writing test works in its own temporary folder and
 * compares the whole file, so stray keys, changed order or lost sections fail too.
 */
#include "settings/SettingsFiles.h"
#include "unit/settings/TempFolder.h"
#include "update/UpdateInfo.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using test::readFile;
using test::TempFolder;
using test::writeFile;

TEST(MainExeName, IsTheFileNameCutBeforeItsLastDot)
{
    struct Case {
        const char* executable;
        const char* expected;
    };
    // A leading dot starts no extension, so ".hidden" stays whole, while "trailing." has an empty
    // extension and loses just its dot.
    const Case cases[] = {
        {"/opt/pavona/panel.beta.exe", "panel.beta"},
        {"/opt/pavona/QOZ.exe", "QOZ"},
        {"/opt/pavona/pavona", "pavona"},    // no extension: the whole name
        {"/opt/pavona.d/pavona", "pavona"},  // a "." in a folder does not count
        {"/opt/pavona/.hidden", ".hidden"},
        {"/opt/pavona/trailing.", "trailing"},
        {"panel.exe", "panel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(mainExeName(c.executable), c.expected);
    }
}

class WriteUpdateInfoTest : public testing::Test {
protected:
    TempFolder root;
    // Must stay below root, whose path it is built from: members are initialized in declaration
    // order.
    SettingsFiles files{root / "config", root.path()};
};

TEST_F(WriteUpdateInfoTest, WritesNameAndModelIntoTheProgramFolder)
{
    WriteUpdateInfo(files, root / "panel.beta.exe");
    EXPECT_EQ(readFile(root / "Update.ini"), "[setting]\nmainexename=panel.beta\nmodelid=8\n");
    EXPECT_FALSE(std::filesystem::exists(root / "config"));
}

TEST_F(WriteUpdateInfoTest, RewritesAnOldFileAndKeepsWhatElseItHolds)
{
    writeFile(root / "Update.ini", "[setting]\nmainexename=old\nmodelid=3\n[updater]\nlast=2\n");
    WriteUpdateInfo(files, root / "pavona");
    EXPECT_EQ(readFile(root / "Update.ini"), "[setting]\nmainexename=pavona\nmodelid=8\n[updater]\nlast=2\n");
}

TEST_F(WriteUpdateInfoTest, AProgramNameThatCannotBeWrittenStillLeavesTheModel)
{
    // A line break would split the ini value, so the old name stays. The model id is still added,
    // which shows that one refused key does not block the other.
    writeFile(root / "Update.ini", "[setting]\nmainexename=old\n");
    WriteUpdateInfo(files, root / "pan\nel");
    EXPECT_EQ(readFile(root / "Update.ini"), "[setting]\nmainexename=old\nmodelid=8\n");
}

TEST_F(WriteUpdateInfoTest, TheRunningProgramsOwnName)
{
    // Without a path the name comes from the running executable, so this holds only while the test
    // binary is called update_tests.
    WriteUpdateInfo(files);
    EXPECT_EQ(readFile(root / "Update.ini"), "[setting]\nmainexename=update_tests\nmodelid=8\n");
}

}  // namespace
}  // namespace pavona
