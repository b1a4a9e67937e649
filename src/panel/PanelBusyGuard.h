#pragma once

#include <atomic>

namespace pavona {

// Takes PanelBusy for one handler, preset operation or key action, with one atomic
// test-and-set, and gives it back on every way out. A guard that found the flag already set
// holds nothing and releases nothing: the caller returns at once.
//
//     PanelBusyGuard busy(state.PanelBusy);
//     if (!busy) return;
class PanelBusyGuard {
public:
    explicit PanelBusyGuard(std::atomic<bool>& busy) noexcept
        : busy_(busy), held_(!busy.exchange(true, std::memory_order_acq_rel))
    {
    }
    PanelBusyGuard(const PanelBusyGuard&) = delete;
    PanelBusyGuard& operator=(const PanelBusyGuard&) = delete;
    ~PanelBusyGuard() { release(); }

    [[nodiscard]] bool held() const noexcept { return held_; }
    explicit operator bool() const noexcept { return held_; }

    // Gives the flag back before the end of the scope (some operations clear it before their
    // last file write); later calls and the destructor do nothing more.
    void release() noexcept
    {
        if (!held_) return;
        held_ = false;
        busy_.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool>& busy_;
    bool held_;
};

}  // namespace pavona
