/*
 * Decodes each fuzzer input into an INI edit and aborts with the broken rule when the check
 * reports one.
 */
#include "IniFuzzBody.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = pavona::fuzz::checkIniEdit(pavona::fuzz::decodeIniFuzzInput(data, size));
    if (!failure.empty()) {
        std::fprintf(stderr, "INI edit property broken: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
