/*
 * Turns udev rule text into lists of keys, checking each key against a fixed table of what it may
 * carry. parseUdevRules cuts the text into lines, joins the continued ones and hands each rule to
 * parseLine, which walks it once with a single index and looks every key up through findKey. The
 * first fault ends the whole parse: parseLine words it without a position, and parseUdevRules puts
 * the line number in front.
 */
#include "packaging/UdevRuleParser.h"

#include <array>
#include <cctype>

namespace pavona::test {

namespace {

// Whether a key may carry a part in braces: None refuses it, Required insists on it, Optional
// accepts the key either way.
enum class Attr { None, Required, Optional };

struct KeyKind {
    std::string_view name;
    Attr attr;
    // Allows == and !=; the other four operators depend on `assign`. A key such as ENV has both.
    bool match;
    bool assign;
};

// systemd's udev rule keys (udev(7)).
constexpr std::array kKeys = {
    KeyKind{"ACTION", Attr::None, true, false},     KeyKind{"DEVPATH", Attr::None, true, false},
    KeyKind{"KERNEL", Attr::None, true, false},     KeyKind{"KERNELS", Attr::None, true, false},
    KeyKind{"SUBSYSTEM", Attr::None, true, false},  KeyKind{"SUBSYSTEMS", Attr::None, true, false},
    KeyKind{"DRIVER", Attr::None, true, false},     KeyKind{"DRIVERS", Attr::None, true, false},
    KeyKind{"ATTRS", Attr::Required, true, false},  KeyKind{"TAGS", Attr::None, true, false},
    KeyKind{"TEST", Attr::Optional, true, false},   KeyKind{"PROGRAM", Attr::None, true, false},
    KeyKind{"RESULT", Attr::None, true, false},     KeyKind{"CONST", Attr::Required, true, false},
    KeyKind{"NAME", Attr::None, true, true},        KeyKind{"SYMLINK", Attr::None, true, true},
    KeyKind{"ATTR", Attr::Required, true, true},    KeyKind{"SYSCTL", Attr::Required, true, true},
    KeyKind{"ENV", Attr::Required, true, true},     KeyKind{"TAG", Attr::None, true, true},
    KeyKind{"OWNER", Attr::None, false, true},      KeyKind{"GROUP", Attr::None, false, true},
    KeyKind{"MODE", Attr::None, false, true},       KeyKind{"SECLABEL", Attr::Required, false, true},
    KeyKind{"RUN", Attr::Optional, false, true},    KeyKind{"LABEL", Attr::None, false, true},
    KeyKind{"GOTO", Attr::None, false, true},       KeyKind{"IMPORT", Attr::Required, false, true},
    KeyKind{"OPTIONS", Attr::None, false, true},
};

// Compares the whole name, case included. The pointer leads into the constant table, so it stays
// valid; null means an unknown key.
const KeyKind* findKey(std::string_view name)
{
    for (const KeyKind& k : kKeys)
        if (k.name == name) return &k;
    return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Parses one rule line; the error without the line number.
std::optional<std::vector<UdevKey>> parseLine(std::string_view line, std::string& error)
{
    std::vector<UdevKey> keys;
    std::size_t i = 0;
    // Stops at the end of the line too, so `i` may equal line.size() afterwards and each read of
    // line[i] needs its own bounds check.
    const auto skipSpace = [&] {
        while (i < line.size() && isSpace(line[i])) ++i;
    };
    while (true) {
        skipSpace();
        UdevKey k;
        while (i < line.size() && (std::isupper(static_cast<unsigned char>(line[i])) || line[i] == '_')) k.key += line[i++];
        if (k.key.empty()) {
            error = "a key is missing";
            return std::nullopt;
        }
        const KeyKind* kind = findKey(k.key);
        if (!kind) {
            error = "unknown key " + k.key;
            return std::nullopt;
        }
        if (i < line.size() && line[i] == '{') {
            // For ATTRS{idVendor} the brace is at 5 and its partner at 14, so the attribute is the
            // 8 characters from 6.
            const auto close = line.find('}', i);
            if (close == std::string_view::npos) {
                error = "unclosed attribute of " + k.key;
                return std::nullopt;
            }
            k.attribute = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
            if (kind->attr == Attr::None || k.attribute.empty()) {
                error = k.key + " takes no attribute";
                return std::nullopt;
            }
        } else if (kind->attr == Attr::Required) {
            error = k.key + " needs an attribute";
            return std::nullopt;
        }
        skipSpace();
        // The two-character operators come before "=": tried first, "=" would take half of "=="
        // and leave the other half where the opening quote is expected.
        for (std::string_view op : {"==", "!=", "+=", "-=", ":=", "="}) {
            if (line.substr(i, op.size()) == op) {
                k.op = std::string(op);
                i += op.size();
                break;
            }
        }
        if (k.op.empty()) {
            error = "no operator after " + k.key;
            return std::nullopt;
        }
        const bool matching = k.op == "==" || k.op == "!=";
        // The operator picks which permission counts: MODE== asks for `match`, which MODE lacks,
        // while MODE= asks for `assign`, which it has.
        if (matching ? !kind->match : !kind->assign) {
            error = k.key + (matching ? " cannot be compared" : " cannot be assigned");
            return std::nullopt;
        }
        skipSpace();
        if (i >= line.size() || line[i] != '"') {
            error = "the value of " + k.key + " is not quoted";
            return std::nullopt;
        }
        ++i;
        bool closed = false;
        while (i < line.size()) {
            const char c = line[i++];
            // A backslash is dropped and the next character taken as it is, so \" puts a quote
            // into the value instead of ending it.
            if (c == '\\' && i < line.size()) {
                k.value += line[i++];
                continue;
            }
            if (c == '"') {
                closed = true;
                break;
            }
            k.value += c;
        }
        if (!closed) {
            error = "the value of " + k.key + " has no closing quote";
            return std::nullopt;
        }
        // `k` is moved from here, so the comma message below takes the name from keys.back().
        keys.push_back(std::move(k));
        skipSpace();
        if (i >= line.size()) return keys;
        if (line[i] != ',') {
            error = "a comma is missing after " + keys.back().key;
            return std::nullopt;
        }
        ++i;
        skipSpace();
        // Only one comma is consumed per round, so a second one in a row reaches the key check at
        // the top and is reported as a missing key.
        if (i >= line.size()) return keys;  // udev allows a trailing comma
    }
}

}  // namespace

UdevParse parseUdevRules(std::string_view text)
{
    UdevParse result;
    std::string joined;
    int lineNo = 0;
    int firstLine = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        if (joined.empty()) firstLine = lineNo;
        if (!line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        // A view into `joined`, which therefore may only be cleared once the rule is parsed; the
        // keys hold their own copies.
        std::string_view rule = joined;
        while (!rule.empty() && isSpace(rule.front())) rule.remove_prefix(1);
        if (!rule.empty() && rule.front() != '#') {
            std::string error;
            auto keys = parseLine(rule, error);
            if (!keys) {
                // Rules parsed before the fault stay in the result, so callers must look at
                // `error` before they use `rules`.
                result.error = "line " + std::to_string(firstLine) + ": " + error;
                return result;
            }
            result.rules.push_back(std::move(*keys));
        }
        joined.clear();
    }
    return result;
}

}  // namespace pavona::test
