#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavona::test {

// One KEY{attribute}OP"value" of a udev rule.
struct UdevKey {
    std::string key;
    std::string attribute;  // the part in braces; empty when there is none
    std::string op;         // == != = += -= :=
    std::string value;
    bool operator==(const UdevKey&) const = default;
};

struct UdevParse {
    std::vector<std::vector<UdevKey>> rules;  // one entry per rule line
    std::string error;                        // empty when the whole text parsed
};

// Reads rules as udev does: one rule per line (a trailing backslash joins lines), comments and
// blank lines skipped, comma-separated keys, every value in double quotes. A key must be one
// udev knows, with an attribute exactly when it takes one, and with an operator it allows
// (match-only keys cannot be assigned, assign-only keys cannot be compared). Stops at the
// first fault, which `error` names with its line.
[[nodiscard]] UdevParse parseUdevRules(std::string_view text);

}  // namespace pavona::test
