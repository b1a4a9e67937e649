// The hex block text fuzz body over its seed corpus, with any compiler.
#include "fuzz/FuzzBodies.h"
#include "fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

TEST(HexFuzzCorpus, PropertiesHoldForEverySeedAndCut)
{
    const auto seeds = fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/hex");
    EXPECT_GE(seeds.size(), 10U);
    for (const fuzz::Seed& seed : seeds)
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(fuzz::checkHexBlockText(seed.data(), length), "") << seed.name << " cut at " << length;
}

// Every two-character pair there is, against strtol.
TEST(HexFuzzCorpus, EveryPairAgreesWithStrtol)
{
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t pair[2] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
            ASSERT_EQ(fuzz::checkHexBlockText(pair, 2), "") << a << " " << b;
        }
}

}  // namespace
}  // namespace pavona
