#pragma once

// The fuzz bodies beside the INI one. Each takes the fuzzer's bytes, runs them through the real
// code and checks what must hold for any input: empty when all holds, else what broke. The
// libFuzzer targets (clang) abort on a failure; the unit tests run every corpus file through the
// same body with any compiler.

#include <cstddef>
#include <cstdint>
#include <string>

namespace pavona::fuzz {

// Input reports: byte 0 picks the link state and the exchange under way (none, a command, a
// request); the rest, 16 bytes at a time, are input reports the device sends during it, the
// first also as the exchange's answer. The transport and its report handlers take them.
[[nodiscard]] std::string checkInputReports(const std::uint8_t* data, std::size_t size);

// Hex block text: the bytes as the text of a stored block, read back as the settings reader
// does, and every pair against the C library's strtol.
[[nodiscard]] std::string checkHexBlockText(const std::uint8_t* data, std::size_t size);

// One control socket line into the command table: the emulator's commands for real, the
// window's handlers faked. Every reply carries a boolean "ok", and an "error" text when false.
[[nodiscard]] std::string checkControlLine(const std::uint8_t* data, std::size_t size);

// The emulator state file's text: what is read keeps the fallback for every item it lacks, and
// what is written reads back.
[[nodiscard]] std::string checkFirmwareStateText(const std::uint8_t* data, std::size_t size);

// A zip entry's name, its maker's system and its external attributes: byte 0 the system, bytes
// 1 to 4 the attributes (little-endian), the rest the name. The entry checks agree with what a
// safe name and type are, no program file mode lets others write, and an archive of that one
// entry unpacks into the program folder only (or is refused, writing nothing).
[[nodiscard]] std::string checkZipEntry(const std::uint8_t* data, std::size_t size);

// The updater's request, any length: the first 160 bytes are taken, the name is the text at 128
// up to its zero byte, a name accepted is a plain short file name, and a request whose archive is
// missing is refused with a reason.
[[nodiscard]] std::string checkUpdateRequest(const std::uint8_t* data, std::size_t size);

}  // namespace pavona::fuzz
