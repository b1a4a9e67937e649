#include "app/RuntimeFolder.h"
#include "app/SingleInstance.h"
#include "support/FakeEventPump.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace pavona {
namespace {

EnvironmentLookup runtimeDirIs(const QString& dir)
{
    return [dir](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_RUNTIME_DIR") return dir.toStdString();
        return std::nullopt;
    };
}

TEST(RuntimeFolder, CreatedPrivateInsideTheRuntimeDir)
{
    QTemporaryDir base;
    QString error;
    const auto folder = prepareRuntimeFolder(runtimeDirIs(base.path()), &error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_EQ(*folder, base.path() + QStringLiteral("/pavona"));
    struct stat st {};
    ASSERT_EQ(::stat(folder->toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeFolder, AnOpenFolderIsClosedAgain)
{
    QTemporaryDir base;
    ASSERT_TRUE(QDir(base.path()).mkdir(QStringLiteral("pavona")));
    const QByteArray path = (base.path() + QStringLiteral("/pavona")).toLocal8Bit();
    ASSERT_EQ(::chmod(path.constData(), 0777), 0);
    ASSERT_TRUE(prepareRuntimeFolder(runtimeDirIs(base.path()), nullptr));
    struct stat st {};
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeFolder, ALinkOrFileInItsPlaceIsRefused)
{
    QTemporaryDir base, elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base.path() + QStringLiteral("/pavona")));
    QString error;
    EXPECT_FALSE(prepareRuntimeFolder(runtimeDirIs(base.path()), &error));
    EXPECT_FALSE(error.isEmpty());

    QTemporaryDir other;
    QFile file(other.path() + QStringLiteral("/pavona"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(prepareRuntimeFolder(runtimeDirIs(other.path()), nullptr));
}

EnvironmentLookup environmentOf(std::map<std::string, std::string> vars)
{
    return [vars](const char* name) -> std::optional<std::string> {
        const auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// Without a runtime dir the folder lies in the user's own cache folder, never in /tmp, where
// another user could take the name first.
TEST(RuntimeFolder, WithoutARuntimeDirTheUsersCacheFolderIsUsed)
{
    QTemporaryDir base;
    const std::string b = base.path().toStdString();
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::string expected;  // empty: refused
    };
    const Case cases[] = {
        {"cache home", {{"XDG_CACHE_HOME", b + "/cache"}, {"HOME", b + "/home"}}, b + "/cache/pavona-runtime"},
        {"relative runtime dir", {{"XDG_RUNTIME_DIR", "relative/dir"}, {"XDG_CACHE_HOME", b + "/c2"}},
         b + "/c2/pavona-runtime"},
        {"empty runtime dir", {{"XDG_RUNTIME_DIR", ""}, {"HOME", b + "/h1"}}, b + "/h1/.cache/pavona-runtime"},
        {"relative cache home", {{"XDG_CACHE_HOME", "cache"}, {"HOME", b + "/h2"}}, b + "/h2/.cache/pavona-runtime"},
        {"nothing at all", {}, ""},
        {"relative home only", {{"HOME", "home"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto folder = prepareRuntimeFolder(environmentOf(c.vars), &error);
        if (c.expected.empty()) {
            EXPECT_FALSE(folder);
            EXPECT_FALSE(error.isEmpty());
            continue;
        }
        ASSERT_TRUE(folder) << error.toStdString();
        EXPECT_EQ(folder->toStdString(), c.expected);
        struct stat st {};
        ASSERT_EQ(::lstat(folder->toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The cache folder it had to create is private too.
        ASSERT_EQ(::lstat(QFileInfo(*folder).absolutePath().toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

TEST(RuntimeFolder, AFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
    QTemporaryDir base;
    const QByteArray path = (base.path() + QStringLiteral("/pavona")).toLocal8Bit();
    ASSERT_EQ(::mkdir(path.constData(), 0700), 0);
    ASSERT_EQ(::chown(path.constData(), 4242, 4242), 0);
    QString error;
    EXPECT_FALSE(prepareRuntimeFolder(runtimeDirIs(base.path()), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("another user"))) << error.toStdString();
}

// A copy that is ending lets go of the lock a moment after it stopped answering.
TEST(SingleInstanceLock, AWaitTakesTheLockOnceItIsReleased)
{
    QTemporaryDir dir;
    auto holder = SingleInstanceLock::tryAcquire(dir.path());
    ASSERT_TRUE(holder);
    test::FakeEventPump clock;
    clock.schedule(1500, [&holder] { holder.reset(); });
    const auto lock = SingleInstanceLock::acquireWithin(dir.path(), 2000, clock);
    EXPECT_TRUE(lock);
    EXPECT_FALSE(holder);
    EXPECT_GE(clock.now(), 1500);
    EXPECT_LT(clock.now(), 2000);
}

TEST(SingleInstanceLock, AWaitGivesUpAfterItsTime)
{
    QTemporaryDir dir;
    const auto holder = SingleInstanceLock::tryAcquire(dir.path());
    ASSERT_TRUE(holder);
    test::FakeEventPump clock;
    EXPECT_FALSE(SingleInstanceLock::acquireWithin(dir.path(), 2000, clock));
    EXPECT_GE(clock.now(), 2000);
    EXPECT_LE(clock.now(), 2050);
}

TEST(SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder)
{
    QTemporaryDir dir;
    auto first = SingleInstanceLock::tryAcquire(dir.path());
    ASSERT_TRUE(first);
    EXPECT_FALSE(SingleInstanceLock::tryAcquire(dir.path()));
    first.reset();
    EXPECT_TRUE(SingleInstanceLock::tryAcquire(dir.path()));
}

}  // namespace
}  // namespace pavona
