#pragma once

// A control-socket client on plain non-blocking system calls, so one loop can write requests,
// read replies and watch other things without any of them waiting on another.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace pavona::bench {

class LineClient {
public:
    LineClient() = default;
    ~LineClient()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connectTo(const std::string& path)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
        return ::fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
    }
    [[nodiscard]] int fd() const { return fd_; }

    // Queues a line and writes what the socket takes now.
    void send(const std::string& line)
    {
        out_ += line;
        out_ += '\n';
        flush();
    }
    void flush()
    {
        while (!out_.empty()) {
            const ssize_t n = ::write(fd_, out_.data(), out_.size());
            if (n <= 0) return;
            out_.erase(0, static_cast<std::size_t>(n));
        }
    }
    [[nodiscard]] bool pendingOutput() const { return !out_.empty(); }

    // Reads what has come; the number of complete lines now waiting.
    int readAvailable()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            in_.append(buffer, static_cast<std::size_t>(n));
        }
        int lines = 0;
        for (char c : in_)
            if (c == '\n') ++lines;
        return lines;
    }
    // The oldest complete line, taken off; false when none.
    bool takeLine(std::string* line)
    {
        const auto end = in_.find('\n');
        if (end == std::string::npos) return false;
        if (line != nullptr) *line = in_.substr(0, end);
        in_.erase(0, end + 1);
        return true;
    }

    pollfd pollEntry() const { return {fd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0}; }

private:
    int fd_ = -1;
    std::string out_;
    std::string in_;
};

}  // namespace pavona::bench
