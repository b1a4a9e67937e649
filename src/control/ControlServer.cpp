#include "control/ControlServer.h"

#include "control/Logging.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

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

// A Qt timer owned by the connection, so that it goes with it even when it is being dropped
// from the timer's own time-out.
class QtIdleTimer final : public ControlServer::IdleTimer {
public:
    QtIdleTimer(QObject* connection, std::function<void()> expired) : timer_(new QTimer(connection))
    {
        timer_->setSingleShot(true);
        QObject::connect(timer_, &QTimer::timeout, connection, std::move(expired));
    }
    ~QtIdleTimer() override { stop(); }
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
    for (QLocalSocket* socket : clients_.keys()) drop(socket);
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
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(fd);
        delete socket;
        return;
    }
    // Qt stops reading from the connection once this much is buffered, so a request without a
    // line end cannot grow past it.
    socket->setReadBufferSize(kMaxRequestBytes + 1);
    Client client;
    auto expired = [this, socket] {
        if (!clients_.value(socket).keptOpen) drop(socket);
    };
    if (idleTimerMaker_)
        client.idle = idleTimerMaker_(socket, std::move(expired));
    else
        client.idle = std::make_shared<QtIdleTimer>(socket, std::move(expired));
    client.idle->start(idleTimeoutMs_);
    clients_.insert(socket, client);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { drop(socket); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
}

void ControlServer::drop(QLocalSocket* socket)
{
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    it->idle->stop();
    clients_.erase(it);
    ready_.removeAll(socket);
    if (current_ == socket) current_.clear();
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void ControlServer::keepCurrentClientOpen()
{
    if (current_ == nullptr) return;
    const auto it = clients_.find(current_.data());
    if (it == clients_.end()) return;
    it->keptOpen = true;
    it->idle->stop();
}

void ControlServer::subscribeCurrentClient()
{
    keepCurrentClientOpen();
    if (current_ == nullptr) return;
    const auto it = clients_.find(current_.data());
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
    QList<QLocalSocket*> subscribers;
    for (auto it = clients_.cbegin(); it != clients_.cend(); ++it)
        if (it->subscribed) subscribers.append(it.key());
    // send() may drop a client that does not read; the others still get the line.
    for (QLocalSocket* socket : subscribers)
        if (clients_.contains(socket)) send(socket, event);
}

void ControlServer::send(QLocalSocket* socket, const QJsonObject& reply)
{
    socket->write(replyLine(reply));
    // A command may end the program right after its reply; the reply must be out by then.
    socket->flush();
    if (socket->bytesToWrite() > kMaxReplyBacklogBytes) {
        qCWarning(lcControl) << "control socket: dropped a client that does not read its replies";
        drop(socket);
    }
}

void ControlServer::onReadyRead(QLocalSocket* socket)
{
    const auto it = clients_.find(socket);
    if (it == clients_.end()) return;
    if (!it->keptOpen) it->idle->start(idleTimeoutMs_);
    // A request of it is being handled: the next waits until that reply is out, so replies keep
    // the order of the requests.
    if (it->busy) return;
    if (socket->canReadLine()) {
        enqueue(socket);
        return;
    }
    // Qt stops reading a connection whose buffer is full and starts again only when the buffer
    // is read through readData(), which whole lines taken from the buffer never call: a burst
    // larger than the buffer would stall. Setting the size again resumes reading when there is
    // room.
    socket->setReadBufferSize(0);
    socket->setReadBufferSize(kMaxRequestBytes + 1);
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        send(socket, errorReply(QStringLiteral("malformed request: longer than %1 bytes").arg(kMaxRequestBytes)));
        if (clients_.contains(socket)) socket->disconnectFromServer();
    }
}

void ControlServer::enqueue(QLocalSocket* socket)
{
    if (!ready_.contains(socket)) ready_.append(socket);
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
    QLocalSocket* socket = ready_.takeFirst();
    serveOneRequest(socket);
    scheduleTurn();
}

void ControlServer::serveOneRequest(QLocalSocket* socket)
{
    const auto it = clients_.find(socket);
    // A client whose request is still being handled is put back in line when its reply is out.
    if (it == clients_.end() || it->busy || !socket->canReadLine()) return;
    const QPointer<QLocalSocket> alive(socket);
    const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
    if (!line.endsWith('\n')) {
        send(socket, errorReply(QStringLiteral("malformed request: longer than %1 bytes").arg(kMaxRequestBytes)));
        if (alive && clients_.contains(socket)) socket->disconnectFromServer();
        return;
    }
    it->busy = true;
    // Handlers may run events, and with them other clients' turns: the outer one is put back.
    const QPointer<QLocalSocket> outer = current_;
    current_ = socket;
    const QJsonObject reply = handleLine(line.trimmed());
    current_ = outer;
    if (!alive || !clients_.contains(socket)) return;
    clients_[socket].busy = false;
    send(socket, reply);
    if (alive && clients_.contains(socket)) onReadyRead(socket);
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
