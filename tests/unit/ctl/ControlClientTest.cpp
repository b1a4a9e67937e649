// The client's reading of the panel's lines against a peer of the test's own on a real socket.
#include "ctl/ControlClient.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace pavona::ctl {
namespace {

constexpr qsizetype kMiB = 1024 * 1024;

// A listening socket in a folder of its own; the peer is the one connection accepted on it,
// fed by a thread while the client reads.
class Peer {
public:
    Peer()
    {
        path_ = dir_.filePath(QStringLiteral("control.sock"));
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path_);
        std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
    }
    ~Peer()
    {
        if (writer_.joinable()) writer_.join();
        if (fd_ >= 0) ::close(fd_);
        ::close(listener_);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    [[nodiscard]] const QString& path() const { return path_; }

    // After the client connected: runs `feed` with the peer's descriptor on a thread. The peer
    // closes its end when `feed` returns.
    void start(std::function<void(int)> feed)
    {
        fd_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ASSERT_GE(fd_, 0);
        writer_ = std::thread([this, feed = std::move(feed)] {
            feed(fd_);
            ::shutdown(fd_, SHUT_WR);
        });
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int listener_ = -1;
    int fd_ = -1;
    std::thread writer_;
};

// Writes all of `bytes`; false once the client went away.
bool sendAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Sends `chunk` again and again without a line end until the client goes away, or 256 MiB went
// (so a client that takes everything sees the end instead of hanging the test).
void flood(int fd, const QByteArray& chunk)
{
    for (qsizetype sent = 0; sent < 256 * kMiB && sendAll(fd, chunk); sent += chunk.size()) {
    }
}

struct Outcome {
    ControlClient::Wait wait;
    qsizetype lineSize = 0;  // of the line, when one came
};

std::string name(ControlClient::Wait w)
{
    switch (w) {
    case ControlClient::Wait::Line: return "line";
    case ControlClient::Wait::Closed: return "closed";
    case ControlClient::Wait::TimedOut: return "timed out";
    case ControlClient::Wait::Interrupted: return "interrupted";
    case ControlClient::Wait::TooLong: return "too long";
    }
    return "?";
}

TEST(ControlClient, EveryLineUpToTheBoundAndNothingPastIt)
{
    const QByteArray aMiB(kMiB, 'a');
    const struct {
        const char* what;
        std::function<void(int)> feed;
        std::int64_t clockStepMs;  // how far the clock moves each time the client reads it
        std::vector<Outcome> outcomes;
    } cases[] = {
        {"a line of exactly 1 MiB, then the end",
         [&](int fd) { sendAll(fd, aMiB + "\nb\n"); },
         0,
         {{ControlClient::Wait::Line, kMiB}, {ControlClient::Wait::Line, 1}, {ControlClient::Wait::Closed}}},
        {"a line one byte past 1 MiB, whose end comes: refused, and so is all after it",
         [&](int fd) { sendAll(fd, aMiB + "a\nb\n"); },
         0,
         {{ControlClient::Wait::TooLong}, {ControlClient::Wait::TooLong}}},
        {"a reply of 100 MiB", [&](int fd) { sendAll(fd, QByteArray(100 * kMiB, 'x') + '\n'); }, 0,
         {{ControlClient::Wait::TooLong}}},
        {"a line that never ends", [](int fd) { flood(fd, QByteArray(64 * 1024, 'x')); }, 0,
         {{ControlClient::Wait::TooLong}}},
        // Every read finds bytes waiting, far fewer than the bound by the deadline: only the
        // deadline can end the wait.
        {"bytes that keep coming past the deadline", [](int fd) { flood(fd, QByteArray(64 * 1024, 'x')); }, 1000,
         {{ControlClient::Wait::TimedOut}, {ControlClient::Wait::TimedOut}}},
        {"bytes that trickle in past the deadline", [](int fd) { flood(fd, QByteArray(1, 'x')); }, 1000,
         {{ControlClient::Wait::TimedOut}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        std::int64_t now = 0;
        auto client = std::make_unique<ControlClient>([&now, step = c.clockStepMs] { return now += step; });
        QString error;
        ASSERT_EQ(client->connectTo(peer.path(), &error), ControlClient::Connect::Done) << error.toStdString();
        peer.start(c.feed);
        for (const Outcome& expected : c.outcomes) {
            QByteArray line;
            const ControlClient::Wait wait = client->readLine(&line, 10000);
            ASSERT_EQ(name(wait), name(expected.wait));
            if (wait == ControlClient::Wait::Line) {
                EXPECT_EQ(line.size(), expected.lineSize);
            }
        }
        // The client's end closes first, so a feeding peer stops.
        client.reset();
    }
}

// Lines of every length from 0 to 5000 bytes in one stream, cut by the socket wherever it likes:
// each comes back whole and in order.
TEST(ControlClient, LinesCutAcrossReadsComeBackWhole)
{
    QByteArray stream;
    std::vector<QByteArray> lines;
    for (int i = 0; i <= 5000; ++i) {
        lines.push_back(QByteArray(i, static_cast<char>('a' + i % 26)) + QByteArray::number(i));
        stream += lines.back() + '\n';
    }
    Peer peer;
    ControlClient client;
    QString error;
    ASSERT_EQ(client.connectTo(peer.path(), &error), ControlClient::Connect::Done) << error.toStdString();
    peer.start([&](int fd) { sendAll(fd, stream); });
    for (const QByteArray& expected : lines) {
        QByteArray line;
        ASSERT_EQ(name(client.readLine(&line, 10000)), name(ControlClient::Wait::Line));
        ASSERT_EQ(line, expected);
    }
    QByteArray line;
    EXPECT_EQ(name(client.readLine(&line, 10000)), name(ControlClient::Wait::Closed));
}

TEST(ControlClient, ARequestSaysWhyItGotNoReply)
{
    const struct {
        const char* what;
        std::function<void(int)> feed;
        std::int64_t clockStepMs;
        const char* error;
    } cases[] = {
        {"a reply of 2 MiB", [](int fd) { sendAll(fd, "{\"x\":\"" + QByteArray(2 * kMiB, 'x') + "\"}\n"); }, 0,
         "the panel's reply is longer than 1 MiB"},
        {"a reply that keeps coming", [](int fd) { flood(fd, QByteArray(64 * 1024, ' ')); }, 1000,
         "the panel did not answer within 10 s"},
        {"a line that is no JSON object", [](int fd) { sendAll(fd, "[1]\n"); }, 0, "the panel's reply is not a JSON object"},
        {"the end of the connection", [](int) {}, 0, "the panel closed the connection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        std::int64_t now = 0;
        auto client = std::make_unique<ControlClient>([&now, step = c.clockStepMs] { return now += step; });
        QString error;
        ASSERT_EQ(client->connectTo(peer.path(), &error), ControlClient::Connect::Done) << error.toStdString();
        peer.start(c.feed);
        EXPECT_FALSE(client->request(QJsonObject{{QStringLiteral("cmd"), QStringLiteral("status")}}, 10000, &error));
        EXPECT_EQ(error.toStdString(), c.error);
        client.reset();
    }
}

}  // namespace
}  // namespace pavona::ctl
