/*
 * Checks the conversion between eight bytes and sixteen hex characters in both directions. Writing
 * is strict, with lower-case digits; reading tests only the length and then converts each pair as
 * strtol would, so odd characters give a byte and not an error. Tables cover chosen cases, and
 * loops cover all byte values and all character pairs.
 */
#include "settings/HexBlockText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pavona {
namespace {

using namespace std::string_literals;

TEST(HexBlockText, WriterIsLowerCaseHighNibbleFirst)
{
    EXPECT_EQ(toHexBlockText({0x0F, 0x0F, 0x4F, 0x15, 0xBC, 0x2C, 0x2C, 0x3E}), "0f0f4f15bc2c2c3e");
    // 0xA0 and 0x0A give "a0" and "0a", which would show swapped halves or a missing leading zero.
    EXPECT_EQ(toHexBlockText({0x00, 0x01, 0x10, 0xA0, 0x0A, 0xFF, 0x9B, 0xB9}), "000110a00aff9bb9");
}

TEST(HexBlockText, EveryByteRoundTrips)
{
    // The counter is wider than a byte; a std::uint8_t would wrap to 0 after 255 and the loop
    // would not end.
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const BlockBytes bytes = {byte, 0, 0, 0, 0, 0, 0, byte};
        EXPECT_EQ(fromHexBlockText(toHexBlockText(bytes)), bytes) << b;
    }
}

struct LengthCase {
    std::string text;
    bool accepted;
};

class HexBlockTextLength : public testing::TestWithParam<LengthCase> {};

TEST_P(HexBlockTextLength, OnlySixteenCharactersCount)
{
    // Sixteen letters "z" are accepted although none is a hex digit, while fifteen or seventeen
    // proper digits are refused.
    EXPECT_EQ(fromHexBlockText(GetParam().text).has_value(), GetParam().accepted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HexBlockTextLength,
    testing::Values(LengthCase{"", false}, LengthCase{"C869ACCECD8A67B", false},
                    LengthCase{"C869ACCECD8A67BA", true}, LengthCase{"C869ACCECD8A67BA0", false},
                    LengthCase{"zzzzzzzzzzzzzzzz", true},
                    // What a reader cut at 127 characters gives for a very long stored text.
                    LengthCase{std::string(127, '0'), false}));

TEST(HexBlockText, AcceptedTextConvertsPairByPair)
{
    EXPECT_EQ(fromHexBlockText("C869ACCECD8A67BA"),
              (BlockBytes{0xC8, 0x69, 0xAC, 0xCE, 0xCD, 0x8A, 0x67, 0xBA}));
    // A blank ninth and "c" tenth character make that pair 0x0C.
    EXPECT_EQ(fromHexBlockText("C869ACCE c8A67BA"),
              (BlockBytes{0xC8, 0x69, 0xAC, 0xCE, 0x0C, 0x8A, 0x67, 0xBA}));
    // The pairs are "0x", "-1", "+f", "G1", two blanks, "1g", "-F" and "zz". A sign counts, so
    // "-F" is -15, whose low byte is 0xF1; "1g" stops at the g and gives 1.
    EXPECT_EQ(fromHexBlockText("0x-1+fG1  1g-Fzz"),
              (BlockBytes{0x00, 0xFF, 0x0F, 0x00, 0x00, 0x01, 0xF1, 0x00}));
}

struct PairCase {
    // A std::string, as two rows contain a zero byte; their "s" suffix keeps it, where a plain
    // literal would be cut there.
    std::string pair;
    std::uint8_t byte;
};

class HexPair : public testing::TestWithParam<PairCase> {};

TEST_P(HexPair, ConvertsLikeStrtol)
{
    const PairCase& c = GetParam();
    EXPECT_EQ(hexPairByte(c.pair[0], c.pair[1]), c.byte);
}

INSTANTIATE_TEST_SUITE_P(Table, HexPair,
                         testing::Values(PairCase{"0c", 0x0C}, PairCase{" c", 0x0C}, PairCase{"\tF", 0x0F},
                                         PairCase{"C8", 0xC8}, PairCase{"c8", 0xC8}, PairCase{"ff", 0xFF},
                                         PairCase{"-1", 0xFF}, PairCase{"-f", 0xF1}, PairCase{"+f", 0x0F},
                                         PairCase{"0x", 0x00}, PairCase{"0X", 0x00}, PairCase{"x1", 0x00},
                                         PairCase{"g0", 0x00}, PairCase{"1g", 0x01}, PairCase{"c ", 0x0C},
                                         PairCase{"  ", 0x00}, PairCase{"- ", 0x00}, PairCase{"--", 0x00},
                                         PairCase{"\0c"s, 0x00}, PairCase{"c\0"s, 0x0C},
                                         PairCase{"\xff\xfe", 0x00}));

// Our conversion and the C library's strtol over a two-character C string agree on every pair.
TEST(HexPair, AgreesWithStrtolOnEveryPair)
{
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char text[3] = {static_cast<char>(a), static_cast<char>(b), '\0'};
            // With a first character of zero the C string is empty and strtol gives 0, so a digit
            // after it must not count.
            const long expected = std::strtol(text, nullptr, 16);
            // The mask takes the low byte of a negative result: -1 becomes 0xFF.
            ASSERT_EQ(hexPairByte(text[0], text[1]), static_cast<std::uint8_t>(expected & 0xFF))
                << "pair " << a << ", " << b;
        }
    }
}

}  // namespace
}  // namespace pavona
