#include "ctl/ControlClient.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavona::ctl {

ControlClient::~ControlClient()
{
    if (fd_ >= 0) ::close(fd_);
}

ControlClient::Connect ControlClient::connectTo(const QString& socketPath, QString* error)
{
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || static_cast<std::size_t>(native.size()) >= sizeof(address.sun_path)) {
        *error = QStringLiteral("the socket path %1 is too long").arg(socketPath);
        return Connect::NothingListens;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return Connect::NothingListens;
    }
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return Connect::NothingListens;
    }
    // Only a panel of the same user is told anything; the folder is private, but say so anyway.
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        *error = QStringLiteral("the socket %1 is served by another user").arg(socketPath);
        ::close(fd);
        return Connect::AnotherUser;
    }
    fd_ = fd;
    return Connect::Done;
}

bool ControlClient::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

ControlClient::Wait ControlClient::readLine(QByteArray* line, int timeoutMs, int interruptFd)
{
    QDeadlineTimer deadline = timeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(timeoutMs);
    for (;;) {
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            *line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            return Wait::Line;
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        const int wait = deadline.isForever() ? -1 : static_cast<int>(deadline.remainingTime());
        const int ready = ::poll(fds, interruptFd >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Closed;
        if (ready == 0) return Wait::TimedOut;
        if (interruptFd >= 0 && (fds[1].revents & POLLIN) != 0) return Wait::Interrupted;
        char chunk[16 * 1024];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Wait::Closed;
        buffer_.append(chunk, n);
    }
}

std::optional<QJsonObject> ControlClient::request(const QJsonObject& request, int timeoutMs, QString* error)
{
    if (!writeAll(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n')) {
        *error = QStringLiteral("the panel closed the connection");
        return std::nullopt;
    }
    QByteArray line;
    switch (readLine(&line, timeoutMs)) {
    case Wait::Line: break;
    case Wait::TimedOut:
        *error = QStringLiteral("the panel did not answer within %1 s").arg(timeoutMs / 1000);
        return std::nullopt;
    case Wait::Closed:
    case Wait::Interrupted:
        *error = QStringLiteral("the panel closed the connection");
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) {
        *error = QStringLiteral("the panel's reply is not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

}  // namespace pavona::ctl
