#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;
class QWidget;

namespace pavona {

// Whether the desktop has a notification area, and when one turns up later (a panel started
// after the program, a restarted shell): the counterpart of the "TaskbarCreated" broadcast.
class TrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    [[nodiscard]] virtual bool isAvailable() const = 0;
signals:
    void appeared();
};

// The desktop's own: a StatusNotifierItem host over D-Bus where the desktop offers one, the X11
// system tray otherwise.
class SystemTrayHost final : public TrayHost {
    Q_OBJECT
public:
    explicit SystemTrayHost(QObject* parent = nullptr);
    [[nodiscard]] bool isAvailable() const override;
};

// What the icon shows in one language state.
struct TrayIconSpec {
    QString tip;
    int identifier = 0;  // also the menu's identifier
    QString popupTitle;
    QString itemText;
    int command = 0;  // sent to the owner when the menu's one item is chosen
};

class TextService;

// Menu 143 with the exit command 32771, or in the English state menu 146 with 32772.
[[nodiscard]] TrayIconSpec trayIconSpecFor(const TextService& texts);

// The notification-area icon with its one-item menu.
class CTrayIcon final : public QObject {
    Q_OBJECT
public:
    explicit CTrayIcon(TrayHost& host, QObject* parent = nullptr);
    ~CTrayIcon() override;

    // Adds the icon; false (and nothing added) without an owner or a notification area. The
    // icon comes back by itself when a notification area appears later.
    bool Create(QWidget* owner, const TrayIconSpec& spec, const QIcon& icon);
    // 0 when the notification is for another icon, else 1. A double-click shows or hides the
    // owner.
    int OnTrayNotification(int identifier, QSystemTrayIcon::ActivationReason reason);

    [[nodiscard]] bool enabled() const { return enabled_; }
    // Whether hiding the owner leaves a way back: an icon exists and a notification area shows
    // it now (it may have appeared after the icon was created).
    [[nodiscard]] bool canHideOwner() const { return icon_ != nullptr && host_.isAvailable(); }
    [[nodiscard]] const TrayIconSpec& spec() const { return spec_; }
    [[nodiscard]] QMenu* menu() const { return menu_.get(); }
    [[nodiscard]] QString toolTip() const;
    // The tip says so while the recording module records; `note` is the localised word for it.
    void setRecording(bool recording, const QString& note);
    // How often the icon was added: once at start, again after each new notification area.
    [[nodiscard]] int timesAdded() const { return timesAdded_; }

signals:
    // Every notification of the icon; the owner handles it and passes it back to
    // OnTrayNotification.
    void notified(QSystemTrayIcon::ActivationReason reason);
    void commandChosen(int command);

private:
    void add();
    void remove();

    TrayHost& host_;
    QWidget* owner_ = nullptr;
    TrayIconSpec spec_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    std::unique_ptr<QMenu> menu_;
    bool enabled_ = false;
    int timesAdded_ = 0;
};

}  // namespace pavona
