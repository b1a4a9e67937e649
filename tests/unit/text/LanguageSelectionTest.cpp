/*
 * Checks how a locale becomes one of three language states. The system locale goes through a
 * numeric language id and from there to the state, while the language option is parsed from text
 * straight to a language. The last test covers the way back, from a language to the locale the
 * thread should use.
 */
#include "text/LanguageSelection.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

// One locale with both steps of its mapping: the id it yields and the state that id leads to.
struct LocaleCase {
    const char* locale;
    std::uint16_t languageId;
    Language state;
};

// Only exactly zh_CN and zh_TW select a Chinese state; the other Chinese variants go English.
TEST(LanguageSelection, SystemLocaleDecidesTheStateOnce)
{
    // An id of 0 stands for a locale without an id of its own, such as de_DE, and it still leads
    // to English.
    const LocaleCase cases[] = {
        {"zh_CN", 2052, Language::SimplifiedChinese}, {"zh_TW", 1028, Language::TraditionalChinese},
        {"zh_HK", 3076, Language::English},           {"zh_SG", 4100, Language::English},
        {"zh_MO", 5124, Language::English},           {"en_US", 1033, Language::English},
        {"de_DE", 0, Language::English},              {"ja_JP", 0, Language::English},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(languageIdForLocale(locale), c.languageId);
        // Feeds the id just computed into the second step, so the whole chain is tested and not
        // just its halves.
        EXPECT_EQ(languageStateForId(languageIdForLocale(locale)).language(), c.state);
    }
}

// Two flags carry three states: traditional Chinese is the one with both at 0, so code that tests
// just one flag cannot tell it from another state.
TEST(LanguageSelection, FlagsOfEachState)
{
    EXPECT_EQ(languageStateForId(2052).simplifiedChinese, 1);
    EXPECT_EQ(languageStateForId(2052).english, 0);
    EXPECT_EQ(languageStateForId(1028).simplifiedChinese, 0);
    EXPECT_EQ(languageStateForId(1028).english, 0);
    EXPECT_EQ(languageStateForId(1033).simplifiedChinese, 0);
    EXPECT_EQ(languageStateForId(1033).english, 1);
}

// Any locale name, mapped as the system locale is: only zh_CN and zh_TW pick a Chinese state.
TEST(LanguageSelection, LangOptionTakesAnyLocaleName)
{
    // Case, a hyphen for the underscore and an encoding suffix make no difference. A bare "zh"
    // counts as zh_CN and "zh_Hant" as zh_TW, and an unknown "xx" gives English instead of an
    // error.
    const struct {
        const char* name;
        Language expected;
    } cases[] = {
        {"zh_CN", Language::SimplifiedChinese},     {"ZH_CN", Language::SimplifiedChinese},
        {"zh_CN.UTF-8", Language::SimplifiedChinese}, {"zh", Language::SimplifiedChinese},
        {"zh-tw", Language::TraditionalChinese},    {"zh_TW.Big5", Language::TraditionalChinese},
        {"zh_Hant", Language::TraditionalChinese},  {"EN", Language::English},
        {"en_GB", Language::English},               {"fr", Language::English},
        {"de_DE@euro", Language::English},          {"zh_HK", Language::English},
        {"zh_SG", Language::English},               {"C", Language::English},
        {"xx", Language::English},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLanguageOption(QString::fromLatin1(c.name)), c.expected) << c.name;
    // An empty or blank option is no choice at all, which must stay distinct from choosing
    // English.
    EXPECT_EQ(parseLanguageOption(QString()), std::nullopt);
    EXPECT_EQ(parseLanguageOption(QStringLiteral("  ")), std::nullopt);
}

// Simplified Chinese leaves the system's locale alone; the English state ends on en_US.
TEST(LanguageSelection, ThreadLocale)
{
    EXPECT_FALSE(threadLocaleFor(Language::SimplifiedChinese).has_value());
    EXPECT_EQ(threadLocaleFor(Language::TraditionalChinese)->territory(), QLocale::Taiwan);
    EXPECT_EQ(threadLocaleFor(Language::English)->language(), QLocale::English);
}

}  // namespace
}  // namespace pavona
