/*
 * Makes one edit twice, on a real file through the profile writer and on an in-memory document,
 * and requires the same acceptance and the same bytes from both. An accepted value is then read
 * back through the profile reader.
 */
#include "IniFuzzBody.h"

#include "settings/IniDocument.h"
#include "settings/Profile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pavona::fuzz {

namespace {

[[nodiscard]] std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string checkIniFileEdit(const IniFuzzInput& input, const std::string& folder)
{
    const std::filesystem::path file = std::filesystem::path(folder) / "fuzz.ini";
    {
        // The inner block closes the stream, so the starting text is in the file before the
        // profile writer opens it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.file.data(), static_cast<std::streamsize>(input.file.size()));
    }
    IniDocument document(input.file);
    const bool accepted = document.setValue(input.section, input.key, input.value);
    if (writeProfileString(file, input.section, input.key, input.value) != accepted)
        return "the file write and the in-memory edit disagree";
    // This runs for a refused edit too, so a refusal must leave the file as it was.
    if (readAll(file) != document.text()) return "the file differs from the in-memory edit";
    if (!accepted) return "";
    // Profile reads keep at most 127 characters.
    const std::string expected(trimBlanks(input.value).substr(0, 127));
    if (readProfileString(file, input.section, input.key) != expected) return "the profile reader disagrees";
    return "";
}

}  // namespace pavona::fuzz
