/*
 * Replays the stored fuzz corpus through the fuzzer's own property checks as ordinary tests. A
 * seed's bytes are decoded into an IniFuzzInput, which holds names, values and the text of a file,
 * and the checkers return an empty string on success, so results are compared with "" and a
 * failure prints the text they return. Besides the seeds as they are, the tests try cut and
 * altered forms of them.
 */
#include "fuzz/IniFuzzBody.h"
#include "unit/settings/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pavona {
namespace {

struct Seed {
    std::string name;
    std::string bytes;
};

// directory_iterator gives entries in no fixed order, so the seeds are sorted by name to make runs
// and their first failure repeatable.
std::vector<Seed> corpus()
{
    std::vector<Seed> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(PAVONA_INI_CORPUS_DIR))
        seeds.push_back({entry.path().filename().string(), test::readFile(entry.path())});
    std::sort(seeds.begin(), seeds.end(), [](const Seed& a, const Seed& b) { return a.name < b.name; });
    return seeds;
}

[[nodiscard]] std::string check(std::string_view bytes)
{
    return fuzz::checkIniEdit(
        fuzz::decodeIniFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// With an empty corpus the loops below would pass without checking anything; this test makes that
// a failure.
TEST(IniFuzzCorpus, IsThere)
{
    EXPECT_GE(corpus().size(), 20U);
}

// Every seed, and every cut of it: the cuts shorten names and values and leave files that end
// anywhere, in the middle of a CRLF or a header included.
TEST(IniFuzzCorpus, EditPropertiesHoldForEverySeedAndCut)
{
    for (const Seed& seed : corpus())
        for (std::size_t length = 0; length <= seed.bytes.size(); ++length)
            ASSERT_EQ(check(std::string_view(seed.bytes).substr(0, length)), "") << seed.name << " cut at " << length;
}

// Every byte of every seed's file replaced in turn by one that matters to the format.
TEST(IniFuzzCorpus, EditPropertiesHoldWithStructureBytesPlanted)
{
    for (const Seed& seed : corpus()) {
        // Decoding comes first so that the planted bytes land only in the file text, while the
        // names and values stay as the seed has them.
        const fuzz::IniFuzzInput input =
            fuzz::decodeIniFuzzInput(reinterpret_cast<const std::uint8_t*>(seed.bytes.data()), seed.bytes.size());
        for (std::size_t pos = 0; pos < input.file.size(); ++pos) {
            for (const char planted : {'\n', '\r', '\0', '[', ']', '=', ';', ' '}) {
                // A fresh copy for each planted byte, so that a mutated input differs from the
                // seed in one position at most.
                fuzz::IniFuzzInput mutated = input;
                mutated.file[pos] = planted;
                ASSERT_EQ(fuzz::checkIniEdit(mutated), "") << seed.name << " byte " << pos << " = " << int(planted);
            }
        }
    }
}

TEST(IniFuzzCorpus, FileEditsMatchTheDocument)
{
    test::TempFolder folder;
    for (const Seed& seed : corpus()) {
        const fuzz::IniFuzzInput input =
            fuzz::decodeIniFuzzInput(reinterpret_cast<const std::uint8_t*>(seed.bytes.data()), seed.bytes.size());
        EXPECT_EQ(fuzz::checkIniFileEdit(input, folder.path().string()), "") << seed.name;
    }
}

TEST(IniFuzzCorpus, EncodingRoundTrips)
{
    // One field is empty, so the encoding has to keep its place for the fields after it to come
    // back right.
    const fuzz::IniFuzzInput input{"[x", "k", "v v", "", "o", "file\0bytes"};
    const std::string bytes = fuzz::encodeIniFuzzInput(input);
    const fuzz::IniFuzzInput decoded =
        fuzz::decodeIniFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(decoded.section, input.section);
    EXPECT_EQ(decoded.key, input.key);
    EXPECT_EQ(decoded.value, input.value);
    EXPECT_EQ(decoded.otherKey, input.otherKey);
    EXPECT_EQ(decoded.otherValue, input.otherValue);
    EXPECT_EQ(decoded.file, input.file);
}

}  // namespace
}  // namespace pavona
