#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace pavona {

// Arrival and removal notices for HID devices, on the thread that constructs the monitor (the UI
// thread). Like the notices the panel was designed around, they do not say which device came or
// went: the receiver looks for its device itself.
//
// udev is the source where its daemon runs: an "add" of a hidraw device is an arrival, a "remove" a
// removal, and the notice comes after udev has applied its rules (so the node's permissions are
// final). Without the daemon (containers) the monitor watches the device folder for hidraw nodes
// being created and deleted instead. Both are read through socket notifiers, never by polling. When
// neither can start, the monitor says so in the log and stays silent; the panel still works, only
// without following plugging and unplugging.
//
// Notices are emitted from the event loop, never from the constructor, so connecting right after
// construction loses none. A slot may delete the monitor.
class HidHotplugMonitor final : public QObject {
    Q_OBJECT
public:
    enum class Source {
        None,     // nothing could start; no notices
        Udev,     // libudev monitor, subsystem hidraw
        Inotify,  // watch of the device folder for hidraw* nodes
    };

    enum class Choice {
        Automatic,    // udev where its daemon runs (its control socket exists), else the folder watch
        UdevOnly,     // udev or nothing
        InotifyOnly,  // the folder watch or nothing
    };

    struct Options {
        Choice choice = Choice::Automatic;
        // Watched by the fallback for hidraw* nodes.
        QString deviceFolder = QStringLiteral("/dev");
        // Its presence tells that a udev daemon runs.
        QString udevControlPath = QStringLiteral("/run/udev/control");
        // Tests: read by the udev source in place of udev's netlink monitor, which only the
        // kernel and the daemon can feed.
        struct UdevFeed {
            int fd = -1;  // readable while notices wait
            // The action of the next waiting notice ("add", "remove", ...); nothing when none waits.
            std::function<std::optional<std::string>()> next;
        };
        std::optional<UdevFeed> udevFeed;
    };

    // Starts at once; activeSource() tells what started.
    explicit HidHotplugMonitor(QObject* parent = nullptr);
    explicit HidHotplugMonitor(Options options, QObject* parent = nullptr);
    ~HidHotplugMonitor() override;
    HidHotplugMonitor(const HidHotplugMonitor&) = delete;
    HidHotplugMonitor& operator=(const HidHotplugMonitor&) = delete;

    // What delivers the notices; None when nothing started, or once the watched folder went away.
    [[nodiscard]] Source activeSource() const { return source_; }

signals:
    // A HID device (some hidraw node) appeared; one notice per node.
    void arrived();
    // A HID device (some hidraw node) went away; one notice per node.
    void removed();

private:
    class ReadPause;

    [[nodiscard]] bool startUdev();
    [[nodiscard]] bool startInotify();
    void readUdev();
    [[nodiscard]] std::optional<std::string> nextUdevAction();
    void readInotify();
    void stop();

    Options options_;
    Source source_ = Source::None;
    struct udev* udev_ = nullptr;
    struct udev_monitor* udevMonitor_ = nullptr;
    int inotifyFd_ = -1;
    QSocketNotifier* notifier_ = nullptr;  // child of this monitor
};

}  // namespace pavona
