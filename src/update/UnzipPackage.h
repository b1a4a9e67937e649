#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pavona {

enum class UnzipResult {
    Unpacked,
    // Not a readable archive, or an entry's data is damaged (truncated, bad checksum, encrypted).
    Unreadable,
    // An entry would land outside the folder or is not a plain file or folder.
    UnsafeEntry,
    // The folder could not take a file.
    WriteFailed,
};

// Why an archive entry of this name would not land inside the target folder, or nullopt: an
// absolute path, a ".." component, a backslash (a folder separator to the programs that build
// these archives) or a leading drive letter.
[[nodiscard]] std::optional<std::string> entryNameProblem(std::string_view name);

// Why an entry of these external attributes is not a plain file or folder (a symbolic link, a
// device file, a pipe or socket), or nullopt. Only Unix attributes carry a file type.
[[nodiscard]] std::optional<std::string> entryTypeProblem(std::uint8_t opsys, std::uint32_t attributes);

// Unpacks folder/archiveFileName into folder, entries taken relative to folder. All entries are
// checked before anything is written, so an archive with one bad entry writes nothing. Every
// file is first written in full to a temporary name beside its target, and the files are only
// renamed into place once all of them have been written, so a damaged archive replaces nothing
// and no program file is ever half written. Files keep the permission bits the archive gives
// them (set-id bits dropped); without any, a replaced file keeps its mode and a new one gets
// 0644. The archive itself is left alone.
[[nodiscard]] UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName);

[[nodiscard]] const char* toString(UnzipResult result);

}  // namespace pavona
