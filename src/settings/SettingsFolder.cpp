/*
 * Picks the settings folder from the command-line value and the environment, and creates it as a
 * separate step. Resolving tries one source after another and only computes a path, without
 * checking that it exists. Creating walks up to the nearest existing ancestor and then makes the
 * missing folders from the top down.
 */
#include "settings/SettingsFolder.h"

#include "settings/Logging.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace pavona {

namespace {

constexpr mode_t kFolderMode = 0700;

// A variable that is set but empty comes back as nullopt. An empty std::function does too, since
// calling it would throw.
[[nodiscard]] std::optional<std::string> nonEmpty(const EnvironmentLookup& environment, const char* name)
{
    std::optional<std::string> value = environment ? environment(name) : std::nullopt;
    if (value && value->empty()) return std::nullopt;
    return value;
}

[[nodiscard]] std::filesystem::path absoluteFromHere(const std::string& text)
{
    std::error_code ec;
    std::filesystem::path path = std::filesystem::absolute(text, ec);
    // On an error the text is used as given, so the result can still be relative.
    return ec ? std::filesystem::path(text) : path;
}

[[nodiscard]] bool isFolder(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

EnvironmentLookup processEnvironment()
{
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

std::optional<std::filesystem::path> resolveSettingsFolder(const std::optional<std::string>& configDirOption,
                                                           const EnvironmentLookup& environment)
{
    if (configDirOption && !configDirOption->empty()) return absoluteFromHere(*configDirOption);
    if (auto dir = nonEmpty(environment, "PAVONA_CONFIG_DIR")) return absoluteFromHere(*dir);
    if (auto base = nonEmpty(environment, "XDG_CONFIG_HOME")) {
        const std::filesystem::path basePath(*base);
        // A relative value does not end the search: control falls through to HOME.
        if (basePath.is_absolute()) return basePath / "pavona";
    }
    if (auto home = nonEmpty(environment, "HOME")) return std::filesystem::path(*home) / ".config" / "pavona";
    return std::nullopt;
}

bool ensureSettingsFolder(const std::filesystem::path& folder)
{
    if (folder.empty()) return false;
    if (isFolder(folder)) return true;

    std::vector<std::filesystem::path> missing;
    // Collects what is missing, deepest first: for /home/u/.config/pavona with only /home/u
    // present, missing holds /home/u/.config/pavona, then /home/u/.config.
    for (std::filesystem::path p = folder.lexically_normal(); !p.empty(); p = p.parent_path()) {
        if (p.filename().empty() && p.has_parent_path() && p != p.root_path()) continue;  // trailing '/'
        if (isFolder(p)) break;
        missing.push_back(p);
        // The root is its own parent, so without this stop the loop would not end if the root
        // failed the folder test.
        if (p == p.parent_path()) break;
    }
    // Backwards, because mkdir needs the parent to exist already.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kFolderMode) == 0) {
            // mkdir honours the umask; the settings folder must be private whatever it is.
            (void)::chmod(it->c_str(), kFolderMode);
        } else if (errno != EEXIST) {
            // EEXIST is let through, as another process may have made the folder meanwhile; the
            // final isFolder() still rejects a non-folder of that name.
            qCDebug(lcSettings, "cannot create %s: %s", it->c_str(), std::strerror(errno));
            return false;
        }
    }
    return isFolder(folder);
}

}  // namespace pavona
