/*
 * Tests the private folder in which a running copy keeps its lock and control socket, from making
 * or finding it to repairing it while in use. The environment comes in as a lookup function, so
 * the tests choose the variables without touching those of the process, and the folders lie in
 * temporary directories. The lock tests wait on a fake clock instead of real time. RunningCopy
 * joins folder, lock, socket and keeper, set up in that order; the keeper tests then damage the
 * folder and call check() by hand to see what is put back.
 */
#include "control/ControlServer.h"
#include "runtime/RuntimeFolder.h"
#include "app/SingleInstance.h"
#include "support/FakeEventPump.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace pavona {
namespace {

// The lambda holds its own copy of dir, so the lookup may outlive the argument. Any other variable
// reads as unset, which leaves no fallback to hide a mistake.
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

// The mode is set with chmod because the one given at creation is cut down by the umask. A folder
// that is already there with 0777 must come out as 0700, and a null error pointer is accepted.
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

// The link leads to a real directory of the same user and is refused all the same: what counts is
// the entry itself, not what it points to.
TEST(RuntimeFolder, ALinkOrFileInItsPlaceIsRefused)
{
    QTemporaryDir base, elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base.path() + QStringLiteral("/pavona")));
    QString error;
    EXPECT_FALSE(prepareRuntimeFolder(runtimeDirIs(base.path()), &error));
    EXPECT_FALSE(error.isEmpty());

    // A second base, since the name in the first is taken by the link.
    QTemporaryDir other;
    QFile file(other.path() + QStringLiteral("/pavona"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    EXPECT_FALSE(prepareRuntimeFolder(runtimeDirIs(other.path()), nullptr));
}

// Unlike runtimeDirIs, this tells an unset variable from an empty one: a name not in the map gives
// nullopt, while {"XDG_RUNTIME_DIR", ""} gives an empty string.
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
    // The places are tried in the order runtime dir, cache home, then .cache under the home, and
    // an empty or relative value is passed over. With "relative/dir" as runtime dir and b/c2 as
    // cache home the folder is b/c2/pavona-runtime; with cache home "cache" and home b/h2 it is
    // b/h2/.cache/pavona-runtime. A relative home leaves no place, which is an error.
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
        // lstat does not follow links, so a link to a directory would fail the S_ISDIR check.
        ASSERT_EQ(::lstat(folder->toLocal8Bit().constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The cache folder it had to create is private too.
        ASSERT_EQ(::lstat(QFileInfo(*folder).absolutePath().toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// The mode is already private, so the owner is the one thing wrong with the folder, and the error
// text has to say so.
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

// A client looks for the folder and changes nothing: what it finds decides whether it may connect.
TEST(RuntimeFolder, AClientFindsTheFolderAndMakesOrMendsNothing)
{
    using State = FoundRuntimeFolder::State;
    QTemporaryDir base;
    const QString b = base.path();
    // Gives -1 for a missing path, which cannot be mistaken for a mode.
    const auto mode = [](const QString& path) {
        struct stat st {};
        return ::lstat(path.toLocal8Bit().constData(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    };
    // Each directory made here serves as the runtime dir of one case below: private, open to
    // others, with a file in the folder's place, and empty.
    ASSERT_TRUE(QDir(b).mkpath(QStringLiteral("private/pavona")));
    ASSERT_EQ(::chmod((b + QStringLiteral("/private/pavona")).toLocal8Bit().constData(), 0700), 0);
    ASSERT_TRUE(QDir(b).mkpath(QStringLiteral("open/pavona")));
    ASSERT_EQ(::chmod((b + QStringLiteral("/open/pavona")).toLocal8Bit().constData(), 0755), 0);
    ASSERT_TRUE(QDir(b).mkpath(QStringLiteral("file")));
    QFile blocker(b + QStringLiteral("/file/pavona"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir(b).mkpath(QStringLiteral("empty")));

    const struct {
        const char* name;
        EnvironmentLookup env;
        State state;
    } cases[] = {
        {"a private folder", runtimeDirIs(b + QStringLiteral("/private")), State::Usable},
        {"no folder yet", runtimeDirIs(b + QStringLiteral("/empty")), State::Missing},
        {"no cache folder yet", environmentOf({{"HOME", (b + QStringLiteral("/home")).toStdString()}}), State::Missing},
        {"a folder open to others", runtimeDirIs(b + QStringLiteral("/open")), State::Refused},
        {"a file in its place", runtimeDirIs(b + QStringLiteral("/file")), State::Refused},
        {"no place at all", environmentOf({}), State::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FoundRuntimeFolder found = findRuntimeFolder(c.env);
        EXPECT_EQ(found.state, c.state);
        // An error text must come with Refused and with no other state: a folder that is merely
        // missing is not an error for a client.
        EXPECT_EQ(found.error.isEmpty(), c.state != State::Refused) << found.error.toStdString();
    }
    EXPECT_EQ(findRuntimeFolder(runtimeDirIs(b + QStringLiteral("/private"))).path, b + QStringLiteral("/private/pavona"));
    // Looking must not have created the folder, nor the home directory that the cache case named.
    EXPECT_FALSE(QFileInfo::exists(b + QStringLiteral("/empty/pavona")));
    EXPECT_FALSE(QFileInfo::exists(b + QStringLiteral("/home")));
    EXPECT_EQ(mode(b + QStringLiteral("/open/pavona")), 0755) << "a client mends no mode";
}

// A copy that is ending lets go of the lock a moment after it stopped answering.
TEST(SingleInstanceLock, AWaitTakesTheLockOnceItIsReleased)
{
    QTemporaryDir dir;
    auto holder = SingleInstanceLock::tryAcquire(dir.path());
    ASSERT_TRUE(holder);
    test::FakeEventPump clock;
    // The holder lets go at 1500 on the fake clock, inside the limit of 2000. The wait has to run
    // the clock's events for this to happen at all, and the bounds below show that it ends soon
    // after the release, not at the limit.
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
    // Leaves room for a last step of the wait that passes the limit slightly.
    EXPECT_LE(clock.now(), 2050);
}

TEST(SingleInstanceLock, OneHolderAtATimeAndFreedWithItsHolder)
{
    QTemporaryDir dir;
    auto first = SingleInstanceLock::tryAcquire(dir.path());
    ASSERT_TRUE(first);
    // The second try comes from the same process and still fails. The keeper tests rely on this,
    // as they play two copies within one process.
    EXPECT_FALSE(SingleInstanceLock::tryAcquire(dir.path()));
    first.reset();
    EXPECT_TRUE(SingleInstanceLock::tryAcquire(dir.path()));
}

// A running copy's runtime folder, lock, socket and one connected client, in a temporary folder.
struct RunningCopy {
    // ASSERT cannot be used in a constructor, so lockTaken and listening keep the results for a
    // test to check. The order matters: the lock and the socket lie in the folder, and the keeper
    // is handed both the lock and the server.
    RunningCopy()
    {
        QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        folder = prepareRuntimeFolder(runtimeDirIs(base.path()), nullptr).value_or(QString());
        auto lock = SingleInstanceLock::tryAcquire(folder);
        // Noted before the move below, which leaves lock null.
        lockTaken = lock != nullptr;
        listening = server.listen(controlSocketPath(folder));
        keeper = std::make_unique<RuntimeFolderKeeper>(runtimeDirIs(base.path()), folder, std::move(lock), server);
        // Counted rather than flagged, so that a test can see a take-over being told twice.
        QObject::connect(keeper.get(), &RuntimeFolderKeeper::anotherCopyTookOver, [this] { ++takeOvers; });
        client.connectToServer(controlSocketPath(folder));
        waitForConnections(1);
    }
    // Until the server has taken that many connections; a bounded number of event rounds.
    void waitForConnections(int n)
    {
        // Gives up quietly after the last round; the callers compare connectionCount themselves
        // where it matters.
        for (int i = 0; i < 1000 && server.connectionCount() < n; ++i) QCoreApplication::processEvents();
    }
    [[nodiscard]] QString lockPath() const { return folder + QStringLiteral("/instance.lock"); }
    [[nodiscard]] QString socketPath() const { return controlSocketPath(folder); }

    // Destroyed last, so the folder is still there while the client, keeper and server go. The
    // keeper is declared after the server it was given and goes before it.
    QTemporaryDir base;
    QString folder;
    bool lockTaken = false;
    bool listening = false;
    ControlServer server;
    std::unique_ptr<RuntimeFolderKeeper> keeper;
    QLocalSocket client;
    int takeOvers = 0;
};

void writeFileAt(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not ours\n");
}

// What can happen to the runtime folder under a running copy: what was taken is put back, so a
// new start finds the lock held and the socket answering, and the clients already connected stay.
// What cannot be put back safely is left as it is.
TEST(RuntimeFolderKeeper, PutsBackWhatWasTakenAway)
{
    using Outcome = RuntimeFolderKeeper::Outcome;
    // Each disturb damages the folder in one way behind the keeper's back, and outcome is what the
    // next check() must return. Restored rows take something away or swap it for a thing that can
    // be replaced; Unavailable rows put something in its place that the keeper must not remove or
    // use. A failed ASSERT inside a lambda leaves that lambda, not the test.
    const struct {
        const char* name;
        std::function<void(RunningCopy&)> disturb;
        Outcome outcome;
    } cases[] = {
        {"folder removed", [](RunningCopy& r) { ASSERT_TRUE(QDir(r.folder).removeRecursively()); }, Outcome::Restored},
        {"folder moved away",
         [](RunningCopy& r) { ASSERT_TRUE(QDir().rename(r.folder, r.base.filePath(QStringLiteral("away")))); },
         Outcome::Restored},
        {"socket removed", [](RunningCopy& r) { ASSERT_TRUE(QFile::remove(r.socketPath())); }, Outcome::Restored},
        {"lock removed", [](RunningCopy& r) { ASSERT_TRUE(QFile::remove(r.lockPath())); }, Outcome::Restored},
        {"lock replaced by another file",
         [](RunningCopy& r) {
             // The name exists again afterwards but is a different file from the one the copy has
             // locked, so a check for mere existence would miss it.
             ASSERT_TRUE(QFile::remove(r.lockPath()));
             writeFileAt(r.lockPath());
         },
         Outcome::Restored},
        {"folder removed, then made again by hand, open to all",
         [](RunningCopy& r) {
             ASSERT_TRUE(QDir(r.folder).removeRecursively());
             ASSERT_TRUE(QDir().mkdir(r.folder));
             // Besides bringing back lock and socket, the keeper has to close this mode; the 0700
             // check further down covers it.
             ASSERT_EQ(::chmod(QFile::encodeName(r.folder).constData(), 0777), 0);
         },
         Outcome::Restored},
        {"a link in the folder's place",
         [](RunningCopy& r) {
             ASSERT_TRUE(QDir(r.folder).removeRecursively());
             ASSERT_TRUE(QDir().mkdir(r.base.filePath(QStringLiteral("elsewhere"))));
             ASSERT_TRUE(QFile::link(r.base.filePath(QStringLiteral("elsewhere")), r.folder));
         },
         Outcome::Unavailable},
        {"a FIFO in the lock's place",
         [](RunningCopy& r) {
             // Opening a FIFO can block until its other end is opened too, so check() has to come
             // back with Unavailable instead of waiting.
             ASSERT_TRUE(QFile::remove(r.lockPath()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(r.lockPath()).constData(), 0600), 0);
         },
         Outcome::Unavailable},
        {"a file in the socket's place",
         [](RunningCopy& r) {
             ASSERT_TRUE(QFile::remove(r.socketPath()));
             writeFileAt(r.socketPath());
         },
         Outcome::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that damage from one does not reach the next.
        RunningCopy copy;
        ASSERT_TRUE(copy.lockTaken && copy.listening);
        ASSERT_EQ(copy.server.connectionCount(), 1);
        // Shows that nothing was amiss beforehand, so the next outcome is due to disturb.
        EXPECT_EQ(copy.keeper->check(), Outcome::InPlace);
        c.disturb(copy);
        EXPECT_EQ(copy.keeper->check(), c.outcome);
        EXPECT_EQ(copy.takeOvers, 0);
        // A connected local socket does not depend on its path in the file system, so neither the
        // damage nor the repair may cut the client off.
        EXPECT_EQ(copy.server.connectionCount(), 1) << "a connected client stays";
        EXPECT_EQ(copy.client.state(), QLocalSocket::ConnectedState);
        // The rest needs a working lock and socket at their paths, which an Unavailable folder
        // does not promise.
        if (c.outcome != Outcome::Restored) continue;
        // A new start finds the lock held...
        bool held = false;
        // A null result alone could mean some other failure; held tells that the lock is in use.
        EXPECT_FALSE(SingleInstanceLock::tryAcquire(copy.folder, &held));
        EXPECT_TRUE(held);
        // ...and the socket taking its connection.
        QLocalSocket newStart;
        newStart.connectToServer(copy.socketPath());
        // Two: the client from the constructor and the new start.
        copy.waitForConnections(2);
        EXPECT_EQ(copy.server.connectionCount(), 2);
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(copy.folder).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // The repair must be complete, so that a further check finds nothing left to do.
        EXPECT_EQ(copy.keeper->check(), Outcome::InPlace);
    }
}

// Once the link in its place is gone, the folder comes back.
TEST(RuntimeFolderKeeper, AFolderThatCouldNotBeMadeIsMadeOnceItCan)
{
    RunningCopy copy;
    ASSERT_TRUE(QDir(copy.folder).removeRecursively());
    // The link leads to an existing directory, so following it would seem to work; check() must
    // refuse it.
    ASSERT_TRUE(QFile::link(copy.base.path(), copy.folder));
    EXPECT_EQ(copy.keeper->check(), RuntimeFolderKeeper::Outcome::Unavailable);
    // Removes the link itself and leaves the directory it leads to.
    ASSERT_TRUE(QFile::remove(copy.folder));
    EXPECT_EQ(copy.keeper->check(), RuntimeFolderKeeper::Outcome::Restored);
    EXPECT_TRUE(QFileInfo(copy.socketPath()).exists());
}

// A new start that came while the folder was gone holds the new lock: this copy says so, once,
// and takes nothing from it.
TEST(RuntimeFolderKeeper, ANewCopyThatTookTheLockMeanwhileIsLeftAlone)
{
    // The new copy is built by hand in the order of a real start: folder, lock, then socket, at
    // the same paths as the old one. The old copy still holds its lock on a file that has been
    // deleted, so both locks can exist at once.
    RunningCopy copy;
    ASSERT_TRUE(QDir(copy.folder).removeRecursively());
    ASSERT_TRUE(prepareRuntimeFolder(runtimeDirIs(copy.base.path()), nullptr));
    const auto newCopy = SingleInstanceLock::tryAcquire(copy.folder);
    ASSERT_TRUE(newCopy);
    ControlServer newServer;
    ASSERT_TRUE(newServer.listen(copy.socketPath()));
    EXPECT_EQ(copy.keeper->check(), RuntimeFolderKeeper::Outcome::TakenOver);
    // The state is reported on each check, but the signal comes with the first alone, hence one
    // take-over for two checks.
    EXPECT_EQ(copy.keeper->check(), RuntimeFolderKeeper::Outcome::TakenOver);
    EXPECT_EQ(copy.takeOvers, 1);
    // The old copy must not have replaced the new socket or lock file while looking.
    EXPECT_TRUE(newServer.socketInPlace());
    EXPECT_TRUE(newCopy->isInPlace(copy.folder));
}

}  // namespace
}  // namespace pavona
