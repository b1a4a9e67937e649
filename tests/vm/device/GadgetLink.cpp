/*
 * Makes the device appear as a USB gadget built in configfs and moves its reports through a
 * character device. create() builds the gadget, plug() binds it to a controller and opens the
 * vendor function's node, unplug() reverses that, and remove() dismantles everything. While
 * plugged in, onReady() passes each frame read to the shared DeviceCore, and answers join knob
 * reports in the queue pending_, which flush() writes as the host takes them.
 */
#include "GadgetLink.h"

#include "ReportDescriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

namespace pavona::vm {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGadgetName = "pavona";
constexpr const char* kVendorFunction = "hid.vendor";
constexpr const char* kKeyboardFunction = "hid.keyboard";
constexpr const char* kConfig = "configs/c.1";
constexpr const char* kEnglish = "0x409";

// configfs attributes take one write of the whole value.
bool writeAttribute(const fs::path& path, std::string_view value, std::string& error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    const ssize_t n = ::write(fd, value.data(), value.size());
    // Saved before close(), which may overwrite errno.
    const int writeErrno = errno;
    ::close(fd);
    // A partly taken value counts as failure, since a second write would not continue the first.
    if (n != static_cast<ssize_t>(value.size())) {
        error = path.string() + ": " + (n < 0 ? std::strerror(writeErrno) : "short write");
        return false;
    }
    return true;
}

// A missing file gives the same empty string as an empty one, and the callers treat both as no
// value.
std::string readFirstLine(const fs::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

bool makeDir(const fs::path& path, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) error = path.string() + ": " + ec.message();
    return !ec;
}

struct Function {
    const char* name;
    int protocol;
    int subclass;
    int reportLength;
    std::string_view descriptor;
};

// size() counts elements, so the view has the right length only for arrays of single bytes.
std::string_view bytesOf(const auto& array)
{
    return {reinterpret_cast<const char*>(array.data()), array.size()};
}

}  // namespace

GadgetLink::GadgetLink(GadgetOptions options, DeviceCore& core) : options_(std::move(options)), core_(core) {}

GadgetLink::~GadgetLink()
{
    remove();
}

fs::path GadgetLink::gadgetDir() const
{
    return options_.configfs / "usb_gadget" / kGadgetName;
}

bool GadgetLink::create(std::string& error)
{
    // Clears away a gadget of the same name left by an earlier run before building anew.
    if (fs::exists(gadgetDir())) remove();
    const fs::path g = gadgetDir();
    const fs::path config = g / kConfig;
    // The chain stops at the first step that fails, so error names that step's path.
    bool ok = makeDir(g, error) && writeAttribute(g / "idVendor", "0x0c45", error) &&
              writeAttribute(g / "idProduct", "0x2a7d", error) && writeAttribute(g / "bcdDevice", "0x0100", error) &&
              writeAttribute(g / "bcdUSB", "0x0200", error) && makeDir(g / "strings" / kEnglish, error) &&
              writeAttribute(g / "strings" / kEnglish / "manufacturer", "Pavona", error) &&
              writeAttribute(g / "strings" / kEnglish / "product", "Pavona VM device", error) &&
              writeAttribute(g / "strings" / kEnglish / "serialnumber", "PAVONA-VM-1", error) &&
              makeDir(config / "strings" / kEnglish, error) &&
              writeAttribute(config / "strings" / kEnglish / "configuration", "HID", error) &&
              writeAttribute(config / "MaxPower", "100", error);
    created_ = true;  // so that remove() takes away whatever part was made
    if (!ok) return false;

    std::vector<Function> functions;
    // The keyboard's directory is made first, so it becomes interface 0 and the vendor one 1.
    if (options_.secondInterface) functions.push_back({kKeyboardFunction, 1, 1, 8, bytesOf(kKeyboardReportDescriptor)});
    functions.push_back({kVendorFunction, 0, 0, 16, bytesOf(kVendorReportDescriptor)});
    for (const Function& f : functions) {
        const fs::path dir = g / "functions" / f.name;
        // The attributes come before the link below, because the kernel's HID function refuses
        // changes once it is linked into a configuration.
        ok = makeDir(dir, error) && writeAttribute(dir / "protocol", std::to_string(f.protocol), error) &&
             writeAttribute(dir / "subclass", std::to_string(f.subclass), error) &&
             writeAttribute(dir / "report_length", std::to_string(f.reportLength), error) &&
             writeAttribute(dir / "report_desc", f.descriptor, error);
        if (!ok) return false;
        std::error_code ec;
        fs::create_directory_symlink(dir, config / f.name, ec);
        if (ec) {
            error = (config / f.name).string() + ": " + ec.message();
            return false;
        }
    }
    return true;
}

void GadgetLink::remove()
{
    // A directory without created_ is a leftover of an earlier run, and it is taken apart too.
    if (!created_ && !fs::exists(gadgetDir())) return;
    std::string ignored;
    (void)unplug(ignored);
    const fs::path g = gadgetDir();
    // A stale gadget may still be bound to the controller.
    if (fs::exists(g / "UDC") && !readFirstLine(g / "UDC").empty()) (void)writeAttribute(g / "UDC", "\n", ignored);
    // configfs takes a gadget apart from the inside out: links, then the groups the user made;
    // the attribute files go with their group.
    std::error_code ec;
    // A link that was never made is no error here, so a half-built gadget comes apart the same
    // way.
    for (const char* f : {kKeyboardFunction, kVendorFunction}) fs::remove(g / kConfig / f, ec);
    ::rmdir((g / kConfig / "strings" / kEnglish).c_str());
    ::rmdir((g / kConfig).c_str());
    for (const char* f : {kKeyboardFunction, kVendorFunction}) ::rmdir((g / "functions" / f).c_str());
    ::rmdir((g / "strings" / kEnglish).c_str());
    ::rmdir(g.c_str());
    created_ = false;
}

bool GadgetLink::plug(std::string& error)
{
    if (plugged_) return true;
    std::string udc = options_.udc;
    if (udc.empty()) {
        std::error_code ec;
        // A missing folder only sets ec and gives an empty range, so udc stays empty and the
        // message below covers that case as well. Otherwise the first entry found is used.
        for (const auto& entry : fs::directory_iterator(options_.sysfs / "class" / "udc", ec)) {
            udc = entry.path().filename().string();
            break;
        }
        if (udc.empty()) {
            error = "no USB device controller under " + (options_.sysfs / "class" / "udc").string() +
                    " (modprobe dummy_hcd)";
            return false;
        }
    }
    // Writing a controller's name to UDC binds the gadget, which is what makes the host see it.
    if (!writeAttribute(gadgetDir() / "UDC", udc, error)) return false;
    // Set before openNode(), because unplug() does nothing while plugged_ is false and a failed
    // open could not be undone.
    plugged_ = true;
    if (!openNode(error)) {
        // A separate string, so that error keeps the reason openNode() gave.
        std::string ignored;
        (void)unplug(ignored);
        return false;
    }
    return true;
}

bool GadgetLink::unplug(std::string& error)
{
    if (!plugged_) return true;
    // The node goes away with the unbind; close it first so no read is left on a function
    // that is being taken down.
    closeNode();
    plugged_ = false;
    // An empty line in UDC unbinds the gadget from its controller.
    return writeAttribute(gadgetDir() / "UDC", "\n", error);
}

bool GadgetLink::openNode(std::string& error)
{
    // The function's dev attribute names its character device; sysfs gives the node's name.
    const fs::path devAttr = gadgetDir() / "functions" / kVendorFunction / "dev";
    // For example, "236:0" leads to dev/char/236:0/uevent, where "DEVNAME=hidg0" loses its first 8
    // characters and gives the node hidg0.
    const std::string majorMinor = readFirstLine(devAttr);
    if (majorMinor.empty()) {
        error = devAttr.string() + ": no device number";
        return false;
    }
    std::string name;
    std::ifstream uevent(options_.sysfs / "dev" / "char" / majorMinor / "uevent");
    for (std::string line; std::getline(uevent, line);)
        if (line.starts_with("DEVNAME=")) name = line.substr(8);
    if (name.empty()) {
        error = "no node name for character device " + majorMinor;
        return false;
    }
    const fs::path node = options_.dev / name;
    // devtmpfs makes the node as the function binds; give it a moment on a slow machine.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // A supplied openNode has to set errno as open() does, since the retry and the error
        // message both read it.
        node_ = options_.openNode ? options_.openNode(node) : ::open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Only a node that does not exist yet is waited for, up to 200 times 10 ms or about 2
        // seconds; any other error ends the loop at once.
        if (node_ >= 0 || errno != ENOENT) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (node_ < 0) {
        error = node.string() + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(stderr, "pavona-vm-device: serving %s\n", node.c_str());
    return true;
}

void GadgetLink::closeNode()
{
    if (node_ >= 0) ::close(node_);
    node_ = -1;
    // Reports still queued are dropped, so they do not reach the host after the next plug.
    pending_.clear();
}

short GadgetLink::pollEvents() const
{
    // POLLOUT is asked for only while something waits; a writable node would otherwise wake poll()
    // again and again for nothing.
    return static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT));
}

void GadgetLink::onReady(short revents)
{
    if (node_ < 0) return;
    if ((revents & POLLOUT) != 0) flush();
    if ((revents & POLLIN) == 0) return;
    std::uint8_t frame[64];
    const ssize_t n = ::read(node_, frame, sizeof frame);
    if (n <= 0) return;
    if (const auto answer = core_.handleOutputFrame(std::span(frame, static_cast<std::size_t>(n)))) sendInput(*answer);
}

void GadgetLink::sendInput(const Report& report)
{
    if (!plugged_ || node_ < 0) return;
    // Goes through the queue even when the node could take it at once, so it cannot overtake a
    // report still waiting.
    pending_.push_back(report);
    flush();
}

void GadgetLink::flush()
{
    while (!pending_.empty()) {
        const ssize_t n = ::write(node_, pending_.front().data(), pending_.front().size());
        // The report stays at the front, and pollEvents() now asks for POLLOUT, which brings
        // onReady() back here.
        if (n < 0 && errno == EAGAIN) return;  // the host has not taken the last one yet
        if (n < 0) std::fprintf(stderr, "pavona-vm-device: input report: %s\n", std::strerror(errno));
        // A report that failed for another reason is dropped as well, so it cannot hold up those
        // behind it.
        pending_.pop_front();
    }
}

}  // namespace pavona::vm
