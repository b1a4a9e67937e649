#include "RecordingFiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace pavona::record {
namespace {

// Sets an environment variable for one scope, or clears it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QString>& value) : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value) qputenv(name, value->toUtf8());
        else qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (had_) qputenv(name_, old_);
        else qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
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
    const ScopedEnv music("XDG_MUSIC_DIR", c.environment ? std::optional<QString>(QString::fromUtf8(c.environment)) : std::nullopt);
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    if (c.userDirs != nullptr) {
        ASSERT_TRUE(writeFile(config.filePath(QStringLiteral("user-dirs.dirs")), c.userDirs));
    }
    const QString expected = QString::fromUtf8(c.expected).replace(QLatin1Char('~'), home.path());
    EXPECT_EQ(musicFolder(home.path()), expected);
    EXPECT_EQ(recordingsFolder(home.path()), expected + QStringLiteral("/Pavona"));
}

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
    ASSERT_TRUE(writeFile(first, "x"));
    const QString second = newRecordingPath(dir.path(), start, FileFormat::Flac);
    EXPECT_EQ(second, dir.filePath(QStringLiteral("2024-05-01 14-03-22 (2).flac")));
    ASSERT_TRUE(writeFile(second, "x"));
    EXPECT_EQ(newRecordingPath(dir.path(), start, FileFormat::Flac), dir.filePath(QStringLiteral("2024-05-01 14-03-22 (3).flac")));
    EXPECT_EQ(newRecordingPath(dir.path(), QDateTime(QDate(2025, 12, 31), QTime(9, 5, 7)), FileFormat::Flac),
              dir.filePath(QStringLiteral("2025-12-31 09-05-07.flac")));
}

TEST(RecordingFiles, TheListHoldsTheRecordingsNewestFirst)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime base(QDate(2024, 1, 1), QTime(12, 0, 0));
    const char* const names[] = {"old.flac", "newest.wav", "middle.flac", "notes.txt", "cover.png"};
    const int ages[] = {300, 0, 100, 50, 10};
    for (int i = 0; i < 5; ++i) {
        const QString path = dir.filePath(QString::fromLatin1(names[i]));
        ASSERT_TRUE(writeFile(path, "x"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(base.addSecs(-ages[i]), QFileDevice::FileModificationTime));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("folder.flac")));
    QStringList listed;
    for (const QFileInfo& f : listRecordings(dir.path())) listed << f.fileName();
    EXPECT_EQ(listed, (QStringList{QStringLiteral("newest.wav"), QStringLiteral("middle.flac"), QStringLiteral("old.flac")}));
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
    for (const RenameCase& c : cases) {
        SCOPED_TRACE(c.stem);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString take = dir.filePath(QStringLiteral("take.flac"));
        ASSERT_TRUE(writeFile(take, "audio"));
        ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("other.flac")), "other"));
        EXPECT_EQ(renameRecording(take, QString::fromUtf8(c.stem)), c.expected);
        const QString after = dir.filePath(QString::fromUtf8(c.afterwards));
        EXPECT_TRUE(QFileInfo::exists(after));
        QFile f(after);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("audio"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }
}

TEST(RecordingFiles, DeleteMovesToTheTrash)
{
    QTemporaryDir data;
    QTemporaryDir dir;
    ASSERT_TRUE(data.isValid() && dir.isValid());
    const ScopedEnv dataHome("XDG_DATA_HOME", data.path());
    const QString take = dir.filePath(QStringLiteral("take.flac"));
    ASSERT_TRUE(writeFile(take, "audio"));
    EXPECT_EQ(deleteRecording(take), DeleteResult::Trashed);
    EXPECT_FALSE(QFileInfo::exists(take));
    EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("Trash/files/take.flac"))));
    EXPECT_EQ(deleteRecording(take), DeleteResult::Failed);
}

}  // namespace
}  // namespace pavona::record
