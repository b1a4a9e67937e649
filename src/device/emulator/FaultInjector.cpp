/*
 * Decides what becomes of each reply: apply() alters a copy as the fault at the head of the queue
 * asks, or passes the reply through when the queue is empty, and drops a fault once its count is
 * spent.
 */
#include "device/emulator/FaultInjector.h"

namespace pavona {

namespace {

constexpr std::size_t kCode = 1;
constexpr std::size_t kCheck = 14;

std::uint8_t checkFor(const Report& report)
{
    unsigned sum = report[1] + report[2];
    for (std::size_t i = 7; i <= 13; ++i) sum += report[i];
    return static_cast<std::uint8_t>(~sum & 0xFFu);
}

}  // namespace

void FaultInjector::add(const Fault& fault)
{
    if (fault.replies > 0) faults_.push_back(fault);
}

Report FaultInjector::garbageReport()
{
    return Report{0x5A, 0xC3, 0x99, 0x17, 0xE8, 0x21, 0x7F, 0x00, 0xB4, 0x4D, 0x12, 0xFE, 0x36, 0x8B, 0x00, 0x6C};
}

ReplyPlan FaultInjector::apply(const Report& reply)
{
    if (faults_.empty()) return ReplyPlan{reply};
    Fault& fault = faults_.front();
    ReplyPlan plan{reply};
    switch (fault.kind) {
    case FaultKind::NoReply: plan.report.reset(); break;
    case FaultKind::LateReply: plan.extraDelayMs = fault.extraDelayMs; break;
    case FaultKind::WrongCode:
        // With code 0, a reply code 0xE0 goes out as 0xF0. The check byte is recomputed
        // afterwards, so the code is the only thing wrong.
        plan.report->at(kCode) = fault.code != 0 ? fault.code : static_cast<std::uint8_t>(reply[kCode] ^ 0x10u);
        plan.report->at(kCheck) = checkFor(*plan.report);
        break;
    case FaultKind::BadCheckByte: plan.report->at(kCheck) = static_cast<std::uint8_t>(reply[kCheck] ^ 0xFFu); break;
    case FaultKind::Garbage: plan.report = garbageReport(); break;
    case FaultKind::UnplugMidExchange:
        plan.report.reset();
        plan.unplug = true;
        break;
    }
    // Counted last, because fault refers into the deque and dangles after the pop.
    if (--fault.replies <= 0) faults_.pop_front();
    return plan;
}

}  // namespace pavona
