#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace pavona::ctl {

// One connection to the running panel's control socket over a plain AF_UNIX socket: QtNetwork
// would bring the GUI-free client no more than this, at the cost of another library to load.
class ControlClient {
public:
    // Monotonic milliseconds; tests pass a clock of their own.
    using Clock = std::function<std::int64_t()>;
    // The longest line taken from the panel, its line end not counted. Its longest reply (the
    // layout of every control) is a few KiB; a line past this is not the panel's, and holding it
    // would only let a peer fill the memory.
    static constexpr qsizetype kMaxLineBytes = 1024 * 1024;

    enum class Wait { Line, Closed, TimedOut, Interrupted, TooLong };

    ControlClient();
    explicit ControlClient(Clock clock);
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    enum class Connect { Done, NothingListens, AnotherUser };
    // The reason in *error when not done.
    [[nodiscard]] Connect connectTo(const QString& socketPath, QString* error);
    // Sends one request and waits for its reply; nothing when the connection closed, the reply
    // was longer than kMaxLineBytes or did not end within timeoutMs (the reason in *error).
    [[nodiscard]] std::optional<QJsonObject> request(const QJsonObject& request, int timeoutMs, QString* error);
    // The next line the panel sends, without its line end. The whole line must have come within
    // timeoutMs, however the bytes trickle in; timeoutMs < 0 waits for ever. interruptFd, when
    // readable, ends the wait (a signal's self-pipe). Once a line was too long, every later call
    // says so too: the rest of the stream cannot be told apart from that line.
    [[nodiscard]] Wait readLine(QByteArray* line, int timeoutMs, int interruptFd = -1);
    [[nodiscard]] bool writeAll(const QByteArray& bytes);

private:
    Clock clock_;
    int fd_ = -1;
    // Received bytes; those before head_ were handed out already, those before scanned_ hold no
    // line end. Each byte is thus looked at once, and moved at most once after its line began.
    QByteArray buffer_;
    qsizetype head_ = 0;
    qsizetype scanned_ = 0;
};

}  // namespace pavona::ctl
