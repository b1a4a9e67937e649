/*
 * Speaks the uhid protocol over one descriptor: create and destroy events plug and unplug the
 * device, and each readable event is read and acted on at once. An output report goes to the core,
 * and the answer it gives, if there is one, goes straight back as an input report. The plugged_
 * flag gates that way back: input reports are dropped until plug() has succeeded and again after
 * unplug(). The link owns the descriptor and closes it last.
 */
#include "UhidLink.h"

#include "ReportDescriptors.h"

#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pavona::vm {

namespace {

bool writeEvent(int fd, const uhid_event& event, std::string& error)
{
    // An event goes out as one whole struct in a single write, so a partial write counts as a
    // failure; errno has a meaning only when the result is negative.
    const ssize_t n = ::write(fd, &event, sizeof event);
    if (n == static_cast<ssize_t>(sizeof event)) return true;
    error = n < 0 ? std::string("uhid write: ") + std::strerror(errno) : "uhid write: short write";
    return false;
}

// Cuts text that does not fit to size - 1 characters, so the field still ends with a zero byte.
void copyText(char* field, std::size_t size, const char* text)
{
    std::snprintf(field, size, "%s", text);
}

}  // namespace

UhidLink::UhidLink(int fd, DeviceCore& core) : fd_(fd), core_(core) {}

UhidLink::~UhidLink()
{
    // The destroy event needs the open descriptor, so it goes before the close; for an unplugged
    // device nothing is written.
    std::string ignored;
    (void)unplug(ignored);
    if (fd_ >= 0) ::close(fd_);
}

bool UhidLink::plug(std::string& error)
{
    if (plugged_) return true;
    uhid_event event{};
    event.type = UHID_CREATE2;
    copyText(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name, "Pavona VM device");
    copyText(reinterpret_cast<char*>(event.u.create2.phys), sizeof event.u.create2.phys, "pavona-vm/uhid");
    event.u.create2.rd_size = static_cast<__u16>(kVendorReportDescriptor.size());
    event.u.create2.bus = BUS_USB;
    event.u.create2.vendor = kVendorId;
    event.u.create2.product = kProductId;
    event.u.create2.version = 0x0100;
    std::memcpy(event.u.create2.rd_data, kVendorReportDescriptor.data(), kVendorReportDescriptor.size());
    if (!writeEvent(fd_, event, error)) return false;
    // Set only once the write went through, so that a failed plug can be tried again.
    plugged_ = true;
    return true;
}

bool UhidLink::unplug(std::string& error)
{
    if (!plugged_) return true;
    uhid_event event{};
    event.type = UHID_DESTROY;
    // Whatever the write gives, the device is gone for the host: a failed destroy only happens
    // when the descriptor itself is broken, and closing it destroys the device too.
    plugged_ = false;
    return writeEvent(fd_, event, error);
}

short UhidLink::pollEvents() const
{
    return POLLIN;
}

void UhidLink::onReady(short revents)
{
    if ((revents & (POLLIN | POLLERR | POLLHUP)) == 0) return;
    uhid_event event{};
    const ssize_t n = ::read(fd_, &event, sizeof event);
    // Covers a failed read, end of file and a message too short to hold the 4-byte type. Longer
    // messages may still be partial; the fields they leave out are 0 from the initialisation
    // above.
    if (n < static_cast<ssize_t>(sizeof event.type)) return;
    std::string ignored;
    switch (event.type) {
        case UHID_OUTPUT: {
            // The size comes out of the message, so it is held to the array's length before a span
            // is built on it.
            const std::size_t size = std::min<std::size_t>(event.u.output.size, sizeof event.u.output.data);
            if (const auto answer = core_.handleOutputFrame(std::span(event.u.output.data, size))) sendInput(*answer);
            break;
        }
        case UHID_GET_REPORT: {
            // The device has no feature reports; an answer is still owed, or the kernel waits for it.
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            // The kernel matches a reply to its waiting request by this id.
            reply.u.get_report_reply.id = event.u.get_report.id;
            reply.u.get_report_reply.err = EIO;
            (void)writeEvent(fd_, reply, ignored);
            break;
        }
        case UHID_SET_REPORT: {
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = event.u.set_report.id;
            reply.u.set_report_reply.err = EIO;
            (void)writeEvent(fd_, reply, ignored);
            break;
        }
        default:
            break;  // START, STOP, OPEN, CLOSE need nothing from the device
    }
}

void UhidLink::sendInput(const Report& report)
{
    if (!plugged_) return;
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<__u16>(report.size());
    std::memcpy(event.u.input2.data, report.data(), report.size());
    std::string error;
    // The caller gets no result from this method, so a failed write is only printed and the report
    // is lost.
    if (!writeEvent(fd_, event, error)) std::fprintf(stderr, "pavona-vm-device: %s\n", error.c_str());
}

}  // namespace pavona::vm
