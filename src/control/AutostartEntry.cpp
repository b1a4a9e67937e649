#include "control/AutostartEntry.h"

#include "settings/AtomicFile.h"

#include <system_error>

namespace pavona {

namespace {

std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, const char* name)
{
    auto value = environment(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// What a session would decide about one entry file: nullopt when there is none (or it cannot
// be read), else whether it starts the program. Only the [Desktop Entry] group counts, and it
// must be the file's first group: desktops (GLib's desktop entry reader among them) refuse a
// file that starts with anything else, so such a file starts nothing.
std::optional<bool> entryStarts(const std::filesystem::path& path)
{
    const auto text = readWholeFile(path);
    if (!text) return std::nullopt;
    bool inMainGroup = false;
    bool sawGroup = false;
    bool starts = true;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string line = trimmed(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            if (!sawGroup && !inMainGroup) return false;
            sawGroup = true;
            continue;
        }
        // A key before any group.
        if (!sawGroup) return false;
        if (!inMainGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(line).substr(0, eq));
        const std::string value = trimmed(std::string_view(line).substr(eq + 1));
        if (key == "Hidden" && value == "true") starts = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") starts = false;
    }
    return sawGroup && starts;
}

// Removes the user's entry when it is a regular file; anything else in its place (a FIFO, a
// folder, a link into the user's own dotfiles) is not the panel's to delete.
bool removeEntryFile(const std::filesystem::path& path, std::string* error)
{
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return true;
    if (ec) {
        if (error) *error = "cannot inspect " + path.string() + ": " + ec.message();
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        if (error) *error = path.string() + " is not a regular file; it is left alone";
        return false;
    }
    std::filesystem::remove(path, ec);
    if (ec) {
        if (error) *error = "cannot remove " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

}  // namespace

std::optional<AutostartPlaces> autostartPlaces(const EnvironmentLookup& environment)
{
    AutostartPlaces places;
    if (auto base = nonEmpty(environment, "XDG_CONFIG_HOME"); base && std::filesystem::path(*base).is_absolute())
        places.userFolder = std::filesystem::path(*base) / "autostart";
    else if (auto home = nonEmpty(environment, "HOME"))
        places.userFolder = std::filesystem::path(*home) / ".config" / "autostart";
    else
        return std::nullopt;

    const std::string dirs = nonEmpty(environment, "XDG_CONFIG_DIRS").value_or("/etc/xdg");
    std::string_view rest = dirs;
    while (true) {
        const auto colon = rest.find(':');
        const std::filesystem::path dir(std::string(rest.substr(0, colon)));
        if (dir.is_absolute()) places.systemFolders.push_back(dir / "autostart");
        if (colon == std::string_view::npos) break;
        rest = rest.substr(colon + 1);
    }
    return places;
}

std::optional<std::string> autostartCommand(const std::filesystem::path& program, bool foundOnPath)
{
    if (foundOnPath) return std::string("pavona --hidden");
    const std::string path = program.string();
    bool quote = path.empty();
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (kReserved.find(c) != std::string_view::npos) quote = true;
    }
    std::string argument;
    for (char c : path) {
        // Inside quotes these four take a backslash; a percent sign is a field code unless doubled.
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument += '\\';
        argument += c;
        if (c == '%') argument += '%';
    }
    if (quote) argument = '"' + argument + '"';
    // The Exec value is a string value too, whose own escape for a backslash is a second one.
    std::string value;
    for (char c : argument) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value + " --hidden";
}

AutostartEntry::AutostartEntry(AutostartPlaces places, std::string command)
    : places_(std::move(places)), command_(std::move(command))
{
}

std::filesystem::path AutostartEntry::userEntryPath() const
{
    return places_.userFolder / std::string(kFileName);
}

std::filesystem::path AutostartEntry::systemEntryPath() const
{
    for (const auto& folder : places_.systemFolders) {
        const auto path = folder / std::string(kFileName);
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

AutostartEntry::State AutostartEntry::state() const
{
    State s;
    s.systemEntry = systemEntryPath();
    if (const auto user = entryStarts(userEntryPath())) {
        s.userEntry = userEntryPath();
        s.enabled = *user;
    } else if (!s.systemEntry.empty()) {
        s.enabled = entryStarts(s.systemEntry).value_or(false);
    }
    return s;
}

bool AutostartEntry::setEnabled(bool enabled, std::string* error)
{
    const std::filesystem::path systemEntry = systemEntryPath();
    const bool systemStarts = !systemEntry.empty() && entryStarts(systemEntry).value_or(false);
    const std::filesystem::path user = userEntryPath();

    // The user's entry is needed only to say something the system-wide one does not.
    const bool needUserEntry = enabled != systemStarts;
    if (!needUserEntry) return removeEntryFile(user, error);
    std::error_code ec;
    std::filesystem::create_directories(places_.userFolder, ec);
    if (ec) {
        if (error) *error = "cannot create " + places_.userFolder.string() + ": " + ec.message();
        return false;
    }
    if (!replaceFileAtomically(user, enabled ? enabledEntryText() : hiddenEntryText())) {
        if (error) *error = "cannot write " + user.string();
        return false;
    }
    return true;
}

std::string AutostartEntry::enabledEntryText() const
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pavona\n"
           "Comment=Keeps the Pavona audio interface in step at log-in\n"
           "Exec=" + command_ + "\n"
           "Icon=org.pavona.Pavona\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::string AutostartEntry::hiddenEntryText() const
{
    // Hidden=true is what the autostart convention reads as "deleted"; GNOME's own key says the
    // same to sessions that look at it first.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Pavona\n"
           "Exec=" + command_ + "\n"
           "Hidden=true\n"
           "X-GNOME-Autostart-enabled=false\n";
}

}  // namespace pavona
