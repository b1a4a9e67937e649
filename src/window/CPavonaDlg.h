#pragma once

#include "window/CTrayIcon.h"
#include "window/PanelTray.h"
#include "window/DialogUnits.h"
#include "window/Fonts.h"
#include "window/NoticeService.h"
#include "text/TextService.h"
#include "window/WebPanelHost.h"
#include "window/WidgetControls.h"
#include "companions/CompanionModules.h"
#include "companions/RecordButtonCaption.h"
#include "companions/WebPanel.h"
#include "core/LanguageState.h"
#include "device/CommandTransport.h"
#include "device/DefaultAudioDevice.h"
#include "device/DeviceLayer.h"
#include "device/DeviceConnection.h"
#include "device/LinkState.h"
#include "device/QtEventPump.h"
#include "panel/KeyActionQueue.h"
#include "panel/Panel.h"
#include "panel/PanelState.h"
#include "panel/ParameterModel.h"
#include "settings/SettingsFiles.h"
#include "update/UpdateInstaller.h"

#include <QDialog>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

class QLabel;
class QTimer;

namespace pavona {

class ControlServer;
class DeviceAccess;
class EmulatorDeviceAccess;
class ConnectionEvents;
class RecorderFollower;
class MessageService;
class StepSpinBox;

// What the window needs from outside, injected so start-up and its failures run in a test.
struct DlgEnvironment {
    LanguageState language;
    QString programDir;   // the program's own folder: companion modules, hand-off files
    QString settingsDir;  // setting.ini and the preset files
    MessageService* messages = nullptr;
    // Starts the chosen device backend; without access (and with the reason) when it cannot.
    DeviceStarter startDevice;
    bool startHidden = false;
    // The desktop's notification area; the system's when not given.
    TrayHost* trayHost = nullptr;
    WebPanelKind webPanelKind = WebPanelKind::Default;
    // Opens the help address and the web panel's links; the desktop's browser when not given.
    UrlOpener openUrl;
    // The program that makes the caption font's copy (captionfont::keepCopyUpOnceShown); none made
    // when empty.
    QString captionFontMaker;
    // The companion modules' files, being loaded ahead since the start; none when empty.
    CompanionPreload companionModulesAhead;
};

// The panel's main window. It owns the program's state by composing the subsystems, wires them
// and forwards window events to them.
class CPavonaDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CPavonaDlg(DlgEnvironment env, QWidget* parent = nullptr);
    ~CPavonaDlg() override;

    // Runs the start-up sequence and then the window's modal loop; returns when the window ends.
    int DoModal();
    // The start-up sequence up to the first frame; false when a required part is missing and the
    // program must end.
    bool OnInitDialog();
    // What the first frame does without: the window's icon and the notification area's icon.
    // DoModal runs it once the first frame is drawn (or at once when the panel starts hidden);
    // later calls do nothing.
    void completeStart();

    // Show in the normal state, raise and activate: what a second start asks for.
    void showNormalAndActivate();
    // The exit command: tells the device, closes the companion windows and ends the modal loop.
    void OnExit();

    [[nodiscard]] Controls& controls() { return controls_; }
    [[nodiscard]] const DialogUnits& dialogUnits() const { return units_; }
    [[nodiscard]] QWidget* control(ControlId id) const { return controls_.widget(id); }
    [[nodiscard]] int PanelWidth() const { return panelWidth_; }
    [[nodiscard]] int PanelHeight() const { return panelHeight_; }
    [[nodiscard]] bool Quitting() const { return link_.Quitting; }
    [[nodiscard]] const QString& ModuleDir() const { return env_.programDir; }
    [[nodiscard]] const QString& SettingIniPath() const { return settingIniPath_; }
    [[nodiscard]] bool deviceLibraryLoaded() const { return device_ != nullptr; }
    [[nodiscard]] CompanionModules& modules() { return modules_; }
    [[nodiscard]] SettingsFiles& settings() { return settings_; }
    // The device is connected and the connect sequence has run to its end.
    [[nodiscard]] bool deviceReady() const;
    [[nodiscard]] MessageService* messages() const { return env_.messages; }
    // The exit has begun: requests that would start something are refused.
    [[nodiscard]] bool exiting() const { return exiting_ || link_.Quitting; }
    [[nodiscard]] EmulatorDeviceAccess* emulator() const { return deviceLayer_.emulator; }
    [[nodiscard]] UpdateInstaller& installer() { return installer_; }
    [[nodiscard]] DefaultAudioDevice& defaultAudio() { return defaultAudio_; }
    [[nodiscard]] WidgetControls& widgetControls() { return controls_; }
    // The recording module's window, as the record button opens it.
    void openRecorder();
    // Starts following the recorder when a recording runs or its window is open.
    void watchRecorder();
    // The test-message command: one box, unless the exit has begun.
    void onTestMessage();
    [[nodiscard]] const LinkState& link() const { return link_; }
    [[nodiscard]] CommandTransport* transport() { return transport_.get(); }
    [[nodiscard]] PanelState& panel() { return panel_; }
    [[nodiscard]] QString deviceAccessProblem() const;
    // The panel's logic; null when the device layer could not start.
    [[nodiscard]] Panel* panelLogic() { return panelLogic_.get(); }
    [[nodiscard]] DeviceConnection* connection() { return connection_.get(); }
    [[nodiscard]] QString statusLine() const;
    [[nodiscard]] const TextService& texts() const { return texts_; }
    [[nodiscard]] const PanelFonts& fonts() const { return fonts_; }
    [[nodiscard]] CTrayIcon& trayIcon() { return tray_->icon(); }
    [[nodiscard]] WebPanel& webPanel() { return web_->panel(); }
    // Null until the start-up has made it.
    [[nodiscard]] const WebPanel* webPanelIfMade() const { return web_ != nullptr ? &web_->panel() : nullptr; }
    [[nodiscard]] const LanguageState& language() const { return env_.language; }
    // Desktop notices of changes made away from the window; shortcuts report theirs here too.
    [[nodiscard]] NoticeService& notices() { return *notices_; }
    [[nodiscard]] bool panelBusy() const { return panel_.PanelBusy.load(); }
    [[nodiscard]] QString trayTip() const { return tray_ ? tray_->icon().toolTip() : QString(); }
    [[nodiscard]] const DeviceConnection* connectionIfMade() const { return connection_.get(); }
    [[nodiscard]] const WebAddresses& webAddresses() const { return web_->addresses(); }
    // Timer 3: loads the advertising page once, a second after start-up.
    [[nodiscard]] QTimer* adTimer() const { return web_ != nullptr ? web_->adTimer() : nullptr; }
    static constexpr int AdTimerId = WebPanelHost::AdTimerId;
    void OnTimer(int id)
    {
        if (web_ != nullptr) web_->OnTimer(id);
    }
    // The help button: the guide of the language state (or the user's helpPage) in the browser.
    void OnHelp();
    // Puts a notice on the status line, until the connection's status next changes.
    void showNotice(const QString& text);
    // The notification area's callback for the icon.
    int OnTrayIconNotify(QSystemTrayIcon::ActivationReason reason) { return tray_->notify(reason); }

    // Accept and reject end a dialog; this one ends only through the exit command.
    void accept() override {}
    void reject() override {}

signals:
    // The start-up has made the widgets of every control.
    void controlsCreated();
    // The status line was brought up to date with the connection.
    void connectionShown();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Before the first show makes the native window: the web panel's engine must be in place by then.
    void setVisible(bool visible) override;

private:
    void createControls();
    void sizeWindow();
    void applyVisibilityAtStart();
    void hideToTray();
    void followRecorder();
    // A look at the recorder: the record button's caption and the tray's recording tip.
    void followRecording(bool recording);
    void wireWebPanel();
    // Where no notification area shows the icon, a hidden panel could not be reached again.
    [[nodiscard]] bool mayHide();
    void teardown();
    [[nodiscard]] bool loadRequiredModules();
    void wireConnection();
    void afterDeviceClosed();
    void showConnectionStatus();
    void onRecordButton();
    void showRecordCaption(std::optional<std::string_view> caption);
    void onVoteButton();
    void onSingContestButton();
    [[nodiscard]] QRect clientAreaOnScreen() const;

    DlgEnvironment env_;
    TextService texts_;
    PanelFonts fonts_;
    DialogUnits units_;
    WidgetControls controls_;
    LinkState link_;
    QString settingIniPath_;
    SettingsFiles settings_;
    // Installs update archives into the program folder, each on a worker of its own.
    UpdateInstaller installer_;
    DeviceLayer deviceLayer_;
    DeviceAccess* device_ = nullptr;  // deviceLayer_.access: the device-access layer
    QtEventPump pump_;
    std::unique_ptr<CommandTransport> transport_;
    PanelState panel_;
    std::unique_ptr<ParameterModel> params_;
    std::unique_ptr<Panel> panelLogic_;
    std::unique_ptr<KeyActionQueue> keyActions_;
    std::unique_ptr<DeviceConnection> connection_;
    // Makes the device the default playback and recording device after each connection.
    DefaultAudioDevice defaultAudio_;
    // Hot-plug notices and resumes from suspend, for the connection.
    std::unique_ptr<ConnectionEvents> events_;
    // One line above the controls that says how the connection stands.
    QLabel* statusLabel_ = nullptr;
    CompanionModules modules_;
    std::unique_ptr<PanelTray> tray_;
    std::unique_ptr<NoticeService> notices_;
    // Before the widgets go: the web panel keeps its area until then.
    std::unique_ptr<WebPanelHost> web_;
    // Follows the recording module's state for the tray tip and the recording button (the module
    // records and closes its window on its own).
    RecorderFollower* recorder_ = nullptr;
    RecordButton recordButton_{modules_, env_.language};
    // Identifies the connected device to the contest-voting module; empty until the device has
    // supplied one.
    QString deviceText_;
    int panelWidth_ = 0;
    int panelHeight_ = 0;
    bool tornDown_ = false;
    bool exiting_ = false;
    bool startCompleted_ = false;
};

}  // namespace pavona
