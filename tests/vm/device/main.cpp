// pavona-vm-device: the device for the test machine. Runs the emulator's firmware model behind
// a real kernel interface, so the host side sees a 0x0C45:0x2A7D HID device with a hidraw node.

#include "ControlEndpoint.h"
#include "ControlSession.h"
#include "DeviceCore.h"
#include "GadgetLink.h"
#include "UhidLink.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: pavona-vm-device (--gadget [--second-interface] [--udc NAME] | --uhid)\n"
    "                        [--control PATH] [--unplugged]\n"
    "  --gadget            a configfs USB gadget with an f_hid function, served over /dev/hidgN\n"
    "  --second-interface  a keyboard interface first, the vendor interface second\n"
    "  --udc NAME          the USB device controller (default: the first in /sys/class/udc)\n"
    "  --uhid              a uhid device over /dev/uhid\n"
    "  --control PATH      control lines from a FIFO (answers on stdout) or a unix socket made\n"
    "                      at PATH (answers on the connection); without it, from stdin\n"
    "  --unplugged         start unplugged (the first \"plug\" plugs in)\n"
    "control lines: plug, unplug, state, log, log-clear, knob NAME VALUE, quit;\n"
    "every answer ends with \"ok\" or \"error: REASON\"\n";

// Prints the reason and the usage text to stderr and returns 2, so main can pass the result
// straight on as its exit code. Failures during setup return 1 instead.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "pavona-vm-device: %s\n%s", message.c_str(), kUsage);
    return 2;
}

}  // namespace

// Parses and checks the options, builds a DeviceCore and the link that serves it, then runs one
// poll loop over the signals, the link and the control connections until a quit request, a signal
// or a poll error. Nothing on the system is touched before the options are accepted.
int main(int argc, char** argv)
{
    using namespace pavona::vm;
    enum class Kind { None, Gadget, Uhid } kind = Kind::None;
    GadgetOptions gadgetOptions;
    std::string controlPath;
    bool startUnplugged = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Takes the next argument as the option's value and advances i past it, so the loop does
        // not read it as an option. With "--control ctl --unplugged", i goes from 1 to 2 here and
        // the loop continues at 3. Returns false if the option came last.
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        if (arg == "--gadget" || arg == "--uhid") {
            const Kind k = arg == "--gadget" ? Kind::Gadget : Kind::Uhid;
            // Repeating the same option is accepted; only a mix of the two is refused.
            if (kind != Kind::None && kind != k) return usageError("--gadget and --uhid exclude each other");
            kind = k;
        } else if (arg == "--second-interface") {
            gadgetOptions.secondInterface = true;
        } else if (arg == "--udc") {
            if (!value(gadgetOptions.udc)) return usageError("--udc needs a controller name");
        } else if (arg == "--control") {
            if (!value(controlPath)) return usageError("--control needs a path");
        } else if (arg == "--unplugged") {
            startUnplugged = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            return usageError("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    if (kind == Kind::None) return usageError("one of --gadget and --uhid is needed");
    // Checked after the loop so that the order of the options does not matter.
    if (kind == Kind::Uhid && (gadgetOptions.secondInterface || !gadgetOptions.udc.empty()))
        return usageError("--second-interface and --udc belong to --gadget");

    // The signals end the program through the loop, so the device is unplugged and removed.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    // Without the block, the default action would kill the process before signalfd could report
    // the signal. One that arrives during setup stays pending and ends the loop at its first poll.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE instead of killing
    // the program.
    std::signal(SIGPIPE, SIG_IGN);
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

    std::string error;
    // Declared before link, which is built on *core, so that every return destroys the link first.
    std::unique_ptr<DeviceCore> core;
    std::unique_ptr<DeviceLink> link;
    if (kind == Kind::Uhid) {
        const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            std::fprintf(stderr, "pavona-vm-device: /dev/uhid: %s (modprobe uhid)\n", std::strerror(errno));
            return 1;
        }
        core = std::make_unique<DeviceCore>(DeviceCore::Framing::ReportNumberFirst);
        link = std::make_unique<UhidLink>(fd, *core);
    } else {
        core = std::make_unique<DeviceCore>(DeviceCore::Framing::Bare);
        auto gadget = std::make_unique<GadgetLink>(gadgetOptions, *core);
        if (!gadget->create(error)) {
            std::fprintf(stderr, "pavona-vm-device: gadget: %s (modprobe libcomposite usb_f_hid dummy_hcd)\n",
                         error.c_str());
            return 1;
        }
        link = std::move(gadget);
    }
    // With --unplugged the link exists but waits for a control line to plug it in.
    if (!startUnplugged && !link->plug(error)) {
        std::fprintf(stderr, "pavona-vm-device: plug: %s\n", error.c_str());
        return 1;
    }

    ControlSession session(*core, *link);
    ControlEndpoint control(session);
    if (controlPath.empty()) {
        // The duplicate gives the connection its own descriptor, separate from fd 0.
        control.addConnection(::dup(STDIN_FILENO), STDOUT_FILENO);
    } else if (!control.open(controlPath, STDOUT_FILENO, error)) {
        std::fprintf(stderr, "pavona-vm-device: control: %s\n", error.c_str());
        return 1;
    }
    // Goes to stderr because stdout can carry control answers.
    std::fprintf(stderr, "pavona-vm-device: ready\n");

    while (!session.quitRequested()) {
        std::vector<pollfd> fds;
        fds.push_back({signalFd, POLLIN, 0});
        const int linkFd = link->pollFd();
        // poll skips a negative descriptor and sets its revents to 0, so a link with nothing to
        // poll still fills slot 1 and the control entries always start at index 2.
        fds.push_back({linkFd, linkFd >= 0 ? link->pollEvents() : short{0}, 0});
        control.appendPollFds(fds);
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            // An interrupted poll is no failure; the list is built afresh.
            if (errno == EINTR) continue;
            std::perror("pavona-vm-device: poll");
            break;
        }
        // The signal is not read from the descriptor, since any of the three means the same: leave
        // the loop.
        if (fds[0].revents != 0) break;
        if (linkFd >= 0 && fds[1].revents != 0) link->onReady(fds[1].revents);
        // Control gets back just the entries it appended, in the same order, without the first
        // two.
        control.onReady(std::vector<pollfd>(fds.begin() + 2, fds.end()));
    }
    // A failed unplug must not stop the teardown, so its message is dropped.
    std::string ignored;
    (void)link->unplug(ignored);
    link.reset();  // the gadget is removed here
    return 0;
}
