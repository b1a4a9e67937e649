#include "app/SingleInstance.h"

#include "app/Logging.h"
#include "device/EventPump.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pavona {

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::tryAcquire(const QString& runtimeFolder)
{
    const QByteArray path = QFile::encodeName(runtimeFolder + QStringLiteral("/instance.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qCWarning(lcApp) << "cannot open the instance lock" << path;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The pid inside is only for people looking at the folder; the lock itself is the flock.
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0);
    }
    return std::unique_ptr<SingleInstanceLock>(new SingleInstanceLock(fd));
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::acquireWithin(const QString& runtimeFolder, int timeoutMs,
                                                                      EventPump& clock)
{
    constexpr int kRetryMs = 50;
    const std::int64_t start = clock.now();
    for (;;) {
        if (auto lock = tryAcquire(runtimeFolder)) return lock;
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

std::optional<QJsonObject> sendControlRequest(const QString& socketPath, const QJsonObject& request, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return std::nullopt;
        QThread::msleep(50);
        if (deadline.hasExpired()) return std::nullopt;
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) return std::nullopt;
    QByteArray line;
    while (!line.contains('\n')) {
        if (!socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) return std::nullopt;
        line += socket.readAll();
    }
    line.truncate(line.indexOf('\n'));
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace pavona
