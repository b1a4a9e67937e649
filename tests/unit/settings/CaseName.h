#pragma once

#include <cctype>
#include <string>

namespace pavona::test {

// A table row's description as a parameterised test name (letters, digits and '_' only).
inline std::string caseName(const char* description)
{
    std::string name;
    bool gap = false;
    for (const char* p = description; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) != 0) {
            if (gap && !name.empty()) name.push_back('_');
            name.push_back(static_cast<char>(c));
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "unnamed" : name;
}

}  // namespace pavona::test
