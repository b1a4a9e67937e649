#include "app/RuntimeFolder.h"
#include "app/SingleInstance.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST(RuntimeFolder, ARelativeRuntimeDirFallsBackToTmp)
{
    const auto folder = prepareRuntimeFolder(runtimeDirIs(QStringLiteral("relative/dir")), nullptr);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->startsWith(QStringLiteral("/tmp/pavona-")));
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
