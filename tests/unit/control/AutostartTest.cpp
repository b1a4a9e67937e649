/*
 * Checks switching start at login on and off, from working out the folders and the Exec value,
 * through reading and writing the user's desktop entry, to the JSON command that exposes it. The
 * entry tests work on real files in a temporary folder and judge the result both by what is on
 * disk and by what the entry object reports. The rule running through them is that a user entry
 * stands in for the system-wide one, and that switching writes or removes the user's file alone.
 * The last two tests send request lines straight to the control server, with no socket, so replies
 * and files can be compared after each request.
 */
#include "control/AutostartCommand.h"
#include "control/AutostartEntry.h"
#include "control/ControlServer.h"
#include "settings/AtomicFile.h"

#include "unit/settings/TempFolder.h"

#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <string>

namespace pavona {
namespace {

using test::TempFolder;
using test::writeFile;

// Stands in for the process environment, so cases don't depend on the machine. A name missing from
// the map gives nullopt, while one mapped to "" gives an empty string, which lets a case tell
// unset from empty.
EnvironmentLookup lookupIn(std::map<std::string, std::string> vars)
{
    // The map is moved into the closure, so the lookup stays valid after the argument is gone.
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(AutostartPlaces, FromTheEnvironment)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        const char* user;  // nullptr: no places at all
        std::vector<std::string> system;
    };
    // In the config dirs case the list splits into four pieces: two absolute ones, "rel", and an
    // empty one after the last colon. The two absolute pieces remain, in their order, each with
    // "/autostart" added. Giving XDG_CONFIG_DIRS replaces the /etc/xdg default instead of adding
    // to it.
    const Case cases[] = {
        {"defaults", {{"HOME", "/home/ann"}}, "/home/ann/.config/autostart", {"/etc/xdg/autostart"}},
        {"config home", {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/autostart", {"/etc/xdg/autostart"}},
        {"relative config home is ignored", {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}},
         "/home/ann/.config/autostart", {"/etc/xdg/autostart"}},
        {"empty config home is unset", {{"HOME", "/h"}, {"XDG_CONFIG_HOME", ""}}, "/h/.config/autostart",
         {"/etc/xdg/autostart"}},
        {"config dirs in order, relative ones left out",
         {{"HOME", "/h"}, {"XDG_CONFIG_DIRS", "/etc/xdg/xdg-ubuntu:rel:/usr/local/etc/xdg:"}},
         "/h/.config/autostart",
         {"/etc/xdg/xdg-ubuntu/autostart", "/usr/local/etc/xdg/autostart"}},
        {"no home", {}, nullptr, {}},
        {"config home without home", {{"XDG_CONFIG_HOME", "/cfg"}}, "/cfg/autostart", {"/etc/xdg/autostart"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto places = autostartPlaces(lookupIn(c.vars));
        // No places at all is expected only when neither HOME nor an absolute XDG_CONFIG_HOME is
        // there; the continue keeps the dereferences below away from an empty optional.
        if (!c.user) {
            EXPECT_FALSE(places);
            continue;
        }
        ASSERT_TRUE(places);
        EXPECT_EQ(places->userFolder, std::filesystem::path(c.user));
        std::vector<std::string> system;
        for (const auto& p : places->systemFolders) system.push_back(p.string());
        EXPECT_EQ(system, c.system);
    }
}

// The value passes through two layers: quoting for the command line, then escaping for a desktop
// file string. So a quote or dollar in the path comes out with two backslashes before it, and one
// backslash becomes four. A percent sign is doubled because Exec uses it for field codes, and a
// line break has no accepted form, so the result is nullopt.
TEST(AutostartCommand, ExecValue)
{
    struct Case {
        const char* program;
        // When true, the bare name "pavona" is expected in place of the full path.
        bool onPath;
        std::optional<std::string> exec;
    };
    const Case cases[] = {
        {"/usr/lib/pavona/pavona", true, "pavona --hidden"},
        {"/home/ann/src/pavona/build/bin/pavona", false, "/home/ann/src/pavona/build/bin/pavona --hidden"},
        {"/home/ann/my builds/pavona", false, R"("/home/ann/my builds/pavona" --hidden)"},
        {"/opt/100%/pavona", false, "/opt/100%%/pavona --hidden"},
        {R"(/opt/a"b$c/pavona)", false, R"("/opt/a\\"b\\$c/pavona" --hidden)"},
        {R"(/opt/back\slash/pavona)", false, R"("/opt/back\\\\slash/pavona" --hidden)"},
        {"/opt/new\nline/pavona", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(autostartCommand(c.program, c.onPath), c.exec);
    }
}

// What stands in the user's folder: no file, an entry that starts the program, or one that hides
// the system-wide entry.
enum class UserFile { None, Starts, Hidden };

// The user's autostart folder and one system-wide folder, in a temporary folder.
struct AutostartRig {
    // Only paths are handed over here. The two autostart folders don't exist until a write helper
    // or the entry itself makes them, so a case can start with neither.
    AutostartRig() : entry({folder / "user/autostart", {folder / "xdg/autostart"}}, "pavona --hidden") {}

    [[nodiscard]] std::filesystem::path userEntry() const { return folder / "user/autostart/org.pavona.Pavona.desktop"; }
    [[nodiscard]] std::filesystem::path systemEntry() const { return folder / "xdg/autostart/org.pavona.Pavona.desktop"; }

    void writeSystemEntry(std::string_view text)
    {
        std::filesystem::create_directories(folder / "xdg/autostart");
        writeFile(systemEntry(), text);
    }
    // The texts come from the entry under test, so a prepared file is the same as one left by an
    // earlier switch.
    void writeUserEntry(UserFile kind)
    {
        if (kind == UserFile::None) return;
        std::filesystem::create_directories(folder / "user/autostart");
        writeFile(userEntry(), kind == UserFile::Starts ? entry.enabledEntryText() : entry.hiddenEntryText());
    }
    // Looks for Hidden=true as a complete line, which is enough for texts the entry writes itself.
    // A file without that line counts as Starts, whatever else it holds.
    [[nodiscard]] UserFile userFile() const
    {
        const auto text = readWholeFile(userEntry());
        if (!text) return UserFile::None;
        return text->find("\nHidden=true\n") != std::string::npos ? UserFile::Hidden : UserFile::Starts;
    }

    // Must stay declared before entry: members are initialised in declaration order, and entry's
    // paths are built from this folder.
    TempFolder folder;
    AutostartEntry entry;
};

constexpr std::string_view kSystemStarts = "[Desktop Entry]\nType=Application\nName=Pavona\nExec=pavona --hidden\n";
constexpr std::string_view kSystemHidden =
    "[Desktop Entry]\nType=Application\nName=Pavona\nExec=pavona --hidden\nHidden=true\n";

TEST(AutostartEntry, SwitchingTouchesOnlyTheUsersEntry)
{
    struct Case {
        const char* name;
        std::string_view system;  // empty: no system-wide entry
        UserFile before;
        bool enable;
        UserFile after;
    };
    // Off needs a hiding file only where the package's entry would start the program; otherwise
    // removing the user's file is enough. On needs a user file only where the package's entry is
    // absent or hidden; otherwise the user's file is dropped, so that the package's takes effect.
    const Case cases[] = {
        {"no package entry: on writes the user's", "", UserFile::None, true, UserFile::Starts},
        {"no package entry: off removes the user's", "", UserFile::Starts, false, UserFile::None},
        {"no package entry: off when already off", "", UserFile::None, false, UserFile::None},
        {"no package entry: a hiding entry is replaced", "", UserFile::Hidden, true, UserFile::Starts},
        {"package entry: off hides it", kSystemStarts, UserFile::None, false, UserFile::Hidden},
        {"package entry: on drops the hiding entry", kSystemStarts, UserFile::Hidden, true, UserFile::None},
        {"package entry: on drops a needless copy", kSystemStarts, UserFile::Starts, true, UserFile::None},
        {"package entry: off replaces a copy", kSystemStarts, UserFile::Starts, false, UserFile::Hidden},
        {"package entry hidden itself: on writes the user's", kSystemHidden, UserFile::None, true, UserFile::Starts},
        {"package entry hidden itself: off removes the user's", kSystemHidden, UserFile::Starts, false, UserFile::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartRig rig;
        if (!c.system.empty()) rig.writeSystemEntry(c.system);
        rig.writeUserEntry(c.before);
        std::string error;
        ASSERT_TRUE(rig.entry.setEnabled(c.enable, &error)) << error;
        EXPECT_EQ(rig.userFile(), c.after);
        const AutostartEntry::State state = rig.entry.state();
        EXPECT_EQ(state.enabled, c.enable);
        // An empty path in the state means that there is no such file.
        EXPECT_EQ(state.userEntry, c.after == UserFile::None ? std::filesystem::path() : rig.userEntry());
        EXPECT_EQ(state.systemEntry, c.system.empty() ? std::filesystem::path() : rig.systemEntry());
        // A missing file reads as "", which matches a case with no system-wide entry, so this also
        // catches one being created.
        EXPECT_EQ(readWholeFile(rig.systemEntry()).value_or(""), std::string(c.system)) << "never written";
    }
}

TEST(AutostartEntry, StateAsTheSessionReadsIt)
{
    struct Case {
        const char* name;
        std::string_view system;
        std::string_view user;  // empty: no user entry
        bool enabled;
    };
    // The user's file replaces the package's as a whole, with no merging of keys: if it is hidden
    // or malformed, the package's entry doesn't start the program either. The [Desktop Entry]
    // group must come first, with only comments and blank lines allowed before it, and Hidden
    // counts only inside that group.
    const Case cases[] = {
        {"nothing", "", "", false},
        {"package entry", kSystemStarts, "", true},
        {"package entry hidden by the user", kSystemStarts, "[Desktop Entry]\nHidden=true\n", false},
        {"switched off GNOME's way", kSystemStarts, "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
        {"Hidden in another group does not count", kSystemStarts,
         "[Desktop Entry]\nName=Pavona\n[Desktop Action x]\nHidden=true\n", true},
        {"Hidden=false", "", "[Desktop Entry]\nExec=pavona --hidden\nHidden=false\n", true},
        {"spaces around the key", kSystemStarts, "[Desktop Entry]\n Hidden = true \n", false},
        // Not a desktop entry at all: it starts nothing, and as the user's entry it still
        // stands in for the package's.
        {"no [Desktop Entry] group", "", "Type=Application\nExec=pavona --hidden\n", false},
        {"no [Desktop Entry] group over the package's", kSystemStarts, "Exec=pavona --hidden\n", false},
        {"another group first", "", "[Desktop Action x]\nExec=x\n[Desktop Entry]\nExec=pavona --hidden\n", false},
        {"only another group", "", "[Pavona]\nExec=pavona --hidden\n", false},
        {"comments before the group", "", "# made by hand\n\n[Desktop Entry]\nExec=pavona --hidden\n", true},
        {"package entry without the group", "Exec=pavona --hidden\n", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartRig rig;
        if (!c.system.empty()) rig.writeSystemEntry(c.system);
        // The text is written as it stands instead of through writeUserEntry, since these cases
        // need forms the entry would not produce.
        if (!c.user.empty()) {
            std::filesystem::create_directories(rig.folder / "user/autostart");
            writeFile(rig.userEntry(), c.user);
        }
        EXPECT_EQ(rig.entry.state().enabled, c.enabled);
    }
}

// Switching off with no package entry removes the user's entry, but only a regular file: what
// else stands in its place stays, and the refusal says why.
TEST(AutostartEntry, OffRemovesOnlyARegularFile)
{
    enum class Thing { File, Fifo, Folder, LinkToAFile };
    const struct {
        const char* name;
        Thing thing;
        bool removed;
    } cases[] = {
        {"regular file", Thing::File, true},
        {"FIFO", Thing::Fifo, false},
        {"folder", Thing::Folder, false},
        {"link to the user's own file", Thing::LinkToAFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartRig rig;
        std::filesystem::create_directories(rig.folder / "user/autostart");
        // Made in every case, not just for the link, so the check at the end of the loop holds
        // throughout.
        const std::filesystem::path target = rig.folder / "dotfiles.desktop";
        writeFile(target, "[Desktop Entry]\nExec=pavona --hidden\n");
        switch (c.thing) {
        case Thing::File: writeFile(rig.userEntry(), "[Desktop Entry]\nExec=pavona --hidden\n"); break;
        case Thing::Fifo: ASSERT_EQ(::mkfifo(rig.userEntry().c_str(), 0600), 0); break;
        case Thing::Folder: std::filesystem::create_directory(rig.userEntry()); break;
        case Thing::LinkToAFile: std::filesystem::create_symlink(target, rig.userEntry()); break;
        }
        std::string error;
        EXPECT_EQ(rig.entry.setEnabled(false, &error), c.removed) << error;
        std::error_code ec;
        // symlink_status looks at the link itself, where status would follow it to the target. A
        // removed file shows up as the type not_found.
        EXPECT_EQ(std::filesystem::symlink_status(rig.userEntry(), ec).type() == std::filesystem::file_type::not_found,
                  c.removed);
        if (!c.removed) {
            EXPECT_NE(error.find(rig.userEntry().string() + " is not a regular file"), std::string::npos) << error;
        }
        EXPECT_TRUE(std::filesystem::is_regular_file(target)) << "a link's target is never touched";
    }
}

// The two folders disagree on purpose: the first hides the program and the second starts it.
// Falling through to the second, or merging the two, would report enabled.
TEST(AutostartEntry, FirstSystemFolderWins)
{
    TempFolder folder;
    std::filesystem::create_directories(folder / "a/autostart");
    std::filesystem::create_directories(folder / "b/autostart");
    writeFile(folder / "a/autostart/org.pavona.Pavona.desktop", kSystemHidden);
    writeFile(folder / "b/autostart/org.pavona.Pavona.desktop", kSystemStarts);
    AutostartEntry entry({folder / "user", {folder / "a/autostart", folder / "b/autostart"}}, "pavona --hidden");
    EXPECT_FALSE(entry.state().enabled);
    EXPECT_EQ(entry.state().systemEntry, folder / "a/autostart/org.pavona.Pavona.desktop");
}

TEST(AutostartEntry, UnwritableFolderFailsAndChangesNothing)
{
    TempFolder folder;
    // A regular file in the place of a parent folder makes creating the folder fail even for root,
    // which permission bits would not.
    writeFile(folder / "user", "a file where the folder should be");
    AutostartEntry entry({folder / "user/autostart", {}}, "pavona --hidden");
    std::string error;
    EXPECT_FALSE(entry.setEnabled(true, &error));
    EXPECT_NE(error.find((folder / "user/autostart").string()), std::string::npos) << error;
    EXPECT_FALSE(entry.state().enabled);
}

// The package's entry is the one a user switching on would write, so both start the same way.
TEST(AutostartEntry, PackagedEntryIsTheUsersEntry)
{
    // The folder need not exist, because only the generated text is used.
    AutostartEntry entry({"/nonexistent", {}}, "pavona --hidden");
    const auto packaged = readWholeFile(PAVONA_SOURCE_DIR "/packaging/org.pavona.Pavona-autostart.desktop");
    ASSERT_TRUE(packaged);
    EXPECT_EQ(*packaged, entry.enabledEntryText());
    // Pins the command in the packaged file by itself, in addition to the comparison of the two
    // texts.
    EXPECT_NE(packaged->find("\nExec=pavona --hidden\n"), std::string::npos);
}

TEST(AutostartEntry, WrittenEntriesValidate)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) GTEST_SKIP() << "desktop-file-validate is not installed";
    TempFolder folder;
    // Spaces, quotes and a dollar sign in one path put the escaping in front of an independent
    // parser.
    const std::optional<std::string> awkward = autostartCommand(R"(/opt/my "odd" $dir/pavona)", false);
    ASSERT_TRUE(awkward);
    for (const std::string& command : {std::string("pavona --hidden"), *awkward}) {
        AutostartEntry entry({folder / "user", {}}, command);
        for (const std::string& text : {entry.enabledEntryText(), entry.hiddenEntryText()}) {
            SCOPED_TRACE(text);
            const auto path = folder / "org.pavona.Pavona.desktop";
            writeFile(path, text);
            QProcess p;
            // Joins standard error to standard output, so readAll sees every message.
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(validator, {QString::fromStdString(path.string())});
            ASSERT_TRUE(p.waitForFinished(30000));
            const QByteArray out = p.readAll();
            EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
            // The validator can print warnings and still exit with 0, so silence is required as
            // well.
            EXPECT_TRUE(out.trimmed().isEmpty()) << out.toStdString();
        }
    }
}

// Starts each test with a package entry that is on and no user entry. The command owns the
// AutostartEntry, so tests see its state through replies and files.
class AutostartCommandTest : public testing::Test {
protected:
    AutostartCommandTest()
    {
        std::filesystem::create_directories(folder / "xdg/autostart");
        writeFile(folder / "xdg/autostart/org.pavona.Pavona.desktop", kSystemStarts);
        registerAutostartCommand(server, AutostartEntry({folder / "user/autostart", {folder / "xdg/autostart"}},
                                                        "pavona --hidden"));
    }
    QJsonObject send(const char* json) { return server.handleLine(QByteArray(json)); }
    [[nodiscard]] QString path(const char* rel) const { return QString::fromStdString((folder / rel).string()); }

    TempFolder folder;
    ControlServer server;
};

TEST_F(AutostartCommandTest, QueryAndSwitch)
{
    const QString user = path("user/autostart/org.pavona.Pavona.desktop");
    const QString system = path("xdg/autostart/org.pavona.Pavona.desktop");
    struct Case {
        const char* request;
        bool enabled;
        QString userEntry;
    };
    // The order matters, since the requests share one folder. The package's entry starts out on;
    // switching off writes a hiding user entry, the next query still finds it, and switching on
    // removes it again.
    const Case cases[] = {
        {R"({"cmd":"autostart"})", true, QString()},
        {R"({"cmd":"autostart","enabled":false})", false, user},
        {R"({"cmd":"autostart"})", false, user},
        {R"({"cmd":"autostart","enabled":true})", true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Whole objects are compared, so an extra or missing key fails too. An absent user entry
        // is reported as an empty string, not left out.
        const QJsonObject expected{{QStringLiteral("ok"), true},
                                   {QStringLiteral("enabled"), c.enabled},
                                   {QStringLiteral("userEntry"), c.userEntry},
                                   {QStringLiteral("systemEntry"), system}};
        EXPECT_EQ(send(c.request), expected);
    }
}

TEST_F(AutostartCommandTest, Refusals)
{
    struct Case {
        const char* request;
        const char* error;
    };
    // Only a JSON boolean will do: 1 is not taken as true, and null is not treated like a missing
    // key, which would make the request a query.
    const Case cases[] = {
        {R"({"cmd":"autostart","enabled":"on"})", "\"enabled\" must be true or false"},
        {R"({"cmd":"autostart","enabled":1})", "\"enabled\" must be true or false"},
        {R"({"cmd":"autostart","enabled":null})", "\"enabled\" must be true or false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const QJsonObject reply = send(c.request);
        EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
        EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QString::fromLatin1(c.error));
        // A refused value must be turned down before anything is written.
        EXPECT_FALSE(std::filesystem::exists(folder / "user/autostart/org.pavona.Pavona.desktop"));
    }

    // With a package entry in place, switching off has to write a hiding entry, and this file
    // blocks the folder for it. It comes after the loop, whose requests must fail because of their
    // values alone.
    writeFile(folder / "user", "a file where the folder should be");
    const QJsonObject reply = send(R"({"cmd":"autostart","enabled":false})");
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_TRUE(reply.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("cannot create ")));
}

}  // namespace
}  // namespace pavona
