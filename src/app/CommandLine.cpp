/*
 * Reads the arguments once from left to right into a ParsedCommandLine and supplies the help text.
 * The loop ends at the first unusable argument, so the options then hold just what came before it
 * and the caller must look at the error first. Options that need a value share takeValue, which
 * moves the loop's index on when the value is an argument of its own.
 */
#include "app/CommandLine.h"

#include "text/LanguageSelection.h"

namespace pavona {

namespace {

// Accepts "--name value" and "--name=value".
bool takeValue(const QStringList& args, qsizetype& i, const QString& name, QString* value, QString* error)
{
    const QString& arg = args[i];
    // For "--lang=en" the name has 6 characters, so mid(7) gives "en". An empty value after "=" is
    // accepted here and left to the caller.
    if (arg.startsWith(name + QLatin1Char('='))) {
        *value = arg.mid(name.size() + 1);
        return true;
    }
    if (arg != name) return false;
    // Returns true although there is no value: the option was recognised, and false would let the
    // chain in parseCommandLine go on to "unknown argument" and replace this error.
    if (i + 1 >= args.size()) {
        *error = QStringLiteral("%1 needs a value").arg(name);
        return true;
    }
    *value = args[++i];
    return true;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& args)
{
    ParsedCommandLine parsed;
    CommandLine& o = parsed.options;
    for (qsizetype i = 0; i < args.size() && parsed.error.isEmpty(); ++i) {
        const QString& arg = args[i];
        QString value;
        if (arg == QLatin1String("--simulate")) {
            o.backend = QStringLiteral("emulator");
        } else if (arg.startsWith(QLatin1String("--simulate="))) {
            o.backend = QStringLiteral("emulator");
            // "--simulate=" is 11 characters long; the rest is the file name.
            o.emulatorStateFile = arg.mid(11);
            if (o.emulatorStateFile.isEmpty()) parsed.error = QStringLiteral("--simulate= needs a file name");
        } else if (takeValue(args, i, QStringLiteral("--backend"), &value, &parsed.error)) {
            o.backend = value;
        } else if (takeValue(args, i, QStringLiteral("--lang"), &value, &parsed.error)) {
            // Without this exit a missing value would be parsed as a locale, and the message about
            // locale names could replace "needs a value".
            if (!parsed.error.isEmpty()) break;
            o.language = parseLanguageOption(value);
            if (!o.language) parsed.error = QStringLiteral("--lang needs a locale name (zh_CN, zh_TW, en, ...)");
        } else if (takeValue(args, i, QStringLiteral("--config-dir"), &value, &parsed.error)) {
            o.configDir = value;
        } else if (takeValue(args, i, QStringLiteral("--send"), &value, &parsed.error)) {
            o.sendCommand = value;
        } else if (arg == QLatin1String("--hidden")) {
            o.hidden = true;
        } else if (arg == QLatin1String("--version")) {
            o.showVersion = true;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            o.showHelp = true;
        } else {
            parsed.error = QStringLiteral("unknown argument \"%1\"").arg(arg);
        }
    }
    return parsed;
}

QString usageText()
{
    return QStringLiteral(
        "Usage: pavona [options]\n"
        "Control panel of the Pavona USB audio interface.\n\n"
        "  --simulate[=FILE]   run on the built-in device emulator (FILE keeps its state)\n"
        "  --backend NAME      device backend: hidapi (default) or emulator\n"
        "  --lang LOCALE       a locale name instead of the system's: zh_CN simplified,\n"
        "                      zh_TW traditional Chinese, any other English\n"
        "  --config-dir DIR    settings folder (default $PAVONA_CONFIG_DIR, else\n"
        "                      $XDG_CONFIG_HOME/pavona)\n"
        "  --hidden            start without showing the window\n"
        "  --send CMD          send one command (show, status, exit, ...) to the running copy\n"
        "                      and print its reply\n"
        "  --version           print the version and exit\n"
        "  --help              print this help and exit\n");
}

}  // namespace pavona
