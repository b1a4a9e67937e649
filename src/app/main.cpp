#include "app/CPavonaApp.h"
#include "app/CommandLine.h"
#include "app/PanelCommands.h"
#include "app/RuntimeFolder.h"
#include "app/SingleInstance.h"
#include "app/Texts.h"

#include <QApplication>
#include <QCoreApplication>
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
        return 2;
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
    const auto folder = pavona::prepareRuntimeFolder(pavona::processEnvironment(), &error);
    if (!folder) {
        std::fprintf(stderr, "pavona: %s\n", qPrintable(error));
        return 1;
    }
    QJsonObject request{{QStringLiteral("cmd"), parsed.options.sendCommand}};
    // A command may carry arguments as a JSON object: --send '{"cmd":"...","x":1}'.
    const QJsonDocument asJson = QJsonDocument::fromJson(parsed.options.sendCommand.toUtf8());
    if (asJson.isObject()) request = asJson.object();
    // Or a short form: --send "step monitor-volume up", --send "click preset-2".
    if (const auto shortForm = pavona::shortFormRequest(
            parsed.options.sendCommand.split(QLatin1Char(' '), Qt::SkipEmptyParts)))
        request = *shortForm;
    const auto reply = pavona::sendControlRequest(pavona::controlSocketPath(*folder), request, 5000);
    if (!reply) {
        std::fprintf(stderr, "pavona: no running copy answered\n");
        return 1;
    }
    std::printf("%s\n", QJsonDocument(*reply).toJson(QJsonDocument::Compact).constData());
    return reply->value(QStringLiteral("ok")).toBool() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (wantsNoWindow(argc, argv)) return runWithoutWindow(argc, argv);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pavona"));
    QApplication::setApplicationVersion(pavona::texts::kVersion);
    // Closing only hides the panel; the program ends through its exit command.
    QApplication::setQuitOnLastWindowClosed(false);
    pavona::CPavonaApp application;
    return application.InitInstance(QCoreApplication::arguments().mid(1));
}
