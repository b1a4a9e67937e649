#pragma once

#include "core/LanguageState.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace pavona {

// Language identifiers as the device's other software names system languages: primary and
// sub-language in one 16-bit value.
inline constexpr std::uint16_t kLangSimplifiedChinese = 2052;   // zh_CN
inline constexpr std::uint16_t kLangTraditionalChinese = 1028;  // zh_TW
inline constexpr std::uint16_t kLangEnglishUS = 1033;

// zh_CN -> 2052, zh_TW -> 1028, zh_HK -> 3076, zh_SG -> 4100, zh_MO -> 5124, en_US -> 1033;
// 0 for a locale without a known identifier (it selects the English state like any other).
[[nodiscard]] std::uint16_t languageIdForLocale(const QLocale& locale);

// Only exactly 2052 and 1028 select a Chinese state; every other identifier the English state.
[[nodiscard]] LanguageState languageStateForId(std::uint16_t languageId);

// "--lang" values: any locale name ('-' accepted for '_'), mapped like the system locale; nullopt
// only for an empty value.
[[nodiscard]] std::optional<Language> parseLanguageOption(const QString& value);

// The locale that framework texts (standard buttons, context menus) follow in each state; none
// in simplified Chinese, where the system's own locale is left alone.
[[nodiscard]] std::optional<QLocale> threadLocaleFor(Language language);

}  // namespace pavona
