/*
 * Talks to the panel in lines of JSON over one AF_UNIX stream socket. connectTo has to succeed
 * before anything else, because it is what sets fd_, which writeAll and readLine use without
 * checking it. request sends one object through writeAll and takes the next line from readLine as
 * its reply, so a caller that also reads lines directly shares the receive buffer and its two
 * indexes with it. The destructor closes the socket.
 */
#include "ctl/ControlClient.h"

#include <QFile>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavona::ctl {

// steady_clock keeps a running timeout unaffected when the system time is set.
ControlClient::ControlClient()
    : ControlClient([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      })
{
}

ControlClient::ControlClient(Clock clock) : clock_(std::move(clock)) {}

ControlClient::~ControlClient()
{
    if (fd_ >= 0) ::close(fd_);
}

ControlClient::Connect ControlClient::connectTo(const QString& socketPath, QString* error)
{
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length must stay below the size of sun_path, not reach it: the structure was zeroed, so
    // the byte after the copied path is then its terminating NUL.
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
    // The kernel supplies the peer's user id, so the answer does not depend on what the peer
    // sends. A failed query is treated like a foreign user.
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        *error = QStringLiteral("the socket %1 is served by another user").arg(socketPath);
        ::close(fd);
        return Connect::AnotherUser;
    }
    // The descriptor is stored after the last check. A failed attempt has closed its own socket
    // and left the object unconnected, so connectTo can be called again on it.
    fd_ = fd;
    return Connect::Done;
}

bool ControlClient::writeAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // send may take just part of the bytes, hence the loop over done. MSG_NOSIGNAL makes a
        // closed peer an error here, where SIGPIPE would end the process.
        const ssize_t n = ::send(fd_, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

ControlClient::Wait ControlClient::readLine(QByteArray* line, int timeoutMs, int interruptFd)
{
    const std::int64_t deadline = timeoutMs < 0 ? -1 : clock_() + timeoutMs;
    for (;;) {
        // After "ab\ncd" arrives, the first call returns "ab" and sets both indexes to 3; the
        // second finds no line end, sets scanned_ to 5 and searches just the new bytes after the
        // next read.
        const qsizetype end = buffer_.indexOf('\n', scanned_);
        if (end >= 0 && end - head_ <= kMaxLineBytes) {
            *line = buffer_.sliced(head_, end - head_);
            head_ = scanned_ = end + 1;
            return Wait::Line;
        }
        // Neither index moves and nothing more is read, which is what makes later calls give the
        // same answer. A line of exactly kMaxLineBytes still passes.
        if (end >= 0 || buffer_.size() - head_ > kMaxLineBytes) return Wait::TooLong;
        scanned_ = buffer_.size();
        int wait = -1;
        if (deadline >= 0) {
            // Asked before every read, not only when the socket is quiet: a peer that keeps
            // sending would otherwise hold the reply open for as long as it likes.
            const std::int64_t left = deadline - clock_();
            if (left <= 0) return Wait::TimedOut;
            wait = static_cast<int>(std::min<std::int64_t>(left, INT_MAX));
        }
        pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptFd, POLLIN, 0}};
        const int ready = ::poll(fds, interruptFd >= 0 ? 2 : 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::Closed;
        if (ready == 0) return Wait::TimedOut;
        // Checked before the socket, so an interrupt wins when both are readable. A complete line
        // already in buffer_ was returned before the poll.
        if (interruptFd >= 0 && (fds[1].revents & POLLIN) != 0) return Wait::Interrupted;
        // Handed-out bytes are dropped just before a read, so several lines from one chunk are
        // returned without moving the rest. scanned_ shifts by the same amount to keep pointing at
        // the same byte.
        if (head_ > 0) {
            buffer_.remove(0, head_);
            scanned_ -= head_;
            head_ = 0;
        }
        char chunk[16 * 1024];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Zero is the peer's end of stream. An unfinished line still in buffer_ is not handed out.
        if (n <= 0) return Wait::Closed;
        buffer_.append(chunk, n);
    }
}

std::optional<QJsonObject> ControlClient::request(const QJsonObject& request, int timeoutMs, QString* error)
{
    // Compact JSON escapes line breaks inside strings, so the appended one is the only line end
    // the panel sees.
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
    case Wait::TooLong:
        *error = QStringLiteral("the panel's reply is longer than %1 MiB").arg(kMaxLineBytes / (1024 * 1024));
        return std::nullopt;
    case Wait::Closed:
    // Cannot come up here, as no interruptFd is passed; it is listed to cover the whole enum.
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
