#pragma once

#include "DeviceCore.h"
#include "DeviceLink.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <string>

namespace pavona::vm {

struct GadgetOptions {
    std::filesystem::path configfs = "/sys/kernel/config";
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::string udc;  // empty: the first controller under <sysfs>/class/udc
    // A keyboard interface first and the vendor interface second, as combined devices have.
    bool secondInterface = false;
    // Opens the function's node (O_RDWR | O_NONBLOCK); empty: open(2). Tests hand in a socket.
    std::function<int(const std::filesystem::path&)> openNode;
};

// The device as a USB gadget in configfs (f_hid functions), plugged into a USB device controller
// (dummy_hcd in the test machine) by writing its name to UDC; the vendor function's /dev/hidgN
// is the device side of the host's hidraw node.
class GadgetLink final : public DeviceLink {
public:
    GadgetLink(GadgetOptions options, DeviceCore& core);
    ~GadgetLink() override;  // unplugs and removes the gadget
    GadgetLink(const GadgetLink&) = delete;
    GadgetLink& operator=(const GadgetLink&) = delete;

    // Builds the gadget (a stale one of an earlier run is removed first).
    [[nodiscard]] bool create(std::string& error);
    void remove();

    [[nodiscard]] bool plug(std::string& error) override;
    [[nodiscard]] bool unplug(std::string& error) override;
    [[nodiscard]] bool pluggedIn() const override { return plugged_; }
    [[nodiscard]] int pollFd() const override { return node_; }
    [[nodiscard]] short pollEvents() const override;
    void onReady(short revents) override;
    void sendInput(const Report& report) override;

    [[nodiscard]] std::filesystem::path gadgetDir() const;

private:
    [[nodiscard]] bool openNode(std::string& error);
    void closeNode();
    void flush();

    GadgetOptions options_;
    DeviceCore& core_;
    bool created_ = false;
    bool plugged_ = false;
    int node_ = -1;
    // f_hid takes one input report at a time, until the host has polled it.
    std::deque<Report> pending_;
};

}  // namespace pavona::vm
