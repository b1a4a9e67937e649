#include "device/CommandTransport.h"

#include "device/DeviceLog.h"

namespace pavona {

namespace {

constexpr int kPauseBeforeExchangeMs = 10;   // the microcontroller needs a gap between reports
constexpr int kPollSleepMs = 10;
constexpr int kPollLimit = 20;
constexpr std::int64_t kFirstPollMinimumSendMs = 5;
constexpr std::int64_t kFirstPollMinimumRequestMs = 50;  // requests take longer to answer
// A reply with a foreign code (e.g. a leftover AltReply match) is tolerated until this poll
// index, so the right acknowledgement can still overwrite it.
constexpr int kForeignReplyLastChancePoll = 11;
constexpr int kPauseAfterUnansweredSendMs = 10;
constexpr int kPauseBeforeRepeatMs = 3;

constexpr std::uint8_t kAckBit = 0x80;             // acknowledgement code = command byte | 0x80
constexpr std::uint8_t kCommandNumberMask = 0x3F;  // low six bits of the command byte
constexpr std::uint8_t kForbiddenSubCode = 2;      // sub-code 2 must never reach the device

// Output report layout.
constexpr std::size_t kOutCommandByte = 2;
constexpr std::size_t kOutMarkerHigh = 5;
constexpr std::size_t kOutMarkerLow = 6;
constexpr std::size_t kOutData = 7;  // d0..d7 at 7..14
constexpr std::size_t kOutCheck = 15;
constexpr std::uint8_t kMarkerHigh = 0x0C;  // fixed marker the firmware looks for
constexpr std::uint8_t kMarkerLow = 0x45;

// Input report layout: code in b1, d0 in b2, d1..d7 in b7..b13, check byte in b14.
constexpr std::size_t kInCode = 1;
constexpr std::size_t kInFirstData = 2;
constexpr std::size_t kInMoreData = 7;
constexpr std::size_t kInCheck = 14;

// Device-initiated reports.
constexpr std::uint8_t kStateReport = 0x42;
constexpr std::uint8_t kKeyReport = 0x6F;
constexpr std::uint8_t kBlockEchoReport = 0x60;  // carries a block; only stored
constexpr std::uint8_t kIgnoredKeyReport = 0xFA;  // d0 of a key report that has no key in it

BlockBytes reportDataBytes(const Report& report)
{
    BlockBytes data{};
    data[0] = report[kInFirstData];
    for (std::size_t i = 0; i < 7; ++i) data[i + 1] = report[kInMoreData + i];
    return data;
}

}  // namespace

DeviceCommand makeCommand(std::uint8_t commandByte, const BlockBytes& data)
{
    DeviceCommand command{};
    command[0] = commandByte;
    for (std::size_t i = 0; i < data.size(); ++i) command[i + 1] = data[i];
    command[9] = checkByte(command);
    return command;
}

std::uint8_t checkByte(const DeviceCommand& command)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < 9; ++i) sum += command[i];
    return static_cast<std::uint8_t>(~sum & 0xFFu);
}

Report buildOutputReport(const DeviceCommand& command)
{
    Report report{};
    report[kOutCommandByte] = command[0];
    report[kOutMarkerHigh] = kMarkerHigh;
    report[kOutMarkerLow] = kMarkerLow;
    for (std::size_t i = 0; i < 8; ++i) report[kOutData + i] = command[i + 1];
    report[kOutCheck] = command[9];
    return report;
}

Report unpackReportWords(const std::array<std::uint32_t, 4>& words)
{
    Report report{};
    for (std::size_t k = 0; k < report.size(); ++k) {
        const unsigned shift = 24u - 8u * static_cast<unsigned>(k % 4);
        report[k] = static_cast<std::uint8_t>((words[k / 4] >> shift) & 0xFFu);
    }
    return report;
}

std::array<std::uint32_t, 4> packReportWords(const Report& report)
{
    std::array<std::uint32_t, 4> words{};
    for (std::size_t k = 0; k < report.size(); ++k) {
        const unsigned shift = 24u - 8u * static_cast<unsigned>(k % 4);
        words[k / 4] |= static_cast<std::uint32_t>(report[k]) << shift;
    }
    return words;
}

bool isWellFormed(const Report& report)
{
    unsigned sum = report[kInCode] + report[kInFirstData];
    for (std::size_t i = 0; i < 7; ++i) sum += report[kInMoreData + i];
    return static_cast<std::uint8_t>(~report[kInCheck] & 0xFFu) == static_cast<std::uint8_t>(sum & 0xFFu);
}

CommandTransport::CommandTransport(DeviceAccess& device, EventPump& pump, LinkState& link)
    : device_(device), pump_(pump), link_(link)
{
}

void CommandTransport::clearReplyState()
{
    reportBuffer_.fill(0);
    replyRecord_.fill(0);
    reportData_.fill(0);
    ackReceived_.store(false, std::memory_order_release);
    expectedReply_.store(0, std::memory_order_relaxed);
    altReply_.store(0, std::memory_order_relaxed);
}

// A poll: sleep, hand one pending event to its handler, read the clock. The first poll is
// repeated until the answer is in or the first-poll minimum has passed since the wait began.
template <typename AfterPoll>
std::optional<bool> CommandTransport::runPolls(std::int64_t firstPollMinimumMs, AfterPoll afterPoll)
{
    const std::int64_t t0 = pump_.now();
    for (int poll = 0; poll < kPollLimit; ++poll) {
        std::int64_t t = t0;
        do {
            pump_.sleep(kPollSleepMs);
            (void)pump_.dispatchPending();
            t = pump_.now();
        } while (poll == 0 && !ackReceived() && t - t0 < firstPollMinimumMs);
        if (std::optional<bool> result = afterPoll(poll)) return result;
    }
    return std::nullopt;
}

void CommandTransport::sendReportBuffer(const DeviceCommand& command, std::uint8_t awaitedReply)
{
    reportBuffer_ = buildOutputReport(command);
    ackReceived_.store(false, std::memory_order_release);
    expectedReply_.store(awaitedReply, std::memory_order_relaxed);
    device_.outputReport(reportBuffer_);
    reportBuffer_.fill(0);
}

void CommandTransport::writeZeroReport()
{
    // Ends every exchange that got as far as sending; the firmware treats it as "done".
    reportBuffer_.fill(0);
    device_.outputReport(reportBuffer_);
}

void CommandTransport::finishExchange()
{
    writeZeroReport();
    ackReceived_.store(false, std::memory_order_release);
    expectedReply_.store(0, std::memory_order_relaxed);
}

bool CommandTransport::SendCommandJY(std::uint8_t code, DeviceCommand& command)
{
    if (link_.Quitting) return false;
    pump_.sleep(kPauseBeforeExchangeMs);
    command[9] = checkByte(command);
    if (code != (command[0] & kCommandNumberMask)) return false;

    const auto awaited = static_cast<std::uint8_t>(command[0] | kAckBit);
    sendReportBuffer(command, awaited);

    const std::optional<bool> result =
        runPolls(kFirstPollMinimumSendMs, [&](int poll) -> std::optional<bool> {
            if (!ackReceived()) return std::nullopt;
            if (replyRecord_[0] == awaited) {
                finishExchange();
                return true;
            }
            if (poll >= kForeignReplyLastChancePoll) {
                finishExchange();
                return false;
            }
            return std::nullopt;
        });
    if (result) return *result;

    // Unanswered: ExpectedReply keeps the code, so a late acknowledgement is still taken in.
    writeZeroReport();
    pump_.sleep(kPauseAfterUnansweredSendMs);
    ackReceived_.store(false, std::memory_order_release);
    qCDebug(lcDevice) << "no acknowledgement for command" << Qt::hex << command[0];
    return false;
}

bool CommandTransport::RecvCommandJY(std::uint8_t code, DeviceCommand& command, RequestPasses passes)
{
    for (;;) {
        if (!link_.DeviceOpen) return false;
        // A silent device would otherwise keep the exit waiting forever.
        if (link_.Quitting) return false;
        pump_.sleep(kPauseBeforeExchangeMs);
        command[9] = checkByte(command);
        if (command[1] == kForbiddenSubCode) return false;
        if (code != command[1]) return false;

        sendReportBuffer(command, command[1]);

        const std::optional<bool> result =
            runPolls(kFirstPollMinimumRequestMs, [&](int) -> std::optional<bool> {
                // Unplugged: nothing to end the exchange on.
                if (link_.DeviceRemoved) return false;
                if (link_.Quitting) {
                    if (link_.DeviceOpen) finishExchange();
                    return false;
                }
                if (!ackReceived()) return std::nullopt;
                if (altReply() == 0 && replyRecord_[0] != code) {
                    if (!link_.DeviceOpen) return false;
                    finishExchange();
                    return false;
                }
                if (!link_.DeviceOpen) return false;
                finishExchange();
                altReply_.store(0, std::memory_order_relaxed);
                return true;
            });
        if (result) return *result;

        if (!link_.DeviceOpen) return false;
        writeZeroReport();
        if (passes == RequestPasses::SinglePass) {
            ackReceived_.store(false, std::memory_order_release);
            expectedReply_.store(0, std::memory_order_relaxed);
            return false;
        }
        pump_.sleep(kPauseBeforeRepeatMs);
        ackReceived_.store(false, std::memory_order_release);
        expectedReply_.store(0, std::memory_order_relaxed);
        qCDebug(lcDevice) << "request" << Qt::hex << command[0] << command[1] << "unanswered, sent again";
    }
}

void CommandTransport::OnHidMonitor(std::uint32_t wordParam, const std::array<std::uint32_t, 4>& words)
{
    if (wordParam != kInputReportNotice) return;
    onInputReport(unpackReportWords(words));
}

void CommandTransport::onInputReport(const Report& report)
{
    const std::uint8_t code = report[kInCode];
    if (isWellFormed(report) && (code == kBlockEchoReport || code == kKeyReport || code == kStateReport)) {
        // Device-initiated: never a reply, whatever the running exchange awaits.
        reportData_ = reportDataBytes(report);
        if (code == kStateReport && link_.DeviceConnected && stateReportHandler_) {
            stateReportHandler_(reportData_);
        } else if (code == kKeyReport && reportData_[0] != kIgnoredKeyReport && keyReportHandler_) {
            keyReportHandler_(reportData_);
        }
        return;
    }

    const std::uint8_t alt = altReply();
    if (code == expectedReply() || (alt != 0 && code == alt)) {
        // The check byte of a reply is deliberately not verified: the firmware's replies are
        // accepted on their code alone.
        replyRecord_[0] = code;
        const BlockBytes data = reportDataBytes(report);
        for (std::size_t i = 0; i < data.size(); ++i) replyRecord_[i + 1] = data[i];
        replyRecord_[9] = static_cast<std::uint8_t>(~report[kInCheck] & 0xFFu);
        ackReceived_.store(true, std::memory_order_release);
    }
}

}  // namespace pavona
