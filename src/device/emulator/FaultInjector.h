#pragma once

#include "device/Report.h"

#include <cstdint>
#include <deque>
#include <optional>

namespace pavona {

// Faults the emulated device can be told to make in its answers.
enum class FaultKind {
    NoReply,            // the command is taken, no answer comes
    LateReply,          // the answer comes extraDelayMs later than usual
    WrongCode,          // the answer carries another reply code (well-formed)
    BadCheckByte,       // the answer's check byte is wrong
    Garbage,            // a report of noise comes instead of the answer
    UnplugMidExchange,  // the device takes the command and is unplugged before it answers
};

struct Fault {
    FaultKind kind = FaultKind::NoReply;
    int replies = 1;           // how many of the next answers it spoils
    int extraDelayMs = 0;      // LateReply
    std::uint8_t code = 0;     // WrongCode: the code to send; 0 = the right code with bit 4 flipped
};

// What becomes of one answer.
struct ReplyPlan {
    std::optional<Report> report;  // empty: nothing is sent
    int extraDelayMs = 0;
    bool unplug = false;  // the device goes away (after the usual latency)
};

// Faults queue up and are used in order: each one spoils the next `replies` answers of the
// device, then the next fault takes over. Commands the device does not answer use up nothing.
class FaultInjector {
public:
    void add(const Fault& fault);
    void clear() { faults_.clear(); }
    [[nodiscard]] bool idle() const { return faults_.empty(); }
    [[nodiscard]] ReplyPlan apply(const Report& reply);

    // The noise sent for FaultKind::Garbage: not well-formed, no known code.
    [[nodiscard]] static Report garbageReport();

private:
    std::deque<Fault> faults_;
};

}  // namespace pavona
