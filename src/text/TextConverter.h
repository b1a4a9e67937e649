#pragma once

#include <QString>

#include <string>

namespace pavona {

struct TextConverterTable;

// Simplified-to-traditional Chinese conversion. Loading the dictionaries costs tens of
// milliseconds and about 12 MB, so only the states that convert create one; the converter
// library itself is in a module of the program folder, loaded with the first converter.
class TextConverter {
public:
    TextConverter();
    // The converter module at modulePath instead of the program folder's.
    explicit TextConverter(const std::string& modulePath);
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when the module or the conversion data could not be loaded; convert() then returns
    // its input.
    [[nodiscard]] bool isReady() const { return handle_ != nullptr; }
    [[nodiscard]] QString convert(const QString& simplified) const;

private:
    const TextConverterTable* table_ = nullptr;
    void* handle_ = nullptr;
};

}  // namespace pavona
