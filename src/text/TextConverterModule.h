#pragma once

#include <cstddef>

// The table of the converter module (pavona-opencc.so): OpenCC's simplified-to-traditional
// conversion, loaded only when a text that is not built in must be converted.
namespace pavona {

struct TextConverterTable {
    // Null when the conversion data cannot be loaded; lastError() then says why.
    void* (*open)(const char* configuration);
    const char* (*lastError)();
    // The converted UTF-8 text, freed with freeText; null on failure.
    char* (*convert)(void* converter, const char* utf8, std::size_t length);
    void (*freeText)(char* text);
    void (*close)(void* converter);
};

inline constexpr const char* kTextConverterModule = "pavona-opencc.so";
inline constexpr const char* kTextConverterEntry = "pavona_text_converter_table";

}  // namespace pavona
