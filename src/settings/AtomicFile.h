#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pavona {

// Mode of a file that did not exist before: settings are the user's own.
inline constexpr mode_t kNewFileMode = 0600;

// The whole content of a regular file; nullopt when it is missing, not a regular file or cannot
// be read.
[[nodiscard]] std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file's content so that a crash or power cut leaves either the old or the new file,
// never a truncated one: a temporary file in the same folder, fsync, rename over the old one.
// The file keeps its mode; a new file gets kNewFileMode. A path that is a symbolic link replaces
// the link's target, so a linked settings file stays linked. False when anything fails; the old
// file is then untouched and no temporary file is left behind.
[[nodiscard]] bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content);

}  // namespace pavona
