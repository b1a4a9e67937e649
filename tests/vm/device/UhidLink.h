#pragma once

#include "DeviceCore.h"
#include "DeviceLink.h"

namespace pavona::vm {

// The device over /dev/uhid (or any descriptor that carries struct uhid_event one per message):
// plugging is UHID_CREATE2, unplugging UHID_DESTROY; output reports come as UHID_OUTPUT and
// input reports go as UHID_INPUT2.
class UhidLink final : public DeviceLink {
public:
    // Takes ownership of fd.
    UhidLink(int fd, DeviceCore& core);
    ~UhidLink() override;
    UhidLink(const UhidLink&) = delete;
    UhidLink& operator=(const UhidLink&) = delete;

    [[nodiscard]] bool plug(std::string& error) override;
    [[nodiscard]] bool unplug(std::string& error) override;
    [[nodiscard]] bool pluggedIn() const override { return plugged_; }
    [[nodiscard]] int pollFd() const override { return fd_; }
    [[nodiscard]] short pollEvents() const override;
    void onReady(short revents) override;
    void sendInput(const Report& report) override;

private:
    int fd_;
    DeviceCore& core_;
    bool plugged_ = false;
};

}  // namespace pavona::vm
