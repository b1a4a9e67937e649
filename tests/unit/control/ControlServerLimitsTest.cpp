// The control socket under load: many clients, clients that never finish a line or never read,
// a client's burst, and a process out of file descriptors.
#include "control/ControlServer.h"

#include "support/FakeEventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <grp.h>
#include <pwd.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pavona {
namespace {

// Runs events until the condition holds; false when it still does not after a generous time.
bool eventually(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void runEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A plain AF_UNIX connection to the path; -1 when it cannot be made.
int connectRaw(const QString& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

class ControlServerLimits : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        server.registerCommand(QStringLiteral("status"), [this](const QJsonObject& r) {
            handled.push_back(r.value(QStringLiteral("from")).toString());
            return QJsonObject{};
        });
        server.registerCommand(QStringLiteral("subscribe"), [this](const QJsonObject&) {
            server.keepCurrentClientOpen();
            return QJsonObject{};
        });
        server.registerCommand(QStringLiteral("watch"), [this](const QJsonObject&) {
            server.subscribeCurrentClient();
            return QJsonObject{};
        });
        server.registerCommand(QStringLiteral("big"), [](const QJsonObject&) {
            return QJsonObject{{QStringLiteral("text"), QString(4096, QLatin1Char('x'))}};
        });
        ASSERT_TRUE(server.listen(path));
    }

    std::unique_ptr<QLocalSocket> connectClient()
    {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(path);
        EXPECT_TRUE(socket->waitForConnected(5000));
        return socket;
    }

    // One request and its reply line; empty when none came.
    static QJsonObject ask(QLocalSocket& socket, const QByteArray& line)
    {
        socket.write(line + '\n');
        socket.flush();
        if (!eventually([&] { return socket.canReadLine(); })) return {};
        return QJsonDocument::fromJson(socket.readLine()).object();
    }

    static bool closed(const QLocalSocket& socket) { return socket.state() == QLocalSocket::UnconnectedState; }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("control.sock"));
    ControlServer server;
    std::vector<QString> handled;
};

TEST_F(ControlServerLimits, OneConnectionPastTheCapIsToldSoAndClosed)
{
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < 64; ++i) clients.push_back(connectClient());
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 64; }));

    auto extra = connectClient();
    ASSERT_TRUE(eventually([&] { return extra->canReadLine() || closed(*extra); }));
    const QJsonObject refusal = QJsonDocument::fromJson(extra->readLine()).object();
    EXPECT_FALSE(refusal.value(QStringLiteral("ok")).toBool(true));
    EXPECT_EQ(refusal.value(QStringLiteral("error")).toString(),
              QStringLiteral("too many connections: at most 64 at a time"));
    EXPECT_TRUE(eventually([&] { return closed(*extra); }));
    EXPECT_EQ(server.connectionCount(), 64);

    // Those inside are served, and a place that comes free is taken again.
    EXPECT_TRUE(ask(*clients[10], R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
    clients.pop_back();
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 63; }));
    auto next = connectClient();
    EXPECT_TRUE(ask(*next, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
}

// 60 KB without a line end stays under the request limit; kept for ever, thousands of them took
// hundreds of megabytes. Quiet connections are closed, except those that asked to be kept.
TEST_F(ControlServerLimits, QuietConnectionsAreClosedUnlessKeptOpen)
{
    server.setIdleTimeout(100);
    auto unfinished = connectClient();
    unfinished->write(QByteArray(60 * 1024, 'x'));
    unfinished->flush();
    auto silent = connectClient();
    auto kept = connectClient();
    ASSERT_TRUE(ask(*kept, R"({"cmd":"subscribe"})").value(QStringLiteral("ok")).toBool());

    EXPECT_TRUE(eventually([&] { return closed(*unfinished) && closed(*silent); }));
    runEventsFor(300);
    EXPECT_FALSE(closed(*kept));
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(ask(*kept, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
}

// The idle time-outs on the virtual clock: each timer's run is a scheduled event that a later
// start or a stop makes void.
class VirtualIdleTimer final : public ControlServer::IdleTimer {
public:
    VirtualIdleTimer(test::FakeEventPump& clock, std::function<void()> expired)
        : clock_(clock), state_(std::make_shared<State>(State{0, std::move(expired)}))
    {
    }
    void start(int milliseconds) override
    {
        const std::uint64_t run = ++state_->run;
        clock_.schedule(milliseconds, [weak = std::weak_ptr<State>(state_), run] {
            if (const auto state = weak.lock(); state && state->run == run) state->expired();
        });
    }
    void stop() override { ++state_->run; }

private:
    struct State {
        std::uint64_t run;
        std::function<void()> expired;
    };
    test::FakeEventPump& clock_;
    std::shared_ptr<State> state_;
};

// A client that keeps asking is served for as long as it asks: each request starts its minute
// afresh. One that asked once and then went quiet is closed a minute after its request.
TEST_F(ControlServerLimits, EachRequestRestartsTheIdleMinute)
{
    test::FakeEventPump clock;
    server.setIdleTimerMaker([&clock](QObject*, std::function<void()> expired) {
        return std::make_unique<VirtualIdleTimer>(clock, std::move(expired));
    });
    const auto wait = [&clock](int ms) {
        clock.sleep(ms);
        clock.dispatchAll();
        QCoreApplication::processEvents();
    };
    auto asking = connectClient();
    auto once = connectClient();
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 2; }));
    const auto asks = [&](QLocalSocket& client) { return ask(client, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool(); };

    wait(30000);
    ASSERT_TRUE(asks(*once));
    ASSERT_TRUE(asks(*asking));
    wait(50000);  // 80 s after connecting, 50 s after the requests
    EXPECT_EQ(server.connectionCount(), 2);
    ASSERT_TRUE(asks(*asking));
    wait(50000);  // 130 s: the quiet one's minute ran out at 90 s
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_TRUE(eventually([&] { return closed(*once); }));
    ASSERT_TRUE(asks(*asking));
    wait(50000);  // 180 s
    EXPECT_EQ(server.connectionCount(), 1);
    EXPECT_FALSE(closed(*asking));
    wait(10000);  // 190 s, a minute after its last request
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(eventually([&] { return closed(*asking); })) << "a minute after its last request";
}

TEST_F(ControlServerLimits, ARequestPastTheLimitIsRefusedAndTheClientDropped)
{
    auto client = connectClient();
    client->write(QByteArray(70 * 1024, 'x'));
    client->flush();
    ASSERT_TRUE(eventually([&] { return client->canReadLine(); }));
    const QJsonObject reply = QJsonDocument::fromJson(client->readLine()).object();
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("malformed request: longer than 65536 bytes"));
    EXPECT_TRUE(eventually([&] { return closed(*client); }));
    EXPECT_TRUE(eventually([&] { return server.connectionCount() == 0; }));
}

// Replies a client never reads do not pile up without bound.
TEST_F(ControlServerLimits, AClientThatNeverReadsItsRepliesIsDropped)
{
    auto client = connectClient();
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 1; }));
    QByteArray burst;
    for (int i = 0; i < 400; ++i) burst += R"({"cmd":"big"})" "\n";
    client->setReadBufferSize(1);  // this client reads nothing
    client->write(burst);
    client->flush();
    EXPECT_TRUE(eventually([&] { return server.connectionCount() == 0; }, 20000));
}

// One client's burst does not keep another from its turn.
TEST_F(ControlServerLimits, ABurstDoesNotStarveTheOthers)
{
    auto busy = connectClient();
    auto other = connectClient();
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 2; }));
    QByteArray burst;
    for (int i = 0; i < 1000; ++i) burst += R"({"cmd":"status","from":"busy"})" "\n";
    busy->write(burst);
    ASSERT_TRUE(busy->waitForBytesWritten(5000));
    other->write(R"({"cmd":"status","from":"other"})" "\n");
    ASSERT_TRUE(other->waitForBytesWritten(5000));
    ASSERT_TRUE(eventually([&] { return handled.size() == 1001; }));
    const auto at = std::find(handled.begin(), handled.end(), QStringLiteral("other"));
    ASSERT_NE(at, handled.end());
    EXPECT_LT(at - handled.begin(), 1000);
}

// Requests are served one per client in turn: a client that comes in during another's burst of
// 20 000 lines waits for one or two of the burst's requests, not for a batch of them.
TEST_F(ControlServerLimits, AClientWaitsForOneRequestOfAnotherClientsBurstAtMost)
{
    auto busy = connectClient();
    auto other = connectClient();
    ASSERT_TRUE(eventually([&] { return server.connectionCount() == 2; }));
    QByteArray burst;
    for (int i = 0; i < 20000; ++i) burst += R"({"cmd":"status","from":"busy"})" "\n";
    busy->write(burst);
    busy->flush();
    // The burst is under way before the other asks.
    ASSERT_TRUE(eventually([&] { return !handled.empty(); }));
    const std::size_t servedBefore = handled.size();
    other->write(R"({"cmd":"status","from":"other"})" "\n");
    other->flush();
    ASSERT_TRUE(eventually([&] { return std::find(handled.begin(), handled.end(), QStringLiteral("other")) != handled.end(); }));
    const auto at = static_cast<std::size_t>(std::find(handled.begin(), handled.end(), QStringLiteral("other")) - handled.begin());
    EXPECT_LE(at - servedBefore, 2u) << "busy requests served while the other waited";
    EXPECT_TRUE(eventually([&] { return handled.size() == 20001; }, 20000)) << handled.size() << " connections " << server.connectionCount();
}

// A subscribed connection gets every published line and stays open however quiet it is; the
// others get none.
TEST_F(ControlServerLimits, PublishedEventsReachTheSubscribersOnly)
{
    server.setIdleTimeout(100);
    auto watcher = connectClient();
    auto asker = connectClient();
    ASSERT_TRUE(ask(*watcher, R"({"cmd":"watch"})").value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(server.subscriberCount(), 1);
    ASSERT_TRUE(ask(*asker, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
    runEventsFor(300);
    EXPECT_TRUE(closed(*asker));
    ASSERT_FALSE(closed(*watcher));

    server.publish(QJsonObject{{QStringLiteral("event"), QStringLiteral("change")}, {QStringLiteral("n"), 1}});
    server.publish(QJsonObject{{QStringLiteral("event"), QStringLiteral("change")}, {QStringLiteral("n"), 2}});
    ASSERT_TRUE(eventually([&] { return watcher->bytesAvailable() >= 2 * qint64(sizeof(R"({"event":"change","n":1})")); }));
    EXPECT_EQ(watcher->readLine(), QByteArray(R"({"event":"change","n":1})" "\n"));
    EXPECT_EQ(watcher->readLine(), QByteArray(R"({"event":"change","n":2})" "\n"));
    watcher->abort();
    EXPECT_TRUE(eventually([&] { return server.subscriberCount() == 0; }));
}

// Three clients whose requests are all waiting before the server looks: they are served one
// request each, in the order they came, round after round; none waits for a later one's requests.
TEST_F(ControlServerLimits, ReadyClientsAreServedInTurnInTheOrderTheyCame)
{
    std::vector<int> raw;
    for (const char* name : {"first", "second", "third"}) {
        const int fd = connectRaw(path);
        ASSERT_GE(fd, 0);
        raw.push_back(fd);
        QByteArray three;
        for (int i = 0; i < 3; ++i) three += QByteArray(R"({"cmd":"status","from":")") + name + "\"}\n";
        ASSERT_TRUE(sendAll(fd, three));
    }
    EXPECT_TRUE(eventually([&] { return handled.size() == 9; })) << handled.size();
    std::vector<std::string> order;
    for (const QString& from : handled) order.push_back(from.toStdString());
    const std::vector<std::string> expected = {"first", "second", "third", "first", "second",
                                               "third", "first", "second", "third"};
    EXPECT_EQ(order, expected);
    for (const int fd : raw) ::close(fd);
}

// A client that never subscribed gets the replies to its own requests and nothing else, while
// a subscriber on the same server gets the events.
TEST_F(ControlServerLimits, APlainClientNeverGetsALineItDidNotAskFor)
{
    auto watcher = connectClient();
    auto plain = connectClient();
    ASSERT_TRUE(ask(*watcher, R"({"cmd":"watch"})").value(QStringLiteral("ok")).toBool());
    const QJsonObject reply = ask(*plain, R"({"cmd":"status"})");
    ASSERT_EQ(reply, QJsonObject({{QStringLiteral("ok"), true}}));

    server.publish(QJsonObject{{QStringLiteral("event"), QStringLiteral("change")}, {QStringLiteral("n"), 1}});
    ASSERT_TRUE(eventually([&] { return watcher->canReadLine(); }));
    EXPECT_EQ(watcher->readLine().toStdString(), R"({"event":"change","n":1})" "\n");

    // Its next line is the reply to its next request.
    plain->write(R"({"cmd":"status"})" "\n");
    plain->flush();
    ASSERT_TRUE(eventually([&] { return plain->canReadLine(); }));
    EXPECT_EQ(plain->readLine().toStdString(), R"({"ok":true})" "\n");
    EXPECT_EQ(plain->bytesAvailable(), 0);
}

TEST_F(ControlServerLimits, TheSocketFileIsTheOwnersAlone)
{
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600U);
}

// The private folder and the socket's mode keep other users out; the peer check does so on its
// own. With both opened up, another user's connection is still refused: closed, never answered.
TEST_F(ControlServerLimits, AnotherUsersConnectionIsRefusedWithFolderAndSocketOpen)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to connect as another user";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(nobody->pw_uid, 0U);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    static std::vector<QString> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings.push_back(m);
    });

    // The child says what it saw in its exit status: 0 closed unanswered, 1 answered, 2 no connection.
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const QByteArray native = QFile::encodeName(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        const int fd = connectRaw(QString::fromLocal8Bit(native));
        if (fd < 0) ::_exit(2);
        const char request[] = "{\"cmd\":\"status\",\"from\":\"nobody\"}\n";
        (void)::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL);
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        // The bound only ends a hung run.
        if (::poll(&p, 1, 20000) <= 0) ::_exit(4);
        ::_exit(::recv(fd, &byte, 1, 0) > 0 ? 1 : 0);
    }
    int status = -1;
    EXPECT_TRUE(eventually([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 30000));
    qInstallMessageHandler(previous);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(handled.empty());
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const QString& w) {
        return w.contains(QStringLiteral("refused a connection from another user"));
    }));
    // The owner is served as before.
    auto own = connectClient();
    EXPECT_TRUE(ask(*own, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
}

// Out of file descriptors, accept fails. The socket once closed for good with nothing logged;
// now the failure is logged, accepting pauses, and the server serves again once fds are free.
TEST_F(ControlServerLimits, AFailedAcceptPausesAndTheServerStaysUp)
{
    static std::vector<QString> warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings.push_back(m);
    });

    // Clients connect first (their half needs no accept); then the process may open only a few
    // more descriptors, fewer than the server needs to take them all in.
    std::vector<int> raw;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    for (int i = 0; i < 12; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        raw.push_back(fd);
    }
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int open = static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    rlimit low = old;
    low.rlim_cur = static_cast<rlim_t>(open + 4);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    runEventsFor(500);
    const int acceptedWhileShort = server.connectionCount();

    for (const int fd : raw) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(eventually([&] { return server.connectionCount() == 0; }));
    qInstallMessageHandler(previous);

    EXPECT_LT(acceptedWhileShort, 12);
    EXPECT_TRUE(server.isListening());
    auto client = connectClient();
    EXPECT_TRUE(ask(*client, R"({"cmd":"status"})").value(QStringLiteral("ok")).toBool());
    const bool logged = std::any_of(warnings.begin(), warnings.end(),
                                    [](const QString& w) { return w.contains(QStringLiteral("cannot accept")); });
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace pavona
