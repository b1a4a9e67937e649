/*
 * Plays fuzzed input reports to the transport on a test rig and checks what its handlers receive.
 * The bytes become a link state, a kind of exchange and a list of reports, which are queued before
 * the exchange runs on virtual time. Afterwards the blocks collected by the two handlers are
 * matched against the reports that were sent.
 */
#include "FuzzBodies.h"

#include "support/TransportRig.h"

#include <algorithm>
#include <vector>

namespace pavona::fuzz {

namespace {

constexpr std::size_t kReportSize = 16;
constexpr std::uint8_t kStateReport = 0x42;
constexpr std::uint8_t kKeyReport = 0x6F;

bool sameData(const Report& report, const BlockBytes& data)
{
    // d0 sits in byte 2, d1 to d7 in bytes 7 to 13.
    if (report[2] != data[0]) return false;
    for (std::size_t i = 1; i < data.size(); ++i)
        if (report[6 + i] != data[i]) return false;
    return true;
}

}  // namespace

std::string checkInputReports(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return "";
    const std::uint8_t mode = data[0];
    std::vector<Report> reports;
    // A tail shorter than a whole report is dropped: 40 bytes give reports at 1 and 17, since 33 +
    // 16 is past the end. At most 64 reports are taken.
    for (std::size_t pos = 1; pos + kReportSize <= size && reports.size() < 64; pos += kReportSize) {
        Report r{};
        std::copy_n(data + pos, kReportSize, r.begin());
        reports.push_back(r);
    }

    test::TransportRig rig;
    rig.link.DeviceConnected = (mode & 0x01) != 0;
    std::vector<BlockBytes> states, keys;
    rig.transport.setStateReportHandler([&](const BlockBytes& d) { states.push_back(d); });
    rig.transport.setKeyReportHandler([&](BlockBytes d) { keys.push_back(d); });
    if (!reports.empty()) rig.device.scriptReplies({reports.front()});
    for (std::size_t i = 0; i < reports.size(); ++i) rig.device.sendFromDevice(reports[i], static_cast<int>(i % 40));

    bool answered = false;
    // Bit 0 is the link state, so the choice starts at bit 1: mode 0x03 means connected with a
    // command, as 3 >> 1 is 1.
    switch ((mode >> 1) % 3) {
    case 0: rig.pump.sleep(50); rig.pump.dispatchAll(); break;
    case 1: {
        DeviceCommand command = test::voiceBlockCommand(BlockBytes{0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x2C, 0x3E});
        answered = rig.transport.SendCommandJY(0x60, command);
        break;
    }
    default: {
        DeviceCommand request = test::readBlockRequest();
        answered = rig.transport.RecvCommandJY(0x41, request, RequestPasses::SinglePass);
        break;
    }
    }
    // Time runs on after the exchange and the queue is emptied, so late reports are counted before
    // the checks.
    rig.pump.sleep(50);
    rig.pump.dispatchAll();

    // A silent or babbling device never keeps an exchange for long (virtual time).
    if (rig.pump.now() > 60000) return "an exchange waited more than a minute";
    if (answered && rig.transport.replyRecord()[0] == 0) return "an answer without a reply code";
    if (!rig.link.DeviceConnected && !states.empty()) return "a state report reached the panel while not connected";
    // Each report a handler got is one the device sent, with the right code.
    for (const BlockBytes& d : states)
        if (std::none_of(reports.begin(), reports.end(),
                         [&](const Report& r) { return r[1] == kStateReport && sameData(r, d); }))
            return "a state report that the device never sent";
    for (const BlockBytes& d : keys)
        if (std::none_of(reports.begin(), reports.end(), [&](const Report& r) { return r[1] == kKeyReport && sameData(r, d); }))
            return "a key report that the device never sent";
    // The searches above would let one sent report vouch for several handled ones, so the totals
    // are compared as well.
    if (states.size() + keys.size() > reports.size()) return "more reports handled than sent";
    return "";
}

}  // namespace pavona::fuzz
