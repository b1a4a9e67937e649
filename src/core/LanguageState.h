#pragma once

namespace pavona {

enum class Language { SimplifiedChinese, TraditionalChinese, English };

// The two process-wide flags decide the language for the life of the process. Both clear means
// traditional Chinese; subsystems get a copy at construction instead of reading the globals, so
// each state can be tested side by side in one process.
struct LanguageState {
    int simplifiedChinese = 1;  // g_bSimplifiedChinese
    int english = 0;            // g_bEnglish

    [[nodiscard]] constexpr Language language() const
    {
        if (english != 0) return Language::English;
        return simplifiedChinese != 0 ? Language::SimplifiedChinese : Language::TraditionalChinese;
    }
    [[nodiscard]] constexpr bool isSimplified() const { return language() == Language::SimplifiedChinese; }
    [[nodiscard]] constexpr bool isTraditional() const { return language() == Language::TraditionalChinese; }
    [[nodiscard]] constexpr bool isEnglish() const { return language() == Language::English; }

    [[nodiscard]] static constexpr LanguageState of(Language l)
    {
        switch (l) {
        case Language::SimplifiedChinese: return {1, 0};
        case Language::TraditionalChinese: return {0, 0};
        case Language::English: return {0, 1};
        }
        return {};
    }
};

}  // namespace pavona
