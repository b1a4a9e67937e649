#pragma once

#include "settings/SettingsFolder.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavona {

// Where log-in start entries live: the user's own folder, which takes precedence, and the
// system-wide folders in their order of precedence (where the package puts its entry).
struct AutostartPlaces {
    std::filesystem::path userFolder;
    std::vector<std::filesystem::path> systemFolders;
};

// $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) and each $XDG_CONFIG_DIRS folder's
// autostart (else /etc/xdg/autostart). Relative entries are ignored, as the base-directory
// convention asks. nullopt when neither $XDG_CONFIG_HOME nor $HOME gives a folder.
[[nodiscard]] std::optional<AutostartPlaces> autostartPlaces(const EnvironmentLookup& environment);

// The Exec value that starts the program hidden: the bare name when the PATH finds this very
// program, else its absolute path, quoted and escaped as desktop entries require. nullopt for a
// path that cannot go into an entry (control characters).
[[nodiscard]] std::optional<std::string> autostartCommand(const std::filesystem::path& program, bool foundOnPath);

// The panel's log-in start, as the session reads it: the user's entry when there is one, else
// the first system-wide entry. An entry with Hidden=true (or GNOME's
// X-GNOME-Autostart-enabled=false) is switched off.
//
// Switching changes only the user's own entry, never the system-wide one: on removes a user entry
// that only hides the system-wide one, or writes a full entry when there is none to fall back
// to; off writes an entry with Hidden=true when a system-wide entry would otherwise start the
// panel, or removes the user's entry. Entries are written atomically.
class AutostartEntry {
public:
    static constexpr std::string_view kFileName = "org.pavona.Pavona.desktop";

    struct State {
        bool enabled = false;
        std::filesystem::path userEntry;    // the user's entry, when it exists
        std::filesystem::path systemEntry;  // the system-wide entry that counts, when one exists
    };

    AutostartEntry(AutostartPlaces places, std::string command);

    [[nodiscard]] State state() const;
    // False, with the reason in *error, when the user's entry cannot be written or removed.
    [[nodiscard]] bool setEnabled(bool enabled, std::string* error);

    // The text of the user's entry that starts the panel, and of the one that hides it.
    [[nodiscard]] std::string enabledEntryText() const;
    [[nodiscard]] std::string hiddenEntryText() const;

private:
    [[nodiscard]] std::filesystem::path userEntryPath() const;
    [[nodiscard]] std::filesystem::path systemEntryPath() const;

    AutostartPlaces places_;
    std::string command_;
};

}  // namespace pavona
