/*
 * Turns hidraw nodes coming and going into arrived() and removed(). The constructor starts one
 * source, a udev monitor or an inotify watch of the device folder, and puts a socket notifier on
 * its descriptor; once the event loop finds that readable, readUdev() or readInotify() drains it
 * and emits a signal for each add or remove. A slot may run a nested event loop or delete the
 * monitor, so both readers hold a ReadPause while they emit. stop() releases what a source holds,
 * after a failed start, a lost watch or at destruction.
 */
#include "device/HidHotplugMonitor.h"

#include "device/DeviceLog.h"

#include <libudev.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <climits>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace pavona {

namespace {

// Filters the folder watch only, by the start of the name: "hidraw3" passes, "hidg0" does not. The
// udev source filters by subsystem instead.
constexpr std::string_view kNodePrefix = "hidraw";

// Room for many events per read; the kernel never splits one event across reads.
constexpr std::size_t kInotifyBufferSize = 16 * (sizeof(inotify_event) + NAME_MAX + 1);

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

HidHotplugMonitor::HidHotplugMonitor(QObject* parent) : HidHotplugMonitor(Options{}, parent) {}

HidHotplugMonitor::HidHotplugMonitor(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
    switch (options_.choice) {
    case Choice::Automatic:
        // The daemon is what sends the "udev" events, so without it a monitor could start and yet
        // hear nothing. That would look like success, hence the check before startUdev() rather
        // than after.
        if (!QFileInfo::exists(options_.udevControlPath)) {
            qCWarning(lcDevice).noquote() << QStringLiteral("no udev daemon runs (%1 is missing); following hidraw "
                                                            "nodes in %2 instead")
                                                 .arg(options_.udevControlPath, options_.deviceFolder);
            if (startInotify()) source_ = Source::Inotify;
        } else if (startUdev()) {
            source_ = Source::Udev;
        } else {
            // A failed startUdev() has released its handles through stop(), so the folder watch
            // starts from a clean state.
            qCWarning(lcDevice).noquote()
                << QStringLiteral("following hidraw nodes in %1 instead of udev").arg(options_.deviceFolder);
            if (startInotify()) source_ = Source::Inotify;
        }
        break;
    case Choice::UdevOnly:
        if (startUdev()) source_ = Source::Udev;
        break;
    case Choice::InotifyOnly:
        if (startInotify()) source_ = Source::Inotify;
        break;
    }
    if (source_ == Source::None) {
        qCWarning(lcDevice) << "plugging and unplugging of HID devices is not followed";
    }
}

HidHotplugMonitor::~HidHotplugMonitor()
{
    stop();
}

bool HidHotplugMonitor::startUdev()
{
    // The feed's descriptor stays the feed's own: udev_ and udevMonitor_ remain null, so stop()
    // only deletes the notifier.
    if (options_.udevFeed) {
        notifier_ = new QSocketNotifier(options_.udevFeed->fd, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &HidHotplugMonitor::readUdev);
        return true;
    }
    udev_ = udev_new();
    if (udev_ == nullptr) {
        qCWarning(lcDevice).noquote() << "udev cannot be used:" << errnoText(errno);
        return false;
    }
    // The "udev" source, not "kernel": its events come after the rules have set up the node.
    udevMonitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (udevMonitor_ == nullptr) {
        qCWarning(lcDevice).noquote() << "udev monitor cannot be created:" << errnoText(errno);
        stop();
        return false;
    }
    // The filter has to be in place before receiving is enabled. Both calls report failure as a
    // negative errno value, so the message below negates the result instead of reading errno.
    int result = udev_monitor_filter_add_match_subsystem_devtype(udevMonitor_, "hidraw", nullptr);
    if (result >= 0) result = udev_monitor_enable_receiving(udevMonitor_);
    if (result < 0) {
        qCWarning(lcDevice).noquote() << "udev monitor cannot receive:" << errnoText(-result);
        stop();
        return false;
    }
    // libudev opens the socket non-blocking, so a read never stalls the UI thread.
    notifier_ = new QSocketNotifier(udev_monitor_get_fd(udevMonitor_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HidHotplugMonitor::readUdev);
    return true;
}

bool HidHotplugMonitor::startInotify()
{
    // Non-blocking, because readInotify() reads until EAGAIN; a blocking descriptor would hang the
    // UI thread on the read after the last event.
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) {
        qCWarning(lcDevice).noquote() << "inotify cannot be used:" << errnoText(errno);
        return false;
    }
    const QByteArray folder = QFile::encodeName(options_.deviceFolder);
    if (inotify_add_watch(inotifyFd_, folder.constData(), IN_CREATE | IN_DELETE | IN_ONLYDIR) < 0) {
        qCWarning(lcDevice).noquote() << options_.deviceFolder << "cannot be watched:" << errnoText(errno);
        stop();
        return false;
    }
    notifier_ = new QSocketNotifier(inotifyFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HidHotplugMonitor::readInotify);
    return true;
}

// A receiver may run the event loop (the panel's waits do); the notifier stays off until this read
// is through, so a nested read cannot deliver later notices before the ones still in hand.
class HidHotplugMonitor::ReadPause {
public:
    // Needs a live notifier_, which holds in both readers since they run from its activated
    // signal.
    explicit ReadPause(HidHotplugMonitor* monitor) : monitor_(monitor) { monitor->notifier_->setEnabled(false); }
    ~ReadPause()
    {
        // After stop() the notifier is null, and after a slot deleted the monitor the QPointer is;
        // in either case there is nothing left to re-enable.
        if (monitor_ && monitor_->notifier_ != nullptr) monitor_->notifier_->setEnabled(true);
    }
    ReadPause(const ReadPause&) = delete;
    ReadPause& operator=(const ReadPause&) = delete;
    [[nodiscard]] bool alive() const { return !monitor_.isNull(); }

private:
    QPointer<HidHotplugMonitor> monitor_;
};

// Drains the source in order: "add", "bind", "remove" emits arrived(), skips the second, then
// emits removed(). The loop asks alive() before it looks at notifier_, because no member may be
// touched once a slot has deleted the monitor.
void HidHotplugMonitor::readUdev()
{
    const ReadPause pause(this);
    // One datagram per receive; take all that are queued, so none waits for the next wake-up.
    while (pause.alive() && notifier_ != nullptr) {
        const std::optional<std::string> name = nextUdevAction();
        if (!name) return;
        // "change", "bind" and the like say nothing about presence.
        if (*name == "add") {
            emit arrived();
        } else if (*name == "remove") {
            emit removed();
        }
    }
}

// Nothing returned ends the drain in readUdev(). A device without an action gives an empty string
// instead, which is ignored there while the drain goes on.
std::optional<std::string> HidHotplugMonitor::nextUdevAction()
{
    if (options_.udevFeed) return options_.udevFeed->next();
    if (udevMonitor_ == nullptr) return std::nullopt;
    udev_device* device = udev_monitor_receive_device(udevMonitor_);
    if (device == nullptr) return std::nullopt;
    const char* action = udev_device_get_action(device);
    // Copied before the unref below, since the action text belongs to the device.
    std::string name = action != nullptr ? action : "";
    udev_device_unref(device);
    return name;
}

void HidHotplugMonitor::readInotify()
{
    const ReadPause pause(this);
    alignas(inotify_event) std::array<char, kInotifyBufferSize> buffer{};
    bool lost = false;
    while (!lost) {
        // One read returns as many whole records as fit, and the outer loop reads again until the
        // queue is empty.
        const ssize_t count = ::read(inotifyFd_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // A count of 0 sets no errno, so EIO stands in for it in the message.
        if (count <= 0) {
            qCWarning(lcDevice).noquote() << "watch of" << options_.deviceFolder
                                          << "failed:" << errnoText(count < 0 ? errno : EIO);
            lost = true;
            break;
        }
        std::size_t offset = 0;
        const auto end = static_cast<std::size_t>(count);
        while (offset + sizeof(inotify_event) <= end) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof(event));
            const char* nameStart = buffer.data() + offset + sizeof(inotify_event);
            // Advanced before the checks, so every continue below lands on the next record. With a
            // 16-byte header and len 16, a record at offset 0 puts the next one at 32.
            offset += sizeof(inotify_event) + event.len;
            // Only notices were dropped; the watch itself goes on, so this does not count as lost.
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                qCWarning(lcDevice).noquote() << "watch of" << options_.deviceFolder << "overflowed; notices lost";
                continue;
            }
            if ((event.mask & IN_IGNORED) != 0) {
                // The folder itself went away (or was unmounted): nothing more will come.
                qCWarning(lcDevice).noquote() << options_.deviceFolder << "is no longer watched";
                lost = true;
                break;
            }
            // A record without a name is about the folder itself, and a directory is no device
            // node.
            if ((event.mask & IN_ISDIR) != 0 || event.len == 0) continue;
            // The name is padded with NULs to the record's length.
            const std::string_view name(nameStart, ::strnlen(nameStart, event.len));
            if (!name.starts_with(kNodePrefix)) continue;
            if ((event.mask & IN_CREATE) != 0) {
                emit arrived();
            } else if ((event.mask & IN_DELETE) != 0) {
                emit removed();
            }
            // Returns rather than breaks: the next read and the cleanup after the loop both use
            // members that are gone by now.
            if (!pause.alive()) return;
        }
    }
    // There is no retry: activeSource() reports None from here on, even if the folder comes back.
    if (lost) {
        stop();
        source_ = Source::None;
        qCWarning(lcDevice) << "plugging and unplugging of HID devices is not followed";
    }
}

// Can run on a half-started source and more than once, as each handle is reset after its release.
// It leaves source_ alone; readInotify() sets that itself.
void HidHotplugMonitor::stop()
{
    // The notifier goes before its descriptor is closed.
    delete notifier_;
    notifier_ = nullptr;
    if (udevMonitor_ != nullptr) udev_monitor_unref(udevMonitor_);
    udevMonitor_ = nullptr;
    if (udev_ != nullptr) udev_unref(udev_);
    udev_ = nullptr;
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    inotifyFd_ = -1;
}

}  // namespace pavona
