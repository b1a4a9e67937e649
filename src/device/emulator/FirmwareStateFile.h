#pragma once

#include "device/emulator/FirmwareModel.h"

#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace pavona {

// The emulator's memory between runs, as text:
//   block=00008080adbd2dfd
//   table=c869accecd8a67ba
[[nodiscard]] std::string formatFirmwareState(const FirmwareState& state);
// Tolerant: blank lines, '#' comments, spaces, either case, CRLF and unknown keys are accepted.
// An item that is missing or not 16 hex digits keeps its value from `fallback`.
[[nodiscard]] FirmwareState parseFirmwareState(std::string_view text, const FirmwareState& fallback);

// False when the file cannot be read or is not a regular file (a FIFO never blocks it); `state` is left as it was then. Items the file lacks keep
// their value in `state`.
[[nodiscard]] bool loadFirmwareState(const QString& path, FirmwareState& state);
// Replaces the file atomically: a crash leaves the old or the new file. Written only over a
// regular, writable file or where nothing exists; a new file gets mode 0600. False otherwise.
[[nodiscard]] bool saveFirmwareState(const QString& path, const FirmwareState& state);

// The file name whose half-written temporaries a start may remove from the state file's folder.
[[nodiscard]] std::vector<std::string> firmwareStateTemporaryNames(const QString& path);

}  // namespace pavona
