#pragma once

#include "app/RuntimeFolder.h"  // controlSocketPath

#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace pavona {

class EventPump;

// Held by the running copy for its whole life. The kernel drops the lock when the process ends,
// however it ends, so a crashed copy never keeps the next one from starting.
class SingleInstanceLock {
public:
    // Null when another copy holds the lock (or the lock file cannot be opened: then the caller
    // behaves as a second copy, which ends quietly).
    [[nodiscard]] static std::unique_ptr<SingleInstanceLock> tryAcquire(const QString& runtimeFolder);
    // Tries again every 50 ms on `clock` until timeoutMs have passed: a copy that is ending
    // holds the lock a little longer than it answers on its socket.
    [[nodiscard]] static std::unique_ptr<SingleInstanceLock> acquireWithin(const QString& runtimeFolder,
                                                                          int timeoutMs, EventPump& clock);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

private:
    explicit SingleInstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// One request to the running copy's control socket; the reply object, or nothing when no copy
// answered within the time. A copy that holds the lock may still be starting, so connecting is
// retried until the time is up.
[[nodiscard]] std::optional<QJsonObject> sendControlRequest(const QString& socketPath, const QJsonObject& request,
                                                            int timeoutMs);

}  // namespace pavona
