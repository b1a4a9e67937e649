#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pavona {

// Values are read into a buffer of 128 characters by the callers' convention, so at most 127
// characters come back; a longer value is cut short (and then fails any length check).
inline constexpr std::size_t kProfileValueLimit = 127;

// The profile operations the settings rely on. The file format and the behaviour with malformed
// files are those of IniDocument.

// The value of key in section of file without surrounding blanks, at most kProfileValueLimit
// characters; empty when the file, the section or the key is missing.
[[nodiscard]] std::string readProfileString(const std::filesystem::path& file, std::string_view section,
                                            std::string_view key);

// A yes-or-no setting: "1", "true", "yes" or "on" is yes and "0", "false", "no" or "off" is no, in
// any case and without surrounding blanks; anything else, or nothing, gives fallback.
[[nodiscard]] bool readProfileFlag(const std::filesystem::path& file, std::string_view section, std::string_view key,
                                   bool fallback);

// Sets key in section of file, creating the file and the section when missing; every other byte
// of the file stays as it was. The file is replaced atomically (see replaceFileAtomically). False
// when the names or the value cannot be written (IniDocument::setValue), when an existing file
// cannot be read, or when the write fails; the file is then unchanged. Callers may ignore it.
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

// Several keys of one section in one replacement of the file: the file ends as the same
// writeProfileString calls one after another would leave it, a key refused by
// IniDocument::setValue staying as it was, but it is read and replaced once. False when a key
// was refused, when an existing file cannot be read, or when the write fails (then the file is
// unchanged).
bool writeProfileStrings(const std::filesystem::path& file, std::string_view section,
                         const std::vector<std::pair<std::string_view, std::string_view>>& entries);

// True when a regular file (or a link to one) exists at path.
[[nodiscard]] bool fileExists(const std::filesystem::path& path);

// Copies the whole file, replacing the target atomically; the target keeps its mode when it
// exists. False, and the target unchanged, when from cannot be read or the write fails.
bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace pavona
