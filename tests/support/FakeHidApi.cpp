/*
 * Simulates a HID library whose nodes live in one vector guarded by one mutex; a connection holds
 * an index into it and takes that mutex to write, read and close. Reads wait on a condition
 * variable shared by all nodes, which queued input, queued errors and an unplug signal. Along the
 * way it notes how its caller behaves, such as reading on after a failure or closing during a
 * read. Connections refer back to the FakeHidApi, so it must outlive them.
 */
#include "support/FakeHidApi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace pavona::test {

class FakeHidApi::Connection final : public HidConnection {
public:
    Connection(FakeHidApi& api, std::size_t node) : api_(api), node_(node) {}
    ~Connection() override
    {
        const std::lock_guard lock(api_.mutex_);
        // reading_ is set before readTimeout() takes the mutex and cleared after it is released.
        // wait_for() gives the mutex up while it waits, which lets this destructor in during a
        // blocked read and makes the overlap visible.
        if (reading_.load()) api_.closedDuringARead_ = true;
        --api_.nodes_[node_].openConnections;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int write(const std::uint8_t* data, std::size_t length) override
    {
        const std::lock_guard lock(api_.mutex_);
        Node& node = api_.nodes_[node_];
        if (!node.present) return -1;
        node.writes.emplace_back(data, data + length);
        return static_cast<int>(length);
    }

    int readTimeout(std::uint8_t* data, std::size_t length, int timeoutMs) override
    {
        reading_.store(true);
        const int result = read(data, length, timeoutMs);
        reading_.store(false);
        return result;
    }

    std::string errorText() override { return "Input/output error"; }

private:
    int read(std::uint8_t* data, std::size_t length, int timeoutMs)
    {
        std::unique_lock lock(api_.mutex_);
        Node& node = api_.nodes_[node_];
        // A failure lasts until openPath() opens the node again. Until then queued input is left
        // where it is and each further read is counted.
        if (node.failed) {
            ++api_.readsAfterAnError_;
            return -1;
        }
        // The condition is tested before any waiting, so queued input is returned at once even
        // with a timeout of 0, and a spurious wake-up doesn't end the wait.
        const bool ready = api_.inputArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&node] {
            return !node.input.empty() || !node.present;
        });
        if (!ready) return 0;
        // An unplug wins over reports still queued: with two waiting, the read fails and takes one
        // of them off. An empty entry at the front fails the same way.
        if (!node.present || !node.input.front()) {
            if (!node.input.empty()) node.input.pop_front();
            node.failed = true;
            return -1;
        }
        const Bytes report = *node.input.front();
        node.input.pop_front();
        // A report longer than the buffer is cut: 16 bytes read into a buffer of 8 give 8, and the
        // rest is gone, since the report has left the queue.
        const std::size_t count = std::min(length, report.size());
        std::memcpy(data, report.data(), count);
        return static_cast<int>(count);
    }

    FakeHidApi& api_;
    std::size_t node_;
    std::atomic<bool> reading_{false};
};

void FakeHidApi::addInterface(std::uint16_t vendorId, std::uint16_t productId, HidInterfaceInfo info)
{
    const std::lock_guard lock(mutex_);
    Node node;
    node.vendorId = vendorId;
    node.productId = productId;
    node.info = std::move(info);
    nodes_.push_back(std::move(node));
}

void FakeHidApi::unplugAll()
{
    {
        const std::lock_guard lock(mutex_);
        for (Node& node : nodes_) node.present = false;
    }
    inputArrived_.notify_all();
}

void FakeHidApi::refuseOpen(const std::string& path, int errorNumber, int successes)
{
    const std::lock_guard lock(mutex_);
    if (Node* node = findNode(path)) node->refusal = Refusal{errorNumber, successes};
}

void FakeHidApi::queueInput(const std::string& path, Bytes report)
{
    {
        const std::lock_guard lock(mutex_);
        if (Node* node = findNode(path)) node->input.emplace_back(std::move(report));
    }
    // Wakes every reader, because readers of different nodes wait on the same condition variable;
    // each then tests its own node.
    inputArrived_.notify_all();
}

void FakeHidApi::queueReadError(const std::string& path)
{
    {
        const std::lock_guard lock(mutex_);
        if (Node* node = findNode(path)) node->input.emplace_back(std::nullopt);
    }
    inputArrived_.notify_all();
}

std::vector<FakeHidApi::Bytes> FakeHidApi::writes(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const Node* node = findNode(path);
    return node != nullptr ? node->writes : std::vector<Bytes>{};
}

int FakeHidApi::opens(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const Node* node = findNode(path);
    return node != nullptr ? node->opens : 0;
}

int FakeHidApi::openConnections(const std::string& path) const
{
    const std::lock_guard lock(mutex_);
    const Node* node = findNode(path);
    return node != nullptr ? node->openConnections : 0;
}

int FakeHidApi::readsAfterAnError() const
{
    const std::lock_guard lock(mutex_);
    return readsAfterAnError_;
}

bool FakeHidApi::closedDuringARead() const
{
    const std::lock_guard lock(mutex_);
    return closedDuringARead_;
}

std::vector<HidInterfaceInfo> FakeHidApi::enumerate(std::uint16_t vendorId, std::uint16_t productId)
{
    const std::lock_guard lock(mutex_);
    std::vector<HidInterfaceInfo> found;
    for (const Node& node : nodes_) {
        if (node.present && node.vendorId == vendorId && node.productId == productId) found.push_back(node.info);
    }
    return found;
}

std::unique_ptr<HidConnection> FakeHidApi::openPath(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    Node* node = findNode(path);
    if (node == nullptr || !node->present) {
        openError_ = std::strerror(ENOENT);
        return nullptr;
    }
    // With successes at 2, two opens pass, taking it to 1 and then 0; the third and all later ones
    // fail.
    if (node->refusal) {
        if (node->refusal->successes == 0) {
            openError_ = std::strerror(node->refusal->errorNumber);
            return nullptr;
        }
        --node->refusal->successes;
    }
    ++node->opens;
    ++node->openConnections;
    node->failed = false;
    // The connection gets the node's index rather than its address, because addInterface() may
    // make nodes_ reallocate.
    return std::make_unique<Connection>(*this, static_cast<std::size_t>(node - nodes_.data()));
}

std::string FakeHidApi::openErrorText()
{
    const std::lock_guard lock(mutex_);
    return openError_;
}

FakeHidApi::Node* FakeHidApi::findNode(const std::string& path)
{
    const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.info.path == path; });
    return it != nodes_.end() ? &*it : nullptr;
}

const FakeHidApi::Node* FakeHidApi::findNode(const std::string& path) const
{
    const auto it = std::find_if(nodes_.begin(), nodes_.end(), [&](const Node& n) { return n.info.path == path; });
    return it != nodes_.end() ? &*it : nullptr;
}

}  // namespace pavona::test
