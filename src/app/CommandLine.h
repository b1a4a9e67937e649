#pragma once

#include "core/LanguageState.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pavona {

struct CommandLine {
    // "hidapi" (the device) or "emulator" (--simulate); any other name makes the device layer
    // unavailable, as a broken installation would.
    QString backend = QStringLiteral("hidapi");
    QString emulatorStateFile;  // --simulate=FILE
    std::optional<Language> language;
    QString configDir;
    bool hidden = false;
    bool showVersion = false;
    bool showHelp = false;
    QString sendCommand;  // --send CMD: one control-socket command to the running copy

    [[nodiscard]] bool simulate() const { return backend == QLatin1String("emulator"); }
};

struct ParsedCommandLine {
    CommandLine options;
    QString error;  // non-empty when the arguments are not usable
};

// arguments without the program name.
[[nodiscard]] ParsedCommandLine parseCommandLine(const QStringList& arguments);
[[nodiscard]] QString usageText();

}  // namespace pavona
