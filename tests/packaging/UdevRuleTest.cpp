/*
 * Checks the udev rule parser on written samples, then uses it on the rule file in the packaging
 * folder. The parser tests cover accepted syntax and the exact wording of each error. The rule
 * tests find the file through shippedRule, compare its name and keys with what is expected, and
 * look for its paths in the README.
 */
#include "packaging/UdevRuleParser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace pavona::test {
namespace {

// PAVONA_SOURCE_DIR has to be defined by the build as the path of the source tree, since the tests
// read files from there.
const std::filesystem::path kSource = PAVONA_SOURCE_DIR;

// A file that cannot be opened gives an empty string, not an error; the callers' own assertions
// then fail on the absent content.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UdevRuleParser, ReadsRules)
{
    // The second rule runs over two lines and ends in a comma, and the third has escaped quotes,
    // so three rules come out of six lines of text.
    const UdevParse parse = parseUdevRules(
        "# comment\n\n"
        "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0c45\", TAG+=\"uaccess\"\n"
        "KERNEL!=\"hidraw*\", \\\n  MODE=\"0660\", GROUP=\"plugdev\",\n"
        "ENV{ID_X}=\"a \\\"quoted\\\" word\"\n");
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.rules.size(), 3U);
    const std::vector<UdevKey> first = {{"SUBSYSTEM", "", "==", "hidraw"},
                                        {"ATTRS", "idVendor", "==", "0c45"},
                                        {"TAG", "", "+=", "uaccess"}};
    EXPECT_EQ(parse.rules[0], first);
    const std::vector<UdevKey> second = {
        {"KERNEL", "", "!=", "hidraw*"}, {"MODE", "", "=", "0660"}, {"GROUP", "", "=", "plugdev"}};
    EXPECT_EQ(parse.rules[1], second);
    EXPECT_EQ(parse.rules[2], (std::vector<UdevKey>{{"ENV", "ID_X", "=", "a \"quoted\" word"}}));
}

TEST(UdevRuleParser, RefusesFaultyRules)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"SUBSYSTEM==\"hidraw\n", "line 1: the value of SUBSYSTEM has no closing quote"},
        {"SUBSYSTEM==hidraw\n", "line 1: the value of SUBSYSTEM is not quoted"},
        {"# ok\nATTRSS{idVendor}==\"0c45\"\n", "line 2: unknown key ATTRSS"},
        {"ATTRS{idVendor}=\"0c45\"\n", "line 1: ATTRS cannot be assigned"},
        {"MODE==\"0666\"\n", "line 1: MODE cannot be compared"},
        {"ATTRS==\"0c45\"\n", "line 1: ATTRS needs an attribute"},
        {"SUBSYSTEM{x}==\"hidraw\"\n", "line 1: SUBSYSTEM takes no attribute"},
        {"SUBSYSTEM==\"hidraw\" TAG+=\"uaccess\"\n", "line 1: a comma is missing after SUBSYSTEM"},
        {"SUBSYSTEM==\"hidraw\",, TAG+=\"uaccess\"\n", "line 1: a key is missing"},
        {"SUBSYSTEM \"hidraw\"\n", "line 1: no operator after SUBSYSTEM"},
        {"subsystem==\"hidraw\"\n", "line 1: a key is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUdevRules(c.text).error, c.error);
    }
}

// The one rule the project ships, found by its folder rather than by a name written here.
std::filesystem::path shippedRule()
{
    std::vector<std::filesystem::path> rules;
    for (const auto& e : std::filesystem::directory_iterator(kSource / "packaging"))
        if (e.path().extension() == ".rules") rules.push_back(e.path());
    // None or several both give an empty path, which the tests assert against before using it.
    return rules.size() == 1 ? rules.front() : std::filesystem::path();
}

TEST(UdevRule, GivesTheSeatUserTheDevicesHidNode)
{
    const std::filesystem::path rule = shippedRule();
    ASSERT_FALSE(rule.empty()) << "exactly one .rules file in packaging/";
    // uaccess is applied by 73-seat-late.rules: a tag set by a later file comes too late.
    std::smatch m;
    // The match results point into this string, so it has to be a named variable that outlives
    // them.
    const std::string name = rule.filename().string();
    ASSERT_TRUE(std::regex_match(name, m, std::regex(R"(([0-9]{2})-[a-z0-9-]+\.rules)"))) << name;
    EXPECT_LT(std::stoi(m[1]), 73) << name;

    const UdevParse parse = parseUdevRules(readText(rule));
    ASSERT_EQ(parse.error, "");
    ASSERT_EQ(parse.rules.size(), 1U);
    // The comparison is exact in order and letter case. The ids are in lower case because sysfs
    // prints them so and udev matches case-sensitively.
    const std::vector<UdevKey> expected = {{"SUBSYSTEM", "", "==", "hidraw"},
                                           {"ATTRS", "idVendor", "==", "0c45"},
                                           {"ATTRS", "idProduct", "==", "2a7d"},
                                           {"TAG", "", "+=", "uaccess"}};
    EXPECT_EQ(parse.rules[0], expected);
}

TEST(UdevRule, ReadmeTroubleshootingNamesIt)
{
    const std::filesystem::path rule = shippedRule();
    ASSERT_FALSE(rule.empty());
    const std::string readme = readText(kSource / "README.md");
    // The leading newline ties the match to the start of a line, so the same words inside a
    // sentence do not count.
    const auto start = readme.find("\n## Troubleshooting\n");
    ASSERT_NE(start, std::string::npos);
    // Searching from start + 1 skips the newline of this heading, which would otherwise match
    // itself and leave an empty section. A "###" heading does not match, so subsections stay
    // included.
    const auto end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string file = rule.filename().string();
    EXPECT_NE(section.find("packaging/" + file), std::string::npos) << "the source path of " << file;
    EXPECT_NE(section.find("/lib/udev/rules.d/" + file), std::string::npos) << "where it is installed";
}

}  // namespace
}  // namespace pavona::test
