/*
 * Turns fuzzer bytes into one INI edit and back, and checks the edit on an in-memory document. The
 * decoder cuts five short fields off the front and leaves the rest as the file text; the encoder
 * writes the same layout, so seeds can be made from readable fields. The check edits one key,
 * repeats that edit, then edits a second key in the same section, comparing the text after each
 * step with the one before.
 */
#include "IniFuzzBody.h"

#include "settings/IniDocument.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace pavona::fuzz {

namespace {

constexpr std::size_t kLengthFields = 5;
constexpr std::size_t kMaxField = 32;

// Lines including their '\n', so that a changed line end counts as a changed line.
[[nodiscard]] std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        // A last line without a line break runs to the end of the text, so "a\nb" gives "a\n" and
        // "b".
        const std::size_t length = newline == std::string_view::npos ? text.size() : newline + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

// How many lines of old are not at the start or the end of new as well.
[[nodiscard]] std::size_t changedOldLines(std::string_view oldText, std::string_view newText)
{
    const std::vector<std::string_view> a = linesOf(oldText);
    const std::vector<std::string_view> b = linesOf(newText);
    std::size_t prefix = 0;
    while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    // The suffix may not reach into lines the prefix already matched. With old "a\na\n" and new
    // "a\n" the prefix is 1 and the suffix stays 0, so one old line counts as changed.
    while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
           a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
        ++suffix;
    return a.size() - prefix - suffix;
}

}  // namespace

IniFuzzInput decodeIniFuzzInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t lengths[kLengthFields] = {};
    std::size_t pos = 0;
    // A length byte of 35 gives 3. Once the input runs out, the remaining lengths are 0.
    for (std::size_t& length : lengths) length = pos < size ? data[pos++] % kMaxField : 0;
    const auto take = [&](std::size_t length) {
        // The cut to what is left keeps pos at or below size, so the subtraction cannot wrap.
        const std::size_t n = std::min(length, size - pos);
        std::string text(reinterpret_cast<const char*>(data) + pos, n);
        pos += n;
        return text;
    };
    IniFuzzInput input;
    input.section = take(lengths[0]);
    input.key = take(lengths[1]);
    input.value = take(lengths[2]);
    input.otherKey = take(lengths[3]);
    input.otherValue = take(lengths[4]);
    input.file = take(size - pos);
    return input;
}

std::string encodeIniFuzzInput(const IniFuzzInput& input)
{
    const std::string* fields[kLengthFields] = {&input.section, &input.key, &input.value, &input.otherKey,
                                                &input.otherValue};
    std::string bytes;
    // A field longer than 31 bytes is cut, in its length byte here and in its text below, because
    // the decoder's modulo would turn a length of 32 into 0.
    for (const std::string* field : fields)
        bytes.push_back(static_cast<char>(std::min(field->size(), kMaxField - 1)));
    for (const std::string* field : fields) bytes.append(field->substr(0, kMaxField - 1));
    bytes.append(input.file);
    return bytes;
}

std::string checkIniEdit(const IniFuzzInput& input)
{
    IniDocument document(input.file);
    (void)document.value(input.section, input.key);

    const bool writable = IniDocument::isWritableSection(input.section) && IniDocument::isWritableKey(input.key) &&
                          IniDocument::isWritableValue(input.value);
    const bool accepted = document.setValue(input.section, input.key, input.value);
    if (accepted != writable) return "acceptance differs from the name and value checks";
    if (!accepted) return document.text() == input.file ? "" : "a refused edit changed the text";

    const std::string edited = document.text();
    const std::string_view expected = trimBlanks(input.value);
    const std::optional<std::string_view> readBack = document.value(input.section, input.key);
    if (!readBack || *readBack != expected) return "the value does not read back";
    if (changedOldLines(input.file, edited) > 1) return "more than one existing line changed";
    // An empty file has no last character to look at, so it is left out.
    if (!input.file.empty() && (input.file.back() == '\n') != (edited.back() == '\n'))
        return "the final line break changed";

    if (!document.setValue(input.section, input.key, input.value) || document.text() != edited)
        return "writing the same value again changed the text";

    const bool otherWritable = IniDocument::isWritableKey(input.otherKey) && IniDocument::isWritableValue(input.otherValue);
    // The same key in other letter case or with blanks around it would overwrite the first value,
    // and the checks below would then fail for a correct edit. The section needs no second check,
    // as the first edit was accepted with it.
    if (!otherWritable || equalsIgnoringAsciiCase(trimBlanks(input.otherKey), trimBlanks(input.key))) return "";
    if (!document.setValue(input.section, input.otherKey, input.otherValue)) return "the second edit was refused";
    if (changedOldLines(edited, document.text()) > 1) return "the second edit changed more than one line";
    const std::optional<std::string_view> first = document.value(input.section, input.key);
    if (!first || *first != expected) return "the second edit disturbed the first";
    const std::optional<std::string_view> second = document.value(input.section, input.otherKey);
    if (!second || *second != trimBlanks(input.otherValue)) return "the second value does not read back";
    return "";
}

}  // namespace pavona::fuzz
