/*
 * Three tables of cases drive parameterised tests that pin down how INI text is read, edited and
 * refused. The rows are tried both on an IniDocument in memory and through readProfileString or
 * writeProfileString on a file in a fresh TempFolder, so the two layers have to agree. The write
 * tests compare the whole resulting text and not just the value, because whatever an edit does not
 * concern must survive byte for byte. No state passes from one row to the next.
 */
#include "settings/IniDocument.h"
#include "settings/Profile.h"
#include "unit/settings/CaseName.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pavona {
namespace {

using namespace std::string_literals;
using test::readFile;
using test::TempFolder;
using test::writeFile;

struct ReadCase {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> expected;  // nullopt: missing
};

// Has to stay above kReadCases, which copies it: objects in one source file are initialised in the
// order they are defined. At 300 characters it is well past the 127 that a read from a file keeps.
const std::string kLongValue(300, 'x');

// nullopt and "" differ here: "k=   " is present but empty. Only \n ends a line, and a single \r
// right before it is dropped, so "v\r\r\n" leaves "v\r", while "[s]\rk=v\n" is one header line
// with text after the bracket and k is missing. Rows with a NUL need the s suffix, since a plain
// literal would be cut at the NUL when it becomes a std::string.
const ReadCase kReadCases[] = {
    {"plain", "[setting]\nCurrentConfig=1\n", "setting", "CurrentConfig", "1"},
    {"names ignore ASCII case, value loses blanks", "[SETTING]\ncurrentconfig = 2 \n", "Setting",
     "CurrentConfig", "2"},
    {"tabs are blanks", "[s]\n\tk\t=\tv\t\n", "s", "k", "v"},
    {"inner blanks stay", "[my sec]\nmy key= a b \n", " my sec ", "my key", "a b"},
    {"missing section", "[s]\nk=v\n", "t", "k", std::nullopt},
    {"missing key", "[s]\nk=v\n", "s", "j", std::nullopt},
    {"empty file", "", "s", "k", std::nullopt},
    {"present but empty value", "[s]\nk=   \n", "s", "k", ""},
    {"no trailing newline", "[s]\nk=v", "s", "k", "v"},
    {"CRLF line ends", "[s]\r\nk=v\r\n", "s", "k", "v"},
    {"duplicate keys: first wins", "[s]\nk=1\nk=2\n", "s", "k", "1"},
    {"duplicate sections: first wins", "[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n", "s", "a", "1"},
    {"duplicate sections: later one is not read", "[s]\na=1\n[t]\nb=2\n[s]\na=3\nc=4\n", "s", "c",
     std::nullopt},
    {"keys outside any section are ignored", "k=0\n[s]\nj=1\n", "s", "k", std::nullopt},
    {"very long line", "[s]\nk=" + kLongValue + "\n", "s", "k", kLongValue},
    {"127 characters", "[s]\nk=" + std::string(127, 'y') + "\n", "s", "k", std::string(127, 'y')},
    {"128 characters", "[s]\nk=" + std::string(128, 'y') + "\n", "s", "k", std::string(128, 'y')},
    {"NUL inside a value is content", "[s]\nk=a\0b\n"s, "s", "k", "a\0b"s},
    {"binary key", "[s]\n\xff\xfe=junk\n", "s", "\xff\xfe", "junk"},
    {"binary junk lines are skipped", "[s]\n\x01\x02\x80\n\0\0\nk=v\n"s, "s", "k", "v"},
    {"line without '=' is no entry", "[s]\njunk line\nk=v\n", "s", "junk line", std::nullopt},
    {"line without '=' does not hide the next", "[s]\njunk line\nk=v\n", "s", "k", "v"},
    {"comments are skipped", "[s]\n;k=1\n#k=2\nk=3\n", "s", "k", "3"},
    {"byte-order mark before the first header", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "v"},
    {"text after the header's bracket", "[s] ; note\nk=v\n", "s", "k", "v"},
    {"unclosed header is no section", "[s\nk=v\n", "s", "k", std::nullopt},
    {"value keeps later '='", "[s]\nk=a=b\n", "s", "k", "a=b"},
    {"empty key never matches", "[s]\n=v\n", "s", "", std::nullopt},
    {"lone CR does not end a line", "[s]\rk=v\n", "s", "k", std::nullopt},
    {"CR before CRLF stays in the value", "[s]\nk=v\r\r\n", "s", "k", "v\r"},
};

class IniRead : public testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, InMemory)
{
    const ReadCase& c = GetParam();
    const IniDocument document(c.file);
    const std::optional<std::string_view> value = document.value(c.section, c.key);
    // Past this point both are set or both are empty, so testing value alone is enough before
    // c.expected is dereferenced.
    ASSERT_EQ(value.has_value(), c.expected.has_value());
    if (value) {
        EXPECT_EQ(std::string(*value), *c.expected);
    }
}

// readProfileString cannot say "missing", so a nullopt row expects an empty string, the same as a
// value that is present but empty. The 127-character row comes back whole and the 128-character
// row loses its last character.
TEST_P(IniRead, FromFileCutTo127)
{
    const ReadCase& c = GetParam();
    TempFolder folder;
    writeFile(folder / "f.ini", c.file);
    // The readers' 128-character buffer keeps 127 characters and the terminator.
    const std::string expected = c.expected ? c.expected->substr(0, 127) : "";
    EXPECT_EQ(readProfileString(folder / "f.ini", c.section, c.key), expected);
}

// GoogleTest wants unique test names without blanks or punctuation, so the row names go through
// caseName. Keep them distinct when adding rows.
INSTANTIATE_TEST_SUITE_P(Table, IniRead, testing::ValuesIn(kReadCases),
                         [](const auto& row) { return test::caseName(row.param.name); });

struct WriteCase {
    const char* name;
    std::string before;
    std::string section;
    std::string key;
    std::string value;
    std::string after;  // the whole file after the write
};

// Like kLongValue, this must be defined before the table that copies it.
const std::string kLongLine = "long=" + std::string(5000, 'z') + "\n";

// A new key goes after the last entry of the first matching section, or right after the header if
// there is none; comments, blank lines and lines without '=' do not count as entries. The file's
// own line break is used, and a file without a final break still ends without one. In the lone CR
// row the added break is \r\n: a bare \n would join with the CR, and x would then read as "1"
// instead of "1\r".
const WriteCase kWriteCases[] = {
    {"new file", "", "s", "k", "v", "[s]\nk=v\n"},
    {"replace keeps spelling and blanks", "[S]\n Key = old \n", "s", "key", "new", "[S]\n Key = new \n"},
    {"replace an empty value", "[a]\nx=\n", "a", "x", "1", "[a]\nx=1\n"},
    {"add after the last entry, before closing comment and blank", "[a]\nx=1\n; note\n\n[b]\ny=2\n", "a",
     "z", "3", "[a]\nx=1\nz=3\n; note\n\n[b]\ny=2\n"},
    {"add to a section without entries", "[a]\n; c\n[b]\n", "a", "k", "v", "[a]\nk=v\n; c\n[b]\n"},
    {"add a missing section at the end", "[a]\nx=1\n", "b", "k", "v", "[a]\nx=1\n[b]\nk=v\n"},
    {"file of blank lines", "\n\n", "a", "k", "v", "\n\n[a]\nk=v\n"},
    {"no trailing newline: add key", "[a]\nx=1", "a", "y", "2", "[a]\nx=1\ny=2"},
    {"no trailing newline: add section", "[a]\nx=1", "b", "y", "2", "[a]\nx=1\n[b]\ny=2"},
    {"no trailing newline: replace", "[a]\nx=1", "a", "x", "22", "[a]\nx=22"},
    {"header alone without newline", "[a]", "a", "k", "v", "[a]\nk=v"},
    {"CRLF: add key", "[a]\r\nx=1\r\n", "a", "y", "2", "[a]\r\nx=1\r\ny=2\r\n"},
    {"CRLF: add section", "[a]\r\nx=1\r\n", "b", "y", "2", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n"},
    {"CRLF: replace", "[a]\r\nx=1\r\n", "a", "x", "5", "[a]\r\nx=5\r\n"},
    {"CRLF without trailing break", "[a]\r\nx=1", "a", "y", "2", "[a]\r\nx=1\r\ny=2"},
    {"duplicate keys: first is replaced", "[a]\nx=1\nx=2\n", "a", "x", "9", "[a]\nx=9\nx=2\n"},
    {"duplicate sections: first gets the new key", "[a]\nx=1\n[b]\n[a]\ny=2\n", "a", "y", "3",
     "[a]\nx=1\ny=3\n[b]\n[a]\ny=2\n"},
    {"key outside any section is not replaced", "x=0\n[a]\n", "a", "x", "1", "x=0\n[a]\nx=1\n"},
    {"key outside any section, section missing", "x=0\n", "a", "x", "1", "x=0\n[a]\nx=1\n"},
    {"very long line kept", "[a]\n" + kLongLine + "x=1\n", "a", "x", "2", "[a]\n" + kLongLine + "x=2\n"},
    {"binary junk and NUL kept", "junk\0\xff\n[a]\n\0bin\x7f\nx=1\n"s, "a", "x", "2",
     "junk\0\xff\n[a]\n\0bin\x7f\nx=2\n"s},
    {"lines without '=' kept in place", "[a]\nnoequals\nx=1\nafter\n", "a", "y", "2",
     "[a]\nnoequals\nx=1\ny=2\nafter\n"},
    {"byte-order mark kept", "\xEF\xBB\xBF[a]\nx=1\n", "a", "x", "2", "\xEF\xBB\xBF[a]\nx=2\n"},
    {"trailing lone CR stays in its line", "[a]\nx=1\r", "a", "y", "2", "[a]\nx=1\r\r\ny=2"},
    {"ASCII case of an existing key kept", "[a]\nKEY=1\n", "A", "key", "2", "[a]\nKEY=2\n"},
    {"names are written without blanks", "", " s ", " k ", "v", "[s]\nk=v\n"},
    {"value written without surrounding blanks", "[a]\nx = 1 \n", "a", "x", " v v ", "[a]\nx = v v \n"},
    {"new value written without surrounding blanks", "", "a", "x", "\t v \t", "[a]\nx=v\n"},
};

class IniWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, InMemory)
{
    const WriteCase& c = GetParam();
    IniDocument document(c.before);
    ASSERT_TRUE(document.setValue(c.section, c.key, c.value));
    EXPECT_EQ(document.text(), c.after);
    // Reading back shows that setValue and value choose the same line when names repeat: with x=1
    // and x=2 the write changes the first, and the read returns 9.
    const std::optional<std::string_view> readBack = document.value(c.section, c.key);
    ASSERT_TRUE(readBack.has_value());
    EXPECT_EQ(*readBack, trimBlanks(c.value));
}

TEST_P(IniWrite, ThroughFile)
{
    const WriteCase& c = GetParam();
    TempFolder folder;
    // An empty before means no file at all here, so those rows also cover a write that has to
    // create the file.
    if (!c.before.empty()) writeFile(folder / "f.ini", c.before);
    ASSERT_TRUE(writeProfileString(folder / "f.ini", c.section, c.key, c.value));
    EXPECT_EQ(readFile(folder / "f.ini"), c.after);
    EXPECT_EQ(readProfileString(folder / "f.ini", c.section, c.key), trimBlanks(c.value));
}

INSTANTIATE_TEST_SUITE_P(Table, IniWrite, testing::ValuesIn(kWriteCases),
                         [](const auto& row) { return test::caseName(row.param.name); });

// Blanks are trimmed before the check, so a section of two blanks counts as empty. CR is not a
// blank: "k\r" is refused and not shortened to "k".
struct RefusedWrite {
    std::string section;
    std::string key;
    std::string value;
};

// Each of these would add or split lines, so the file would no longer say what was written.
const RefusedWrite kRefusedWrites[] = {
    {"", "k", "v"},     {"  ", "k", "v"},    {"a]b", "k", "v"},  {"a\nb", "k", "v"},
    {"a\rb", "k", "v"}, {"s", "", "v"},      {"s", "k=x", "v"},  {"s", "[k", "v"},
    {"s", ";k", "v"},   {"s", "#k", "v"},    {"s", "k\r", "v"},  {"s", "k\nj", "v"},
    {"s", "k", "a\nb"}, {"s", "k", "a\rb"}, {"s", "k", "v\n[s]\nk=w"},
};

class IniRefusedWrite : public testing::TestWithParam<RefusedWrite> {};

// The starting text already holds [s] and k=old, so a row that names them would show a missed
// check as a changed line, and the other rows would show it as an added one. The comparison with
// before also rules out an edit that is half done when the refusal comes.
TEST_P(IniRefusedWrite, LeavesTextAndFileUnchanged)
{
    const RefusedWrite& c = GetParam();
    const std::string before = "[s]\nk=old\n";
    IniDocument document(before);
    EXPECT_FALSE(document.setValue(c.section, c.key, c.value));
    EXPECT_EQ(document.text(), before);

    TempFolder folder;
    writeFile(folder / "f.ini", before);
    EXPECT_FALSE(writeProfileString(folder / "f.ini", c.section, c.key, c.value));
    EXPECT_EQ(readFile(folder / "f.ini"), before);
}

// Without a name function GoogleTest numbers these tests by index, so a row inserted in the middle
// renames the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, IniRefusedWrite, testing::ValuesIn(kRefusedWrites));

}  // namespace
}  // namespace pavona
