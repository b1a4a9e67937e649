/*
 * Feeds input reports into the transport and checks where each code ends up: 0x42 goes to the
 * state handler, 0x6F to the key handler, 0x60 only into reportData(), and other codes to the
 * reply path, which takes them in only while they are awaited. Several tests call onInputReport()
 * directly, with no request pending. Those that need an awaited code run RecvCommandJY() against a
 * scripted or silent device. The last test delivers the same reports as words and as bytes and
 * compares everything they leave behind.
 */
#include "support/TransportRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace pavona::test {
namespace {

const BlockBytes kData{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

Report deviceReport(std::uint8_t code, const BlockBytes& data = kData)
{
    return FirmwareModel::makeDeviceReport(code, data);
}

// A transport with both routing targets recorded; no device traffic.
class Routing : public ::testing::Test {
protected:
    Routing()
    {
        rig.transport.setStateReportHandler([this](const BlockBytes& data) { stateReports.push_back(data); });
        rig.transport.setKeyReportHandler([this](BlockBytes data) { keyReports.push_back(data); });
    }

    TransportRig rig;
    std::vector<BlockBytes> stateReports;
    std::vector<BlockBytes> keyReports;
};

TEST_F(Routing, StateReportIsAppliedOnlyOnceConnected)
{
    // Without a connection the 0x42 report is still stored in reportData() but not passed on. It
    // is not replayed after connecting either: the handler ends up with the second block alone.
    rig.link.DeviceConnected = false;
    rig.transport.onInputReport(deviceReport(0x42));
    EXPECT_TRUE(stateReports.empty());
    EXPECT_EQ(rig.transport.reportData(), kData);

    rig.link.DeviceConnected = true;
    const BlockBytes other{0x00, 0x00, 0x80, 0x80, 0xAD, 0xBD, 0x2D, 0xFD};
    rig.transport.onInputReport(deviceReport(0x42, other));
    EXPECT_EQ(stateReports, (std::vector<BlockBytes>{other}));
    EXPECT_EQ(rig.transport.reportData(), other);
}

struct KeyCase {
    const char* name;
    BlockBytes data;
    bool dispatched;
};

TEST_F(Routing, KeyReportGoesToTheKeyHandlerUnlessMarkedIgnored)
{
    // 0xFA in data byte 0 holds a report back from the handler, while its neighbour 0xFB goes
    // through. The held-back block is stored in reportData() all the same.
    const KeyCase cases[] = {
        {"kind 12 key", {0x00, 12, 1, 0, 0, 0, 0, 0}, true},
        {"first byte 0xFA", {0xFA, 12, 1, 0, 0, 0, 0, 0}, false},
        {"first byte 0xFB", {0xFB, 10, 3, 2, 9, 9, 9, 9}, true},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One rig serves all cases, so blocks from earlier ones must go, or the 0xFB case would
        // also find the block of the first.
        keyReports.clear();
        rig.transport.onInputReport(deviceReport(0x6F, c.data));
        EXPECT_EQ(rig.transport.reportData(), c.data);
        if (c.dispatched) {
            EXPECT_EQ(keyReports, (std::vector<BlockBytes>{c.data}));
        } else {
            EXPECT_TRUE(keyReports.empty());
        }
    }
    EXPECT_TRUE(stateReports.empty());
}

TEST_F(Routing, KeyHandlerGetsACopyThatLaterReportsDoNotChange)
{
    rig.transport.onInputReport(deviceReport(0x6F, {0x00, 11, 10, 4, 0, 0, 0, 0}));
    rig.transport.onInputReport(deviceReport(0x42, kData));
    ASSERT_EQ(keyReports.size(), 1u);
    EXPECT_EQ(keyReports[0], (BlockBytes{0x00, 11, 10, 4, 0, 0, 0, 0}));
}

TEST_F(Routing, BlockEchoIsOnlyStored)
{
    rig.transport.onInputReport(deviceReport(0x60));
    EXPECT_EQ(rig.transport.reportData(), kData);
    EXPECT_TRUE(stateReports.empty());
    EXPECT_TRUE(keyReports.empty());
    EXPECT_FALSE(rig.transport.ackReceived());
}

TEST_F(Routing, DeviceInitiatedReportIsNeverAReplyEvenWhenAwaited)
{
    // A request with sub-code 0x42 awaits reply code 0x42; the device's state report is not it.
    DeviceCommand request = makeCommand(0x41, BlockBytes{0x42, 0, 0, 0, 0, 0, 0, 0});
    // The report is well formed, so it goes to the state handler although its code is the awaited
    // one. The reply record stays empty and the wait runs out; SinglePass keeps the request from
    // being sent again.
    rig.device.scriptReplies({deviceReport(0x42)});

    EXPECT_FALSE(rig.transport.RecvCommandJY(0x42, request, RequestPasses::SinglePass));
    EXPECT_EQ(rig.transport.replyRecord(), ReplyRecord{});
    EXPECT_EQ(rig.transport.reportData(), kData);
    EXPECT_EQ(stateReports, (std::vector<BlockBytes>{kData}));
}

TEST_F(Routing, MalformedReportWithADeviceCodeCountsAsAReplyWhenAwaited)
{
    DeviceCommand request = makeCommand(0x41, BlockBytes{0x42, 0, 0, 0, 0, 0, 0, 0});
    Report malformed = deviceReport(0x42);
    // Byte 14 is the check byte. With it wrong, the 0x42 report no longer counts as
    // device-initiated and falls to the reply path, which accepts the awaited code without
    // verifying the check.
    malformed[14] ^= 0xFF;
    rig.device.scriptReplies({malformed});

    EXPECT_TRUE(rig.transport.RecvCommandJY(0x42, request));
    EXPECT_EQ(rig.transport.replyRecord()[0], 0x42);
    EXPECT_TRUE(stateReports.empty());
}

TEST_F(Routing, ReportWithAnotherCodeIsDropped)
{
    rig.transport.onInputReport(deviceReport(0x33));
    EXPECT_FALSE(rig.transport.ackReceived());
    EXPECT_EQ(rig.transport.replyRecord(), ReplyRecord{});
    EXPECT_EQ(rig.transport.reportData(), BlockBytes{});
}

TEST_F(Routing, NotificationWithAnotherWordParameterChangesNothing)
{
    // Both packed reports are well formed, so only the word parameter can be what keeps them from
    // being stored and dispatched.
    for (std::uint32_t wordParam : {0x00u, 0xFDu, 0xFFu, 0x1FEu}) {
        rig.transport.OnHidMonitor(wordParam, packReportWords(deviceReport(0x42)));
        rig.transport.OnHidMonitor(wordParam, packReportWords(deviceReport(0x6F)));
    }
    EXPECT_EQ(rig.transport.reportData(), BlockBytes{});
    EXPECT_TRUE(stateReports.empty());
    EXPECT_TRUE(keyReports.empty());
}

// What a batch of reports leaves behind. The defaulted comparison covers every member, so a single
// equality check shows that two runs agree.
struct Outcome {
    ReplyRecord reply;
    BlockBytes data;
    bool ack;
    std::vector<BlockBytes> states;
    std::vector<BlockBytes> keys;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

TEST(RoutingPaths, WordsAndBytesBehaveTheSame)
{
    const Report garbage = FaultInjector::garbageReport();
    Report badCheck = deviceReport(0x01);
    badCheck[14] ^= 0x0F;
    const Report reports[] = {deviceReport(0x01), badCheck,          deviceReport(0x42), deviceReport(0x6F),
                              deviceReport(0x60), deviceReport(0xEE), garbage};

    // Builds a new rig per run, so nothing from the word run can leak into the byte run.
    const auto run = [&](bool words) {
        TransportRig rig;
        Outcome outcome{};
        rig.transport.setStateReportHandler([&](const BlockBytes& d) { outcome.states.push_back(d); });
        rig.transport.setKeyReportHandler([&](BlockBytes d) { outcome.keys.push_back(d); });
        // Awaiting a read reply makes the reply path reachable.
        rig.device.injectFault({FaultKind::NoReply});
        // The request is written after its 10 ms pause and its first poll lasts until 60 ms, so an
        // event due at 20 ms runs while code 0x01 is awaited.
        rig.at(20, [&] {
            for (const Report& report : reports) {
                if (words) {
                    rig.transport.OnHidMonitor(CommandTransport::kInputReportNotice, packReportWords(report));
                } else {
                    rig.transport.onInputReport(report);
                }
            }
            // Read inside the event, before the request ends, so the outcome shows what routing
            // did and not what the end of the request resets.
            outcome.reply = rig.transport.replyRecord();
            outcome.data = rig.transport.reportData();
            outcome.ack = rig.transport.ackReceived();
        });
        DeviceCommand read = readBlockRequest();
        (void)rig.transport.RecvCommandJY(0x01, read, RequestPasses::SinglePass);
        return outcome;
    };

    const Outcome viaWords = run(true);
    const Outcome viaBytes = run(false);
    EXPECT_EQ(viaWords, viaBytes);
    // The last accepted reply is the one with the bad check byte, taken in after the good one.
    EXPECT_EQ(viaBytes.reply[0], 0x01);
    EXPECT_TRUE(viaBytes.ack);
    EXPECT_EQ(viaBytes.states.size(), 1u);
    EXPECT_EQ(viaBytes.keys.size(), 1u);
}

}  // namespace
}  // namespace pavona::test
