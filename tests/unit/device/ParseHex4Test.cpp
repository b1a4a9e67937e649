#include "device/ParseHex4.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

TEST(ParseHex4, Table)
{
    struct Case {
        const char* text;
        int digits;
        std::uint16_t value;
    };
    const Case cases[] = {
        {"0c45", 4, 0x0C45}, {"2A7D", 4, 0x2A7D}, {"2A7D", 2, 0x2A},
        {"C45", 4, 0xC450},  // a missing fourth digit counts as 0
        {"0g45", 4, 0x0045},  // a non-digit counts as 0 but still shifts
        {"", 4, 0},          {"ffff", 4, 0xFFFF}, {"2A7D99", 4, 0x2A7D},
        // Any count from 3 on reads all four characters; below it, only the first two.
        {"2A7D", 3, 0x2A7D}, {"0c45", 1, 0x0C},     {"0c45", 0, 0x0C},   {"2A7D", 5, 0x2A7D},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHex4(c.text, c.digits), c.value);
    }
}

}  // namespace
}  // namespace pavona
