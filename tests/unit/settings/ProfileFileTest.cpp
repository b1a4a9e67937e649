/*
 * Tests the profile and file functions against a real file system: what reads give when there is
 * no usable file, what a write does to mode, inode and links, and that a failed write leaves the
 * old state. The fixture gives each test a TempFolder of its own and a path to a setting.ini that
 * does not exist until the test makes it. Several tests also list the folder afterwards, because a
 * replacement goes through a temporary file beside the target and that file must not stay behind.
 */
#include "settings/AtomicFile.h"
#include "settings/Profile.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pavona {
namespace {

using namespace std::string_literals;
using test::fileNames;
using test::modeOf;
using test::readFile;
using test::TempFolder;
using test::writeFile;

class ProfileFile : public testing::Test {
protected:
    TempFolder folder;
    // Built from folder, so it has to be declared after it: members are initialised in the order
    // of declaration.
    std::filesystem::path file = folder / "setting.ini";
};

TEST_F(ProfileFile, MissingFileReadsEmpty)
{
    EXPECT_EQ(readProfileString(file, "setting", "CurrentConfig"), "");
    // A folder in the file's place reads as empty too, just like a missing file.
    EXPECT_EQ(readProfileString(folder.path(), "setting", "CurrentConfig"), "");
}

TEST_F(ProfileFile, AFlagIsYesOrNoInAnyCaseElseItsFallback)
{
    EXPECT_TRUE(readProfileFlag(file, "notices", "micMute", true)) << "no file";
    EXPECT_FALSE(readProfileFlag(file, "notices", "micMute", false)) << "no file";
    const struct {
        const char* value;
        int read;  // 1 yes, 0 no, -1 the fallback
    } cases[] = {{"1", 1},  {"true", 1},  {"Yes", 1},  {" ON ", 1}, {"0", 0},   {"FALSE", 0},
                 {"no", 0}, {" Off", 0}, {"", -1},    {"2", -1},   {"maybe", -1}, {"offf", -1}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeProfileString(file, "notices", "micMute", c.value));
        // Both fallbacks are needed to tell a recognised value from an ignored one: with false
        // alone, "0" and "maybe" would give the same answer. "offf" shows that the whole word must
        // match and not just its start.
        for (const bool fallback : {false, true})
            EXPECT_EQ(readProfileFlag(file, "notices", "micMute", fallback), c.read == -1 ? fallback : c.read == 1)
                << '"' << c.value << "\" fallback " << fallback;
    }
}

TEST_F(ProfileFile, NewFileIsPrivateAndLeavesNoTemporaryFile)
{
    // With the mask at 0 the system takes no permission bits away, so 0600 can come only from the
    // code that creates the file. The mask belongs to the whole process, so it is put back before
    // an ASSERT can leave the test.
    const mode_t oldMask = ::umask(0);
    const bool written = writeProfileString(file, "setting", "CurrentConfig", "1");
    ::umask(oldMask);
    ASSERT_TRUE(written);
    EXPECT_EQ(modeOf(file), 0600U);
    EXPECT_EQ(fileNames(folder.path()), std::set<std::string>{"setting.ini"});
}

// A write of what the file already holds leaves the very file in place, unflushed; a change
// replaces it.
TEST_F(ProfileFile, AWriteThatChangesNothingLeavesTheFileAlone)
{
    writeFile(file, "[update]\r\nMainExeName=pavona\r\nModelId=1\r\n");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    EXPECT_TRUE(writeProfileStrings(file, "update", {{"MainExeName", "pavona"}, {"ModelId", "1"}}));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The inode number tells a file left in place from one replaced by an equal copy, which
    // comparing the content could not.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(file), "[update]\r\nMainExeName=pavona\r\nModelId=1\r\n");

    EXPECT_TRUE(writeProfileStrings(file, "update", {{"MainExeName", "pavona"}, {"ModelId", "2"}}));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The old file still holds its inode while its replacement is being made, so the two numbers
    // cannot be the same.
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(readFile(file), "[update]\r\nMainExeName=pavona\r\nModelId=2\r\n");
    EXPECT_EQ(fileNames(folder.path()), std::set<std::string>{"setting.ini"});
}

// A new file would get 0600, so the 0640 and 0604 rounds pass only if the mode is taken over from
// the file being replaced.
TEST_F(ProfileFile, RewriteKeepsTheFileMode)
{
    for (const std::filesystem::perms mode : {std::filesystem::perms(0640), std::filesystem::perms(0604),
                                              std::filesystem::perms(0600)}) {
        writeFile(file, "[setting]\nCurrentConfig=1\n");
        std::filesystem::permissions(file, mode);
        ASSERT_TRUE(writeProfileString(file, "setting", "CurrentConfig", "2"));
        EXPECT_EQ(modeOf(file), static_cast<unsigned>(mode));
        EXPECT_EQ(readFile(file), "[setting]\nCurrentConfig=2\n");
    }
}

TEST_F(ProfileFile, ParentThatIsAFileFailsQuietly)
{
    writeFile(folder / "plain", "not a folder");
    const std::filesystem::path inside = folder / "plain" / "setting.ini";
    EXPECT_FALSE(writeProfileString(inside, "setting", "CurrentConfig", "1"));
    EXPECT_EQ(readFile(folder / "plain"), "not a folder");
    EXPECT_EQ(fileNames(folder.path()), std::set<std::string>{"plain"});
}

// Running as root, permissions cannot stop a write; a name so long that no temporary file can sit
// beside it makes the write fail after the old file has been read, which is the case that matters.
TEST_F(ProfileFile, FailedReplaceLeavesTheOldFile)
{
    // 250 + 4 makes a name of 254 bytes, just within the usual limit of 255. A temporary name adds
    // a dot in front and a dot with six characters behind, 262 in all, so it cannot be created.
    const std::filesystem::path longName = folder / (std::string(250, 'n') + ".ini");
    const std::string old = "[setting]\nCurrentConfig=3\n; keep me\n";
    writeFile(longName, old);
    EXPECT_FALSE(writeProfileString(longName, "setting", "CurrentConfig", "4"));
    EXPECT_EQ(readFile(longName), old);
    EXPECT_EQ(fileNames(folder.path()).size(), 1U);
}

TEST_F(ProfileFile, ReadOnlyFolderLeavesTheOldFile)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string old = "[setting]\nCurrentConfig=3\n";
    writeFile(file, old);
    // Without write permission on the folder no entry can be added or renamed in it, although the
    // file itself stays writable.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0500));
    EXPECT_FALSE(writeProfileString(file, "setting", "CurrentConfig", "4"));
    // Write permission comes back before the remaining checks so that the folder can be emptied at
    // the end. The line above is an EXPECT and not an ASSERT so that this one is reached even if
    // it fails.
    std::filesystem::permissions(folder.path(), std::filesystem::perms(0700));
    EXPECT_EQ(readFile(file), old);
    EXPECT_EQ(fileNames(folder.path()), std::set<std::string>{"setting.ini"});
}

TEST_F(ProfileFile, FolderInPlaceOfTheFileIsLeftAlone)
{
    std::filesystem::create_directory(file);
    writeFile(file / "inside", "x");
    EXPECT_FALSE(writeProfileString(file, "setting", "CurrentConfig", "1"));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_EQ(readFile(file / "inside"), "x");
}

// Renaming a new file onto the link's own path would turn the link into a plain file and leave the
// real one old, so the write has to go to the file the link points to. The link's target is
// relative and counts from the link's folder, not from the working directory.
TEST_F(ProfileFile, WriteThroughALinkKeepsTheLink)
{
    std::filesystem::create_directory(folder / "real");
    writeFile(folder / "real" / "setting.ini", "[setting]\nCurrentConfig=1\n");
    std::filesystem::create_symlink("real/setting.ini", file);
    ASSERT_TRUE(writeProfileString(file, "setting", "CurrentConfig", "2"));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    EXPECT_EQ(readFile(folder / "real" / "setting.ini"), "[setting]\nCurrentConfig=2\n");
}

TEST_F(ProfileFile, SeveralKeysEndAsOneByOneWritesWouldLeaveThem)
{
    struct Case {
        const char* name;
        const char* before;  // nullptr: no file
        std::vector<std::pair<std::string_view, std::string_view>> entries;
        bool expectedResult;
        const char* after;  // nullptr: still no file
    };
    // Entries are applied in order, and one refused entry makes the result false without stopping
    // the rest. In the second row b is changed where it stands, and a is added after it, still
    // before [t], with the file's CRLF. If no entry can be written, the file is not touched, or
    // not created if it was missing.
    const Case cases[] = {
        {"new file", nullptr, {{"a", "1"}, {"b", "2"}}, true, "[s]\na=1\nb=2\n"},
        {"existing keys keep their lines",
         "; top\r\n[s]\r\nb = old\r\n[t]\r\nx=9\r\n",
         {{"a", "1"}, {"b", "2"}},
         true,
         "; top\r\n[s]\r\nb = 2\r\na=1\r\n[t]\r\nx=9\r\n"},
        {"a later key overrides an earlier one", nullptr, {{"a", "1"}, {"a", "2"}}, true, "[s]\na=2\n"},
        {"a refused value leaves its key, the rest is written",
         "[s]\na=old\n",
         {{"a", "line\nbreak"}, {"b", "2"}},
         false,
         "[s]\na=old\nb=2\n"},
        {"nothing writable leaves the file", "[s]\na=old\n", {{"=", "1"}, {"a", "x\ny"}}, false, "[s]\na=old\n"},
        {"nothing writable makes no file", nullptr, {{"", "1"}}, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one folder, so what the last row wrote has to go before a row that
        // expects no file.
        std::filesystem::remove(file);
        if (c.before != nullptr) writeFile(file, c.before);
        EXPECT_EQ(writeProfileStrings(file, "s", c.entries), c.expectedResult);
        if (c.after == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(readFile(file), c.after);
        }
        EXPECT_EQ(fileNames(folder.path()).size(), c.after == nullptr ? 0U : 1U) << "a temporary file was left";
    }
}

TEST_F(ProfileFile, FileExistsOnlyForFiles)
{
    EXPECT_FALSE(fileExists(file));
    writeFile(file, "");
    EXPECT_TRUE(fileExists(file));
    EXPECT_FALSE(fileExists(folder.path()));
    // Links are followed: the link counts as a file because setting.ini, which it points to, is
    // one.
    std::filesystem::create_symlink("setting.ini", folder / "link.ini");
    EXPECT_TRUE(fileExists(folder / "link.ini"));
}

TEST_F(ProfileFile, CopyReplacesTheWholeTargetAndKeepsItsMode)
{
    // The s suffix keeps the NUL and the tail after it, so a copy that treated the content as a C
    // string would come out short. The target starts out longer than this source, so old bytes
    // left at its end would show as well.
    const std::string source = "[setting]\r\nCurrentConfig=1\r\n\0tail"s;
    writeFile(file, source);
    const std::filesystem::path target = folder / "UserConfig_2.ini";
    writeFile(target, "[setting]\nsettingToVoice=0011223344556677\nmuch longer old content\n");
    std::filesystem::permissions(target, std::filesystem::perms(0640));
    ASSERT_TRUE(copyFile(file, target));
    EXPECT_EQ(readFile(target), source);
    EXPECT_EQ(modeOf(target), 0640U);
}

TEST_F(ProfileFile, CopyToANewFileIsPrivate)
{
    writeFile(file, "[setting]\nCurrentConfig=1\n");
    // The source is readable by others on purpose: a new copy gets 0600 and does not inherit the
    // source's mode.
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    ASSERT_TRUE(copyFile(file, folder / "UserConfig_3.ini"));
    EXPECT_EQ(modeOf(folder / "UserConfig_3.ini"), 0600U);
}

// A source that cannot be read must make the copy fail before the target is opened or replaced.
TEST_F(ProfileFile, CopyOfAMissingFileLeavesTheTarget)
{
    writeFile(folder / "target.ini", "old");
    EXPECT_FALSE(copyFile(folder / "missing.ini", folder / "target.ini"));
    EXPECT_EQ(readFile(folder / "target.ini"), "old");
}

TEST_F(ProfileFile, ReplaceRefusesSomethingThatIsNoFile)
{
    std::filesystem::create_directory(folder / "dir");
    EXPECT_FALSE(replaceFileAtomically(folder / "dir", "x"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "dir"));
}

}  // namespace
}  // namespace pavona
