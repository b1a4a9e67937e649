#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pavona::fuzz {

// One edit of one INI text, as the fuzzer hands it over.
struct IniFuzzInput {
    std::string file;
    std::string section;
    std::string key;
    std::string value;
    std::string otherKey;
    std::string otherValue;
};

// Bytes 0..4 are the lengths (mod 32) of section, key, value, other key and other value; then come
// those five texts; the rest is the file. A short input just gives short or empty texts.
[[nodiscard]] IniFuzzInput decodeIniFuzzInput(const std::uint8_t* data, std::size_t size);
[[nodiscard]] std::string encodeIniFuzzInput(const IniFuzzInput& input);

// Reads and edits the text in memory and checks what an edit must keep: a refused edit changes
// nothing; an accepted one reads back, is idempotent, changes at most one existing line, keeps
// whether the file ends with a line break, and a second edit of another key in the same section
// disturbs neither. Empty when all hold, else what broke.
[[nodiscard]] std::string checkIniEdit(const IniFuzzInput& input);

// (IniFuzzFileCheck.cpp) The same edit through a file in folder: the file afterwards is the in-memory result, and the
// profile reader gives the value cut to its limit. Slow (every write is synced), so only for the
// fixed corpus.
[[nodiscard]] std::string checkIniFileEdit(const IniFuzzInput& input, const std::string& folder);

}  // namespace pavona::fuzz
