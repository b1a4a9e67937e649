#include "settings/IniDocument.h"

#include <vector>

namespace pavona {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

[[nodiscard]] constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

[[nodiscard]] constexpr char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class LineKind { Blank, Comment, Section, Entry, Other };

struct Line {
    std::size_t begin = 0;       // first byte of the line
    std::size_t contentEnd = 0;  // end of the content, before "\r\n" or "\n"
    std::size_t end = 0;         // after the line break; == contentEnd for a last line without one
    LineKind kind = LineKind::Other;
    std::string_view name;         // section name or key, without blanks
    std::size_t valueBegin = 0;    // entry value without surrounding blanks, as offsets
    std::size_t valueEnd = 0;
};

[[nodiscard]] Line classify(std::string_view text, std::size_t begin, std::size_t contentEnd,
                            std::size_t end)
{
    Line line{begin, contentEnd, end, LineKind::Other, {}, 0, 0};
    std::size_t p = begin;
    if (begin == 0 && text.substr(0, kByteOrderMark.size()) == kByteOrderMark &&
        contentEnd >= kByteOrderMark.size())
        p = kByteOrderMark.size();
    while (p < contentEnd && isBlank(text[p])) ++p;
    if (p == contentEnd) {
        line.kind = LineKind::Blank;
        return line;
    }
    const std::string_view content = text.substr(p, contentEnd - p);
    if (content.front() == ';' || content.front() == '#') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (content.front() == '[') {
        const std::size_t close = content.find(']', 1);
        if (close != std::string_view::npos) {
            line.kind = LineKind::Section;
            line.name = trimBlanks(content.substr(1, close - 1));
        }
        return line;
    }
    const std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return line;
    line.name = trimBlanks(content.substr(0, equals));
    if (line.name.empty()) return line;
    line.kind = LineKind::Entry;
    std::size_t vb = p + equals + 1;
    std::size_t ve = contentEnd;
    while (vb < ve && isBlank(text[vb])) ++vb;
    while (ve > vb && isBlank(text[ve - 1])) --ve;
    line.valueBegin = vb;
    line.valueEnd = ve;
    return line;
}

[[nodiscard]] std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t newline = text.find('\n', begin);
        if (newline == std::string_view::npos) {
            lines.push_back(classify(text, begin, text.size(), text.size()));
            break;
        }
        std::size_t contentEnd = newline;
        if (contentEnd > begin && text[contentEnd - 1] == '\r') --contentEnd;
        lines.push_back(classify(text, begin, contentEnd, newline + 1));
        begin = newline + 1;
    }
    return lines;
}

// Where a section and a key of it are, following the first-section, first-key rules.
struct Location {
    std::optional<std::size_t> section;  // index of the header line
    std::optional<std::size_t> entry;    // index of the entry line
    std::size_t lastInSection = 0;       // index of the section's last entry, or of its header
};

[[nodiscard]] Location locate(const std::vector<Line>& lines, std::string_view section,
                              std::string_view key)
{
    Location where;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        if (line.kind == LineKind::Section) {
            if (where.section) break;  // the first section of the name has ended
            if (equalsIgnoringAsciiCase(line.name, section)) {
                where.section = i;
                where.lastInSection = i;
            }
            continue;
        }
        if (!where.section || line.kind != LineKind::Entry) continue;
        where.lastInSection = i;
        if (!where.entry && equalsIgnoringAsciiCase(line.name, key)) where.entry = i;
    }
    return where;
}

[[nodiscard]] std::string_view lineEndOf(std::string_view text)
{
    const std::size_t newline = text.find('\n');
    if (newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r') return "\r\n";
    return "\n";
}

// The line break that ends a last line which has none. A '\r' already at the end would join a
// plain "\n" into a CRLF line end and silently drop out of that line's content, so it gets one
// of its own.
[[nodiscard]] std::string_view breakAfter(std::string_view text, std::string_view lineEnd)
{
    return (!text.empty() && text.back() == '\r') ? std::string_view("\r\n") : lineEnd;
}

}  // namespace

std::string_view trimBlanks(std::string_view text)
{
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool IniDocument::isWritableSection(std::string_view section)
{
    const std::string_view name = trimBlanks(section);
    return !name.empty() && name.find_first_of("\r\n]") == std::string_view::npos;
}

bool IniDocument::isWritableKey(std::string_view key)
{
    const std::string_view name = trimBlanks(key);
    return !name.empty() && name.find_first_of("\r\n=") == std::string_view::npos &&
           name.front() != '[' && name.front() != ';' && name.front() != '#';
}

bool IniDocument::isWritableValue(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos;
}

std::optional<std::string_view> IniDocument::value(std::string_view section, std::string_view key) const
{
    section = trimBlanks(section);
    key = trimBlanks(key);
    if (section.empty() || key.empty()) return std::nullopt;
    const std::vector<Line> lines = splitLines(text_);
    const Location where = locate(lines, section, key);
    if (!where.entry) return std::nullopt;
    const Line& line = lines[*where.entry];
    return std::string_view(text_).substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

bool IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value)
{
    if (!isWritableSection(section) || !isWritableKey(key) || !isWritableValue(value)) return false;
    section = trimBlanks(section);
    key = trimBlanks(key);
    // A read drops the blanks anyway; kept, they would pile up around the old ones on every write.
    value = trimBlanks(value);
    const std::vector<Line> lines = splitLines(text_);
    const Location where = locate(lines, section, key);
    const std::string_view lineEnd = lineEndOf(text_);

    if (where.entry) {
        const Line& line = lines[*where.entry];
        text_.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        return true;
    }

    std::string entry;
    entry.append(key).append("=").append(value);

    if (where.section) {
        const Line& last = lines[where.lastInSection];
        if (last.end > last.contentEnd) {
            entry.append(lineEnd);
            text_.insert(last.end, entry);
        } else {
            // The section ends the file on a line without a break; the file keeps ending so.
            std::string added(breakAfter(text_, lineEnd));
            added.append(entry);
            text_.insert(last.end, added);
        }
        return true;
    }

    std::string added;
    const bool endsWithBreak = text_.empty() || text_.back() == '\n';
    if (!endsWithBreak) added.append(breakAfter(text_, lineEnd));
    added.append("[").append(section).append("]").append(lineEnd).append(entry);
    if (endsWithBreak) added.append(lineEnd);
    text_.append(added);
    return true;
}

}  // namespace pavona
