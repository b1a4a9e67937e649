// The zip entry and update request fuzz bodies over their seed corpora, with any compiler.
#include "fuzz/FuzzBodies.h"
#include "fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

TEST(ZipEntryFuzzCorpus, PropertiesHoldForEverySeedAndCut)
{
    const auto seeds = fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/zipentry");
    EXPECT_GE(seeds.size(), 25U);
    for (const fuzz::Seed& seed : seeds)
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(fuzz::checkZipEntry(seed.data(), length), "") << seed.name << " cut at " << length;
}

// Each byte of each seed's name, and each byte of its type, replaced in turn by one that matters
// to a path or a mode.
TEST(ZipEntryFuzzCorpus, PropertiesHoldWithPathAndTypeBytesPlanted)
{
    for (const fuzz::Seed& seed : fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/zipentry")) {
        for (std::size_t pos = 0; pos < std::min<std::size_t>(seed.bytes.size(), 40); ++pos) {
            for (const char planted : {'/', '.', '\\', ':', '\0', 'C', '\xA0', '\xFF'}) {
                std::string mutated = seed.bytes;
                mutated[pos] = planted;
                ASSERT_EQ(fuzz::checkZipEntry(reinterpret_cast<const std::uint8_t*>(mutated.data()), mutated.size()), "")
                    << seed.name << " byte " << pos << " = " << int(planted);
            }
        }
    }
}

TEST(UpdateRequestFuzzCorpus, PropertiesHoldForEverySeedAndCut)
{
    const auto seeds = fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/request");
    EXPECT_GE(seeds.size(), 15U);
    for (const fuzz::Seed& seed : seeds)
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(fuzz::checkUpdateRequest(seed.data(), length), "") << seed.name << " cut at " << length;
}

// Each byte of the name field replaced in turn by one that matters to a file name.
TEST(UpdateRequestFuzzCorpus, PropertiesHoldWithNameBytesPlanted)
{
    for (const fuzz::Seed& seed : fuzz::readCorpus(PAVONA_FUZZ_CORPUS_DIR "/request")) {
        for (std::size_t pos = 128; pos < std::min<std::size_t>(seed.bytes.size(), 160); ++pos) {
            for (const char planted : {'\0', '/', '.', '\x1F', '\x7F', 'a'}) {
                std::string mutated = seed.bytes;
                mutated[pos] = planted;
                ASSERT_EQ(fuzz::checkUpdateRequest(reinterpret_cast<const std::uint8_t*>(mutated.data()), mutated.size()), "")
                    << seed.name << " byte " << pos << " = " << int(planted);
            }
        }
    }
}

}  // namespace
}  // namespace pavona
