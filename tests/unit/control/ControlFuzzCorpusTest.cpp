// The control-line fuzz body over its seed corpus, with any compiler.
#include "fuzz/FuzzBodies.h"
#include "fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

TEST(ControlFuzzCorpus, PropertiesHoldForEverySeedAndCut)
{
    const auto seeds = fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/control");
    EXPECT_GE(seeds.size(), 15U);
    for (const fuzz::Seed& seed : seeds)
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(fuzz::checkControlLine(seed.data(), length), "") << seed.name << " cut at " << length;
}

// Each byte of each seed replaced in turn by one that matters to JSON.
TEST(ControlFuzzCorpus, PropertiesHoldWithStructureBytesPlanted)
{
    for (const fuzz::Seed& seed : fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/control")) {
        for (std::size_t pos = 0; pos < seed.bytes.size(); ++pos) {
            for (const char planted : {'"', '{', '}', ':', ',', '\0', '9', 'e', '-', '\\'}) {
                std::string mutated = seed.bytes;
                mutated[pos] = planted;
                ASSERT_EQ(fuzz::checkControlLine(reinterpret_cast<const std::uint8_t*>(mutated.data()), mutated.size()), "")
                    << seed.name << " byte " << pos << " = " << planted;
            }
        }
    }
}

}  // namespace
}  // namespace pavona
