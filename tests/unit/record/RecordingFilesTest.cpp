/*
 * Checks where recordings are stored, how they are named, listed and renamed, and how deleting
 * moves them to a trash, using temporary folders. The environment decides some of these folders,
 * so the tests set its variables through a scope guard that puts the old values back. The trash
 * tests share a fixture with a home, a recording and a current folder; table rows may alter that
 * layout through a prepare function before the recording is deleted, and the outcome is then read
 * back from disk. Environment and current folder belong to the whole process, so these tests must
 * not run in parallel threads.
 */
#include "RecordingFiles.h"
#include "ScratchMount.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace pavona::record {
namespace {

// Sets an environment variable for one scope, or clears it.
class ScopedEnv {
public:
    // The old value and whether there was one are both read in the initialiser list, before the
    // body changes the variable. An empty optional clears the variable.
    ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value) qputenv(name, value->toUtf8());
        else qunsetenv(name);
    }
    ~ScopedEnv()
    {
        // A variable that was set but empty gives the same empty bytes as an unset one, so the
        // flag decides between restoring and clearing.
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* name_;
    QByteArray old_;
    bool had_;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only when the file opened and took every byte. An existing file is emptied first, and
    // the destructor closes it before the caller goes on.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct MusicCase {
    const char* what;
    const char* environment;  // XDG_MUSIC_DIR, nullptr: unset
    const char* userDirs;     // user-dirs.dirs, nullptr: no file
    const char* expected;     // "~" stands for the home folder
};

class MusicFolder : public testing::TestWithParam<MusicCase> {};

TEST_P(MusicFolder, FollowsXdgUserDirs)
{
    const MusicCase& c = GetParam();
    QTemporaryDir home;
    QTemporaryDir config;
    ASSERT_TRUE(home.isValid() && config.isValid());
    // The cast to std::optional gives both branches of the conditional a common type; a null
    // pointer becomes "unset", not an empty value.
    const ScopedEnv music("XDG_MUSIC_DIR", c.environment ? std::optional<QString>(QString::fromUtf8(c.environment)) : std::nullopt);
    // Points the lookup of user-dirs.dirs at an empty temporary folder, so the settings of whoever
    // runs the test cannot change the result.
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    if (c.userDirs != nullptr) {
        ASSERT_TRUE(writeFile(config.filePath(QStringLiteral("user-dirs.dirs")), c.userDirs));
    }
    // The home folder is a new temporary one on each run, so the table can only name it by "~".
    // Rows such as "/srv/tunes" hold no "~" and pass through unchanged.
    const QString expected = QString::fromUtf8(c.expected).replace(QLatin1Char('~'), home.path());
    EXPECT_EQ(musicFolder(home.path()), expected);
    EXPECT_EQ(recordingsFolder(home.path()), expected + QStringLiteral("/Pavona"));
}

// Rows that expect "~/Music" show the fallback: an unusable value is ignored rather than repaired.
// "$HOMEDIR/Audio" is there because it begins with "$HOME" yet names another variable, and
// "/srv/tunes/" shows that a trailing slash is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, MusicFolder,
    testing::Values(
        MusicCase{"nothing set", nullptr, nullptr, "~/Music"},
        MusicCase{"the environment first", "/srv/tunes/", "XDG_MUSIC_DIR=\"$HOME/Audio\"\n", "/srv/tunes"},
        MusicCase{"a relative environment value is no folder", "tunes", nullptr, "~/Music"},
        MusicCase{"the file's $HOME form", nullptr, "XDG_MUSIC_DIR=\"$HOME/Musik\"\n", "~/Musik"},
        MusicCase{"the file's absolute form", nullptr, "XDG_MUSIC_DIR=\"/data/music\"\n", "/data/music"},
        MusicCase{"among other lines; the last wins", nullptr,
                  "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/A\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/Audio\"\n",
                  "~/Audio"},
        MusicCase{"the home folder itself switches it off", nullptr, "XDG_MUSIC_DIR=\"$HOME/\"\n", "~/Music"},
        MusicCase{"unquoted", nullptr, "XDG_MUSIC_DIR=$HOME/Audio\n", "~/Music"},
        MusicCase{"relative", nullptr, "XDG_MUSIC_DIR=\"Audio\"\n", "~/Music"},
        MusicCase{"another variable", nullptr, "XDG_MUSIC_DIR=\"$HOMEDIR/Audio\"\n", "~/Music"}),
    [](const testing::TestParamInfo<MusicCase>& p) { return "Case" + std::to_string(p.index); });

TEST(RecordingFiles, NamedByDateAndTimeWithoutOverwriting)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime start(QDate(2024, 5, 1), QTime(14, 3, 22));
    const QString first = newRecordingPath(dir.path(), start, FileFormat::Flac);
    EXPECT_EQ(first, dir.filePath(QStringLiteral("2024-05-01 14-03-22.flac")));
    EXPECT_EQ(newRecordingPath(dir.path(), start, FileFormat::Wav), dir.filePath(QStringLiteral("2024-05-01 14-03-22.wav")));
    // The number depends on which names exist on disk, so each proposed name has to be taken by a
    // real file before the next call: with the first present the answer is "(2)", with both
    // present "(3)".
    ASSERT_TRUE(writeFile(first, "x"));
    const QString second = newRecordingPath(dir.path(), start, FileFormat::Flac);
    EXPECT_EQ(second, dir.filePath(QStringLiteral("2024-05-01 14-03-22 (2).flac")));
    ASSERT_TRUE(writeFile(second, "x"));
    EXPECT_EQ(newRecordingPath(dir.path(), start, FileFormat::Flac), dir.filePath(QStringLiteral("2024-05-01 14-03-22 (3).flac")));
    // Single digits are padded to two, so 9:05:07 becomes 09-05-07 and names sort by time.
    EXPECT_EQ(newRecordingPath(dir.path(), QDateTime(QDate(2025, 12, 31), QTime(9, 5, 7)), FileFormat::Flac),
              dir.filePath(QStringLiteral("2025-12-31 09-05-07.flac")));
}

TEST(RecordingFiles, TheListHoldsTheRecordingsNewestFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime base(QDate(2024, 1, 1), QTime(12, 0, 0));
    const char* const names[] = {"old.flac", "newest.wav", "middle.flac", "notes.txt", "cover.png"};
    // Seconds before the base time: newest.wav is at 12:00:00, middle.flac at 11:58:20, old.flac
    // at 11:55:00. The two files that are no recordings are younger than middle.flac, so a missing
    // filter would put them in the midst of the list. Sorting by name would give a different order
    // too.
    const int ages[] = {300, 0, 100, 50, 10};
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QString::fromLatin1(names[i]));
        ASSERT_TRUE(writeFile(path, "x"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The time is set after the content is written, because writing would move it to now; Qt
        // also needs the file open for this call.
        ASSERT_TRUE(f.setFileTime(base.addSecs(-ages[i]), QFileDevice::FileModificationTime));
    }
    // A folder whose name ends like a recording must not be listed.
    QDir().mkpath(dir.filePath(QStringLiteral("folder.flac")));
    QStringList listed;
    for (const QFileInfo& f : listRecordings(dir.path())) listed << f.fileName();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("newest.wav"), QStringLiteral("middle.flac"), QStringLiteral("old.flac")}));
    // A folder that does not exist gives an empty list, the same as one without recordings.
    EXPECT_TRUE(listRecordings(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

struct RenameCase {
    const char* stem;
    RenameResult expected;
    const char* afterwards;  // the file that exists afterwards
};

TEST(RecordingFiles, RenameKeepsTheExtensionAndRefusesBadNames)
{
    const RenameCase cases[] = {
        {"Duet with Mei", RenameResult::Renamed, "Duet with Mei.flac"},
        {"take", RenameResult::Unchanged, "take.flac"},
        {"other", RenameResult::Exists, "take.flac"},
        {"../escape", RenameResult::BadName, "take.flac"},
        {"sub/name", RenameResult::BadName, "take.flac"},
        {"back\\slash", RenameResult::BadName, "take.flac"},
        {".hidden", RenameResult::BadName, "take.flac"},
        {"   ", RenameResult::BadName, "take.flac"},
        {"", RenameResult::BadName, "take.flac"},
        {"tab\there", RenameResult::BadName, "take.flac"},
        {"歌曲 一", RenameResult::Renamed, "歌曲 一.flac"},
    };
    // Every row gets a new folder, so a successful rename cannot affect the row after it.
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.stem);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString take = dir.filePath(QStringLiteral("take.flac"));
        ASSERT_TRUE(writeFile(take, "audio"));
        // Its content differs from the recording's, so reading the file afterwards tells which of
        // the two is under that name.
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("other.flac")), "other"));
        EXPECT_EQ(renameRecording(take, QString::fromUtf8(c.stem)), c.expected);
        const QString after = dir.filePath(QString::fromUtf8(c.afterwards));
        EXPECT_TRUE(QFileInfo::exists(after));
        QFile f(after);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("audio"));
        // Still two files: the rename left no copy behind, and a refused one did not replace
        // other.flac.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }
}

// Each case has a home, a data folder and a current folder of its own in one temporary folder,
// so the outcome does not depend on which folders of the machine share a file system.
class Trash : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"home/Music/Pavona", "cwd", "elsewhere"}) ASSERT_TRUE(QDir().mkpath(path(folder)));
        take = path("home/Music/Pavona/take 1.flac");
        ASSERT_TRUE(writeFile(take, "audio"));
        // Has to be read before the change below, as TearDown goes back to it.
        oldCwd = QDir::currentPath();
        // Anything written to a relative path by mistake now lands in an empty folder that
        // TearDown inspects.
        ASSERT_TRUE(QDir::setCurrent(path("cwd")));
    }
    void TearDown() override
    {
        // Nothing is ever written where the program happens to run.
        EXPECT_TRUE(QDir(path("cwd")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
        // The temporary folder is removed when the fixture is destroyed, after this; without going
        // back, the process would be left in a deleted folder.
        QDir::setCurrent(oldCwd);
    }
    [[nodiscard]] QString path(const char* relative) const { return root.filePath(QString::fromUtf8(relative)); }

    // An unreadable file and an empty one both give empty bytes, so the tests compare with known
    // content.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir root;
    QString take;
    QString oldCwd;
};

struct TrashCase {
    const char* what;
    const char* dataHome;  // XDG_DATA_HOME relative to the temporary folder; nullptr: unset; "=x": x as it is
    // A plain function pointer, so the table's lambdas cannot capture; they reach the folders
    // through the fixture they are handed.
    void (*prepare)(Trash& t);
    DeleteResult expected;
    const char* trashed;  // where the recording is afterwards, in the temporary folder; nullptr: in place
};

class TrashCases : public Trash, public testing::WithParamInterface<TrashCase> {};

TEST_P(TrashCases, FollowTheFreedesktopRules)
{
    const TrashCase& c = GetParam();
    const ScopedEnv home("HOME", path("home"));
    // The "=" form exists because path() would turn "share" into a path below the temporary
    // folder, and a relative value could then not be tested.
    const ScopedEnv dataHome("XDG_DATA_HOME",
                             c.dataHome == nullptr       ? std::nullopt
                             : c.dataHome[0] == '='      ? std::optional<QString>(QString::fromUtf8(c.dataHome + 1))
                                                         : std::optional<QString>(path(c.dataHome)));
    if (c.prepare != nullptr) c.prepare(*this);
    // A failed ASSERT in a prepare function returns from that function only, so the test has to
    // stop itself here.
    ASSERT_FALSE(HasFatalFailure());
    // One row removes the recording beforehand, so "kept" means the same state as before the call,
    // not simply present.
    const bool there = QFileInfo::exists(take);

    EXPECT_EQ(deleteRecording(take), c.expected);
    if (c.trashed == nullptr) {
        EXPECT_EQ(QFileInfo::exists(take), there) << "the recording is kept";
        // In the row where the trash is a link to this folder, nothing may be written through the
        // link.
        EXPECT_TRUE(QDir(path("elsewhere")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        return;
    }
    EXPECT_FALSE(QFileInfo::exists(take));
    const QString inTrash = path(c.trashed);
    EXPECT_EQ(read(inTrash), QByteArray("audio"));
    // Its record in info/: where it came from, percent-encoded, and when it was trashed.
    const QFileInfo trashed(inTrash);
    // The info file takes the name used in the trash, so a numbered file "take 1 (2).flac" goes
    // with "take 1 (2).flac.trashinfo", while its Path line keeps the original name.
    const QString info = trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName() + QStringLiteral(".trashinfo");
    const QList<QByteArray> lines = read(info).split('\n');
    // Guards the indexing below; an unreadable file would split into a single empty line.
    ASSERT_GE(lines.size(), 3) << info.toStdString();
    EXPECT_EQ(lines[0], QByteArray("[Trash Info]"));
    // Only blanks are encoded in the expected value, so the temporary folder's path must hold no
    // other character that needs it.
    EXPECT_EQ(lines[1], "Path=" + QFile::encodeName(path("home/Music/Pavona/")).replace(" ", "%20") + "take%201.flac");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                    .match(QString::fromUtf8(lines[2]))
                    .hasMatch())
        << lines[2].toStdString();
    // Folders the trash made are the user's alone.
    if (c.prepare == nullptr) {
        EXPECT_EQ(QFileInfo(trashed.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

// A function of type void, since ASSERT_TRUE returns without a value on failure.
void makeFolder(Trash& t, const char* relative)
{
    ASSERT_TRUE(QDir().mkpath(t.path(relative)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrashCases,
    testing::Values(
        TrashCase{"no data folder: the home trash is made", nullptr, nullptr, DeleteResult::Trashed,
                  "home/.local/share/Trash/files/take 1.flac"},
        TrashCase{"a data folder without a trash", "data", [](Trash& f) { makeFolder(f, "data"); }, DeleteResult::Trashed,
                  "data/Trash/files/take 1.flac"},
        TrashCase{"a data folder that does not exist yet", "data/deep", nullptr, DeleteResult::Trashed,
                  "data/deep/Trash/files/take 1.flac"},
        TrashCase{"a relative data folder counts as unset", "=share", nullptr, DeleteResult::Trashed,
                  "home/.local/share/Trash/files/take 1.flac"},
        TrashCase{"a name taken in the trash gets a number", "data",
                  [](Trash& f) {
                      makeFolder(f, "data/Trash/files");
                      makeFolder(f, "data/Trash/info");
                      // The name is taken in both files/ and info/, and the number goes before the
                      // extension: "take 1 (2).flac".
                      ASSERT_TRUE(writeFile(f.path("data/Trash/files/take 1.flac"), "older"));
                      ASSERT_TRUE(writeFile(f.path("data/Trash/info/take 1.flac.trashinfo"), "[Trash Info]\n"));
                  },
                  DeleteResult::Trashed, "data/Trash/files/take 1 (2).flac"},
        TrashCase{"the trash is a link to another folder", "data",
                  [](Trash& f) {
                      makeFolder(f, "data");
                      // QFile::link takes the target first: data/Trash becomes a link that leads
                      // to elsewhere.
                      ASSERT_TRUE(QFile::link(f.path("elsewhere"), f.path("data/Trash")));
                  },
                  DeleteResult::NoTrash, nullptr},
        TrashCase{"the trash's files folder is a file", "data",
                  [](Trash& f) {
                      makeFolder(f, "data/Trash/info");
                      ASSERT_TRUE(writeFile(f.path("data/Trash/files"), "x"));
                  },
                  DeleteResult::NoTrash, nullptr},
        TrashCase{"the data folder is a file", "data", [](Trash& f) { ASSERT_TRUE(writeFile(f.path("data"), "x")); },
                  DeleteResult::NoTrash, nullptr},
        TrashCase{"no such recording", "data", [](Trash& f) { ASSERT_TRUE(QFile::remove(f.take)); }, DeleteResult::Failed,
                  nullptr},
        TrashCase{"a FIFO in place of the recording", "data",
                  [](Trash& f) {
                      ASSERT_TRUE(QFile::remove(f.take));
                      // A FIFO exists like a file but holds no recording, and opening one for
                      // reading normally blocks until a writer comes.
                      ASSERT_EQ(::mkfifo(QFile::encodeName(f.take).constData(), 0600), 0);
                  },
                  DeleteResult::Failed, nullptr}),
    [](const testing::TestParamInfo<TrashCase>& p) { return "Case" + std::to_string(p.index); });

TEST_F(Trash, ALinkInPlaceOfTheRecordingIsTrashedNotItsTarget)
{
    const ScopedEnv home("HOME", path("home"));
    const ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    const QString target = path("elsewhere/target.flac");
    ASSERT_TRUE(writeFile(target, "audio"));
    ASSERT_TRUE(QFile::remove(take));
    ASSERT_TRUE(QFile::link(target, take));
    EXPECT_EQ(deleteRecording(take), DeleteResult::Trashed);
    // isSymLink looks at the entry itself, so this shows that the link was moved and not a copy of
    // what it leads to.
    EXPECT_TRUE(QFileInfo(path("data/Trash/files/take 1.flac")).isSymLink());
    EXPECT_EQ(read(target), QByteArray("audio"));
}

// A recording on another file system than the home trash goes to the trash at the top of that
// file system, as freedesktop.org's trash rules say; where neither is possible it stays.
struct TopCase {
    const char* what;
    void (*prepare)(const QString& top);
    DeleteResult expected;
    const char* trashed;  // below the top; "$uid" is the user's number; nullptr: in place
};

class TopTrash : public Trash, public testing::WithParamInterface<TopCase> {};

TEST_P(TopTrash, OnAnotherFileSystem)
{
    const TopCase& c = GetParam();
    const QString top = path("home/Music");
    // The mount covers the recording that SetUp wrote below this folder, which is why the folder
    // and the file are made again further down. The limit is 1 MiB.
    const QString why = test::mountTmpfs(top, 1 << 20);
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const ScopedEnv home("HOME", path("home"));
    const ScopedEnv dataHome("XDG_DATA_HOME", path("data"));
    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/Pavona")));
    ASSERT_TRUE(writeFile(take, "audio"));
    if (c.prepare != nullptr) c.prepare(top);
    EXPECT_EQ(deleteRecording(take), c.expected);
    // The data folder is on the other file system, and the recording must not end up there, even
    // in the row where no trash can be used.
    EXPECT_FALSE(QFileInfo::exists(path("data/Trash"))) << "not the home trash";
    if (c.trashed == nullptr) {
        EXPECT_EQ(read(take), QByteArray("audio"));
    } else {
        // For user number 1000, ".Trash-$uid" becomes ".Trash-1000".
        const QString inTrash = top + QLatin1Char('/') + QString::fromUtf8(c.trashed).replace(QStringLiteral("$uid"), QString::number(::getuid()));
        EXPECT_FALSE(QFileInfo::exists(take));
        EXPECT_EQ(read(inTrash), QByteArray("audio"));
        const QFileInfo trashed(inTrash);
        // The path is told from the top of the file system there.
        EXPECT_TRUE(read(trashed.absolutePath() + QStringLiteral("/../info/take 1.flac.trashinfo")).contains("\nPath=Pavona/take%201.flac\n"));
    }
    // A mount point cannot be removed, so the mount has to go before the fixture deletes its
    // temporary folder.
    test::unmount(top);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TopTrash,
    testing::Values(
        TopCase{"no trash there yet", nullptr, DeleteResult::Trashed, ".Trash-$uid/files/take 1.flac"},
        TopCase{"a shared .Trash with the sticky bit",
                [](const QString& top) {
                    ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/.Trash")));
                    // The mode is set separately because mkpath is subject to the umask; the
                    // leading 1 is the sticky bit, the rest gives everyone full access.
                    ASSERT_EQ(::chmod(QFile::encodeName(top + QStringLiteral("/.Trash")).constData(), 01777), 0);
                },
                DeleteResult::Trashed, ".Trash/$uid/files/take 1.flac"},
        TopCase{"a .Trash without the sticky bit is passed over",
                [](const QString& top) { ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/.Trash"))); }, DeleteResult::Trashed,
                ".Trash-$uid/files/take 1.flac"},
        TopCase{"a .Trash-uid that is a link",
                [](const QString& top) {
                    // The link leads to a real, writable folder, so only the check for a link can
                    // refuse it; the recording then stays in place.
                    ASSERT_TRUE(QFile::link(QStringLiteral("/tmp"), top + QStringLiteral("/.Trash-") + QString::number(::getuid())));
                },
                DeleteResult::NoTrash, nullptr}),
    [](const testing::TestParamInfo<TopCase>& p) { return "Case" + std::to_string(p.index); });

}  // namespace
}  // namespace pavona::record
