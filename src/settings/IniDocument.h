#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pavona {

// The text of one INI file, read and edited the way the profile operations of the platform do it.
// No packaged INI library keeps a file byte for byte around a single edit, so this is our own.
//
// Profile behaviour, also for files that a person or another program left malformed:
// - A line ends at '\n'; a '\r' just before it belongs to the line end. Every other byte,
//   NUL and other binary bytes included, is ordinary line content. A lone '\r' does not end a line.
// - A UTF-8 byte-order mark at the very start of the file is not part of the first line's content.
// - Blanks are space and tab. Names and values are taken without surrounding blanks.
// - A line whose first non-blank byte is ';' or '#' is a comment. A line whose first non-blank
//   byte is '[' is a section header when a ']' follows (the name is what lies between, anything
//   after the ']' is ignored); without a ']' it is neither header nor entry.
// - Any other line holding '=' is an entry: the key is the text before the first '=', the value
//   the text after it. An entry with an empty key, and every line without '=', is ignored.
// - Section and key names compare without regard to ASCII letter case; other bytes compare exactly.
// - Entries before the first section header belong to no section and are never found.
// - Duplicate sections: only the first section of a name counts, for reading and for writing.
//   Duplicate keys: the first entry of a key in that section counts, for reading and for writing.
// - Lines may be of any length; the reader applies its own limit on what it returns.
//
// Editing (setValue) changes exactly one line or adds lines, and keeps everything else byte for
// byte: comments, blank lines, ignored lines, duplicates, the order, the byte-order mark.
// - An existing entry keeps its line: only the value text between its surrounding blanks is
//   replaced, so the key's spelling, the blanks and the line end stay.
// - Names and the value are written without surrounding blanks.
// - A missing key is added to its section right after the section's last entry (or right after
//   the header when it has none), so comments and blank lines that close the section stay below it.
// - A missing section is added at the end of the file as a header line and the entry.
// - Added lines use the line end of the file (that of its first line break; "\n" for a file that
//   has none). A file that does not end with a line break still does not after the edit.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(std::string text) : text_(std::move(text)) {}

    // The value of key in section, without surrounding blanks and without length limit; nullopt
    // when the section or the key is missing.
    [[nodiscard]] std::optional<std::string_view> value(std::string_view section,
                                                        std::string_view key) const;

    // Sets key in section to value. False, and the text unchanged, when the names or the value
    // cannot be written without changing the file's structure: an empty name, a line break in any
    // of them, ']' in the section name, '=' in the key, or a key beginning with '[', ';' or '#'.
    [[nodiscard]] bool setValue(std::string_view section, std::string_view key, std::string_view value);

    [[nodiscard]] const std::string& text() const { return text_; }

    [[nodiscard]] static bool isWritableSection(std::string_view section);
    [[nodiscard]] static bool isWritableKey(std::string_view key);
    [[nodiscard]] static bool isWritableValue(std::string_view value);

private:
    std::string text_;
};

// Blanks of the profile format: space and tab.
[[nodiscard]] std::string_view trimBlanks(std::string_view text);
[[nodiscard]] bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace pavona
