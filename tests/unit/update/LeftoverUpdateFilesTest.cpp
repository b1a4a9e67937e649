#include "unit/settings/TempFolder.h"
#include "unit/update/TestArchive.h"
#include "update/UnzipPackage.h"
#include "update/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <sys/stat.h>

namespace pavona {
namespace {

using test::fileNames;
using test::readFile;
using test::TempFolder;
using test::writeFile;

// A start removes what an unpacking killed half-way left, anywhere in the program folder, and
// nothing else.
TEST(LeftoverUpdateFiles, AStartRemovesTheUnpackingsLeftoversOnly)
{
    TempFolder root;
    const std::filesystem::path program = root / "program";
    const std::filesystem::path outside = root / "outside";
    std::filesystem::create_directories(program / "plugins/deep");
    std::filesystem::create_directory(outside);
    writeFile(outside / ".pavona-update-Out123", "not ours to judge");
    std::filesystem::create_directory_symlink(outside, program / "linked");

    struct Item {
        const char* path;
        bool removed;
    };
    const Item items[] = {
        {".pavona-update-Ab12Cd", true},
        {"plugins/.pavona-update-x9Y8z7", true},
        {"plugins/deep/.pavona-update-QQQQQQ", true},
        {".pavona-update-Ab12C", false},      // five characters: not one of ours
        {".pavona-update-Ab12Cde", false},    // seven
        {".pavona-update-Ab_2Cd", false},     // not a letter or digit
        {"pavona-update-Ab12Cd", false},      // no dot
        {".setting.ini.Ab12Cd", false},       // the settings' own, removed elsewhere
        {"pavona", false},
    };
    for (const Item& item : items) writeFile(program / item.path, item.path);
    std::filesystem::create_directory(program / ".pavona-update-Folder");  // a folder is left alone
    std::filesystem::create_symlink(outside / ".pavona-update-Out123", program / ".pavona-update-Link12");

    EXPECT_EQ(removeLeftoverUpdateFiles(program), 3);

    for (const Item& item : items) EXPECT_EQ(std::filesystem::exists(program / item.path), !item.removed) << item.path;
    EXPECT_TRUE(std::filesystem::is_directory(program / ".pavona-update-Folder"));
    EXPECT_TRUE(std::filesystem::is_symlink(program / ".pavona-update-Link12"));
    EXPECT_EQ(readFile(outside / ".pavona-update-Out123"), "not ours to judge");
}

// Asked to stop with a file half written: nothing replaced, nothing left behind.
TEST(LeftoverUpdateFiles, AStoppedUnpackingLeavesNoTemporaryFile)
{
    TempFolder program;
    writeFile(program / "a.txt", "old");
    ASSERT_TRUE(test::writeArchive(program / "PkgA.zip", {test::file("a.txt", std::string(300'000, 'n')),
                                                          test::file("sub/b.txt", "b")}));
    std::stop_source stop;
    stop.request_stop();

    EXPECT_EQ(UnzipPackage(program.path(), "PkgA.zip", stop.get_token()), UnzipResult::Stopped);

    EXPECT_EQ(fileNames(program.path()), (std::set<std::string>{"a.txt", "PkgA.zip"}));
    EXPECT_EQ(readFile(program / "a.txt"), "old");
}

// The archive library is loaded with the first update; when its module cannot be, an archive is
// as unreadable as a damaged one, and the installation stays as it was.
TEST(LeftoverUpdateFiles, WithoutTheArchiveModuleNothingIsUnpacked)
{
    TempFolder program;
    writeFile(program / "a.txt", "old");
    ASSERT_TRUE(test::writeArchive(program / "PkgA.zip", {test::file("a.txt", "new")}));

    EXPECT_EQ(UnzipPackage(program.path(), "PkgA.zip", {}, (program / "pavona-unzip.so").string()),
              UnzipResult::Unreadable);
    EXPECT_EQ(fileNames(program.path()), (std::set<std::string>{"a.txt", "PkgA.zip"}));
    EXPECT_EQ(readFile(program / "a.txt"), "old");

    // The module beside the running program unpacks the same archive.
    EXPECT_EQ(UnzipPackage(program.path(), "PkgA.zip"), UnzipResult::Unpacked);
    EXPECT_EQ(readFile(program / "a.txt"), "new");
}

}  // namespace
}  // namespace pavona
