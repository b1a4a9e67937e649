/*
 * Maps a locale to a 16-bit language identifier and the identifier to one of three language
 * states. A command-line value takes both steps in turn, so "fr" gives 0 and then English, while
 * "zh-TW" gives 1028 and then traditional Chinese. threadLocaleFor goes the other way, from a
 * state to a Qt locale.
 */
#include "text/LanguageSelection.h"

namespace pavona {

std::uint16_t languageIdForLocale(const QLocale& locale)
{
    if (locale.language() == QLocale::Chinese) {
        switch (locale.territory()) {
        case QLocale::China: return kLangSimplifiedChinese;
        case QLocale::Taiwan: return kLangTraditionalChinese;
        // This identifier and the next two are distinct from the two Chinese ones that
        // languageStateForId tests, so these locales end in the English state.
        case QLocale::HongKong: return 3076;
        case QLocale::Singapore: return 4100;
        case QLocale::Macao: return 5124;
        default: return 0;
        }
    }
    if (locale.language() == QLocale::English && locale.territory() == QLocale::UnitedStates)
        return kLangEnglishUS;
    return 0;
}

LanguageState languageStateForId(std::uint16_t languageId)
{
    if (languageId == kLangSimplifiedChinese) return LanguageState::of(Language::SimplifiedChinese);
    if (languageId == kLangTraditionalChinese) return LanguageState::of(Language::TraditionalChinese);
    return LanguageState::of(Language::English);
}

std::optional<Language> parseLanguageOption(const QString& value)
{
    const QString v = value.trimmed();
    if (v.isEmpty()) return std::nullopt;
    // The short name "en" and any locale name ("fr", "zh-TW", "zh_CN.UTF-8", "de_DE@euro") are
    // mapped as the system locale is: only zh_CN and zh_TW pick a Chinese state.
    QString name = v;
    // After this step "zh-TW" and "zh_TW" are the same name to QLocale.
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    return languageStateForId(languageIdForLocale(QLocale(name))).language();
}

std::optional<QLocale> threadLocaleFor(Language language)
{
    switch (language) {
    case Language::SimplifiedChinese: return std::nullopt;
    case Language::TraditionalChinese: return QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Taiwan);
    case Language::English: return QLocale(QLocale::English, QLocale::UnitedStates);
    }
    return std::nullopt;
}

}  // namespace pavona
