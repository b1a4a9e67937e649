#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace pavona {

// One built-in text and its traditional form, both UTF-8, converted when the program was built.
struct TraditionalText {
    std::string_view simplified;
    std::string_view traditional;
};

// Every built-in text with its traditional form, sorted by the simplified text's bytes.
[[nodiscard]] std::span<const TraditionalText> traditionalTexts();

// The traditional form of a built-in text; nullopt for a text that is not built in.
[[nodiscard]] std::optional<std::string_view> builtInTraditional(std::string_view simplified);

}  // namespace pavona
