/*
 * Lets one copy run per runtime folder by holding an flock on a file there, and puts the lock file
 * and the control socket back when they vanish. The lock lasts as long as the SingleInstanceLock
 * object that owns the descriptor. RuntimeFolderKeeper takes that object over, watches the folder
 * and its parent, and answers changes with a queued check(). The check regains the lock before it
 * touches the socket, and gives way with a signal when another process holds the lock.
 */
#include "app/SingleInstance.h"

#include "control/ControlServer.h"
#include "app/Logging.h"
#include "device/EventPump.h"

#include <QFile>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

namespace pavona {

// One attempt without waiting. *held becomes true only when flock() refuses; a file that cannot be
// opened or is not regular leaves it false, so the caller can tell another copy from a broken
// folder.
std::unique_ptr<SingleInstanceLock> SingleInstanceLock::tryAcquire(const QString& runtimeFolder, bool* held)
{
    if (held) *held = false;
    // In the flags below, O_NOFOLLOW refuses a link in the file's place, and O_CLOEXEC keeps
    // programs started from here from inheriting the descriptor, which would hold the lock after
    // this process has ended.
    const QByteArray path = QFile::encodeName(runtimeFolder + QStringLiteral("/instance.lock"));
    // Non-blocking: a FIFO in the lock's place must not hold the start in open().
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        qCWarning(lcApp) << "cannot open the instance lock" << path;
        return nullptr;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer is about the very file that gets
    // locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        qCWarning(lcApp) << "the instance lock" << path << "is not a regular file";
        ::close(fd);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        if (held) *held = true;
        return nullptr;
    }
    // The pid inside is only for people looking at the folder; the lock itself is the flock.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // Only after the lock is won, or a refused start would wipe the holder's pid. A failure here
    // is ignored.
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

bool SingleInstanceLock::isInPlace(const QString& runtimeFolder) const
{
    const QByteArray path = QFile::encodeName(runtimeFolder + QStringLiteral("/instance.lock"));
    // An flock stays with the file even after its name is deleted. If the locked file is inode 100
    // and the path now leads to inode 101, a new start could lock 101, so this returns false.
    // lstat() makes a link count as out of place too.
    struct stat held {};
    struct stat there {};
    return ::fstat(fd_, &held) == 0 && ::lstat(path.constData(), &there) == 0 && S_ISREG(there.st_mode) &&
           held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquireWithin(const QString& runtimeFolder, int timeoutMs,
                                                                      EventPump& clock)
{
    constexpr int kRetryMs = 50;
    const std::int64_t start = clock.now();
    for (;;) {
        if (auto lock = tryAcquire(runtimeFolder)) return lock;
        // Tested after the attempt, so even a timeout of 0 makes one try. With 2000 ms and pauses
        // of 50 ms there are at most about 41.
        if (clock.now() - start >= timeoutMs) return nullptr;
        clock.sleep(kRetryMs);
        while (clock.dispatchPending()) {
        }
    }
}

SingleInstanceLock::~SingleInstanceLock()
{
    ::close(fd_);
}

namespace {

// The variables the runtime folder is chosen by, as they are now.
EnvironmentLookup snapshotOf(const EnvironmentLookup& environment)
{
    // Values are copied, so the folder is worked out from the same settings later, whatever
    // happens to the environment. A variable that is unset stays unset and does not turn into an
    // empty one.
    std::map<std::string, std::string> values;
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"})
        if (const auto value = environment(name)) values.emplace(name, *value);
    return [values](const char* name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

// runtimeFolder must be what prepareRuntimeFolder gives for this environment, because check()
// treats any other result as a failure. The server is held by reference and must outlive the
// keeper.
RuntimeFolderKeeper::RuntimeFolderKeeper(const EnvironmentLookup& environment, QString runtimeFolder,
                                         std::unique_ptr<SingleInstanceLock> lock, ControlServer& server,
                                         QObject* parent)
    : QObject(parent),
      environment_(snapshotOf(environment)),
      folder_(std::move(runtimeFolder)),
      lock_(std::move(lock)),
      server_(server)
{
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &RuntimeFolderKeeper::scheduleCheck);
    watch();
}

RuntimeFolderKeeper::~RuntimeFolderKeeper() = default;

void RuntimeFolderKeeper::scheduleCheck()
{
    // A burst of changes (a flood of files made and removed in the folder) is one check.
    if (checkPosted_) return;
    checkPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a change reported from here on posts a new check.
            checkPosted_ = false;
            (void)check();
        },
        Qt::QueuedConnection);
}

// A removed folder drops out of the watcher, so check() calls this on every way out. For
// /run/user/1000/pavona the parent watched is /run/user/1000.
void RuntimeFolderKeeper::watch()
{
    // The folder's own watch sees its entries removed and itself deleted; only the folder above
    // sees it moved away (or a link put in its place while it cannot be made).
    for (const QString& path : {folder_, QFileInfo(folder_).absolutePath()})
        if (!watcher_.directories().contains(path)) (void)watcher_.addPath(path);
}

RuntimeFolderKeeper::Outcome RuntimeFolderKeeper::check()
{
    if (lock_ && lock_->isInPlace(folder_) && server_.socketInPlace()) {
        watch();
        return last_ = Outcome::InPlace;
    }
    const auto report = [this](Outcome outcome, const QString& why) {
        // Once per change of state, and not more often than every few seconds: a folder that
        // stays unusable, or one removed again and again, does not flood the log.
        constexpr qint64 kQuietMs = 10000;
        // last_ changes even when the warning is held back, so a state first met within the quiet
        // 10 seconds is not logged later while it lasts.
        if (outcome != last_ && (!lastWarning_.isValid() || lastWarning_.elapsed() >= kQuietMs)) {
            qCWarning(lcApp).noquote() << why;
            lastWarning_.start();
        }
        last_ = outcome;
        return outcome;
    };
    QString error;
    const auto folder = prepareRuntimeFolder(environment_, &error);
    if (!folder || *folder != folder_) {
        watch();
        return report(
            Outcome::Unavailable,
            QStringLiteral(
                "the runtime folder %1 went away and cannot be made again: %2; a new start may not find this copy")
                .arg(folder_, error));
    }
    if (!lock_ || !lock_->isInPlace(folder_)) {
        bool held = false;
        // A recreated file is a new inode, so the flock still held on the old one does not stand
        // in the way.
        auto lock = SingleInstanceLock::tryAcquire(folder_, &held);
        if (!lock) {
            watch();
            if (held) {
                // last_ is set before the signal goes out, so further checks in this state do not
                // emit it again.
                if (last_ != Outcome::TakenOver) {
                    qCWarning(lcApp).noquote()
                        << QStringLiteral("another copy took the instance lock in %1 while it was gone; this copy ends")
                               .arg(folder_);
                    last_ = Outcome::TakenOver;
                    emit anotherCopyTookOver();
                }
                return Outcome::TakenOver;
            }
            return report(
                Outcome::Unavailable,
                QStringLiteral("the instance lock in %1 cannot be put back; a new start may not find this copy")
                    .arg(folder_));
        }
        // The old descriptor is closed only now, with the new lock already held.
        lock_ = std::move(lock);
    }
    // Comes after the lock because only its holder may replace the socket.
    if (!server_.socketInPlace() && !server_.restoreSocket()) {
        watch();
        return report(Outcome::Unavailable,
                      QStringLiteral("the control socket in %1 cannot be put back; a new start may not find this copy")
                          .arg(folder_));
    }
    watch();
    qCInfo(lcApp).noquote() << "put the instance lock and the control socket back into" << folder_;
    last_ = Outcome::Restored;
    return Outcome::Restored;
}

}  // namespace pavona
