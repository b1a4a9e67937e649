/*
 * Converts the emulator's state to and from two lines of text, block= and table= with sixteen hex
 * digits each. Saving formats the state and replaces the file; loading reads the file and lays
 * what it understands over the state it was given. Lines that cannot be understood are skipped, so
 * a damaged file loads partly rather than failing.
 */
#include "device/emulator/FirmwareStateFile.h"

#include "settings/AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <optional>

namespace pavona {

namespace {

constexpr std::size_t kMaxFileSize = 64 * 1024;  // the real file is two short lines

std::string toHex(const BlockBytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<BlockBytes> fromHex(std::string_view text)
{
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) digits += c;
    }
    // Exactly eight bytes: whitespace between digits is allowed, but a short or long value is
    // refused as a whole.
    if (digits.size() != 16) return std::nullopt;
    BlockBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The digits 2 and d give 2 * 16 + 13 = 45.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

}  // namespace

std::string formatFirmwareState(const FirmwareState& state)
{
    return "block=" + toHex(state.block) + "\ntable=" + toHex(state.effectTable) + "\n";
}

// Each valid line overrides its half of the fallback. Keys ignore case, unknown keys are passed
// over, and the last of repeated keys wins.
FirmwareState parseFirmwareState(std::string_view text, const FirmwareState& fallback)
{
    FirmwareState state = fallback;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a newline end is npos, and substr() then takes all the rest as the last line.
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string key = lower(trim(line.substr(0, equals)));
        const std::optional<BlockBytes> value = fromHex(line.substr(equals + 1));
        if (!value) continue;
        if (key == "block") state.block = *value;
        if (key == "table") state.effectTable = *value;
    }
    return state;
}

bool loadFirmwareState(const QString& path, FirmwareState& state)
{
    // The settings reader: opened without blocking, and only a regular file is read.
    const std::optional<std::string> text = readWholeFile(QFile::encodeName(path).toStdString());
    if (!text) return false;
    // state is both fallback and result: a file with only a table line leaves the block as it was.
    // Text past the size limit is ignored.
    state = parseFirmwareState(std::string_view(*text).substr(0, kMaxFileSize), state);
    return true;
}

bool saveFirmwareState(const QString& path, const FirmwareState& state)
{
    // The settings writer: only over a regular file or where nothing is, new files 0600. The
    // path comes from the command line and may name anything, a device node included.
    return replaceFileAtomically(QFile::encodeName(path).toStdString(), formatFirmwareState(state));
}

std::vector<std::string> firmwareStateTemporaryNames(const QString& path)
{
    // The bare file name, without its directory.
    return {QFile::encodeName(QFileInfo(path).fileName()).toStdString()};
}

}  // namespace pavona
