/*
 * Carries control lines from descriptors to a ControlSession and its answers back. The owner's
 * poll loop calls appendPollFds, polls, and hands the same list to onReady, which accepts new
 * clients and lets serve read from ready ones. Each reader buffers its own unfinished line, while
 * all share one session, so a quit from one stops the serving of all.
 */
#include "ControlEndpoint.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pavona::vm {

namespace {

// Repeats after a short write, so a long answer such as a log is not cut off where one write()
// stopped.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a client that went away gets nothing more
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

ControlEndpoint::~ControlEndpoint()
{
    // Only fd is owned and closed; a separate answerFd, such as stdout, stays open.
    for (const Reader& r : readers_) ::close(r.fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
}

bool ControlEndpoint::open(const std::string& path, int answerFd, std::string& error)
{
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISFIFO(st.st_mode)) {
        // Opened for writing too, so the FIFO never reads as ended between two writers.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        readers_.push_back({fd, answerFd, {}});
        return true;
    }
    if (exists && !S_ISSOCK(st.st_mode)) {
        error = path + ": neither a FIFO nor a socket";
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        error = path + ": path too long for a unix socket";
        return false;
    }
    // The check above leaves room for the terminating zero copied here: with the 108 bytes Linux
    // gives sun_path, the longest path is 107.
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // bind() fails on a path that exists, even when no process listens on that socket any more.
    if (exists) ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    socketPath_ = path;
    return true;
}

void ControlEndpoint::addConnection(int fd, int answerFd)
{
    readers_.push_back({fd, answerFd < 0 ? fd : answerFd, {}});
}

void ControlEndpoint::appendPollFds(std::vector<pollfd>& fds) const
{
    if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
    for (const Reader& r : readers_) fds.push_back({r.fd, POLLIN, 0});
}

void ControlEndpoint::onReady(const std::vector<pollfd>& fds)
{
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        if (p.fd == listenFd_) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) addConnection(client);
            continue;
        }
        // Looked up afresh by descriptor, since accepting a client may reallocate readers_ and
        // would leave a kept iterator dangling.
        const auto it = std::find_if(readers_.begin(), readers_.end(), [&p](const Reader& r) { return r.fd == p.fd; });
        // Only marked here and closed after the loop, so the kernel cannot give the number to a
        // new client while older entries of fds are still being matched.
        if (it != readers_.end() && !serve(*it)) it->closed = true;
        if (session_.quitRequested()) break;
    }
    std::erase_if(readers_, [](const Reader& r) {
        if (r.closed) ::close(r.fd);
        return r.closed;
    });
}

bool ControlEndpoint::serve(Reader& reader)
{
    char chunk[1024];
    const ssize_t n = ::read(reader.fd, chunk, sizeof chunk);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return false;
    // Lines may arrive in pieces: "st" waits in the buffer until "ate\n" completes it as "state".
    reader.buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while (!session_.quitRequested() && (end = reader.buffer.find('\n')) != std::string::npos) {
        const std::string line = reader.buffer.substr(0, end);
        reader.buffer.erase(0, end + 1);
        writeAll(reader.answerFd, session_.handleLine(line));
    }
    if (reader.buffer.size() > kMaxLine) {
        writeAll(reader.answerFd, "error: line longer than 4096 bytes\n");
        reader.buffer.clear();
    }
    return true;
}

}  // namespace pavona::vm
