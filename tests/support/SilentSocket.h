#pragma once

#include <QByteArray>
#include <QString>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace pavona::test {

// A socket that takes connections (the kernel's backlog does) and never says a word, as a hung
// server would.
class SilentSocket {
public:
    explicit SilentSocket(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        if (fd_ < 0 || static_cast<std::size_t>(p.size()) >= sizeof(address.sun_path)) return;
        std::memcpy(address.sun_path, p.constData(), static_cast<std::size_t>(p.size()));
        listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 8) == 0;
    }
    ~SilentSocket()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;
    [[nodiscard]] bool listening() const { return listening_; }

private:
    int fd_ = -1;
    bool listening_ = false;
};

}  // namespace pavona::test
