/*
 * Checks that a default-audio request makes the first matching sink and the first matching source
 * the server's defaults, against a real PulseAudio daemon started for each test. A test starts the
 * daemon with a list of null devices, points a DefaultAudioDevice at it, and sends the request
 * directly or through a ControlServer command. It then compares the reported result with what the
 * daemon itself says. Starting the server comes first, because the device's options take the
 * server from the running fixture.
 */
#include "control/ControlServer.h"
#include "control/DefaultAudioCommand.h"
#include "device/DefaultAudioDevice.h"
#include "system/PrivatePulseServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pavona {
namespace {

using test::NullDevice;
using test::PrivatePulseServer;

// Runs Qt's events until the request is over or a generous bound (the device's own time-out
// ends it well before), so a failure cannot hang the run. No time is asserted.
std::optional<DefaultAudioResult> requestAndWait(DefaultAudioDevice& device)
{
    // The callback may fire inside request() or later from the event loop. The loop tests the
    // result before its first round, so an immediate answer is not waited for.
    std::optional<DefaultAudioResult> result;
    device.request([&](const DefaultAudioResult& r) { result = r; });
    // 10000 rounds with a sleep of at least 1 ms each give up after ten seconds or more.
    for (int i = 0; i < 10000 && !result; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        // processEvents() returns at once when nothing is pending, so without this sleep the
        // rounds would be used up almost immediately.
        QThread::msleep(1);
    }
    // Still empty if no answer came, so callers assert has_value() before they dereference it.
    return result;
}

class DefaultAudioAgainstPulse : public testing::Test {
protected:
    // A skip raised in SetUp() also keeps the test body from running.
    void SetUp() override
    {
        if (PrivatePulseServer::daemonBinary().isEmpty() || PrivatePulseServer::pactlBinary().isEmpty())
            GTEST_SKIP() << "pulseaudio or pactl is not installed (scripts/install-deps.sh installs both)";
    }

    // Returns void because ASSERT_TRUE leaves its function with a plain return.
    void startServer(const std::vector<NullDevice>& sinks, const std::vector<NullDevice>& sources)
    {
        QString why;
        ASSERT_TRUE(pulse.start(sinks, sources, why)) << why.toStdString();
    }

    // Sets only the server and leaves the other options at their defaults, so the name searched
    // for is the built-in one, "QOZ R71" in the no-match reply below.
    DefaultAudioOptions options() const
    {
        DefaultAudioOptions o;
        o.server = pulse.server();
        return o;
    }

    // GoogleTest builds a new fixture object for each test, so defaults changed by one test do not
    // reach the next.
    PrivatePulseServer pulse;
};

struct PulseCase;
void PrintTo(const PulseCase& c, std::ostream* os);

// One server setup and the result expected from it. Order matters in both lists: the first entry
// is the starting default, and among several matches the first wins. Neither list may be empty,
// since the test reads front() of both.
struct PulseCase {
    const char* what;
    std::vector<NullDevice> sinks;
    std::vector<NullDevice> sources;
    DefaultAudioOutcome outcome;
    const char* sink;    // "" when no sink is made the default
    const char* source;  // "" when no source is made the default
};

// GoogleTest finds this by the argument's namespace; without it a failing case would be printed as
// raw bytes.
void PrintTo(const PulseCase& c, std::ostream* os) { *os << c.what; }

class DefaultAudioCases : public DefaultAudioAgainstPulse, public testing::WithParamInterface<PulseCase> {};

TEST_P(DefaultAudioCases, DefaultsFollowTheFirstMatch)
{
    const PulseCase& c = GetParam();
    SCOPED_TRACE(c.what);
    startServer(c.sinks, c.sources);
    // The daemon starts with its first sink and its first real source as the defaults.
    const QString sinkBefore = pulse.defaultSink();
    const QString sourceBefore = pulse.defaultSource();
    // No case puts a matching device first, so an expected match always differs from the starting
    // default and has to show up as a change.
    ASSERT_EQ(sinkBefore, c.sinks.front().name);
    ASSERT_EQ(sourceBefore, c.sources.front().name);

    DefaultAudioDevice device(options());
    const std::optional<DefaultAudioResult> result = requestAndWait(device);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(outcomeName(result->outcome), outcomeName(c.outcome));
    EXPECT_EQ(result->sink, QLatin1String(c.sink));
    EXPECT_EQ(result->source, QLatin1String(c.source));

    // Asks the daemon rather than trusting the result. With sink "" and source "qoz_in", the
    // default sink must still be "other" while the default source has moved from "usb_mic" to
    // "qoz_in".
    EXPECT_EQ(pulse.defaultSink(), *c.sink != '\0' ? QLatin1String(c.sink) : sinkBefore);
    EXPECT_EQ(pulse.defaultSource(), *c.source != '\0' ? QLatin1String(c.source) : sourceBefore);
}

// Neither description contains "QOZ R71", so these two serve as the starting defaults that a
// request has to replace or leave alone.
const NullDevice kOther{QStringLiteral("other"), QStringLiteral("Other Speaker")};
const NullDevice kUsbMic{QStringLiteral("usb_mic"), QStringLiteral("USB Mic")};

// The match is a case-sensitive search inside the description: "Desk QOZ R71 Mic" counts although
// the name is in the middle, while "qoz r71 audio" and "QOZ R7 Mic" do not. In the first case both
// qoz_out and qoz_out2 match, and the earlier one is expected.
INSTANTIATE_TEST_SUITE_P(
    Servers, DefaultAudioCases,
    testing::Values(
        PulseCase{"first of each wins; the sink monitors holding the name come first and are passed over",
                  {kOther, {QStringLiteral("qoz_out"), QStringLiteral("QOZ R71 Audio")},
                   {QStringLiteral("qoz_out2"), QStringLiteral("QOZ R71 Audio")}},
                  {kUsbMic, {QStringLiteral("qoz_in"), QStringLiteral("Desk QOZ R71 Mic")},
                   {QStringLiteral("qoz_in2"), QStringLiteral("QOZ R71 Mic")}},
                  DefaultAudioOutcome::Set, "qoz_out", "qoz_in"},
        PulseCase{"only a monitor holds the name among the sources; lower case is another name",
                  {kOther, {QStringLiteral("lower"), QStringLiteral("qoz r71 audio")},
                   {QStringLiteral("qoz_out"), QStringLiteral("QOZ R71 Audio")}},
                  {kUsbMic},
                  DefaultAudioOutcome::Set, "qoz_out", ""},
        PulseCase{"only a source matches",
                  {kOther},
                  {kUsbMic, {QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}},
                  DefaultAudioOutcome::Set, "", "qoz_in"},
        PulseCase{"nothing matches: nothing changes",
                  {kOther, {QStringLiteral("lower"), QStringLiteral("qoz r71 audio")}},
                  {kUsbMic, {QStringLiteral("near"), QStringLiteral("QOZ R7 Mic")}},
                  DefaultAudioOutcome::NoMatch, "", ""}));

const std::vector<NullDevice> kDeviceSinks{kOther, {QStringLiteral("qoz_out"), QStringLiteral("QOZ R71 Audio")}};
const std::vector<NullDevice> kDeviceSources{kUsbMic, {QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}};

TEST_F(DefaultAudioAgainstPulse, TheMonitorsReallyComeFirst)
{
    // What the monitor case above relies on: the server lists the sinks' monitors, one of them
    // described "Monitor of QOZ R71 Audio", before the device's microphone.
    startServer(kDeviceSinks, kDeviceSources);
    // The comparison is order-sensitive. Taking the first source whose description holds the name
    // would pick qoz_out.monitor here instead of qoz_in.
    EXPECT_EQ(pulse.sources(), (QStringList{QStringLiteral("other.monitor"), QStringLiteral("qoz_out.monitor"),
                                            QStringLiteral("usb_mic"), QStringLiteral("qoz_in")}));
}

// The request runs in its own process: libpulse, which can never be unloaded, and the codec
// libraries it brings are not mapped into the panel, before or after.
TEST_F(DefaultAudioAgainstPulse, ThePanelMapsNoLibpulse)
{
    startServer(kDeviceSinks, kDeviceSources);
    DefaultAudioDevice device(options());
    const std::optional<DefaultAudioResult> result = requestAndWait(device);
    ASSERT_TRUE(result.has_value());
    // Shows that the request really reached the server, so the missing libraries below cannot be
    // explained by a request that did nothing.
    EXPECT_EQ(outcomeName(result->outcome), QStringLiteral("set"));
    EXPECT_EQ(pulse.defaultSink(), QStringLiteral("qoz_out"));

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // An empty or unreadable list would pass every "does not contain" check, so a library known to
    // be loaded must be found first.
    ASSERT_TRUE(mapped.contains("libQt6Core")) << "not a list of mappings";
    // These are substring searches, so "libpulse" also catches longer names such as
    // libpulse-simple.
    for (const char* library : {"libpulse", "pavona-pulse", "libsndfile"}) EXPECT_FALSE(mapped.contains(library)) << library;
}

TEST_F(DefaultAudioAgainstPulse, AServerThatWentAwayEndsQuietly)
{
    startServer(kDeviceSinks, kDeviceSources);
    // Stopped before the device is created, so the request has no daemon to talk to. It must still
    // deliver a result, not leave the caller waiting.
    pulse.stop();
    DefaultAudioDevice device(options());
    const std::optional<DefaultAudioResult> result = requestAndWait(device);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(outcomeName(result->outcome), QStringLiteral("no-server"));
    // QString() equals any empty string, so a null and an empty name both pass.
    EXPECT_EQ(result->sink, QString());
    EXPECT_EQ(result->source, QString());
}

TEST_F(DefaultAudioAgainstPulse, ControlCommandMakesTheDeviceTheDefaultAgain)
{
    startServer(kDeviceSinks, kDeviceSources);
    DefaultAudioDevice device(options());
    ControlServer server;
    registerDefaultAudioCommand(server, device);

    // The reply already carries the outcome when handleLine() returns, so no waiting loop is
    // needed here.
    const QJsonObject first = server.handleLine(R"({"cmd":"default-audio"})");
    // The whole object is compared, so an added or missing key fails as well as a wrong value.
    EXPECT_EQ(first, (QJsonObject{{QStringLiteral("ok"), true},
                                  {QStringLiteral("outcome"), QStringLiteral("set")},
                                  {QStringLiteral("sink"), QStringLiteral("qoz_out")},
                                  {QStringLiteral("source"), QStringLiteral("qoz_in")}}));

    // Someone else picks other defaults; the command takes them back.
    ASSERT_TRUE(pulse.run({QStringLiteral("set-default-sink"), QStringLiteral("other")}).ok);
    ASSERT_TRUE(pulse.run({QStringLiteral("set-default-source"), QStringLiteral("usb_mic")}).ok);
    // Confirms that the sink really moved away; otherwise the checks after the second command
    // could pass without it doing anything.
    ASSERT_EQ(pulse.defaultSink(), QStringLiteral("other"));

    // The same device and server objects are used again, so a finished request must not prevent
    // another one.
    const QJsonObject again = server.handleLine(R"({"cmd":"default-audio"})");
    EXPECT_EQ(again.value(QStringLiteral("ok")), QJsonValue(true));
    EXPECT_EQ(pulse.defaultSink(), QStringLiteral("qoz_out"));
    EXPECT_EQ(pulse.defaultSource(), QStringLiteral("qoz_in"));
}

TEST_F(DefaultAudioAgainstPulse, ControlCommandReportsNoMatch)
{
    startServer({kOther}, {kUsbMic});
    DefaultAudioDevice device(options());
    ControlServer server;
    registerDefaultAudioCommand(server, device);

    const QJsonObject reply = server.handleLine(R"({"cmd":"default-audio"})");
    // Finding no match is reported as a failed command, although the server was reached and its
    // default sink stays as it was.
    EXPECT_EQ(reply.value(QStringLiteral("ok")), QJsonValue(false));
    EXPECT_EQ(reply.value(QStringLiteral("outcome")).toString(), QStringLiteral("no-match"));
    // Compared word for word, so a change to the message or to the default name must be made here
    // too.
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(), QStringLiteral("no sink or source is named like \"QOZ R71\""));
    EXPECT_EQ(pulse.defaultSink(), QStringLiteral("other"));
}

}  // namespace
}  // namespace pavona
