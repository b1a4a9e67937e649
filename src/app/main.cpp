#include "app/CPavonaApp.h"
#include "app/CommandLine.h"
#include "control/PanelCommands.h"
#include "runtime/RuntimeFolder.h"
#include "app/SingleInstance.h"
#include "text/Texts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

// --version, --help and --send need no window, so they work without a display.
bool wantsNoWindow(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0 ||
            std::strncmp(a, "--send", 6) == 0)
            return true;
    }
    return false;
}

int runWithoutWindow(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const pavona::ParsedCommandLine parsed = pavona::parseCommandLine(QCoreApplication::arguments().mid(1));
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "pavona: %s\n%s", qPrintable(parsed.error), qPrintable(pavona::usageText()));
        return pavona::kExitUsage;
    }
    if (parsed.options.showHelp) {
        std::fputs(qPrintable(pavona::usageText()), stdout);
        return 0;
    }
    if (parsed.options.showVersion) {
        std::printf("pavona %s\n", qPrintable(pavona::texts::kVersion));
        return 0;
    }
    QString error;
    const auto request = pavona::sendRequestOf(parsed.options.sendCommand, &error);
    if (!request) {
        std::fprintf(stderr, "pavona: %s\n", qPrintable(error));
        return pavona::kExitUsage;
    }
    // A client only looks: it makes no folder, so a call without a running copy leaves nothing.
    const pavona::FoundRuntimeFolder folder = pavona::findRuntimeFolder(pavona::processEnvironment());
    if (folder.state == pavona::FoundRuntimeFolder::State::Refused) {
        std::fprintf(stderr, "pavona: %s\n", qPrintable(folder.error));
        return pavona::kExitUnsafeRuntimeFolder;
    }
    const auto reply = folder.state == pavona::FoundRuntimeFolder::State::Usable
                           ? pavona::sendControlRequest(pavona::controlSocketPath(folder.path), *request, 5000)
                           : std::nullopt;
    if (!reply) {
        std::fprintf(stderr, "pavona: no running copy answered\n");
        return pavona::kExitSendFailed;
    }
    std::printf("%s\n", QJsonDocument(*reply).toJson(QJsonDocument::Compact).constData());
    return reply->value(QStringLiteral("ok")).toBool() ? pavona::kExitOk : pavona::kExitSendFailed;
}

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

int main(int argc, char** argv)
{
    if (wantsNoWindow(argc, argv)) return runWithoutWindow(argc, argv);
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
    QApplication app(argc, argv);
    qtRuntime.restore();
    QApplication::setApplicationName(QStringLiteral("pavona"));
    // The menu entry's name: Wayland's app id, and what docks match the windows to.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.pavona.Pavona"));
    QApplication::setApplicationVersion(pavona::texts::kVersion);
    // Closing only hides the panel; the program ends through its exit command.
    QApplication::setQuitOnLastWindowClosed(false);
    pavona::CPavonaApp application;
    return application.InitInstance(QCoreApplication::arguments().mid(1));
}
