#pragma once

#include "core/Controls.h"
#include "text/TextService.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>

namespace pavona {

// Which kinds of desktop notice the user wants; setting.ini [notices], each on unless
// turned off ("0", "false", "no" or "off").
struct NoticeSettings {
    bool micMute = true;
    bool workMode = true;
    bool preset = true;
    bool device = true;

    [[nodiscard]] static NoticeSettings read(const std::filesystem::path& settingIni);
};

// Tells the desktop what the device's keys (or a shortcut) changed while the panel is out of
// sight, through the freedesktop notification service. Every notice replaces the previous one,
// so a burst of key presses leaves one bubble. Calls on the bus never wait: a notice asked for
// while the previous call is still unanswered is sent once the answer (and its id) is in.
class NoticeService : public QObject {
public:
    // True while the window can be seen: shown and not minimised.
    using WindowInSight = std::function<bool()>;

    // No bus: no notices, and a line in the log when the first would have gone out.
    NoticeService(const TextService& texts, NoticeSettings settings, WindowInSight inSight,
                  std::optional<QDBusConnection> bus, QObject* parent = nullptr);
    // The window's notices: its settings from setting.ini, the window's own sight, and the session
    // bus, looked up when the first notice goes out (most runs never send one).
    NoticeService(const TextService& texts, const std::filesystem::path& settingIni, QWidget* window);

    void noticeMicMute(bool muted);
    // 0 music, 1 chat, 2 singing; the device's own mode 3 has no name and gives none.
    void noticeWorkMode(int mode);
    // 1 to 4.
    void noticePreset(int preset);
    void noticeDevice(bool plugged);
    // A shortcut used while no device is connected: all it does.
    void noticeNoDevice();

    // Runs a change that came from the device and notices what it did to the mute box, the
    // work-mode radios and the preset boxes.
    void followDeviceChange(const Controls& controls, const std::function<void()>& change);
    // The connection's state after each change. Only a device that was unplugged (not one closed
    // for a resume, nor the first connect after start) gives notices, of its going and its return.
    void followConnection(bool connected, bool unplugged);

    // The text a notice of that kind shows in the panel's language state.
    [[nodiscard]] QString micMuteText(bool muted) const;
    [[nodiscard]] QString workModeText(int mode) const;
    [[nodiscard]] QString presetText(int preset) const;
    [[nodiscard]] QString deviceText(bool plugged) const;
    [[nodiscard]] QString noDeviceText() const;

private:
    struct Snapshot {
        bool micMuted = false;
        int mode = -1;
        int preset = 0;
    };
    [[nodiscard]] static Snapshot snapshotOf(const Controls& controls);
    [[nodiscard]] QString chinese(const QString& simplified) const;
    void show(const QString& summary);
    void send(const QString& summary);

    const TextService& texts_;
    NoticeSettings settings_;
    WindowInSight inSight_;
    std::optional<QDBusConnection> bus_;
    bool busLookedUp_ = true;
    uint lastId_ = 0;
    bool pending_ = false;
    QString waiting_;
    bool toldNoService_ = false;
    bool awaitingReplug_ = false;
    bool connected_ = false;
};

}  // namespace pavona
