#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace pavona::ctl {

// One connection to the running panel's control socket over a plain AF_UNIX socket: QtNetwork
// would bring the GUI-free client no more than this, at the cost of another library to load.
class ControlClient {
public:
    enum class Wait { Line, Closed, TimedOut, Interrupted };

    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    enum class Connect { Done, NothingListens, AnotherUser };
    // The reason in *error when not done.
    [[nodiscard]] Connect connectTo(const QString& socketPath, QString* error);
    // Sends one request and waits for its reply; nothing when the connection closed or the
    // reply did not come within timeoutMs (the reason in *error).
    [[nodiscard]] std::optional<QJsonObject> request(const QJsonObject& request, int timeoutMs, QString* error);
    // The next line the panel sends, without its line end. timeoutMs < 0 waits for ever;
    // interruptFd, when readable, ends the wait (a signal's self-pipe).
    [[nodiscard]] Wait readLine(QByteArray* line, int timeoutMs, int interruptFd = -1);
    [[nodiscard]] bool writeAll(const QByteArray& bytes);

private:
    int fd_ = -1;
    QByteArray buffer_;
};

}  // namespace pavona::ctl
