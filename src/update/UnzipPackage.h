#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pavona {

enum class UnzipResult {
    Unpacked,
    // Not a readable archive, or an entry's data is damaged (truncated, bad checksum, encrypted).
    Unreadable,
    // An entry would land outside the folder or is not a plain file or folder.
    UnsafeEntry,
    // The folder could not take a file (a link or a file where a folder belongs, a folder where a
    // file belongs, a write-protected folder, a full disk); whatever was replaced is put back.
    WriteFailed,
    // Asked to stop before the files went into place; nothing was replaced.
    Stopped,
};

// Why an archive entry of this name would not land inside the target folder, or nullopt: an
// absolute path, a ".." component, a backslash (a folder separator to the programs that build
// these archives) or a leading drive letter.
[[nodiscard]] std::optional<std::string> entryNameProblem(std::string_view name);

// Why an entry of these external attributes is not a plain file or folder (a symbolic link, a
// device file, a pipe or socket), or nullopt. Only Unix attributes carry a file type.
[[nodiscard]] std::optional<std::string> entryTypeProblem(std::uint8_t opsys, std::uint32_t attributes);

// The mode a program file gets from an entry's attributes: the archive's permission bits without
// set-id bits and without write permission for group and others (nobody else may change a
// program); without permission bits in the archive, the replaced file's mode (masked alike) or,
// for a new file, 0644. existingMode is nullopt when there is no file yet.
[[nodiscard]] mode_t programFileMode(std::uint8_t opsys, std::uint32_t attributes, std::optional<mode_t> existingMode);

// Why a folder must not be written into although the kernel might let us (root passes every
// permission check): it has no write permission bit at all. nullopt when it may be written.
[[nodiscard]] std::optional<std::string> writeProtectionProblem(mode_t folderMode);

// The temporary files the unpacking puts beside their targets: ".pavona-update-" and six letters
// or digits.
inline constexpr std::string_view kUpdateTemporaryPrefix = ".pavona-update-";
[[nodiscard]] bool isUpdateTemporaryName(std::string_view name);

// Unpacks folder/archiveFileName into folder, entries taken relative to folder. All entries are
// checked before anything is written, so an archive with one bad entry writes nothing. Every path
// is walked from the folder's descriptor without following a symbolic link, so nothing lands
// outside the folder whatever links stand inside it. Every file is first written in full to a
// temporary name beside its target, and the files are only put into place once all of them have
// been written; when one cannot be put into place, the files already replaced are put back and
// the new ones removed, so the folder is as it was. stop is looked at while writing. The archive
// itself is left alone.
[[nodiscard]] UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName,
                                       std::stop_token stop = {});

// The same with the archive module at zipModulePath instead of the program folder's. A module
// that cannot be loaded makes every archive Unreadable.
[[nodiscard]] UnzipResult UnzipPackage(const std::filesystem::path& folder, std::string_view archiveFileName,
                                       std::stop_token stop, const std::string& zipModulePath);

[[nodiscard]] const char* toString(UnzipResult result);

}  // namespace pavona
