#include "window/CPavonaDlg.h"

#include "companions/RecordButtonCaption.h"
#include "device/ConnectionEvents.h"
#include "device/DeviceAccess.h"
#include "device/HostNotice.h"
#include "device/emulator/EmulatorDeviceAccess.h"
#include "panel/StatusLine.h"
#include "text/MessageService.h"
#include "text/Texts.h"
#include "update/UpdateInfo.h"
#include "window/AppIcon.h"
#include "window/CaptionFont.h"
#include "window/Captions.h"
#include "window/CompanionStart.h"
#include "window/DialogTemplate.h"
#include "window/FirstFrame.h"
#include "window/Logging.h"
#include "window/NoticeService.h"
#include "window/PanelAccessibility.h"
#include "window/PanelInput.h"
#include "window/RecorderFollower.h"
#include "window/TemplateWidgets.h"
#include "window/WebPanelHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace pavona {

namespace {
constexpr int kCompleteStartLatestMs = 1000;
}  // namespace

CPavonaDlg::CPavonaDlg(DlgEnvironment env, QWidget* parent)
    : QDialog(parent),
      env_(std::move(env)),
      texts_(env_.language, *env_.messages),
      units_(DialogUnits::dialogFont()),
      settings_(env_.settingsDir.toStdString(), env_.programDir.toStdString()),
      installer_(InstallSetup{settings_.programFolder()}),
      modules_(env_.programDir, std::move(env_.companionModulesAhead))
{
    if (!env_.openUrl) env_.openUrl = desktopUrlOpener();
    tray_ = std::make_unique<PanelTray>(env_.trayHost, texts_, modules_, *this);
    connect(tray_.get(), &PanelTray::exitChosen, this, &CPavonaDlg::OnExit);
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
    if (env_.startHidden) {
        QTimer::singleShot(0, this, &CPavonaDlg::completeStart);
    } else {
        show();
        move(0, 0);
        runAfterFirstFrame(*this, [this] { completeStart(); }, kCompleteStartLatestMs);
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

    settingIniPath_ = QString::fromStdString(settings_.settingIniPath().string());
    // Before the first message: a start that fails already speaks in the chosen words.
    texts_.chooseEnglishCaptions(englishCaptionsChosen(settings_.settingIniPath()));
    notices_ = std::make_unique<NoticeService>(texts_, settings_.settingIniPath(), this);
    // The updater learns from this which program and model to look for.
    WriteUpdateInfo(settings_);

    if (!loadRequiredModules()) return false;

    transport_->clearReplyState();
    controls_.setText(ControlId::VendorIdEdit, texts::kDefaultVendorId.toStdString());
    controls_.setText(ControlId::ProductIdEdit, texts::kDefaultProductId.toStdString());
    setSpinRanges(controls_);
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
    followRecorder();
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
        [this](const BlockBytes& keyData) {
            if (panelLogic_) notices_->followDeviceChange(controls_, [&] { (void)panelLogic_->keys().DispatchDeviceKey(keyData); });
        });
    transport_->setKeyReportHandler([this](BlockBytes keyData) { (void)keyActions_->push(keyData); });
    transport_->setStateReportHandler([this](const BlockBytes& block) {
        notices_->followDeviceChange(controls_, [&] { panelLogic_->refresh().OnStateReport(block); });
    });
    wireConnection();
    return loadRequiredCompanions(modules_, texts_, *env_.messages, this, env_.language, env_.settingsDir);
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
    showControlsAtStart(env_.language, controls_);
    hideControlsOutside(rect(), controls_);
    placeStatusLine(*statusLabel_, controls_);
}

void CPavonaDlg::completeStart()
{
    if (startCompleted_) return;
    startCompleted_ = true;
    // Eight renderings decoded and handed to the window system: after the first frame, where
    // they keep nobody waiting.
    setWindowIcon(pavonaIcon());
    tray_->create(windowIcon());
    if (!env_.captionFontMaker.isEmpty())
        captionfont::keepCopyUpOnceShown(env_.captionFontMaker, *this, web_ ? web_->adTimer() : nullptr,
                                         {fonts_.ValueFont(), fonts_.LabelFont(), fonts_.ListFont(),
                                          DialogUnits::dialogFont(), QApplication::font()},
                                         everyStatusLine(texts_));
}

void CPavonaDlg::followRecorder()
{
    // Only with a recording module to ask.
    if (!modules_.recordIsRecording() && !modules_.recordIsDlgOpen()) return;
    recorder_ = new RecorderFollower(modules_, [this](bool recording) { followRecording(recording); }, this);
    recorder_->watch();
}

void CPavonaDlg::watchRecorder()
{
    if (recorder_ != nullptr) recorder_->watch();
}

void CPavonaDlg::followRecording(bool recording)
{
    showRecordCaption(recordButton_.follow());
    tray_->showRecording(recording);
}

void CPavonaDlg::wireWebPanel()
{
    // The English panel is too short to show the web panel, so it never loads a page.
    WebAddresses addresses = readWebAddresses(settings_.settingIniPath(), env_.programDir, env_.language.language(),
                                              processEnvironment(), texts_.englishCaptions());
    web_ = std::make_unique<WebPanelHost>(std::move(addresses), controls_.widget(ControlId::WebPanel), env_.webPanelKind,
                                          env_.openUrl,
                                          env_.programDir + QLatin1Char('/') + QLatin1String(kWebEngineModuleName),
                                          !env_.language.isEnglish(), nullptr);
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::HelpButton)), &QPushButton::clicked, this,
            &CPavonaDlg::OnHelp);
}

void CPavonaDlg::OnHelp()
{
    if (env_.openUrl(web_->addresses().helpPage)) return;
    // The page is put in after the conversion: a path is not a text to convert.
    const Language language = env_.language.language();
    const QString notice =
        env_.language.isEnglish() ? helpNoticeTemplate(language) : texts_.ConvertText(helpNoticeTemplate(language));
    showNotice(notice.arg(displayedPage(web_->addresses().helpPage)));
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
    steps.statusChanged = [this] { showConnectionStatus(); notices_->followConnection(deviceReady(), link_.DeviceRemoved); };
    // A click on the hidden open button, delivered by the event loop: the connect never runs
    // inside the code that asks for it.
    auto* open = qobject_cast<QPushButton*>(controls_.widget(ControlId::OpenDeviceButton));
    connection_ = std::make_unique<DeviceConnection>(
        *device_, *transport_, link_, controls_,
        [open] { QMetaObject::invokeMethod(open, &QPushButton::click, Qt::QueuedConnection); }, std::move(steps));
    connect(open, &QPushButton::clicked, this, [this] { connection_->OnOpenDevice(); });
    connect(qobject_cast<QPushButton*>(controls_.widget(ControlId::CloseDeviceButton)), &QPushButton::clicked, this,
            [this] { connection_->OnCloseDevice(); });
    events_ = std::make_unique<ConnectionEvents>(*connection_, deviceLayer_.emulator);
    connectPanelInput(*panelLogic_, controls_, *this);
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
    return shownStatusLine(texts_, connection_->status(), connection_->problemNode());
}

QString CPavonaDlg::deviceAccessProblem() const
{
    return connection_ ? QString::fromStdString(connection_->problemNode()) : QString{};
}

void CPavonaDlg::setVisible(bool visible)
{
    if (visible && web_ != nullptr) web_->panel().windowAboutToShow();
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
    // Asked to hide before the first frame was drawn: the icon that brings the panel back first.
    completeStart();
    return tray_->mayHide();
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
    if (web_ != nullptr) web_->panel().windowAboutToShow();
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
    events_.reset();
    connection_.reset();
    panelLogic_.reset();
    params_.reset();
    transport_.reset();
    device_ = nullptr;
    deviceLayer_ = DeviceLayer{};
    modules_.unloadAll();
}

}  // namespace pavona
