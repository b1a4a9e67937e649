/*
 * Serves one page over HTTP/1.1 on the loopback interface, one client at a time, closing each
 * connection after one reply. The constructor listens before it starts the thread, so once
 * listening() is true a client can connect at once; if the set-up fails, no thread runs and the
 * port stays 0. The thread accepts in short polls so that it notices the destructor's stop flag.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace pavona::test {

// A web server on 127.0.0.1 that answers every request with one HTML page, on a thread of its
// own, so it serves while a test blocks (waiting on a process or a socket). It counts the
// requests for the page itself ("/"), not those a browser makes on the side (favicon).
class LocalHttpServer {
public:
    explicit LocalHttpServer(std::string html) : html_(std::move(html))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // sin_port stays 0, so the kernel picks a free port and getsockname() reads back which
        // one. Tests side by side then don't collide.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LocalHttpServer()
    {
        // The thread is joined before fd_ is closed, or it could poll a descriptor that is gone or
        // reused. An idle thread sees the flag within about 50 ms.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    [[nodiscard]] bool listening() const { return port_ != 0; }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    [[nodiscard]] int pageRequests() const { return pageRequests_; }

private:
    void serve()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            answer(client);
            ::close(client);
        }
    }
    void answer(int client)
    {
        std::string request;
        char buf[2048];
        // A request may come in several reads, so bytes collect until the blank line that ends the
        // headers. A client silent for 2 s is dropped without a reply.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) return;
            const ssize_t n = ::read(client, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, static_cast<std::size_t>(n));
        }
        // The space after the slash limits the match to the root path: "GET /favicon.ico" gets the
        // 404.
        const bool page = request.rfind("GET / ", 0) == 0;
        if (page) ++pageRequests_;
        const std::string body = page ? html_ : std::string("not here");
        const std::string reply = std::string(page ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
                                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        std::size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t n = ::write(client, reply.data() + sent, reply.size() - sent);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    std::string html_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> pageRequests_{0};
    std::thread thread_;
};

}  // namespace pavona::test
