// Settings files in states a user or a crash can leave them in: a FIFO or a write-protected file
// in a settings file's place, and the temporary files of writes killed half-way.
#include "settings/AtomicFile.h"
#include "settings/Profile.h"
#include "settings/SettingsFiles.h"
#include "support/FakeControls.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pavona {
namespace {

using test::fileNames;
using test::modeOf;
using test::readFile;
using test::TempFolder;
using test::writeFile;

bool isFifo(const std::filesystem::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Without the fix the first read blocks in open() for ever (ctest's time-out then fails it).
TEST(HostileFiles, AFifoInPlaceOfASettingsFileIsNeitherReadNorReplaced)
{
    TempFolder folder;
    const std::filesystem::path fifo = folder / "setting.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(fifo), std::nullopt);
    EXPECT_EQ(readProfileString(fifo, "setting", "CurrentConfig"), "");
    EXPECT_FALSE(fileExists(fifo));
    EXPECT_FALSE(writeProfileString(fifo, "setting", "CurrentConfig", "1"));
    EXPECT_FALSE(copyFile(fifo, folder / "UserConfig_2.ini"));
    EXPECT_TRUE(isFifo(fifo));

    // The whole first start goes past it: the preset files are made, the FIFO stays.
    SettingsFiles files(folder.path(), folder.path());
    test::FakeControls controls;
    files.InitConfigFiles(controls);
    (void)files.LoadCurrentConfig(controls);
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_EQ(readProfileString(folder / "UserConfig_1.ini", "setting", "settingToVoice"), "0f0f4f15bc2c2c3e");
}

// Whoever runs the program, root included: the write fails and the old content stays.
TEST(HostileFiles, AWriteProtectedFileIsNeverReplaced)
{
    struct Case {
        unsigned mode;
        bool replaced;
    };
    const Case cases[] = {{0444, false}, {0400, false}, {0440, false}, {0555, false}, {0644, true}, {0600, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder folder;
        const std::filesystem::path file = folder / "setting.ini";
        writeFile(file, "[setting]\nCurrentConfig=9\n");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        EXPECT_EQ(writeProfileString(file, "setting", "CurrentConfig", "1"), c.replaced);
        EXPECT_EQ(readFile(file), c.replaced ? "[setting]\nCurrentConfig=1\n" : "[setting]\nCurrentConfig=9\n");
        EXPECT_EQ(modeOf(file), c.mode);
        EXPECT_EQ(fileNames(folder.path()), std::set<std::string>{"setting.ini"});
    }
}

TEST(HostileFiles, ConnectingLeavesAWriteProtectedSettingFileAsItIs)
{
    TempFolder folder;
    const std::filesystem::path setting = folder / "setting.ini";
    writeFile(setting, "[setting]\nCurrentConfig=9\n");
    ASSERT_EQ(::chmod(setting.c_str(), 0444), 0);
    writeFile(folder / "UserConfig_2.ini", "[setting]\nsettingToXiaoguo=0123456789abcdef\n");
    ASSERT_EQ(::chmod((folder / "UserConfig_2.ini").c_str(), 0444), 0);
    SettingsFiles files(folder.path(), folder.path());
    test::FakeControls controls;
    (void)files.LoadCurrentConfig(controls);
    EXPECT_EQ(readFile(setting), "[setting]\nCurrentConfig=9\n");
    EXPECT_EQ(readFile(folder / "UserConfig_2.ini"), "[setting]\nsettingToXiaoguo=0123456789abcdef\n");
    // The writable preset files got the default table all the same.
    EXPECT_EQ(readProfileString(folder / "UserConfig_1.ini", "setting", "settingToXiaoguo"), "C869ACCECD8A67BA");
}

TEST(HostileFiles, TemporaryNamesAreRecognisedExactly)
{
    const std::vector<std::string> names{"setting.ini", "UserConfig_1.ini"};
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".setting.ini.a1B2c3", true},     {".UserConfig_1.ini.XXXXXX", true}, {".UserConfig_1.ini.000000", true},
        {"setting.ini", false},            {".setting.ini", false},            {".setting.ini.a1B2c", false},
        {".setting.ini.a1B2c3d", false},   {"x.setting.ini.a1B2c3", false},    {".setting.ini.a1-2c3", false},
        {".UserConfig_2.ini.a1B2c3", false}, {".setting.iniXa1B2c3", false},   {".other.ini.a1B2c3", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isTemporaryNameOf(c.name, names), c.temporary) << c.name;
}

TEST(HostileFiles, LeftoversOfKilledWritesAreRemovedAndNothingElse)
{
    TempFolder folder;
    const std::set<std::string> leftovers = {".setting.ini.Ab12Cd", ".UserConfig_1.ini.000000",
                                             ".UserConfig_4.ini.zzZZ99"};
    const std::set<std::string> kept = {"setting.ini", "UserConfig_1.ini", ".UserConfig_1.ini.toolong",
                                        ".Update.ini.Ab12Cd", "notes.txt"};
    for (const std::string& name : leftovers) writeFile(folder / name, name == ".UserConfig_1.ini.000000" ? "" : "[s");
    for (const std::string& name : kept) writeFile(folder / name, "[setting]\n");
    // A folder and a link with a leftover's name are not ours to remove.
    std::filesystem::create_directory(folder / ".UserConfig_2.ini.Ab12Cd");
    std::filesystem::create_symlink(folder / "notes.txt", folder / ".UserConfig_3.ini.Ab12Cd");

    SettingsFiles files(folder.path(), folder.path());
    EXPECT_EQ(files.removeLeftoverTemporaryFiles(), 3);

    std::set<std::string> expected = kept;
    expected.insert(".UserConfig_2.ini.Ab12Cd");
    expected.insert(".UserConfig_3.ini.Ab12Cd");
    EXPECT_EQ(fileNames(folder.path()), expected);
    EXPECT_EQ(files.removeLeftoverTemporaryFiles(), 0);
}

}  // namespace
}  // namespace pavona
