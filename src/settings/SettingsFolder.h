#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pavona {

// Looks up one environment variable; nullopt when it is not set. Injected so that the choice of
// folder can be tested without touching the process environment.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The lookup over the process environment.
[[nodiscard]] EnvironmentLookup processEnvironment();

// The settings folder: the --config-dir value when given, else $PAVONA_CONFIG_DIR, else
// $XDG_CONFIG_HOME/pavona, else $HOME/.config/pavona. Empty values count as unset, and a relative
// $XDG_CONFIG_HOME is ignored as the base-directory convention asks. A relative --config-dir or
// $PAVONA_CONFIG_DIR is taken from the current folder. nullopt when none of these gives a folder
// (no $HOME either).
[[nodiscard]] std::optional<std::filesystem::path> resolveSettingsFolder(
    const std::optional<std::string>& configDirOption, const EnvironmentLookup& environment);

// Makes sure the folder exists. Folders it creates (the missing parents included) get mode 0700
// whatever the umask; an existing folder keeps its mode. False when it cannot be created or the
// path is not a folder.
bool ensureSettingsFolder(const std::filesystem::path& folder);

}  // namespace pavona
