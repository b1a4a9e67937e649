#pragma once

#include "device/HidApi.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pavona::test {

// A HID library with made-up nodes: what is enumerated, which opens fail, what reads return.
// Records every write and every open and close. Thread-safe: HidDeviceAccess reads on its own
// thread while the test writes, opens and closes on the UI thread.
class FakeHidApi final : public HidApi {
public:
    using Bytes = std::vector<std::uint8_t>;

    // Adds an interface of a device; enumerated in the order added.
    void addInterface(std::uint16_t vendorId, std::uint16_t productId, HidInterfaceInfo info);
    // The device is unplugged: no longer enumerated, and reads on its open nodes fail.
    void unplugAll();
    // Every later open of the node fails with this errno after `successes` more opens succeed.
    void refuseOpen(const std::string& path, int errorNumber, int successes = 0);
    // The next reads of the node return these bytes, one report a read.
    void queueInput(const std::string& path, Bytes report);
    // A read of the node that comes to this point of the queue fails, as for a pulled device.
    void queueReadError(const std::string& path);

    [[nodiscard]] std::vector<Bytes> writes(const std::string& path) const;
    [[nodiscard]] int opens(const std::string& path) const;
    [[nodiscard]] int openConnections(const std::string& path) const;
    [[nodiscard]] int readsAfterAnError() const;
    // A connection was closed while a read on it was still running.
    [[nodiscard]] bool closedDuringARead() const;

    std::vector<HidInterfaceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
    std::unique_ptr<HidConnection> openPath(const std::string& path) override;
    std::string openErrorText() override;

private:
    class Connection;
    struct Refusal {
        int errorNumber = 0;
        int successes = 0;
    };
    struct Node {
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        HidInterfaceInfo info;
        bool present = true;
        std::optional<Refusal> refusal;
        std::deque<std::optional<Bytes>> input;  // nullopt: a failing read
        std::vector<Bytes> writes;
        int opens = 0;
        int openConnections = 0;
        bool failed = false;  // a read has failed; every later one fails too
    };

    Node* findNode(const std::string& path);
    const Node* findNode(const std::string& path) const;

    mutable std::mutex mutex_;
    std::condition_variable inputArrived_;
    std::vector<Node> nodes_;
    std::string openError_;
    int readsAfterAnError_ = 0;
    bool closedDuringARead_ = false;
};

}  // namespace pavona::test
