#pragma once

#include "ctl/ControlRequest.h"  // sendControlRequest
#include "runtime/RuntimeFolder.h"  // controlSocketPath

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace pavona {

class ControlServer;
class EventPump;

// Held by the running copy for its whole life. The kernel drops the lock when the process ends,
// however it ends, so a crashed copy never keeps the next one from starting.
class SingleInstanceLock {
public:
    // Null when another copy holds the lock (or the lock file cannot be opened, or something but
    // a regular file is in its place: then the caller behaves as a second copy, which ends
    // quietly). *held tells the two apart.
    [[nodiscard]] static std::unique_ptr<SingleInstanceLock> tryAcquire(const QString& runtimeFolder,
                                                                        bool* held = nullptr);
    // Tries again every 50 ms on `clock` until timeoutMs have passed: a copy that is ending
    // holds the lock a little longer than it answers on its socket.
    [[nodiscard]] static std::unique_ptr<SingleInstanceLock> acquireWithin(const QString& runtimeFolder,
                                                                          int timeoutMs, EventPump& clock);
    ~SingleInstanceLock();
    // Whether the folder's lock file is still the file this lock is on. A folder removed or
    // replaced under the running copy leaves the lock on a file no new start finds.
    [[nodiscard]] bool isInPlace(const QString& runtimeFolder) const;
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Keeps the running copy reachable: when its runtime folder, lock file or socket is removed or
// replaced under it (a cleaner of the runtime or cache folder, a user's rm -r), it makes the
// folder again and puts its lock and socket back, so a new start still finds it and hands over
// instead of running a second copy beside it. It watches the folder and the folder above it;
// connected clients keep their connections.
class RuntimeFolderKeeper final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        InPlace,      // nothing was missing
        Restored,     // what was missing is back
        Unavailable,  // the folder cannot be made or used now (a link or a file in its place, ...)
        TakenOver,    // another copy took the lock while it was gone
    };

    // `environment` is read now, once: the folder must stay the one new starts compute.
    RuntimeFolderKeeper(const EnvironmentLookup& environment, QString runtimeFolder,
                        std::unique_ptr<SingleInstanceLock> lock, ControlServer& server, QObject* parent = nullptr);
    ~RuntimeFolderKeeper() override;

    // Puts back what is missing. Run after every change the watch sees; public for tests.
    Outcome check();

signals:
    // Another copy holds the lock and the socket now: this one is no longer the copy that runs.
    void anotherCopyTookOver();

private:
    void scheduleCheck();
    void watch();

    EnvironmentLookup environment_;
    QString folder_;
    std::unique_ptr<SingleInstanceLock> lock_;
    ControlServer& server_;
    QFileSystemWatcher watcher_;
    bool checkPosted_ = false;
    Outcome last_ = Outcome::InPlace;
    QElapsedTimer lastWarning_;
};

}  // namespace pavona
