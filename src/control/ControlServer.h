#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace pavona {

// The running copy's per-user control socket: one JSON object per line each way. Each request
// names a command in "cmd"; the reply always carries "ok", and "error" when ok is false.
// Only connections from the same user are served.
//
// Bounded, so that no client (or hundreds of them) can take the program down: a cap on open
// connections (one more is told so and closed), on the bytes buffered per connection in each
// direction (a client past it is dropped), one request per client per turn, and idle
// connections closed after a while. A failed accept (out of file descriptors) pauses accepting
// briefly and never closes the socket.
class ControlServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QJsonObject(const QJsonObject& request)>;

    static constexpr qsizetype kMaxRequestBytes = 64 * 1024;
    static constexpr int kMaxConnections = 64;
    // Replies a client does not read; the replies are small, so only a client that never reads
    // gets here.
    static constexpr qint64 kMaxReplyBacklogBytes = 256 * 1024;
    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;
    static constexpr int kAcceptPauseMs = 250;

    explicit ControlServer(QObject* parent = nullptr);
    ~ControlServer() override;

    // Takes over the socket path; only the holder of the single-instance lock may call this,
    // since a socket left by a crashed copy is removed first.
    [[nodiscard]] bool listen(const QString& socketPath);
    // Stops listening, removes the socket file (when it is still ours) and drops every client.
    void close();
    [[nodiscard]] bool isListening() const { return listenFd_ >= 0; }
    // Whether the file at the socket path is still this server's socket (not removed, nor
    // replaced by another file).
    [[nodiscard]] bool socketInPlace() const;
    // Binds the socket path anew after its file went away, keeping every connected client; false
    // (and the old state kept) when the path cannot be bound.
    [[nodiscard]] bool restoreSocket();
    [[nodiscard]] QString socketPath() const { return path_; }
    [[nodiscard]] int connectionCount() const { return static_cast<int>(clients_.size()); }

    // A connection that sent nothing for this long is closed, unless kept open (below).
    void setIdleTimeout(int milliseconds) { idleTimeoutMs_ = milliseconds; }

    // Times one connection's quiet: start() runs it afresh for the given time, stop() halts it.
    class IdleTimer {
    public:
        virtual ~IdleTimer() = default;
        virtual void start(int milliseconds) = 0;
        virtual void stop() = 0;
    };
    // Makes the timer of a new connection, which calls `expired` when it runs out; `owner` is the
    // server. Unset: a Qt timer. Tests hand in a virtual clock.
    using IdleTimerMaker =
        std::function<std::unique_ptr<IdleTimer>(QObject* owner, std::function<void()> expired)>;
    void setIdleTimerMaker(IdleTimerMaker maker) { idleTimerMaker_ = std::move(maker); }
    // Called from inside a handler: the connection of the request being handled stays open
    // however long it is quiet (a client that waits for events).
    void keepCurrentClientOpen();
    // Called from inside a handler: the connection of the request being handled gets every
    // event published from now on, and is kept open.
    void subscribeCurrentClient();
    [[nodiscard]] int subscriberCount() const;
    // One line to every subscribed connection, between the replies to its requests.
    void publish(const QJsonObject& event);

    // The handler's object is the reply; "ok": true is added when it has no "ok".
    void registerCommand(const QString& name, Handler handler);

    // Decodes and runs one request line; public so the protocol can be tested without a socket.
    [[nodiscard]] QJsonObject handleLine(const QByteArray& line) const;

    [[nodiscard]] static QJsonObject errorReply(const QString& message);

private:
    // Connections are known by a number never given twice, so a handler that ran events (and
    // with them a drop) cannot reach another connection that took the old one's place.
    using ClientId = quint64;

    struct Client {
        int fd = -1;
        QSocketNotifier* reader = nullptr;
        QSocketNotifier* writer = nullptr;  // on only while replies wait for room in the socket
        std::shared_ptr<IdleTimer> idle;
        // Received bytes; those before inHead were taken already. At most kMaxRequestBytes + 1
        // are held: a request cannot grow past the limit in memory, the rest waits in the kernel.
        QByteArray in;
        qsizetype inHead = 0;
        QByteArray out;  // replies not yet taken by the socket
        bool keptOpen = false;
        bool subscribed = false;
        bool busy = false;     // a request of it is being handled (handlers may run events)
        bool closing = false;  // closed once its replies are out; nothing more is read
    };

    // A listening socket bound at the path, its file's device and inode; -1 on failure, logged
    // unless quiet (the caller tells the failure its own way).
    [[nodiscard]] static int bindListener(const QString& socketPath, dev_t* device, ino_t* inode, bool quiet);
    void startAccepting(int fd);
    void onAcceptable();
    void pauseAccepting();
    void takeReserve();
    void releaseReserve();
    void adopt(int fd);
    void onReadable(ClientId id);
    void onWritable(ClientId id);
    void onReadyRead(ClientId id);
    void updateReader(Client& client) const;
    void enqueue(ClientId id);
    void scheduleTurn();
    void runTurn();
    void serveOneRequest(ClientId id);
    void send(ClientId id, const QJsonObject& reply);
    // Writes what the socket takes now; false when the client was dropped meanwhile.
    bool flushReplies(ClientId id);
    void closeAfterReplies(ClientId id);
    void drop(ClientId id);

    int listenFd_ = -1;
    // Two descriptors kept for a moment without any: released when accept runs short.
    int reserve_[2] = {-1, -1};
    bool acceptFailing_ = false;
    QSocketNotifier* notifier_ = nullptr;
    QString path_;
    dev_t socketDevice_ = 0;
    ino_t socketInode_ = 0;
    int idleTimeoutMs_ = kDefaultIdleTimeoutMs;
    IdleTimerMaker idleTimerMaker_;
    QHash<ClientId, Client> clients_;
    ClientId nextId_ = 1;
    ClientId current_ = 0;  // the connection whose request is being handled; 0 for none
    // Clients with a whole request waiting, in the order they get their turn: one request each,
    // then to the back of the line, so a burst holds the others back by one request at most.
    QList<ClientId> ready_;
    bool turnPosted_ = false;
    QHash<QString, Handler> handlers_;
};

}  // namespace pavona
