// One libFuzzer entry point per executable: the body is chosen at build time.
#include "FuzzBodies.h"

#include <cstdio>
#include <cstdlib>

#ifndef PAVONA_FUZZ_BODY
#error "PAVONA_FUZZ_BODY names the body to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string failure = pavona::fuzz::PAVONA_FUZZ_BODY(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "property broken: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
