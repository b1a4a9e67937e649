#pragma once

#include <QString>

#include <memory>

namespace pavona {

// Simplified-to-traditional Chinese conversion. Loading the dictionaries costs tens of
// milliseconds and about 12 MB, so only the states that convert create one.
class TextConverter {
public:
    TextConverter();
    ~TextConverter();
    TextConverter(const TextConverter&) = delete;
    TextConverter& operator=(const TextConverter&) = delete;

    // False when the conversion data could not be loaded; convert() then returns its input.
    [[nodiscard]] bool isReady() const { return handle_ != nullptr; }
    [[nodiscard]] QString convert(const QString& simplified) const;

private:
    void* handle_ = nullptr;
};

}  // namespace pavona
