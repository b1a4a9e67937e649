#include "window/CPavonaDlg.h"

#include "window/AppIcon.h"
#include "window/Captions.h"
#include "window/DialogTemplate.h"
#include "window/Logging.h"
#include "text/MessageService.h"
#include "window/PanelAccessibility.h"
#include "window/StepSpinBox.h"
#include "window/TemplateWidgets.h"
#include "text/Texts.h"
#include "window/ValueBoxInput.h"
#include "companions/RecordButtonCaption.h"
#include "device/DeviceAccess.h"
#include "device/HidHotplugMonitor.h"
#include "device/HostNotice.h"
#include "device/SleepWatcher.h"
#include "device/emulator/EmulatorDeviceAccess.h"
#include "panel/ModeControls.h"
#include "panel/NumericParameters.h"
#include "panel/StatusLine.h"
#include "update/UpdateInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace pavona {

namespace {

// The spins' own ranges. Two differ from the ranges of their values (effect volume 0..15,
// ducking threshold 1..8); the handlers use only the direction of a step, so both stay as set.
struct SpinRange {
    ControlId spin;
    int lower;
    int upper;
};
constexpr SpinRange kSpinRanges[] = {
    {ControlId::MonitorVolumeSpin, 0, 15},   {ControlId::MusicVolumeSpin, 0, 15},
    {ControlId::RecordVolumeSpin, 0, 15},    {ControlId::EffectTypeSpin, 1, 16},
    {ControlId::EffectVolumeSpin, 1, 8},     {ControlId::DuckingThresholdSpin, 0, 15},
    {ControlId::DuckingSpeedSpin, 1, 8},     {ControlId::DuckingLevelSpin, 1, 8},
};

constexpr ControlId kEngineeringControlsHiddenAtStart[] = {
    ControlId::VendorIdEdit,     ControlId::ProductIdEdit, ControlId::OpenDeviceButton,
    ControlId::CloseDeviceButton, ControlId::WriteDeviceNameButton, ControlId::RawCommandEdit,
    ControlId::SendRawButton,    ControlId::Get4102Button, ControlId::DefaultButton,
    ControlId::CloudConfigButton,
};

QString programBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

}  // namespace

CPavonaDlg::CPavonaDlg(DlgEnvironment env, QWidget* parent)
    : QDialog(parent),
      env_(std::move(env)),
      texts_(env_.language, *env_.messages),
      units_(DialogUnits::dialogFont()),
      settings_(env_.settingsDir.toStdString(), env_.programDir.toStdString()),
      installer_(InstallSetup{settings_.programFolder()}),
      modules_(env_.programDir)
{
    if (env_.trayHost == nullptr) {
        systemTrayHost_ = std::make_unique<SystemTrayHost>();
        env_.trayHost = systemTrayHost_.get();
    }
    if (!env_.openUrl) env_.openUrl = desktopUrlOpener();
    trayIcon_ = std::make_unique<CTrayIcon>(*env_.trayHost);
    // Before any radio exists: a screen reader's view of a control is made once and kept.
    installRadioButtonAccessibility();
    setObjectName(QStringLiteral("CPavonaDlg"));
    // Caption, system menu and minimise box; no maximise box, no resizing.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFont(DialogUnits::dialogFont());
    setSizeGripEnabled(false);
}

CPavonaDlg::~CPavonaDlg()
{
    teardown();
}

int CPavonaDlg::DoModal()
{
    if (!OnInitDialog()) {
        teardown();
        return 0;
    }
    if (!env_.startHidden) {
        show();
        move(0, 0);
    }
    // The panel's own loop rather than QDialog::exec(): an application-modal panel would shut the
    // companion windows off from input, and exec() would show a panel started hidden.
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    teardown();
    return result();
}

bool CPavonaDlg::OnInitDialog()
{
    createControls();
    emit controlsCreated();
    setWindowIcon(pavonaIcon());

    settingIniPath_ = QString::fromStdString(settings_.settingIniPath().string());
    // Before the first message: a start that fails already speaks in the chosen words.
    texts_.chooseEnglishCaptions(englishCaptionsChosen(settings_.settingIniPath()));
    // The updater learns from this which program and model to look for.
    WriteUpdateInfo(settings_);

    if (!loadRequiredModules()) return false;

    transport_->clearReplyState();
    controls_.setText(ControlId::VendorIdEdit, texts::kDefaultVendorId.toStdString());
    controls_.setText(ControlId::ProductIdEdit, texts::kDefaultProductId.toStdString());
    setSpinRanges();
    // Nothing of the device is known until a read-back succeeds.
    panelLogic_->refresh().EnableDeviceControls(false);

    // Laid out at the top-left in a generous size first, so every control is inside while it
    // is measured.
    move(0, 0);
    resize(1100, 900);

    fonts_.apply(controls_, env_.language);
    setCaptions(texts_, controls_, settings_.settingIniPath());
    fillMicModeList(*qobject_cast<QComboBox*>(controls_.widget(ControlId::MicModeList)), texts_);
    setAccessibleNames(controls_, texts_);

    settings_.InitConfigFiles(controls_);

    sizeWindow();
    setWindowTitle(env_.language.isEnglish() ? texts::kTitleEnglish
                                             : texts_.ConvertText(texts::kTitle) + texts::kVersion);
    createTrayIcon();
    applyVisibilityAtStart();
    wireWebPanel();
    showConnectionStatus();
    connection_->RequestConnect();
    // Optional: without it the sing-contest button does nothing.
    if (modules_.loadAdModule()) (void)modules_.setLanguage(CompanionModule::AdModule, env_.language.language());
    return true;
}

bool CPavonaDlg::loadRequiredModules()
{
    // The device-access layer "cannot be loaded" on Linux when the chosen backend cannot start.
    QString reason;
    if (env_.startDevice) deviceLayer_ = env_.startDevice(&reason);
    device_ = deviceLayer_.access.get();
    if (!device_) {
        qCWarning(lcWindow) << "device backend unavailable:" << reason;
        // The updater reads the version from here when the installation is broken.
        settings_.writeVersionNo();
        texts_.ShowMessage(this, texts_.pick(texts::kDeviceLibraryMissing, texts::kDeviceLibraryMissingEnglish));
        return false;
    }
    transport_ = std::make_unique<CommandTransport>(*device_, pump_, link_);
    device_->setInputReportHandler([this](const Report& report) { transport_->onInputReport(report); });
    params_ = std::make_unique<ParameterModel>(*transport_, settings_, controls_, panel_, env_.language, pump_);
    panelLogic_ = std::make_unique<Panel>(*params_);
    // Key actions run on the UI thread, one after another, never beside a handler that waits.
    keyActions_ = std::make_unique<KeyActionQueue>(
        [this](std::function<void()> action) { QMetaObject::invokeMethod(this, std::move(action), Qt::QueuedConnection); },
        [this](const BlockBytes& keyData) { if (panelLogic_) (void)panelLogic_->keys().DispatchDeviceKey(keyData); });
    transport_->setKeyReportHandler([this](BlockBytes keyData) { (void)keyActions_->push(keyData); });
    transport_->setStateReportHandler([this](const BlockBytes& block) { panelLogic_->refresh().OnStateReport(block); });
    wireConnection();
    if (!modules_.loadRecordModule()) {
        texts_.ShowMessage(this, texts_.pick(texts::kRecordModuleMissing, texts::kRecordModuleMissingEnglish));
        return false;
    }
    (void)modules_.recordSetLanguage(env_.language.language());
    (void)modules_.recordSetSettingsFolder(env_.settingsDir);
    if (!modules_.loadVoteModule()) {
        texts_.ShowMessage(this, texts_.pick(texts::kVoteModuleMissing, texts::kVoteModuleMissingEnglish));
        return false;
    }
    (void)modules_.setLanguage(CompanionModule::VoteModule, env_.language.language());
    if (!modules_.loadNetSetModule()) {
        // A plain box: neither converted nor captioned by language.
        env_.messages->showMessageBox(this, texts_.pick(texts::kNetSetModuleMissing, texts::kNetSetModuleMissingEnglish),
                                      programBaseName());
        return false;
    }
    (void)modules_.setLanguage(CompanionModule::NetSetModule, env_.language.language());
    return true;
}

void CPavonaDlg::createControls()
{
    createTemplateWidgets(*this, units_, controls_);
    statusLabel_ = createStatusLine(*this);
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::RecordButton)), &QPushButton::clicked, this,
            &CPavonaDlg::onRecordButton);
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::VoteButton)), &QPushButton::clicked, this,
            &CPavonaDlg::onVoteButton);
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::SingContestButton)), &QPushButton::clicked, this,
            &CPavonaDlg::onSingContestButton);
}

QRect CPavonaDlg::clientAreaOnScreen() const
{
    return {mapToGlobal(QPoint(0, 0)), size()};
}

void CPavonaDlg::onRecordButton()
{
    const QRect client = clientAreaOnScreen();
    showRecordCaption(recordButton_.click(recordDlgOpenArgs({client.x(), client.y(), client.width(), client.height()})));
    watchRecorder();
}

void CPavonaDlg::showRecordCaption(std::optional<std::string_view> caption)
{
    if (!caption) return;
    texts_.SetItemText(controls_, ControlId::RecordButton,
                       QString::fromUtf8(caption->data(), static_cast<qsizetype>(caption->size())));
}

void CPavonaDlg::onVoteButton()
{
    // The voting window exists only for the simplified Chinese panel.
    if (!env_.language.isSimplified()) return;
    const QByteArray text = deviceText_.toUtf8();
    (void)modules_.voteOpenDlg(text.constData());
}

void CPavonaDlg::onSingContestButton()
{
    (void)modules_.adOpenDlg();
}

void CPavonaDlg::setSpinRanges()
{
    for (const SpinRange& s : kSpinRanges)
        qobject_cast<StepSpinBox*>(controls_.widget(s.spin))->setRange(s.lower, s.upper);
}

void CPavonaDlg::sizeWindow()
{
    const QRect group = controls_.widget(ControlId::WorkModeGroup)->geometry();
    const QRect web = controls_.widget(ControlId::WebPanel)->geometry();
    // Right margin equal to the left one; everything right of the group box (the engineering
    // area) falls outside the window.
    const int width = group.right() + 1 + group.left();
    const int height = env_.language.isEnglish() ? units_.toPixelsY(DialogTemplate::kLowerLabelRowBottom) + 10
                                                 : web.bottom() + 1 + 10;
    setFixedSize(width, height);
    move(0, 0);
    update();
    panelWidth_ = width;
    panelHeight_ = height;
}

void CPavonaDlg::applyVisibilityAtStart()
{
    for (ControlId id : kEngineeringControlsHiddenAtStart) controls_.setVisible(id, false);
    for (ControlId id : {ControlId::HelpButton, ControlId::RecordButton, ControlId::SingContestButton})
        controls_.setVisible(id, true);
    controls_.setVisible(ControlId::VoteButton, env_.language.isSimplified());
    hideControlsOutside(rect(), controls_);
    placeStatusLine(*statusLabel_, controls_);
}

void CPavonaDlg::createTrayIcon()
{
    connect(trayIcon_.get(), &CTrayIcon::notified, this, &CPavonaDlg::OnTrayIconNotify);
    connect(trayIcon_.get(), &CTrayIcon::commandChosen, this, &CPavonaDlg::OnCommand);
    if (!trayIcon_->Create(this, trayIconSpecFor(texts_), windowIcon()))
        qCInfo(lcWindow) << "no notification area for the panel's icon yet";
    // The recording module ends recordings and closes its window on its own and has no way to
    // call the panel, so the tip and the recording button ask it once a second (function calls in
    // this process) while there is something to follow: a recording or an open window. A closed
    // recorder can only come back through the panel (its button, the control socket), which
    // starts the timer again.
    if (!modules_.recordIsRecording() && !modules_.recordIsDlgOpen()) return;
    recordingTipTimer_ = new QTimer(this);
    recordingTipTimer_->setObjectName(QStringLiteral("recordingFollowTimer"));
    recordingTipTimer_->setInterval(1000);
    connect(recordingTipTimer_, &QTimer::timeout, this, &CPavonaDlg::followRecording);
    watchRecorder();
}

bool CPavonaDlg::recorderNeedsWatching()
{
    return modules_.recordIsRecording().value_or(false) || modules_.recordIsDlgOpen().value_or(false);
}

void CPavonaDlg::watchRecorder()
{
    if (recordingTipTimer_ == nullptr || recordingTipTimer_->isActive() || !recorderNeedsWatching()) return;
    recordingTipTimer_->start();
}

void CPavonaDlg::followRecording()
{
    showRecordCaption(recordButton_.follow());
    const bool recording = modules_.recordIsRecording().value_or(false);
    if (recording != recordingShown_) {
        recordingShown_ = recording;
        trayIcon_->setRecording(recording, env_.language.isEnglish() ? QStringLiteral("recording")
                                                                     : texts_.ConvertText(QStringLiteral("正在录音")));
    }
    if (recordingTipTimer_ != nullptr && !recording && !modules_.recordIsDlgOpen().value_or(false))
        recordingTipTimer_->stop();
}

int CPavonaDlg::OnTrayIconNotify(QSystemTrayIcon::ActivationReason reason)
{
    // The recorder follows the panel: hidden when it is about to hide, shown when it comes back.
    if (reason == QSystemTrayIcon::DoubleClick) (void)modules_.recordShowDlgHide(isVisible() ? 0 : -1);
    return trayIcon_->OnTrayNotification(trayIcon_->spec().identifier, reason);
}

void CPavonaDlg::OnCommand(int command)
{
    if (command == 32771 || command == 32772) OnExit();
}

void CPavonaDlg::wireWebPanel()
{
    web_ = readWebAddresses(settings_.settingIniPath(), env_.programDir, env_.language.language(), processEnvironment(),
                            texts_.englishCaptions());
    webPanel_ = std::make_unique<WebPanel>(controls_.widget(ControlId::WebPanel), env_.webPanelKind, env_.openUrl,
                                           env_.programDir + QLatin1Char('/') + QLatin1String(kWebEngineModuleName));
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::HelpButton)), &QPushButton::clicked, this,
            &CPavonaDlg::OnHelp);
    // The English panel is too short to show the web panel, so it never loads a page.
    if (env_.language.isEnglish()) return;
    webPanel_->expectPage(web_.adPage);
    adTimer_ = new QTimer(this);
    adTimer_->setObjectName(QStringLiteral("adTimer"));
    adTimer_->setInterval(1000);
    connect(adTimer_, &QTimer::timeout, this, [this] { OnTimer(AdTimerId); });
    adTimer_->start();
}

void CPavonaDlg::OnTimer(int id)
{
    // Once: a stopped timer has nothing more to deliver.
    if (id != AdTimerId || adTimer_ == nullptr || !adTimer_->isActive()) return;
    adTimer_->stop();
    webPanel_->Navigate(web_.adPage);
}

void CPavonaDlg::OnHelp()
{
    if (env_.openUrl(web_.helpPage)) return;
    // The page is put in after the conversion: a path is not a text to convert.
    const Language language = env_.language.language();
    const QString notice =
        env_.language.isEnglish() ? helpNoticeTemplate(language) : texts_.ConvertText(helpNoticeTemplate(language));
    showNotice(notice.arg(displayedPage(web_.helpPage)));
}

void CPavonaDlg::showNotice(const QString& text)
{
    if (statusLabel_ != nullptr) statusLabel_->setText(text);
}

void CPavonaDlg::wireConnection()
{
    DeviceConnection::Steps steps;
    steps.sendEffectTable = [this] {
        panel_.EffectVolumeTable.setBytes(settings_.LoadCurrentConfig(controls_));
        (void)params_->SendEffectVolumeTable();
    };
    steps.readBack = [this] { (void)panelLogic_->refresh().ReadBackDeviceState(); };
    // Asynchronous: the connect goes on, the result is only logged.
    steps.makeDefaultAudioDevice = [this] { defaultAudio_.request(); };
    steps.afterClose = [this] { afterDeviceClosed(); };
    steps.statusChanged = [this] { showConnectionStatus(); };
    // A click on the hidden open button, delivered by the event loop: the connect never runs
    // inside the code that asks for it.
    auto* open = qobject_cast<QPushButton*>(controls_.widget(ControlId::OpenDeviceButton));
    connection_ = std::make_unique<DeviceConnection>(
        *device_, *transport_, link_, controls_,
        [open] { QMetaObject::invokeMethod(open, &QPushButton::click, Qt::QueuedConnection); }, std::move(steps));
    connect(open, &QPushButton::clicked, this, [this] { connection_->OnOpenDevice(); });
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::CloseDeviceButton)), &QPushButton::clicked, this,
            [this] { connection_->OnCloseDevice(); });
    const auto onHotPlug = [this](bool arrived) {
        if (!connection_) return;
        if (arrived)
            (void)connection_->OnDeviceArrival();
        else
            (void)connection_->OnDeviceRemoval();
    };
    if (deviceLayer_.emulator) {
        deviceLayer_.emulator->setHotPlugHandler(onHotPlug);
    } else {
        hotplug_ = std::make_unique<HidHotplugMonitor>();
        connect(hotplug_.get(), &HidHotplugMonitor::arrived, this, [onHotPlug] { onHotPlug(true); });
        connect(hotplug_.get(), &HidHotplugMonitor::removed, this, [onHotPlug] { onHotPlug(false); });
    }
    sleep_ = std::make_unique<SleepWatcher>();
    connect(sleep_.get(), &SleepWatcher::resumed, this, [this] { if (connection_) connection_->OnResume(); });
    (void)sleep_->start();
    connectPanelControls();
}

void CPavonaDlg::connectPanelControls()
{
    Panel& panel = *panelLogic_;
    for (const NumericParameter& p : kNumericParameters) {
        auto* box = qobject_cast<QLineEdit*>(controls_.widget(p.valueBox));
        auto* arrows = qobject_cast<StepSpinBox*>(controls_.widget(p.spin));
        new ValueBoxInput(box, arrows);
        // A value typed but not yet entered is taken first, so the step starts from what the
        // device then holds and a refused step leaves no stray text behind.
        connect(arrows, &StepSpinBox::stepRequested, this,
                [&panel, box, id = p.valueBox, spin = p.spin](int direction) {
                    if (box->isModified()) (void)panel.valueEntered(id);
                    (void)panel.handlers().OnSpinStep(spin, direction);
                });
        // Enter, Tab or a click elsewhere: the typed value goes to the device.
        connect(box, &QLineEdit::editingFinished, this, [&panel, id = p.valueBox] { (void)panel.valueEntered(id); });
    }
    // The radio group (createTemplateWidgets) has checked the clicked radio before this runs.
    for (ControlId radio : kWorkModeRadios)
        connect(qobject_cast<QRadioButton*>(controls_.widget(radio)), &QRadioButton::clicked, this,
                [&panel, radio] { (void)panel.radioClicked(radio); });
    for (ControlId box : {ControlId::MonitorMuteCheck, ControlId::MicMuteCheck, ControlId::MusicMuteCheck,
                          ControlId::RecordMuteCheck, ControlId::DuckingOffCheck, ControlId::StereoMixCheck})
        connect(qobject_cast<QCheckBox*>(controls_.widget(box)), &QCheckBox::clicked, this,
                [&panel, box] { (void)panel.checkBoxClicked(box); });
    // Only the user's choices: a refresh that selects an entry must not commit it.
    connect(qobject_cast<QComboBox*>(controls_.widget(ControlId::MicModeList)), &QComboBox::activated, this,
            [&panel] { (void)panel.micModeSelected(); });
    for (int n = 1; n <= 4; ++n)
        connect(qobject_cast<QPushButton*>(controls_.widget(kPresetBoxes[n - 1])), &QPushButton::clicked, this,
                [&panel, n] { (void)panel.presets().ApplyPreset(n); });
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::FactoryResetButton)), &QPushButton::clicked, this,
            [&panel] { (void)panel.presets().OnFactoryReset(); });
}

void CPavonaDlg::afterDeviceClosed()
{
    // The English panel keeps its controls as they are.
    if (!env_.language.isEnglish()) panelLogic_->refresh().EnableDeviceControls(false);
    controls_.setEnabled(ControlId::RecordButton, false);
    controls_.setEnabled(ControlId::VoteButton, false);
    (void)modules_.netSetDestroyNetSetDlg();
    showRecordCaption(recordButton_.quit());
    (void)modules_.voteShowDlgHide(0);
}

void CPavonaDlg::showConnectionStatus()
{
    if (statusLabel_ == nullptr || !connection_) return;
    statusLabel_->setText(statusLine());
    emit connectionShown();
}

QString CPavonaDlg::statusLine() const
{
    if (!connection_) return {};
    // The fixed words are a built-in text; the node is put in after their conversion.
    const QString line = QString::fromStdString(statusLineTemplate(connection_->status(), env_.language));
    const QString shown = env_.language.isEnglish() ? line : texts_.ConvertText(line);
    return QString::fromStdString(fillStatusLine(shown.toStdString(), connection_->problemNode()));
}

QString CPavonaDlg::deviceAccessProblem() const
{
    return connection_ ? QString::fromStdString(connection_->problemNode()) : QString{};
}

void CPavonaDlg::setVisible(bool visible)
{
    if (visible && webPanel_) webPanel_->windowAboutToShow();
    QDialog::setVisible(visible);
}

void CPavonaDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The outer size includes the frame, which the window system knows only once shown.
    const QRect frame = frameGeometry();
    if (frame.width() > 0) {
        panelWidth_ = frame.width();
        panelHeight_ = frame.height();
    }
}

void CPavonaDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The recording window keeps to the panel's right edge; the network window follows the
    // panel's outer rectangle.
    const QRect client = clientAreaOnScreen();
    (void)modules_.recordSetDlgPos(recordDlgPos({client.x(), client.y()}, panelWidth_));
    const QRect frame = frameGeometry();
    (void)modules_.netSetMoveNetWindow(windowRect({frame.x(), frame.y(), frame.width(), frame.height()}));
}

void CPavonaDlg::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hideToTray();
}

void CPavonaDlg::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        if (!mayHide()) return;
        // Minimising puts the panel away like closing does; it comes back in the normal state.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        QTimer::singleShot(0, this, &CPavonaDlg::hideToTray);
    }
}

void CPavonaDlg::keyPressEvent(QKeyEvent* event)
{
    // Escape never cancels the panel; Enter reaches the default button, which does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CPavonaDlg::mayHide()
{
    if (trayIcon_->canHideOwner()) {
        toldNoTray_ = false;
        return true;
    }
    if (!toldNoTray_)
        qCWarning(lcWindow) << "no notification area shows the panel's icon: minimise and close only minimise the panel,"
                         << "so the taskbar still reaches it";
    toldNoTray_ = true;
    return false;
}

void CPavonaDlg::hideToTray()
{
    if (!mayHide()) {
        if (!isMinimized()) showMinimized();
        return;
    }
    // The program keeps running and the device connection stays open.
    hide();
    (void)modules_.recordShowDlgHide(0);
    (void)modules_.voteShowDlgHide(0);
    (void)modules_.netSetHideNetWindow();
}

void CPavonaDlg::showNormalAndActivate()
{
    // Setting the window state of a panel never shown makes its native window already.
    if (webPanel_) webPanel_->windowAboutToShow();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    showNormal();
    raise();
    activateWindow();
}

void CPavonaDlg::OnExit()
{
    // An open box runs a modal loop of its own, which would keep the panel's loop from ending
    // until a user pressed OK: at log-out nobody does, and the device would get no exit notice.
    env_.messages->closeShown();
    // The device wait below runs events; a second exit request meanwhile is the same exit.
    if (exiting_ || link_.Quitting) return;
    exiting_ = true;
    // Tells the device the panel is going; one pass only, so a silent device cannot keep the
    // program from ending. The result does not matter.
    if (transport_) (void)SendHostNotice(*transport_, HostNoticeMode::Exit, RequestPasses::SinglePass);
    (void)modules_.adCloseDlg();
    (void)modules_.recordQuitRecDlg();
    link_.Quitting = true;
    done(0);
}

void CPavonaDlg::onTestMessage()
{
    if (!exiting_ && !link_.Quitting) env_.messages->showMessageBox(this, texts::kTestMessage, programBaseName());
}

bool CPavonaDlg::deviceReady() const
{
    return connection_ && connection_->status() == ConnectionStatus::Connected;
}

QJsonObject CPavonaDlg::status() const
{
    const char* lang = env_.language.isEnglish() ? "en" : env_.language.isSimplified() ? "zh_CN" : "zh_TW";
    // The words of the panel's captions, which in the English state are traditional Chinese
    // unless English ones are chosen.
    const char* captions = texts_.englishCaptions() ? "en" : env_.language.isSimplified() ? "zh_CN" : "zh_TW";
    return QJsonObject{
        {QStringLiteral("visible"), isVisible()},
        {QStringLiteral("minimized"), isMinimized()},
        {QStringLiteral("title"), windowTitle()},
        {QStringLiteral("language"), QString::fromLatin1(lang)},
        {QStringLiteral("captions"), QString::fromLatin1(captions)},
        {QStringLiteral("width"), width()},
        {QStringLiteral("height"), height()},
        {QStringLiteral("deviceOpen"), link_.DeviceOpen},
        // Only once the connect has run to its end: a script that waits for it may act at once.
        {QStringLiteral("deviceConnected"), deviceReady()},
        {QStringLiteral("deviceAccessProblem"), deviceAccessProblem()},
        {QStringLiteral("statusLine"), statusLine()},
        {QStringLiteral("webPanel"),
         QJsonObject{{QStringLiteral("address"), webPanel_ ? webPanel_->address().toString() : QString()},
                     {QStringLiteral("engine"), webPanel_ && webPanel_->usesWebEngine()},
                     {QStringLiteral("loaded"), webPanel_ && webPanel_->loaded()}}},
        {QStringLiteral("pid"), static_cast<qint64>(QCoreApplication::applicationPid())},
        {QStringLiteral("trayTip"), trayIcon_ ? trayIcon_->toolTip() : QString()},
    };
}

QJsonObject CPavonaDlg::connectionState() const
{
    return QJsonObject{{QStringLiteral("connected"), deviceReady()},
                       {QStringLiteral("connecting"), connection_ && connection_->status() == ConnectionStatus::Connecting},
                       // A handler, preset or key action is talking to the device: a change asked
                       // for now is refused, and a click now is lost.
                       {QStringLiteral("busy"), panel_.PanelBusy.load()},
                       {QStringLiteral("statusLine"), statusLine()}};
}

void CPavonaDlg::openRecorder()
{
    // "open" asks for a closed window. One that closed itself may still have "<<" on the button,
    // and a click on "<<" would only correct it, so the caption is brought up to date first.
    showRecordCaption(recordButton_.follow());
    onRecordButton();
}

void CPavonaDlg::teardown()
{
    if (tornDown_) return;
    tornDown_ = true;
    link_.Quitting = true;
    // The device-access layer goes first, then the companions in their own order.
    if (deviceLayer_.emulator && !deviceLayer_.emulatorStateFile.isEmpty() &&
        !deviceLayer_.emulator->saveState(deviceLayer_.emulatorStateFile))
        qCWarning(lcWindow) << "emulator state could not be saved to" << deviceLayer_.emulatorStateFile;
    if (device_) device_->setInputReportHandler(nullptr);
    if (deviceLayer_.emulator) deviceLayer_.emulator->setHotPlugHandler(nullptr);
    hotplug_.reset();
    sleep_.reset();
    connection_.reset();
    panelLogic_.reset();
    params_.reset();
    transport_.reset();
    device_ = nullptr;
    deviceLayer_ = DeviceLayer{};
    modules_.unloadAll();
}

}  // namespace pavona
