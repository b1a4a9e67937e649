#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
// A file without write permission (chmod a-w) is never replaced, whoever runs the program, nor
// is anything but a regular file (a FIFO, a device node, a folder).
[[nodiscard]] bool replaceFileAtomically(const std::filesystem::path& path, std::string_view content);

// A replace killed between creating its temporary file and the rename leaves ".NAME.XXXXXX"
// behind. Removes those of the given file names from the folder (regular files of the user only)
// and returns how many went. Only the holder of the single-instance lock may call it: another
// copy's write in progress would look the same.
int removeLeftoverTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& fileNames);
// Whether name is such a temporary file of one of fileNames.
[[nodiscard]] bool isTemporaryNameOf(std::string_view name, const std::vector<std::string>& fileNames);

}  // namespace pavona
