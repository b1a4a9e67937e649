/*
 * Feeds argument lists through parse() to parseCommandLine and checks the options or the error
 * text that come back.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

ParsedCommandLine parse(std::initializer_list<const char*> args)
{
    QStringList list;
    for (const char* a : args) list << QString::fromUtf8(a);
    return parseCommandLine(list);
}

TEST(CommandLine, DefaultsToTheDevice)
{
    const auto p = parse({});
    EXPECT_TRUE(p.error.isEmpty());
    EXPECT_EQ(p.options.backend, QStringLiteral("hidapi"));
    EXPECT_FALSE(p.options.language.has_value());
    EXPECT_FALSE(p.options.hidden);
}

TEST(CommandLine, Options)
{
    // Values are given both after an equals sign and as the next argument; the two forms must work
    // side by side.
    const auto p = parse({"--simulate=/tmp/state.txt", "--lang", "zh_TW", "--config-dir=/tmp/cfg", "--hidden"});
    ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
    EXPECT_TRUE(p.options.simulate());
    EXPECT_EQ(p.options.emulatorStateFile, QStringLiteral("/tmp/state.txt"));
    EXPECT_EQ(p.options.language, Language::TraditionalChinese);
    EXPECT_EQ(p.options.configDir, QStringLiteral("/tmp/cfg"));
    EXPECT_TRUE(p.options.hidden);

    // The name is kept as typed, known or not.
    EXPECT_EQ(parse({"--backend", "nosuch"}).options.backend, QStringLiteral("nosuch"));
    EXPECT_EQ(parse({"--send", "status"}).options.sendCommand, QStringLiteral("status"));
}

TEST(CommandLine, LangTakesAnyLocaleName)
{
    // French gives English rather than an error, and a suffix such as .UTF-8 does not hide the
    // language.
    EXPECT_EQ(parse({"--lang", "fr_FR"}).options.language, Language::English);
    EXPECT_EQ(parse({"--lang=zh_TW.UTF-8"}).options.language, Language::TraditionalChinese);
    EXPECT_TRUE(parse({"--lang", "fr"}).error.isEmpty());
}

TEST(CommandLine, Errors)
{
    // The first list names its type so that the others can be bare braces. Empty or missing
    // values, an unknown option and a stray word are all errors.
    for (auto args : {std::initializer_list<const char*>{"--lang", ""}, {"--lang"}, {"--config-dir"},
                      {"--simulate="}, {"--bogus"}, {"stray"}}) {
        EXPECT_FALSE(parse(args).error.isEmpty()) << *args.begin();
    }
}

}  // namespace
}  // namespace pavona
