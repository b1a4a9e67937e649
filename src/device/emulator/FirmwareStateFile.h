#pragma once

#include "device/emulator/FirmwareModel.h"

#include <QString>

#include <string>
#include <string_view>

namespace pavona {

// The emulator's memory between runs, as text:
//   block=00008080adbd2dfd
//   table=c869accecd8a67ba
[[nodiscard]] std::string formatFirmwareState(const FirmwareState& state);
// Tolerant: blank lines, '#' comments, spaces, either case, CRLF and unknown keys are accepted.
// An item that is missing or not 16 hex digits keeps its value from `fallback`.
[[nodiscard]] FirmwareState parseFirmwareState(std::string_view text, const FirmwareState& fallback);

// False when the file cannot be read; `state` is left as it was then. Items the file lacks keep
// their value in `state`.
[[nodiscard]] bool loadFirmwareState(const QString& path, FirmwareState& state);
// Replaces the file atomically: a crash leaves the old or the new file.
[[nodiscard]] bool saveFirmwareState(const QString& path, const FirmwareState& state);

}  // namespace pavona
