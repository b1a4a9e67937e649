// The input-report and emulator-state fuzz bodies over their seed corpora, with any compiler.
#include "fuzz/FuzzBodies.h"
#include "fuzz/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace pavona {
namespace {

using Body = std::string (*)(const std::uint8_t*, std::size_t);

struct Target {
    const char* name;
    const char* corpus;
    Body body;
    std::size_t minimumSeeds;
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

class FuzzCorpus : public testing::TestWithParam<Target> {};

// Every seed, and every cut of it: a cut leaves a report or a line half there.
TEST_P(FuzzCorpus, PropertiesHoldForEverySeedAndCut)
{
    const Target& t = GetParam();
    const auto seeds = fuzz::readCorpus(t.corpus);
    EXPECT_GE(seeds.size(), t.minimumSeeds);
    for (const fuzz::Seed& seed : seeds)
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(t.body(seed.data(), length), "") << seed.name << " cut at " << length;
}

INSTANTIATE_TEST_SUITE_P(
    Device, FuzzCorpus,
    testing::Values(Target{"InputReports", PAVONA_FUZZ_CORPUS_DIR "/report", fuzz::checkInputReports, 10},
                    Target{"FirmwareState", PAVONA_FUZZ_CORPUS_DIR "/state", fuzz::checkFirmwareStateText, 8}),
    [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace pavona
