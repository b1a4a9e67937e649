/*
 * Answers JSON requests, one per line, by running the handler registered under the request's
 * "cmd". A connection is first checked for its user; then each complete line passes through
 * handleLine, and its reply is written before the next line is read. Handlers run directly inside
 * the socket's readyRead, so a slow one holds up the event loop. A line that is not valid gets an
 * error reply and the connection stays open, while one that is too long ends it.
 */
#include "app/ControlServer.h"

#include "app/Logging.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace pavona {

namespace {

// Compares the user id the kernel recorded for the other end of the connection; when it cannot be
// read, the peer counts as another user.
bool peerIsSameUser(const QLocalSocket& socket)
{
    ucred cred{};
    socklen_t len = sizeof(cred);
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

ControlServer::ControlServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this))
{
    // Must be set before listen(), which applies it while creating the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &ControlServer::onNewConnection);
}

ControlServer::~ControlServer() = default;

bool ControlServer::listen(const QString& socketPath)
{
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath)) {
        qCWarning(lcApp) << "control socket" << socketPath << "unavailable:" << server_->errorString();
        return false;
    }
    return true;
}

QString ControlServer::socketPath() const
{
    return server_->fullServerName();
}

void ControlServer::registerCommand(const QString& name, Handler handler)
{
    // A second registration under the same name replaces the first.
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
    // Fills in only a missing "ok": an empty object becomes {"ok":true}, while an errorReply keeps
    // its false.
    if (!reply.contains(QStringLiteral("ok"))) reply.insert(QStringLiteral("ok"), true);
    return reply;
}

void ControlServer::onNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected ahead of the user check so that a refused socket is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            qCWarning(lcApp) << "control socket: refused a connection from another user";
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Data that arrived before the connection to readyRead would raise no signal of its own
        // until more came.
        if (socket->bytesAvailable() > 0) onReadyRead(socket);
    }
}

void ControlServer::onReadyRead(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        // The extra byte is for the newline: a request of 65536 bytes still fits, and a result
        // without a newline at its end was cut off.
        const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
        QJsonObject reply;
        if (!line.endsWith('\n'))
            reply = errorReply(QStringLiteral("malformed request: longer than %1 bytes").arg(kMaxRequestBytes));
        else
            reply = handleLine(line.trimmed());
        socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
        // A command may end the program right after its reply; the reply must be out by then.
        socket->flush();
        if (!line.endsWith('\n')) {
            socket->disconnectFromServer();
            return;
        }
    }
    // Reached with an unfinished line in the buffer. Without this limit a client that never sends
    // a newline could make the buffer grow without end.
    if (socket->bytesAvailable() > kMaxRequestBytes) {
        socket->write(QJsonDocument(errorReply(QStringLiteral("malformed request: longer than %1 bytes")
                                                   .arg(kMaxRequestBytes)))
                          .toJson(QJsonDocument::Compact) +
                      '\n');
        socket->disconnectFromServer();
    }
}

}  // namespace pavona
