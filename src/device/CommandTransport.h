#pragma once

#include "core/Bytes.h"
#include "device/DeviceAccess.h"
#include "device/EventPump.h"
#include "device/LinkState.h"
#include "device/Report.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace pavona {

// Command byte, data bytes d0..d7, check byte.
using DeviceCommand = std::array<std::uint8_t, 10>;
// Last accepted reply: [0] = report code, [1..8] = d0..d7, [9] = complement of the check byte.
using ReplyRecord = std::array<std::uint8_t, 10>;

[[nodiscard]] DeviceCommand makeCommand(std::uint8_t commandByte, const BlockBytes& data);
// Complement of the low 8 bits of the sum of bytes 0..8.
[[nodiscard]] std::uint8_t checkByte(const DeviceCommand& command);
[[nodiscard]] Report buildOutputReport(const DeviceCommand& command);
// Report byte k is bits (31 - 8*(k mod 4)) .. (24 - 8*(k mod 4)) of word k / 4.
[[nodiscard]] Report unpackReportWords(const std::array<std::uint32_t, 4>& words);
[[nodiscard]] std::array<std::uint32_t, 4> packReportWords(const Report& report);
// complement(b14) == low 8 bits of b1 + b2 + b7..b13
[[nodiscard]] bool isWellFormed(const Report& report);

// Whether a request that goes unanswered for 20 polls is sent again.
enum class RequestPasses { RepeatUntilAnswered, SinglePass };

// Sends commands and requests and waits for their answers while it keeps the event loop running;
// routes device-initiated reports. One exchange at a time; callers serialise through PanelBusy.
class CommandTransport {
public:
    static constexpr std::uint32_t kInputReportNotice = 0xFE;  // word parameter of an input report

    // Device-initiated state report 0x42, given d0..d7, while DeviceConnected is set.
    using StateReportHandler = std::function<void(const BlockBytes&)>;
    // Key report 0x6F (d0 != 0xFA), given a copy of d0..d7. The handler queues the key action.
    using KeyReportHandler = std::function<void(BlockBytes)>;

    CommandTransport(DeviceAccess& device, EventPump& pump, LinkState& link);

    // Sends a command and waits for its acknowledgement (command byte | 0x80).
    [[nodiscard]] bool SendCommandJY(std::uint8_t code, DeviceCommand& command);
    // Sends a request and waits for its reply (code = byte 1, or AltReply when set). Ends with
    // false, too, once Quitting is set; SinglePass gives up after one unanswered pass, so the exit
    // never hangs on a silent device.
    [[nodiscard]] bool RecvCommandJY(std::uint8_t code, DeviceCommand& command,
                                     RequestPasses passes = RequestPasses::RepeatUntilAnswered);

    // The notification of an input report in the form the device-access layer defines it:
    // word parameter and four 32-bit words.
    void OnHidMonitor(std::uint32_t wordParam, const std::array<std::uint32_t, 4>& words);
    // The same for a backend that has the 16 bytes already; both paths behave the same.
    void onInputReport(const Report& report);

    void setStateReportHandler(StateReportHandler handler) { stateReportHandler_ = std::move(handler); }
    void setKeyReportHandler(KeyReportHandler handler) { keyReportHandler_ = std::move(handler); }

    void setAltReply(std::uint8_t code) { altReply_.store(code, std::memory_order_relaxed); }
    [[nodiscard]] std::uint8_t altReply() const { return altReply_.load(std::memory_order_relaxed); }
    [[nodiscard]] std::uint8_t expectedReply() const { return expectedReply_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool ackReceived() const { return ackReceived_.load(std::memory_order_acquire); }
    [[nodiscard]] const ReplyRecord& replyRecord() const { return replyRecord_; }
    [[nodiscard]] const BlockBytes& reportData() const { return reportData_; }
    void setReportData(const BlockBytes& data) { reportData_ = data; }
    // Start-up clears the reply state.
    void clearReplyState();

private:
    // Runs the polls of one wait; afterPoll(pollIndex) returns a result to end the wait with, or
    // nothing to keep polling. Empty when all polls ran without an end.
    template <typename AfterPoll>
    std::optional<bool> runPolls(std::int64_t firstPollMinimumMs, AfterPoll afterPoll);
    void sendReportBuffer(const DeviceCommand& command, std::uint8_t awaitedReply);
    void writeZeroReport();
    // Zero report, AckReceived and ExpectedReply cleared: the end of an answered exchange.
    void finishExchange();

    DeviceAccess& device_;
    EventPump& pump_;
    LinkState& link_;
    Report reportBuffer_{};
    ReplyRecord replyRecord_{};
    BlockBytes reportData_{};
    // The wait may run on another thread than the report handler; the handler fills replyRecord_
    // before it raises ackReceived_ (release), the waiter reads it after seeing the flag (acquire).
    std::atomic<bool> ackReceived_{false};
    std::atomic<std::uint8_t> expectedReply_{0};
    std::atomic<std::uint8_t> altReply_{0};
    StateReportHandler stateReportHandler_;
    KeyReportHandler keyReportHandler_;
};

}  // namespace pavona
