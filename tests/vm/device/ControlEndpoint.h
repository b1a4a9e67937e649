#pragma once

#include "ControlSession.h"

#include <poll.h>

#include <string>
#include <vector>

namespace pavona::vm {

// Where control lines come from: a FIFO (answers go to a separate descriptor, stdout), a
// listening unix socket (answers go back on each connection), or connections handed in.
class ControlEndpoint {
public:
    explicit ControlEndpoint(ControlSession& session) : session_(session) {}
    ~ControlEndpoint();
    ControlEndpoint(const ControlEndpoint&) = delete;
    ControlEndpoint& operator=(const ControlEndpoint&) = delete;

    // An existing FIFO is read; otherwise a unix stream socket is made at path (a socket left
    // by an earlier run is replaced; any other file there is refused).
    [[nodiscard]] bool open(const std::string& path, int answerFd, std::string& error);
    // A connected stream (tests use one end of a socketpair); takes ownership of fd. Answers go
    // back on fd, or to answerFd when given (stdin's go to stdout).
    void addConnection(int fd, int answerFd = -1);

    void appendPollFds(std::vector<pollfd>& fds) const;
    // Serves whatever of fds (as appended) is ready.
    void onReady(const std::vector<pollfd>& fds);

    static constexpr std::size_t kMaxLine = 4096;

private:
    struct Reader {
        int fd;
        int answerFd;
        std::string buffer;
        bool closed = false;
    };
    // Takes the whole lines out of what arrived; false when the reader is finished with.
    bool serve(Reader& reader);

    ControlSession& session_;
    int listenFd_ = -1;
    std::string socketPath_;
    std::vector<Reader> readers_;
};

}  // namespace pavona::vm
