#include "control/ControlServer.h"

#include "control/Logging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavona {

namespace {

bool peerIsSameUser(int fd)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

// A Qt timer of the server's. It is deleted later, not at once: a connection may be dropped from
// its own timer's time-out.
class QtIdleTimer final : public ControlServer::IdleTimer {
public:
    QtIdleTimer(QObject* owner, std::function<void()> expired) : timer_(new QTimer(owner))
    {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, owner, std::move(expired));
    }
    ~QtIdleTimer() override
    {
        if (timer_ == nullptr) return;
        timer_->stop();
        timer_->deleteLater();
    }
    QtIdleTimer(const QtIdleTimer&) = delete;
    QtIdleTimer& operator=(const QtIdleTimer&) = delete;

    void start(int milliseconds) override
    {
        if (timer_) timer_->start(milliseconds);
    }
    void stop() override
    {
        if (timer_) timer_->stop();
    }

private:
    QPointer<QTimer> timer_;
};

QByteArray replyLine(const QJsonObject& reply)
{
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

ControlServer::ControlServer(QObject* parent) : QObject(parent) {}

ControlServer::~ControlServer()
{
    close();
}

int ControlServer::bindListener(const QString& socketPath, dev_t* device, ino_t* inode, bool quiet)
{
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.isEmpty() || static_cast<std::size_t>(native.size()) >= sizeof(address.sun_path)) {
        if (!quiet) qCWarning(lcControl) << "control socket" << socketPath << "unavailable: the path is too long";
        return -1;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (!quiet) qCWarning(lcControl) << "control socket unavailable:" << std::strerror(errno);
        return -1;
    }
    // A socket left by a crashed copy; anything else in its place is left alone (bind fails).
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(native.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(native.constData(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::lstat(native.constData(), &info) != 0) {
        if (!quiet) qCWarning(lcControl) << "control socket" << socketPath << "unavailable:" << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    *device = info.st_dev;
    *inode = info.st_ino;
    return fd;
}

void ControlServer::startAccepting(int fd)
{
    listenFd_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ControlServer::onAcceptable);
}

bool ControlServer::listen(const QString& socketPath)
{
    close();
    // Kept even when binding fails now, so the socket can be put there later.
    path_ = socketPath;
    dev_t device = 0;
    ino_t inode = 0;
    const int fd = bindListener(socketPath, &device, &inode, false);
    if (fd < 0) return false;
    socketDevice_ = device;
    socketInode_ = inode;
    takeReserve();
    startAccepting(fd);
    return true;
}

bool ControlServer::socketInPlace() const
{
    if (listenFd_ < 0) return false;
    struct stat info {};
    return ::lstat(QFile::encodeName(path_).constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
           info.st_dev == socketDevice_ && info.st_ino == socketInode_;
}

bool ControlServer::restoreSocket()
{
    if (path_.isEmpty()) return false;
    dev_t device = 0;
    ino_t inode = 0;
    const int fd = bindListener(path_, &device, &inode, true);
    if (fd < 0) return false;
    // The old listener's file is gone: nobody can reach it any more. Its clients are served on.
    if (listenFd_ >= 0) {
        delete notifier_;
        notifier_ = nullptr;
        ::close(listenFd_);
    }
    socketDevice_ = device;
    socketInode_ = inode;
    acceptFailing_ = false;
    takeReserve();
    startAccepting(fd);
    return true;
}

void ControlServer::close()
{
    for (const ClientId id : clients_.keys()) drop(id);
    if (listenFd_ < 0) return;
    delete notifier_;
    notifier_ = nullptr;
    releaseReserve();
    ::close(listenFd_);
    listenFd_ = -1;
    // Only our own socket file: a later copy may have taken the path over already.
    const QByteArray native = QFile::encodeName(path_);
    struct stat info {};
    if (::lstat(native.constData(), &info) == 0 && info.st_dev == socketDevice_ && info.st_ino == socketInode_)
        ::unlink(native.constData());
}

void ControlServer::onAcceptable()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            adopt(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            acceptFailing_ = false;
            return;
        }
        // Out of file descriptors or memory: the connection stays queued, and the notifier would
        // fire again at once. Wait for some to be freed instead; the socket stays open. The
        // reserve gives the process room to log this (and to go on) while it is short.
        const int error = errno;
        releaseReserve();
        if (!acceptFailing_)
            qCWarning(lcControl) << "control socket: cannot accept a connection:" << std::strerror(error)
                             << "- trying again every" << kAcceptPauseMs << "ms";
        acceptFailing_ = true;
        pauseAccepting();
        return;
    }
}

void ControlServer::pauseAccepting()
{
    notifier_->setEnabled(false);
    QTimer::singleShot(kAcceptPauseMs, this, [this] {
        if (notifier_ == nullptr) return;
        takeReserve();
        notifier_->setEnabled(true);
        onAcceptable();
    });
}

void ControlServer::takeReserve()
{
    if (reserve_[0] < 0 && ::pipe2(reserve_, O_CLOEXEC) != 0) reserve_[0] = reserve_[1] = -1;
}

void ControlServer::releaseReserve()
{
    for (int& fd : reserve_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void ControlServer::adopt(int fd)
{
    if (!peerIsSameUser(fd)) {
        qCWarning(lcControl) << "control socket: refused a connection from another user";
        ::close(fd);
        return;
    }
    if (clients_.size() >= kMaxConnections) {
        // Told why before it is closed; a client that cannot take the line now loses only that.
        const QByteArray line =
            replyLine(errorReply(QStringLiteral("too many connections: at most %1 at a time").arg(kMaxConnections)));
        [[maybe_unused]] const auto sent =
            ::send(fd, line.constData(), static_cast<std::size_t>(line.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        return;
    }
    const ClientId id = nextId_++;
    Client client;
    client.fd = fd;
    client.reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(client.reader, &QSocketNotifier::activated, this, [this, id] { onReadable(id); });
    client.writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    client.writer->setEnabled(false);
    connect(client.writer, &QSocketNotifier::activated, this, [this, id] { onWritable(id); });
    auto expired = [this, id] {
        const auto it = clients_.constFind(id);
        if (it != clients_.cend() && !it->keptOpen) drop(id);
    };
    if (idleTimerMaker_)
        client.idle = idleTimerMaker_(this, std::move(expired));
    else
        client.idle = std::make_shared<QtIdleTimer>(this, std::move(expired));
    client.idle->start(idleTimeoutMs_);
    clients_.insert(id, client);
}

void ControlServer::drop(ClientId id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    const Client client = *it;
    clients_.erase(it);
    ready_.removeAll(id);
    if (current_ == id) current_ = 0;
    // Off before the descriptor is closed; deleted later, since this may run inside their own
    // signals.
    client.idle->stop();
    client.reader->setEnabled(false);
    client.writer->setEnabled(false);
    client.reader->deleteLater();
    client.writer->deleteLater();
    ::close(client.fd);
}

void ControlServer::keepCurrentClientOpen()
{
    const auto it = clients_.find(current_);
    if (it == clients_.end()) return;
    it->keptOpen = true;
    it->idle->stop();
}

void ControlServer::subscribeCurrentClient()
{
    keepCurrentClientOpen();
    const auto it = clients_.find(current_);
    if (it != clients_.end()) it->subscribed = true;
}

int ControlServer::subscriberCount() const
{
    int n = 0;
    for (const Client& c : clients_) n += c.subscribed ? 1 : 0;
    return n;
}

void ControlServer::publish(const QJsonObject& event)
{
    QList<ClientId> subscribers;
    for (auto it = clients_.cbegin(); it != clients_.cend(); ++it)
        if (it->subscribed) subscribers.append(it.key());
    // send() may drop a client that does not read; the others still get the line.
    for (const ClientId id : subscribers)
        if (clients_.contains(id)) send(id, event);
}

void ControlServer::send(ClientId id, const QJsonObject& reply)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    it->out += replyLine(reply);
    // Written at once: a command may end the program right after its reply.
    if (!flushReplies(id)) return;
    if (clients_.value(id).out.size() > kMaxReplyBacklogBytes) {
        qCWarning(lcControl) << "control socket: dropped a client that does not read its replies";
        drop(id);
    }
}

bool ControlServer::flushReplies(ClientId id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return false;
    Client& c = *it;
    qsizetype done = 0;
    while (done < c.out.size()) {
        const ssize_t n = ::send(c.fd, c.out.constData() + done, static_cast<std::size_t>(c.out.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // The client went away (or the connection broke): nobody takes these replies.
        drop(id);
        return false;
    }
    c.out.remove(0, done);
    c.writer->setEnabled(!c.out.isEmpty());
    if (c.out.isEmpty() && c.closing) {
        drop(id);
        return false;
    }
    return true;
}

void ControlServer::onWritable(ClientId id)
{
    (void)flushReplies(id);
}

void ControlServer::closeAfterReplies(ClientId id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    it->closing = true;
    it->reader->setEnabled(false);
    (void)flushReplies(id);
}

void ControlServer::updateReader(Client& client) const
{
    client.reader->setEnabled(!client.closing && client.in.size() - client.inHead <= kMaxRequestBytes);
}

void ControlServer::onReadable(ClientId id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& c = *it;
    // Whole lines handed out leave room at the front; moved only once they are a good part of
    // the buffer, so a burst of short requests does not move the rest each time.
    if (c.inHead > 0 && (c.inHead == c.in.size() || c.inHead >= kMaxRequestBytes / 2)) {
        c.in.remove(0, c.inHead);
        c.inHead = 0;
    }
    for (;;) {
        const qsizetype room = kMaxRequestBytes + 1 - (c.in.size() - c.inHead);
        if (room <= 0) break;
        char chunk[16 * 1024];
        const ssize_t n = ::recv(c.fd, chunk, static_cast<std::size_t>(std::min<qsizetype>(room, sizeof(chunk))), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // Closed by the client, or broken.
            drop(id);
            return;
        }
        c.in.append(chunk, n);
    }
    onReadyRead(id);
}

void ControlServer::onReadyRead(ClientId id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end()) return;
    Client& c = *it;
    if (!c.keptOpen) c.idle->start(idleTimeoutMs_);
    updateReader(c);
    // A request of it is being handled: the next waits until that reply is out, so replies keep
    // the order of the requests.
    if (c.busy) return;
    if (c.in.indexOf('\n', c.inHead) >= 0) {
        enqueue(id);
        return;
    }
    if (c.in.size() - c.inHead > kMaxRequestBytes) {
        send(id, errorReply(QStringLiteral("malformed request: longer than %1 bytes").arg(kMaxRequestBytes)));
        closeAfterReplies(id);
    }
}

void ControlServer::enqueue(ClientId id)
{
    if (!ready_.contains(id)) ready_.append(id);
    scheduleTurn();
}

void ControlServer::scheduleTurn()
{
    if (turnPosted_ || ready_.isEmpty()) return;
    turnPosted_ = true;
    // Through the event loop, so new connections and their requests are taken in between turns.
    QMetaObject::invokeMethod(this, &ControlServer::runTurn, Qt::QueuedConnection);
}

void ControlServer::runTurn()
{
    turnPosted_ = false;
    if (ready_.isEmpty()) return;
    serveOneRequest(ready_.takeFirst());
    scheduleTurn();
}

void ControlServer::serveOneRequest(ClientId id)
{
    const auto it = clients_.find(id);
    // A client whose request is still being handled is put back in line when its reply is out.
    if (it == clients_.end() || it->busy || it->closing) return;
    const qsizetype end = it->in.indexOf('\n', it->inHead);
    if (end < 0) return;
    // At most kMaxRequestBytes + 1 bytes are held, so a line found here is within the limit.
    const QByteArray line = it->in.sliced(it->inHead, end - it->inHead);
    it->inHead = end + 1;
    it->busy = true;
    // Handlers may run events, and with them other clients' turns: the outer one is put back.
    const ClientId outer = current_;
    current_ = id;
    const QJsonObject reply = handleLine(line.trimmed());
    current_ = outer;
    const auto after = clients_.find(id);
    if (after == clients_.end()) return;
    after->busy = false;
    send(id, reply);
    onReadyRead(id);
}

void ControlServer::registerCommand(const QString& name, Handler handler)
{
    handlers_.insert(name, std::move(handler));
}

QJsonObject ControlServer::errorReply(const QString& message)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

QJsonObject ControlServer::handleLine(const QByteArray& line) const
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return errorReply(QStringLiteral("malformed request: %1").arg(parseError.errorString()));
    if (!doc.isObject()) return errorReply(QStringLiteral("malformed request: not a JSON object"));
    const QJsonObject request = doc.object();
    const QJsonValue cmd = request.value(QStringLiteral("cmd"));
    if (!cmd.isString()) return errorReply(QStringLiteral("malformed request: \"cmd\" must be a string"));
    const auto it = handlers_.constFind(cmd.toString());
    if (it == handlers_.constEnd()) return errorReply(QStringLiteral("unknown command: %1").arg(cmd.toString()));
    QJsonObject reply = (*it)(request);
    if (!reply.contains(QStringLiteral("ok"))) reply.insert(QStringLiteral("ok"), true);
    return reply;
}

}  // namespace pavona
