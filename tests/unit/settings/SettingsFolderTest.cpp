/*
 * Checks how the settings folder is chosen and how it is made on disk. The choice is driven by a
 * table: each row supplies an option and a made-up environment, and the lookup handed to
 * resolveSettingsFolder reads that row, so the real environment has no say. The other tests work
 * on the real process environment, the umask and scratch folders, and undo their changes to the
 * first two before they end.
 */
#include "settings/SettingsFolder.h"
#include "unit/settings/CaseName.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace pavona {
namespace {

using test::modeOf;
using test::TempFolder;

struct FolderCase {
    const char* name;
    std::optional<std::string> option;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;  // relative: taken from the current folder
};

// The rows fix the order option, PAVONA_CONFIG_DIR, XDG_CONFIG_HOME, HOME. The first two name the
// folder itself ("/env" stays "/env"), the last two a parent ("/xdg" gives "/xdg/pavona").
const FolderCase kFolderCases[] = {
    {"option wins", "/opt/cfg", {{"PAVONA_CONFIG_DIR", "/env"}, {"HOME", "/home/u"}}, "/opt/cfg"},
    {"relative option from current folder", "cfg", {{"HOME", "/home/u"}}, "cfg"},
    {"empty option counts as unset", "", {{"PAVONA_CONFIG_DIR", "/env"}}, "/env"},
    {"own variable before XDG", std::nullopt,
     {{"PAVONA_CONFIG_DIR", "/env"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/env"},
    {"relative own variable from current folder", std::nullopt, {{"PAVONA_CONFIG_DIR", "rel"}}, "rel"},
    {"empty own variable counts as unset", std::nullopt, {{"PAVONA_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/xdg"}},
     "/xdg/pavona"},
    {"XDG config home", std::nullopt, {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/u"}}, "/xdg/pavona"},
    {"relative XDG config home is ignored", std::nullopt, {{"XDG_CONFIG_HOME", "xdg"}, {"HOME", "/home/u"}},
     "/home/u/.config/pavona"},
    {"empty XDG config home is ignored", std::nullopt, {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}},
     "/home/u/.config/pavona"},
    {"home default", std::nullopt, {{"HOME", "/home/u"}}, "/home/u/.config/pavona"},
    {"nothing to go by", std::nullopt, {{"HOME", ""}}, std::nullopt},
};

class SettingsFolderChoice : public testing::TestWithParam<FolderCase> {};

TEST_P(SettingsFolderChoice, FollowsTheOrder)
{
    const FolderCase& c = GetParam();
    // A variable set to "" is returned as an empty string and a missing one as nullopt, so the
    // rows can test both.
    const EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
        const auto it = c.environment.find(name);
        if (it == c.environment.end()) return std::nullopt;
        return it->second;
    };
    const std::optional<std::filesystem::path> folder = resolveSettingsFolder(c.option, lookup);
    // Must stop the test on a mismatch, since the comparison below dereferences the expected
    // value.
    ASSERT_EQ(folder.has_value(), c.expected.has_value());
    if (folder) {
        EXPECT_EQ(*folder, std::filesystem::absolute(*c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFolderChoice, testing::ValuesIn(kFolderCases),
                         [](const auto& row) { return test::caseName(row.param.name); });

TEST(SettingsFolder, ProcessEnvironmentReadsTheRealEnvironment)
{
    ::setenv("PAVONA_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(processEnvironment()("PAVONA_TEST_VARIABLE"), std::optional<std::string>("value"));
    ::unsetenv("PAVONA_TEST_VARIABLE");
    EXPECT_EQ(processEnvironment()("PAVONA_TEST_VARIABLE"), std::nullopt);
}

// The umask would leave the folders unreadable to their owner; they must come out 0700 anyway.
TEST(SettingsFolder, CreatedFoldersArePrivateWhateverTheUmask)
{
    TempFolder root;
    const std::filesystem::path folder = root / "config" / "pavona";
    // Set after the scratch folder exists, as mkdtemp obeys the umask too. With 0277 a folder
    // asked for as 0700 comes out 0500.
    const mode_t oldMask = ::umask(0277);
    // Kept in a variable so that the umask, which belongs to the whole process, is restored before
    // an assertion can leave the test.
    const bool created = ensureSettingsFolder(folder);
    ::umask(oldMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(modeOf(root / "config"), 0700U);
    EXPECT_EQ(modeOf(folder), 0700U);
}

TEST(SettingsFolder, ExistingFolderKeepsItsMode)
{
    TempFolder root;
    std::filesystem::create_directory(root / "pavona");
    // Set explicitly, because the mode from create_directory depends on the umask.
    std::filesystem::permissions(root / "pavona", std::filesystem::perms(0755));
    EXPECT_TRUE(ensureSettingsFolder(root / "pavona"));
    EXPECT_EQ(modeOf(root / "pavona"), 0755U);
}

TEST(SettingsFolder, FileInTheWayFails)
{
    TempFolder root;
    test::writeFile(root / "pavona", "x");
    EXPECT_FALSE(ensureSettingsFolder(root / "pavona"));
    // Here the file stands in a parent's place, not in that of the folder asked for.
    EXPECT_FALSE(ensureSettingsFolder(root / "pavona" / "below"));
    EXPECT_EQ(test::readFile(root / "pavona"), "x");
}

}  // namespace
}  // namespace pavona
