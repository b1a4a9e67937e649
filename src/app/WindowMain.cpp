#include "app/CPavonaApp.h"
#include "app/CommandLine.h"
#include "window/Fonts.h"
#include "window/PanelStyle.h"
#include "window/SessionBus.h"
#include "runtime/RuntimeFolder.h"
#include "text/Texts.h"
#include "app/WindowEntry.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStyle>
#include <QStyleFactory>

#include <clocale>
#include <cstdio>
#include <thread>
#include <type_traits>

namespace {

// Qt's platform start asks for its runtime folder (for a Wayland socket there), and without a
// usable $XDG_RUNTIME_DIR it makes one itself: /tmp/runtime-USER, a name another user can take
// first, or a relative value's folder under the current one. For that moment Qt is given the
// panel's own private runtime folder instead. Only for that moment: libpulse and the programs
// the panel starts (the browser) read the variable too and must see the session as it is.
class QtRuntimeFolderForStart {
public:
    // False when there is no private folder to give Qt: the start is refused before Qt is asked.
    [[nodiscard]] bool prepare(QString* error)
    {
        const QByteArray current = qgetenv("XDG_RUNTIME_DIR");
        if (!current.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(current))) return true;
        // An empty or relative value counts as unset, as the base-directory convention asks; left
        // in place, libraries would make folders under the current folder.
        qunsetenv("XDG_RUNTIME_DIR");
        const auto folder = pavona::prepareRuntimeFolder(pavona::processEnvironment(), error);
        if (!folder) return false;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*folder));
        replaced_ = true;
        return true;
    }
    // Whether restore() will change the environment again.
    [[nodiscard]] bool replaced() const { return replaced_; }
    void restore()
    {
        if (replaced_) qunsetenv("XDG_RUNTIME_DIR");
        replaced_ = false;
    }
    ~QtRuntimeFolderForStart() { restore(); }

private:
    bool replaced_ = false;
};

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

}  // namespace

// The launcher calls this by name; the declaration checks the type it expects.
extern "C" int pavona_window_main(int argc, char** argv);
static_assert(std::is_same_v<decltype(&pavona_window_main), pavona::WindowEntry>);

extern "C" __attribute__((visibility("default"))) int pavona_window_main(int argc, char** argv)
{
    // Before any thread starts, and from the session's own runtime folder, not Qt's stand-in.
    const bool sessionNamesABus = !pavona::declareAbsentSessionBus();
    QtRuntimeFolderForStart qtRuntime;
    QString runtimeError;
    if (!qtRuntime.prepare(&runtimeError)) {
        // The same refusal the start would give once Qt is up, without Qt's folder in /tmp first;
        // an unusable command line is still told as such.
        const pavona::ParsedCommandLine parsed = pavona::parseCommandLine(argumentsOf(argc, argv));
        if (!parsed.error.isEmpty()) {
            std::fprintf(stderr, "pavona: %s\n%s", qPrintable(parsed.error), qPrintable(pavona::usageText()));
            return pavona::kExitUsage;
        }
        std::fprintf(stderr, "pavona: cannot start: %s\n", qPrintable(runtimeError));
        return pavona::kExitUnsafeRuntimeFolder;
    }
    // The font lookup runs beside Qt's start and reads the environment and the locale meanwhile.
    // The locale is set here as Qt will set it, and when Qt's start is to change the environment
    // (taking a startup notification's id away) the lookup starts after it instead.
    std::setlocale(LC_ALL, "");
    const bool lookupBesideQtStart = qEnvironmentVariableIsEmpty("DESKTOP_STARTUP_ID");
    if (lookupBesideQtStart) pavona::startFontLookup();
    QApplication app(argc, argv);
    if (qtRuntime.replaced()) pavona::waitForFontLookup();
    qtRuntime.restore();
    if (!lookupBesideQtStart) pavona::startFontLookup();
    // Qt's accessibility bridge connects to the session bus at the first text a widget shows, and
    // waits for it there: for libdbus to launch or find a daemon, when the session names its bus
    // only through the X display. Connected on a thread of its own from here, the bus is there
    // when the panel's widgets are made. Only where a bus is named: where none is, the bridge's
    // connection fails at once, as declared above.
    std::thread busAhead;
    if (sessionNamesABus) busAhead = std::thread([] { (void)QDBusConnection::sessionBus(); });
    // Joined before the application object goes. (Not std::jthread: its stop token would put a
    // libstdc++ template among the library's exports.)
    const struct JoinAtEnd {
        std::thread& thread;
        ~JoinAtEnd()
        {
            if (thread.joinable()) thread.join();
        }
    } joinBusAhead{busAhead};
    QApplication::setApplicationName(QStringLiteral("pavona"));
    // The menu entry's name: Wayland's app id, and what docks match the windows to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pavona.Pavona"));
    QApplication::setApplicationVersion(pavona::texts::kVersion);
    // Closing only hides the panel; the program ends through its exit command.
    QApplication::setQuitOnLastWindowClosed(false);
    // The style chosen so far (the platform's, or -style, or $QT_STYLE_OVERRIDE), drawn without
    // the image plug-ins.
    QApplication::setStyle(new pavona::PanelStyle(QStyleFactory::create(QApplication::style()->name())));
    pavona::CPavonaApp application;
    return application.InitInstance(QCoreApplication::arguments().mid(1));
}
