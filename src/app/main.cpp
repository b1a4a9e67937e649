// The launcher: QtCore only. What needs no window is answered here; every other start loads the
// window library from the program folder and runs it.
#include "app/CPavonaApp.h"  // exit statuses
#include "app/CommandLine.h"
#include "app/WindowEntry.h"
#include "core/ProgramModule.h"
#include "ctl/ControlRequest.h"
#include "ctl/SendRequest.h"
#include "runtime/RuntimeFolder.h"
#include "text/Texts.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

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

int runWindow(int argc, char** argv)
{
    // The executable's own folder: a start from anywhere loads this installation's window and
    // no other.
    const std::string folder = pavona::programFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "pavona: cannot start: the program's own folder is unknown\n");
        return pavona::kExitNoWindowLibrary;
    }
    const std::string library = folder + '/' + pavona::kWindowLibraryName;
    // Loaded for the rest of the process: the window's objects live until exit.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "pavona: cannot start: %s\n", ::dlerror());
        return pavona::kExitNoWindowLibrary;
    }
    const auto entry = reinterpret_cast<pavona::WindowEntry>(::dlsym(handle, pavona::kWindowEntryName));
    if (entry == nullptr) {
        std::fprintf(stderr, "pavona: cannot start: %s has no %s\n", library.c_str(), pavona::kWindowEntryName);
        return pavona::kExitNoWindowLibrary;
    }
    return entry(argc, argv);
}

}  // namespace

int main(int argc, char** argv)
{
    if (wantsNoWindow(argc, argv)) return runWithoutWindow(argc, argv);
    return runWindow(argc, argv);
}
