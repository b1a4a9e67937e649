#include "app/CPavonaApp.h"

#include "window/CPavonaDlg.h"
#include "app/CommandLine.h"
#include "control/ControlCommands.h"
#include "control/ControlServer.h"
#include "control/ShortcutsCommand.h"
#include "window/GlobalShortcuts.h"
#include "window/NoticeService.h"
#include "window/ThreadPlacement.h"
#include "app/DeviceBackend.h"
#include "text/LanguageSelection.h"
#include "app/Logging.h"
#include "text/MessageService.h"
#include "runtime/RuntimeFolder.h"
#include "settings/AtomicFile.h"
#include "app/SingleInstance.h"
#include "app/UnixSignals.h"
#include "device/QtEventPump.h"
#include "device/emulator/FirmwareStateFile.h"
#include "settings/AtomicFile.h"
#include "settings/SettingsFiles.h"
#include "settings/SettingsFolder.h"
#include "update/UpdateInstaller.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace pavona {

int g_bSimplifiedChinese = 1;
int g_bEnglish = 0;

namespace {

// The framework's own texts (standard buttons, edit menus) follow the language state.
void applyThreadLanguage(Language language)
{
    if (const auto locale = threadLocaleFor(language)) QLocale::setDefault(*locale);
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

}  // namespace

int CPavonaApp::InitInstance(const QStringList& arguments)
{
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "pavona: %s\n%s", qPrintable(parsed.error), qPrintable(usageText()));
        return kExitUsage;
    }
    const CommandLine& options = parsed.options;

    const LanguageState language = options.language
                                       ? LanguageState::of(*options.language)
                                       : languageStateForId(languageIdForLocale(QLocale::system()));
    g_bSimplifiedChinese = language.simplifiedChinese;
    g_bEnglish = language.english;
    applyThreadLanguage(language.language());

    QString error;
    const auto runtimeFolder = prepareRuntimeFolder(processEnvironment(), &error);
    if (!runtimeFolder) {
        // Without a private folder there is no safe lock or socket. Scripts and session
        // managers see the refusal in the status.
        std::fprintf(stderr, "pavona: cannot start: %s\n", qPrintable(error));
        return kExitUnsafeRuntimeFolder;
    }
    const QString socketPath = controlSocketPath(*runtimeFolder);
    auto lock = SingleInstanceLock::tryAcquire(*runtimeFolder);
    if (!lock) {
        // Another copy runs: bring its window to the front and end, showing nothing.
        const auto reply =
            sendControlRequest(socketPath, QJsonObject{{QStringLiteral("cmd"), QStringLiteral("show")}}, 3000);
        if (reply && reply->value(QStringLiteral("ok")).toBool()) return kExitOk;
        // No answer, or a copy on its way out: it lets go of the lock once it has ended.
        QtEventPump clock;
        lock = SingleInstanceLock::acquireWithin(*runtimeFolder, kLockWaitMs, clock);
        if (!lock) {
            std::fprintf(stderr, "pavona: cannot start: another copy holds %s but does not answer on %s\n",
                         qPrintable(*runtimeFolder + QStringLiteral("/instance.lock")), qPrintable(socketPath));
            return kExitNoAnswer;
        }
    }

    ControlServer server;
    if (!server.listen(socketPath)) qCWarning(lcApp) << "running without a control socket";
    // Owns the lock from here on, and puts it and the socket back when they are taken away.
    RuntimeFolderKeeper keeper(processEnvironment(), *runtimeFolder, std::move(lock), server);
    // Only the copy that runs: one that hands over to another would load them for nothing.
    CompanionPreload modulesAhead = CompanionPreload::start(QCoreApplication::applicationDirPath(),
                                                            companionFileNames(), keepOffCallersCpu);

    const auto settingsDir = resolveSettingsFolder(
        options.configDir.isEmpty() ? std::nullopt : std::optional<std::string>(options.configDir.toStdString()),
        processEnvironment());
    QtMessageService messages;
    DlgEnvironment env;
    env.language = language;
    env.programDir = QCoreApplication::applicationDirPath();
    if (settingsDir) {
        env.settingsDir = QString::fromStdString(settingsDir->string());
        if (!ensureSettingsFolder(*settingsDir))
            qCWarning(lcApp) << "settings folder" << env.settingsDir
                             << "cannot be created or is not a folder; presets will not be saved";
    } else {
        // No home folder to keep settings in: the private runtime folder at least keeps them
        // for this session, rather than scattering them into whatever the current folder is.
        env.settingsDir = *runtimeFolder + QStringLiteral("/settings");
        qCWarning(lcApp) << "no settings folder (neither --config-dir, $PAVONA_CONFIG_DIR, $XDG_CONFIG_HOME nor $HOME);"
                         << "settings last only for this session in" << env.settingsDir;
    }
    // Only the lock holder may do this: another copy's write in progress looks the same.
    SettingsFiles(env.settingsDir.toStdString(), env.programDir.toStdString()).removeLeftoverTemporaryFiles();
    (void)removeLeftoverUpdateFiles(QFile::encodeName(env.programDir).toStdString());
    if (!options.emulatorStateFile.isEmpty()) {
        const QString stateFolder = QFileInfo(options.emulatorStateFile).absolutePath();
        removeLeftoverTemporaryFiles(QFile::encodeName(stateFolder).toStdString(),
                                     firmwareStateTemporaryNames(options.emulatorStateFile));
    }
    env.messages = &messages;
    env.startDevice = deviceBackendStarter(options);
    env.startHidden = options.hidden;
    env.captionFontMaker = env.programDir + QStringLiteral("/pavona-caption-font");
    env.companionModulesAhead = std::move(modulesAhead);

    CPavonaDlg dialog(std::move(env));
    ControlCommands commands(server, dialog);
    // A shortcut is the window's control used from anywhere; without a device it does nothing
    // but say so. What it changes is told as the device's own keys are, while the window is away.
    GlobalShortcuts shortcuts([&dialog](ShortcutAction action) {
        Panel* panel = dialog.panelLogic();
        if (panel == nullptr || !dialog.deviceReady()) {
            qCInfo(lcApp) << "shortcut ignored: no device is connected";
            dialog.notices().noticeNoDevice();
            return;
        }
        Panel::Outcome outcome = Panel::Outcome::NotApplicable;
        dialog.notices().followDeviceChange(dialog.controls(), [&] { outcome = runShortcut(*panel, action); });
        if (outcome != Panel::Outcome::Done)
            qCInfo(lcApp) << "shortcut" << shortcutName(action) << "not carried out:" << static_cast<int>(outcome);
    });
    registerShortcutsCommand(server, shortcuts);
    // Once the window's start-up has run and its loop turns.
    QTimer::singleShot(0, &shortcuts, [&shortcuts, &dialog] {
        // Read as every settings file is: only a regular file, never waiting on what stands there.
        shortcuts.start(shortcutTriggers(readWholeFile(dialog.settings().settingIniPath()).value_or(std::string())));
    });
    UnixSignals termination;
    QObject::connect(&termination, &UnixSignals::terminationRequested, &dialog, &CPavonaDlg::OnExit);
    // Lost the lock to a new start while the runtime folder was gone: that copy is the one a
    // user reaches now, and two must not drive the device.
    QObject::connect(&keeper, &RuntimeFolderKeeper::anotherCopyTookOver, &dialog, &CPavonaDlg::OnExit);
    (void)dialog.DoModal();
    return kExitOk;
}

}  // namespace pavona
