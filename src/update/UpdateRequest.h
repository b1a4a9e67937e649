#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pavona {

// The install request as the updater sends it: 160 bytes, of which only the package name field
// is read.
inline constexpr std::size_t kUpdateRequestSize = 160;
// Bytes 0..127 belong to the updater and mean nothing here.
inline constexpr std::size_t kPackageNameOffset = 128;
// Text ended by a zero byte inside the field.
inline constexpr std::size_t kPackageNameFieldSize = 32;
// The archive's file name (name + ".zip" + zero byte) has always had to fit a 32-byte field, so
// no updater sends a longer name.
inline constexpr std::size_t kMaxPackageNameLength = 27;
inline constexpr std::string_view kArchiveExtension = ".zip";

struct UpdateRequest {
    std::array<std::uint8_t, kUpdateRequestSize> bytes{};

    // The first 160 bytes of data; the rest of a shorter request stays zero.
    [[nodiscard]] static UpdateRequest fromData(std::span<const std::uint8_t> data);
    // A request carrying only the package name; nullopt when the name and its zero byte do not
    // fit the field.
    [[nodiscard]] static std::optional<UpdateRequest> fromPackageName(std::string_view name);

    // The text of the name field up to its zero byte; nullopt when the field holds no zero byte.
    [[nodiscard]] std::optional<std::string> packageName() const;
};

// Why name cannot be installed, or nullopt when it can: it becomes a file name in the program
// folder and is matched against the paths of running programs, so it must be a plain file name:
// 1 to 27 bytes, no "/", no "..", no control characters.
[[nodiscard]] std::optional<std::string> packageNameProblem(std::string_view name);

// The package's archive file name: the name followed by ".zip".
[[nodiscard]] std::string archiveFileName(std::string_view packageName);

}  // namespace pavona
