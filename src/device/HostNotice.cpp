#include "device/HostNotice.h"

namespace pavona {

namespace {
constexpr std::uint8_t kRegisterWrite = 0x6E;
constexpr std::uint8_t kHostNoticeReply = 0xEE;  // the register write's acknowledgement code
}  // namespace

DeviceCommand hostNoticeCommand(HostNoticeMode mode)
{
    const std::uint8_t v = mode == HostNoticeMode::Connect ? 0x04 : 0x05;
    return makeCommand(kRegisterWrite, BlockBytes{0x00, 0x02, 0x01, v, 0x00, 0x00, 0x00, 0x00});
}

int SendHostNotice(CommandTransport& transport, HostNoticeMode mode, RequestPasses passes)
{
    DeviceCommand command = hostNoticeCommand(mode);
    transport.setAltReply(kHostNoticeReply);
    // Sent as a request: its byte 1 (0) is the code, and the device answers with 0xEE instead.
    const bool answered = transport.RecvCommandJY(command[1], command, passes);
    return answered && transport.replyRecord()[0] == kHostNoticeReply ? 0 : -1;
}

}  // namespace pavona
