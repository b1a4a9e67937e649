#pragma once

#include "window/CTrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QIcon;
class QWidget;

namespace pavona {

class CompanionModules;
class TextService;

// The panel's place in the notification area: its icon and menu, the tip while a recording runs,
// and whether the panel may hide into it. The icon is made on create(), after the first frame.
class PanelTray final : public QObject {
    Q_OBJECT
public:
    // host: the desktop's notification area; null for the system's own.
    PanelTray(TrayHost* host, const TextService& texts, CompanionModules& modules, QWidget& owner);
    ~PanelTray() override;

    void create(const QIcon& icon);
    // The tip says so while a recording runs; a recording already running reaches an icon made
    // later.
    void showRecording(bool recording);
    // Where no notification area shows the icon, a hidden panel could not be reached again; that
    // is said once, until an area shows it.
    [[nodiscard]] bool mayHide();
    // The notification area's callback: a double click hides or shows the panel, and the recorder
    // follows it.
    int notify(QSystemTrayIcon::ActivationReason reason);

    [[nodiscard]] CTrayIcon& icon() { return *icon_; }
    [[nodiscard]] const CTrayIcon& icon() const { return *icon_; }

signals:
    // Menu commands 32771 and 32772.
    void exitChosen();

private:
    [[nodiscard]] QString recordingNote() const;

    const TextService& texts_;
    CompanionModules& modules_;
    QWidget& owner_;
    std::unique_ptr<TrayHost> systemHost_;
    std::unique_ptr<CTrayIcon> icon_;
    bool recordingShown_ = false;
    bool toldNoTray_ = false;
};

}  // namespace pavona
