/*
 * Every operation here works on the whole file: its text is loaded, looked up or edited in memory
 * by IniDocument, and for a write handed to replaceFileAtomically. Nothing is kept between calls,
 * so a change made on disk shows up in the next read. Single-key writes go through the multi-key
 * one, which alone decides whether the disk is touched.
 */
#include "settings/Profile.h"

#include "settings/AtomicFile.h"
#include "settings/IniDocument.h"
#include "settings/Logging.h"

#include <sys/stat.h>

#include <cctype>

namespace pavona {

std::string readProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key)
{
    const std::optional<std::string> content = readWholeFile(file);
    if (!content) return {};
    const IniDocument document(*content);
    const std::optional<std::string_view> value = document.value(section, key);
    if (!value) return {};
    // The value is a view into the document's text, so it is copied before the document goes away.
    // A value of 130 characters comes back as its first 127.
    return std::string(value->substr(0, kProfileValueLimit));
}

bool readProfileFlag(const std::filesystem::path& file, std::string_view section, std::string_view key,
                     bool fallback)
{
    std::string value = readProfileString(file, section, key);
    // tolower is undefined for negative values, which a plain char above 0x7F may be, hence the
    // cast.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "1" || value == "true" || value == "yes" || value == "on") return true;
    if (value == "0" || value == "false" || value == "no" || value == "off") return false;
    return fallback;
}

bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value)
{
    return writeProfileStrings(file, section, {{key, value}});
}

bool writeProfileStrings(const std::filesystem::path& file, std::string_view section,
                         const std::vector<std::pair<std::string_view, std::string_view>>& entries)
{
    // Stays nullopt for a missing file, which keeps that case apart from an existing empty one
    // when the texts are compared below.
    std::optional<std::string> old;
    if (fileExists(file)) {
        old = readWholeFile(file);
        // Writing over a file we could not read would throw its other settings away.
        if (!old) return false;
    }
    IniDocument document(old.value_or(std::string()));
    bool allSet = true;
    bool anySet = false;
    for (const auto& [key, value] : entries) {
        if (document.setValue(section, key, value)) {
            anySet = true;
            continue;
        }
        allSet = false;
        qCDebug(lcSettings, "refused to write [%.*s] %.*s into %s", static_cast<int>(section.size()),
                section.data(), static_cast<int>(key.size()), key.data(), file.c_str());
    }
    // An empty list of entries ends here too, so it never creates a file.
    if (!anySet) return false;
    // What the file already says (each start writes the updater's hand-off file again, say):
    // left as it is, without a flush to disk or a new file in its place.
    if (old && document.text() == *old) return allSet;
    // The replacement stands first because && would otherwise skip it after a refused key, losing
    // the accepted ones.
    return replaceFileAtomically(file, document.text()) && allSet;
}

bool fileExists(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool copyFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    const std::optional<std::string> content = readWholeFile(from);
    if (!content) return false;
    return replaceFileAtomically(to, *content);
}

}  // namespace pavona
