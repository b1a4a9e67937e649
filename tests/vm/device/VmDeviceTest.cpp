// The device program's report handling and control lines, on the host: the kernel interfaces
// are stood in for by socketpairs that carry what /dev/uhid and /dev/hidgN carry.

#include "ControlEndpoint.h"
#include "ControlSession.h"
#include "DeviceCore.h"
#include "GadgetLink.h"
#include "UhidLink.h"

#include <gtest/gtest.h>

#include <linux/uhid.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace pavona::vm {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Reads bytes separated by white space: "00 7D" gives {0x00, 0x7D}. A word that is not a hex
// number makes stoul throw, which fails the test.
Bytes hex(const std::string& text)
{
    Bytes out;
    std::istringstream in(text);
    for (std::string b; in >> b;) out.push_back(static_cast<std::uint8_t>(std::stoul(b, nullptr, 16)));
    return out;
}

// The reverse of hex(), in upper case, so that a failed comparison prints readable bytes.
std::string spaced(const Bytes& bytes)
{
    std::string s;
    for (const std::uint8_t b : bytes) {
        // Two digits, the space and the closing zero byte.
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", b);
        s += part;
    }
    // Drops the space after the last byte; pop_back on an empty string would be undefined, hence
    // the check.
    if (!s.empty()) s.pop_back();
    return s;
}

// A file that cannot be opened reads as an empty string, so a missing attribute shows up as a
// failed comparison and not as an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Makes the parent folders as needed and replaces what the file held before.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that can be
        // changed.
        std::string pattern = (fs::temp_directory_path() / "vm-device-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
};

// SOCK_SEQPACKET keeps message boundaries, so one read takes exactly one event or report, where a
// stream could join two. Non-blocking ends make a read with nothing queued return at once. The
// caller owns both descriptors.
std::array<int, 2> seqpacketPair()
{
    std::array<int, 2> fds{-1, -1};
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds.data()), 0);
    return fds;
}

// The host side of one kernel interface: writes output reports the way that interface hands
// them to the device, and reads back the device's input reports.
class HostEnd {
public:
    virtual ~HostEnd() = default;
    virtual DeviceLink& link() = 0;
    virtual DeviceCore& core() = 0;
    // One output report as the host's hidapi writes it (report number 0, then the 16 bytes).
    virtual void sendReport(const Bytes& report) = 0;
    // The device's next input report; empty when it sent none.
    virtual std::optional<Bytes> nextInput() = 0;
    // Stands in for the event loop: the link is told it is ready without a poll. That holds even
    // when nothing is queued, since the device's end of the pair does not block. UhidLink ignores
    // POLLOUT, so one mask serves both links.
    void pump() { link().onReady(static_cast<short>(POLLIN | POLLOUT)); }
};

// Plays the kernel's side of /dev/uhid. The link gets one end of the pair and owns it; this class
// keeps and closes the other. The constructor already plugs the device in and takes the create
// event off the socket, so a test starts with an empty queue.
class UhidHost final : public HostEnd {
public:
    UhidHost()
    {
        const auto fds = seqpacketPair();
        host_ = fds[1];
        link_ = std::make_unique<UhidLink>(fds[0], core_);
        std::string error;
        EXPECT_TRUE(link_->plug(error)) << error;
        created_ = nextEvent();
    }
    ~UhidHost() override
    {
        // The link goes first because its destructor still writes a destroy event, which would
        // fail if the host's end were closed by then.
        link_.reset();
        ::close(host_);
    }
    DeviceLink& link() override { return *link_; }
    DeviceCore& core() override { return core_; }
    void sendReport(const Bytes& report) override
    {
        // uhid hands the device the whole hidraw write: 17 bytes, the report number first.
        Bytes frame{0x00};
        frame.insert(frame.end(), report.begin(), report.end());
        sendOutputFrame(frame);
    }
    // Sends the bytes as they are, without adding a report number, so that a test can also send
    // malformed frames. The frame must fit the event's data array.
    void sendOutputFrame(const Bytes& frame)
    {
        uhid_event event{};
        event.type = UHID_OUTPUT;
        event.u.output.size = static_cast<__u16>(frame.size());
        std::memcpy(event.u.output.data, frame.data(), frame.size());
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        sendEvent(event);
    }
    void sendEvent(const uhid_event& event)
    {
        ASSERT_EQ(::send(host_, &event, sizeof event, 0), static_cast<ssize_t>(sizeof event));
        // The device handles the event before this returns, so an answer is already waiting in the
        // socket for the next read.
        pump();
    }
    std::optional<uhid_event> nextEvent()
    {
        uhid_event event{};
        // Nothing queued, a closed peer and a message of the wrong size all count as no event.
        if (::recv(host_, &event, sizeof event, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof event)) return {};
        return event;
    }
    // The next input report; the device's creates and destroys on the way are kept aside.
    std::optional<Bytes> nextInput() override
    {
        for (auto event = nextEvent(); event; event = nextEvent()) {
            // Only the first input2.size bytes of the data array belong to the report.
            if (event->type == UHID_INPUT2)
                return Bytes(event->u.input2.data, event->u.input2.data + event->u.input2.size);
            // Another type, such as an unexpected reply to a report request, fails the test but
            // does not stop the search.
            EXPECT_TRUE(event->type == UHID_CREATE2 || event->type == UHID_DESTROY) << event->type;
            lifecycle_.push_back(event->type);
        }
        return {};
    }
    std::vector<std::uint32_t> lifecycle_;
    std::optional<uhid_event> created_;

private:
    // Must match what sendReport() builds, with the number in front. Declared before link_, which
    // holds a reference to it: members are destroyed in reverse order, so the core outlives the
    // link.
    DeviceCore core_{DeviceCore::Framing::ReportNumberFirst};
    std::unique_ptr<UhidLink> link_;
    int host_ = -1;
};

// A configfs, sysfs and /dev of a machine with dummy_hcd, in a temporary folder; the node the
// gadget opens is a socket whose other end plays the host.
class GadgetHost final : public HostEnd {
public:
    explicit GadgetHost(bool secondInterface = false)
    {
        // GadgetOptions::udc stays empty, so the link has to find this controller by itself.
        fs::create_directories(root_.path / "sys/class/udc/dummy_udc.0");
        // Ties the device number 240:1 to the node name hidg1. The number 1 rather than 0 shows
        // that the name is looked up and not assumed.
        writeFile(root_.path / "sys/dev/char/240:1/uevent", "MAJOR=240\nMINOR=1\nDEVNAME=hidg1\n");
        GadgetOptions options;
        options.configfs = root_.path / "config";
        options.sysfs = root_.path / "sys";
        options.dev = root_.path / "dev";
        options.secondInterface = secondInterface;
        // Called at each plug. A new pair is made every time, so after a second plug host_ is the
        // other end of the new node and no longer of the old one.
        options.openNode = [this](const fs::path& node) {
            opened_.push_back(node);
            const auto fds = seqpacketPair();
            host_ = fds[1];
            return fds[0];
        };
        link_ = std::make_unique<GadgetLink>(options, core_);
        std::string error;
        EXPECT_TRUE(link_->create(error)) << error;
        // The kernel fills in the function's device number when the function is made.
        writeFile(gadget() / "functions/hid.vendor/dev", "240:1\n");
        // Comes after the device number is in place, because the node to open is found through it.
        EXPECT_TRUE(link_->plug(error)) << error;
    }
    ~GadgetHost() override
    {
        // Removes the gadget while the temporary folder still exists; root_ is the first member
        // and so is destroyed last.
        link_.reset();
        // host_ is still -1 if the node was never opened.
        if (host_ >= 0) ::close(host_);
    }
    DeviceLink& link() override { return *link_; }
    DeviceCore& core() override { return core_; }
    fs::path gadget() const { return root_.path / "config/usb_gadget/pavona"; }
    void sendReport(const Bytes& report) override
    {
        // f_hid gives the device exactly the 16 bytes that went over the wire.
        ASSERT_EQ(::send(host_, report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
        pump();
    }
    std::optional<Bytes> nextInput() override
    {
        // Larger than the 16 bytes of a report, so a report that is too long would show in the
        // comparison instead of being cut.
        Bytes buffer(64);
        const ssize_t n = ::recv(host_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) return {};
        buffer.resize(static_cast<std::size_t>(n));
        return buffer;
    }
    // True when the device side has closed the node.
    bool nodeClosed() const
    {
        // recv gives 0 only when the peer is closed and nothing is queued; an open, quiet node
        // gives -1. A report still waiting would be eaten here and give 1, so read the input
        // first.
        char c;
        return ::recv(host_, &c, 1, MSG_DONTWAIT) == 0;
    }
    std::vector<fs::path> opened_;

private:
    TempDir root_;
    // No report number comes before the bytes on this path, in contrast to UhidHost.
    DeviceCore core_{DeviceCore::Framing::Bare};
    std::unique_ptr<GadgetLink> link_;
    int host_ = -1;
};

enum class Kind { Uhid, Gadget };

// Runs the same test over both links. The expected bytes, log and state are written once, so a
// difference between the two framings that reaches the core's results fails one of the runs.
class BothLinks : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        if (GetParam() == Kind::Uhid)
            host_ = std::make_unique<UhidHost>();
        else
            host_ = std::make_unique<GadgetHost>();
        // The session works on the host's core and link; it is declared after host_ and therefore
        // destroyed before it.
        session_ = std::make_unique<ControlSession>(host_->core(), host_->link());
    }
    std::string control(const std::string& line) { return session_->handleLine(line); }

    std::unique_ptr<HostEnd> host_;
    std::unique_ptr<ControlSession> session_;
};

const char* const kHostNotice = "00 00 6E 00 00 0C 45 00 02 01 04 00 00 00 00 8A";
const char* const kZeroReport = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const char* const kEffectTable = "00 00 7D 00 00 0C 45 C8 69 AC CE CD 8A 67 BA 5F";
const char* const kReadBlock = "00 00 41 00 00 0C 45 01 00 00 00 00 00 00 00 BD";

// Plays the exchanges in order on one device, since later answers depend on earlier reports: the
// effect table changes what the block read returns. The state and the log are checked only at the
// end, when they hold the sum of all seven reports.
TEST_P(BothLinks, ThePanelsConnectSequenceGetsTheEmulatorsAnswers)
{
    struct Exchange {
        const char* sent;
        const char* answer;  // nullptr: the device stays silent
    };
    const Exchange exchanges[] = {
        {kHostNotice, "00 EE 00 00 00 00 00 02 01 04 00 00 00 00 0A 00"},
        {kZeroReport, nullptr},
        {kEffectTable, "00 FD C8 00 00 00 00 69 AC CE CD 8A 67 BA DF 00"},
        {kZeroReport, nullptr},
        // The block's effect volume has followed the table's entry for effect type 1 (low nibble of C8).
        {kReadBlock, "00 01 00 00 00 00 00 00 80 80 AD BD 28 FD 6F 00"},
        {kZeroReport, nullptr},
        // A register write for the monitor volume: acknowledged, and the block follows it.
        {"00 00 6E 00 00 0C 45 00 04 C0 07 00 00 00 00 C6", "00 EE 00 00 00 00 00 04 C0 07 00 00 00 00 46 00"},
    };
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.sent);
        host_->sendReport(hex(e.sent));
        const auto answer = host_->nextInput();
        if (e.answer == nullptr) {
            // The streamed text is evaluated only when the check fails, so the empty optional is
            // not dereferenced in the good case.
            EXPECT_FALSE(answer.has_value()) << spaced(*answer);
        } else {
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(spaced(*answer), e.answer);
        }
        EXPECT_FALSE(host_->nextInput().has_value()) << "one answer per report";
    }
    // Compared with the block as it starts out, 00008080adbd2dfd, the register write turned ad
    // into a7 and the effect table turned 2d into 28.
    EXPECT_EQ(control("state"),
              "{\"block\":\"00008080a7bd28fd\",\"lastHostNotice\":4,\"pluggedIn\":true,\"table\":\"c869accecd8a67ba\"}"
              "\nok\n");
    // Lists what the host sent, oldest first, with the silent zero reports but without the
    // device's answers. Both links log 16 bytes, because the leading report number of the uhid
    // frame is gone by then.
    EXPECT_EQ(control("log"),
              "00006e00000c4500020104000000008a\n"
              "00000000000000000000000000000000\n"
              "00007d00000c45c869accecd8a67ba5f\n"
              "00000000000000000000000000000000\n"
              "00004100000c450100000000000000bd\n"
              "00000000000000000000000000000000\n"
              "00006e00000c450004c00700000000c6\n"
              "ok\n");
}

TEST_P(BothLinks, LogClearStartsTheLogAfresh)
{
    host_->sendReport(hex(kHostNotice));
    EXPECT_EQ(control("log-clear"), "ok\n");
    // An empty log is no error: only the closing ok is left.
    EXPECT_EQ(control("log"), "ok\n");
    host_->sendReport(hex(kReadBlock));
    EXPECT_EQ(control("log"), "00004100000c450100000000000000bd\nok\n");
}

// A knob turned on the device itself changes the block and reports it without being asked. While
// unplugged, the change is kept but no report goes out.
TEST_P(BothLinks, AKnobSendsTheStateReportOnlyWhilePluggedIn)
{
    EXPECT_EQ(control("knob monitor-volume 7"), "ok\n");
    const auto report = host_->nextInput();
    ASSERT_TRUE(report.has_value());
    // The 7 lands in the low half of the byte that starts as AD, giving A7; the high half stays.
    EXPECT_EQ(spaced(*report), "00 42 00 00 00 00 00 00 80 80 A7 BD 2D FD 2F 00");

    EXPECT_EQ(control("unplug"), "ok\n");
    EXPECT_EQ(control("unplug"), "ok\n") << "unplugging an unplugged device is no error";
    EXPECT_EQ(control("knob music-volume 3"), "ok\n");
    // For uhid this skips the one destroy event; for the gadget the closed node reads as end of
    // file. Both come out as no input.
    EXPECT_FALSE(host_->nextInput().has_value());
    // The firmware keeps its state across the unplug, as the emulator's does.
    EXPECT_EQ(control("state"),
              "{\"block\":\"00008080a7bd2df3\",\"pluggedIn\":false,\"table\":\"c869accecd8a67ba\"}\nok\n");
}

// The second argument names each run, so a failure ends in /Uhid or /Gadget and not in a number.
INSTANTIATE_TEST_SUITE_P(Links, BothLinks, ::testing::Values(Kind::Uhid, Kind::Gadget),
                         [](const auto& param) { return param.param == Kind::Uhid ? "Uhid" : "Gadget"; });

TEST(UhidLink, CreatesAUsbDeviceWithTheVendorDescriptorAndDestroysItAtUnplug)
{
    UhidHost host;
    ASSERT_TRUE(host.created_.has_value());
    const auto& c = host.created_->u.create2;
    EXPECT_EQ(host.created_->type, UHID_CREATE2);
    // The expected values are written out rather than taken from the device's own constants, so a
    // changed constant fails the test.
    EXPECT_EQ(c.bus, 0x03);  // BUS_USB
    EXPECT_EQ(c.vendor, 0x0C45u);
    EXPECT_EQ(c.product, 0x2A7Du);
    EXPECT_EQ(spaced(Bytes(c.rd_data, c.rd_data + c.rd_size)),
              "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 10 09 02 81 02 09 03 91 02 C0");

    ControlSession session(host.core(), host.link());
    EXPECT_EQ(session.handleLine("unplug"), "ok\n");
    const auto destroyed = host.nextEvent();
    ASSERT_TRUE(destroyed.has_value());
    EXPECT_EQ(destroyed->type, UHID_DESTROY);
    // The same descriptor serves again after a destroy, and a second full create event is
    // expected.
    EXPECT_EQ(session.handleLine("plug"), "ok\n");
    const auto again = host.nextEvent();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->type, UHID_CREATE2);
    EXPECT_NE(session.handleLine("state").find("\"pluggedIn\":true"), std::string::npos);
}

// Drops at most one leading byte, and only if it is zero. A frame of 17 bytes starting with 01
// stays at 17 and gets no answer; 16 bytes starting with 00 shrink to 15 and get none either; 17
// starting with 00 become the 16 the firmware takes. All three are logged in the form the core
// saw.
TEST(UhidLink, OnlyALeadingReportNumberZeroIsDropped)
{
    struct Case {
        const char* frame;
        const char* logged;
        bool answered;
    };
    const Case cases[] = {
        // usbhid would send a nonzero first byte on the wire: 17 bytes, no report the firmware takes.
        {"01 00 00 6E 00 00 0C 45 00 02 01 04 00 00 00 00 8A", "0100006e00000c4500020104000000008a", false},
        // The report number forgotten: the first report byte is taken for it, as usbhid does.
        {"00 00 6E 00 00 0C 45 00 02 01 04 00 00 00 00 8A", "006e00000c4500020104000000008a", false},
        {"00 00 00 6E 00 00 0C 45 00 02 01 04 00 00 00 00 8A", "00006e00000c4500020104000000008a", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        // A new device for each case, so its log holds just this one frame.
        UhidHost host;
        host.sendOutputFrame(hex(c.frame));
        EXPECT_EQ(host.nextInput().has_value(), c.answered);
        EXPECT_EQ(host.core().log(), std::vector<std::string>{c.logged});
    }
}

TEST(UhidLink, AnswersTheKernelsReportRequestsWithAnError)
{
    UhidHost host;
    uhid_event request{};
    request.type = UHID_GET_REPORT;
    // An arbitrary id; the reply has to carry the same one.
    request.u.get_report.id = 77;
    host.sendEvent(request);
    const auto reply = host.nextEvent();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply->u.get_report_reply.id, 77u);
    EXPECT_NE(reply->u.get_report_reply.err, 0);
}

TEST(GadgetLink, BuildsTheGadgetAndPlugsItIntoTheController)
{
    GadgetHost host;
    const fs::path g = host.gadget();
    EXPECT_EQ(readFile(g / "idVendor"), "0x0c45");
    EXPECT_EQ(readFile(g / "idProduct"), "0x2a7d");
    EXPECT_EQ(readFile(g / "functions/hid.vendor/report_length"), "16");
    const std::string desc = readFile(g / "functions/hid.vendor/report_desc");
    // Going through Bytes turns each char into an unsigned byte, so FF does not come out as a
    // negative number.
    EXPECT_EQ(spaced(Bytes(desc.begin(), desc.end())),
              "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 10 09 02 81 02 09 03 91 02 C0");
    EXPECT_TRUE(fs::is_symlink(g / "configs/c.1/hid.vendor"));
    EXPECT_FALSE(fs::exists(g / "functions/hid.keyboard"));
    EXPECT_EQ(readFile(g / "UDC"), "dummy_udc.0");
    ASSERT_EQ(host.opened_.size(), 1u);
    EXPECT_EQ(host.opened_[0].filename(), "hidg1") << "the node named by the function's device number";

    ControlSession session(host.core(), host.link());
    EXPECT_EQ(session.handleLine("unplug"), "ok\n");
    // An empty line written to UDC is how configfs unbinds a gadget.
    EXPECT_EQ(readFile(g / "UDC"), "\n");
    // Has to be checked before the next plug, which replaces the host's end of the node.
    EXPECT_TRUE(host.nodeClosed());
    EXPECT_EQ(session.handleLine("plug"), "ok\n");
    EXPECT_EQ(readFile(g / "UDC"), "dummy_udc.0");
    // The node is opened afresh for every plug, not kept over the unplug.
    EXPECT_EQ(host.opened_.size(), 2u);
}

TEST(GadgetLink, SecondInterfacePutsAKeyboardBesideTheVendorFunction)
{
    GadgetHost host(true);
    const fs::path g = host.gadget();
    EXPECT_EQ(readFile(g / "functions/hid.keyboard/report_length"), "8");
    EXPECT_EQ(readFile(g / "functions/hid.keyboard/protocol"), "1");
    EXPECT_TRUE(fs::is_symlink(g / "configs/c.1/hid.keyboard"));
    EXPECT_TRUE(fs::is_symlink(g / "configs/c.1/hid.vendor"));
    // The device still answers on the vendor function.
    host.sendReport(hex(kHostNotice));
    EXPECT_TRUE(host.nextInput().has_value());
}

// Building the gadget works without a controller; only plugging in needs one. The sys folder is
// never made here, so the search finds none.
TEST(GadgetLink, PlugWithoutAControllerSaysWhatIsMissing)
{
    TempDir root;
    DeviceCore core(DeviceCore::Framing::Bare);
    GadgetOptions options;
    options.configfs = root.path / "config";
    options.sysfs = root.path / "sys";
    GadgetLink link(options, core);
    std::string error;
    ASSERT_TRUE(link.create(error)) << error;
    EXPECT_FALSE(link.plug(error));
    EXPECT_NE(error.find("no USB device controller"), std::string::npos) << error;
    EXPECT_FALSE(link.pluggedIn());
}

// Blank lines get no answer at all, while everything else is answered with ok or an error.
// Commands are matched in full and by case, so "plug now" and "PLUG" are both unknown, and "3x" is
// refused rather than read as 3.
TEST(ControlSession, RefusesWhatItDoesNotKnow)
{
    UhidHost host;
    ControlSession session(host.core(), host.link());
    struct Case {
        const char* line;
        const char* answer;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"knob loudness 3", "error: unknown knob \"loudness\"\n"},
        {"knob monitor-volume 3x", "error: knob value must be an integer, not \"3x\"\n"},
        {"knob monitor-volume",
         "error: unknown command \"knob monitor-volume\" (plug, unplug, state, log, log-clear, knob NAME VALUE, "
         "quit)\n"},
        {"plug now",
         "error: unknown command \"plug now\" (plug, unplug, state, log, log-clear, knob NAME VALUE, quit)\n"},
        {"PLUG", "error: unknown command \"PLUG\" (plug, unplug, state, log, log-clear, knob NAME VALUE, quit)\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(session.handleLine(c.line), c.answer) << c.line;
    // Uses nextEvent() and not nextInput(), so that a stray create or destroy would be noticed
    // too.
    EXPECT_FALSE(host.nextEvent().has_value()) << "a refused line does nothing to the device";
    EXPECT_FALSE(session.quitRequested());
    // The carriage return of a terminal or a CRLF sender is tolerated at the end of a line.
    EXPECT_EQ(session.handleLine("quit\r"), "ok\n");
    EXPECT_TRUE(session.quitRequested());
}

// Lines that come in pieces, or several in one write, are answered whole and in order.
TEST(ControlEndpoint, ServesLinesOverAConnection)
{
    UhidHost host;
    ControlSession session(host.core(), host.link());
    ControlEndpoint endpoint(session);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    endpoint.addConnection(fds[0]);
    // The data is written before each call, so a timeout of 0 is enough, and exactly one
    // descriptor must be ready.
    const auto serve = [&endpoint] {
        std::vector<pollfd> p;
        endpoint.appendPollFds(p);
        ASSERT_EQ(::poll(p.data(), p.size(), 0), 1);
        endpoint.onReady(p);
    };
    // The first round can answer only "unplug"; "sta" has to be held until "te" and the newline
    // arrive. The false in the state's answer shows that the unplug took effect first.
    const std::string text = "unplug\nsta";
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    serve();
    ASSERT_EQ(::write(fds[1], "te\n", 3), 3);
    serve();
    char answer[512] = {};
    // Both answers wait in the stream and come with one read; the byte left over keeps the text
    // zero-terminated.
    const ssize_t n = ::recv(fds[1], answer, sizeof answer - 1, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(answer),
              "ok\n{\"block\":\"00008080adbd2dfd\",\"pluggedIn\":false,\"table\":\"c869accecd8a67ba\"}\nok\n");
    ::close(fds[1]);
}

TEST(ControlEndpoint, ReadsAFifoAndAnswersElsewhere)
{
    TempDir dir;
    const fs::path fifo = dir.path / "control";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int answers[2];
    ASSERT_EQ(::pipe(answers), 0);
    UhidHost host;
    ControlSession session(host.core(), host.link());
    {
        ControlEndpoint endpoint(session);
        std::string error;
        ASSERT_TRUE(endpoint.open(fifo.string(), answers[1], error)) << error;
        // Opening a FIFO for writing waits for a reader, so the endpoint must have opened it
        // already. The temporary stream is closed at once, and the three lines stay in the FIFO.
        std::ofstream(fifo) << "log\nquit\nstate\n";
        std::vector<pollfd> p;
        endpoint.appendPollFds(p);
        ASSERT_EQ(::poll(p.data(), p.size(), 0), 1);
        endpoint.onReady(p);
    }
    ::close(answers[1]);
    char answer[256] = {};
    // With the write end closed, a missing answer gives end of file here instead of a read that
    // never returns.
    ASSERT_GT(::read(answers[0], answer, sizeof answer - 1), 0);
    ::close(answers[0]);
    EXPECT_EQ(std::string(answer), "ok\nok\n") << "nothing is served after quit";
    EXPECT_TRUE(session.quitRequested());
}

// The path must be refused without a change to the file, which is why its content is read back.
TEST(ControlEndpoint, RefusesAPathThatIsAnOrdinaryFile)
{
    TempDir dir;
    writeFile(dir.path / "control", "x");
    UhidHost host;
    ControlSession session(host.core(), host.link());
    ControlEndpoint endpoint(session);
    std::string error;
    EXPECT_FALSE(endpoint.open((dir.path / "control").string(), 1, error));
    EXPECT_EQ(readFile(dir.path / "control"), "x");
}

}  // namespace
}  // namespace pavona::vm
