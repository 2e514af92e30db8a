#include "enginereaderinput.h"

#include <cstdio>
#include <cstdlib>

// Every input allocates and frees read buffers of hundreds of kilobytes: with
// the usual quarantine of 256 MB freed memory is held so long that each
// allocation lands on fresh pages, and the page faults took more time than
// the input. Use after free within an input is still caught.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=2";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string fault =
        zendel::fuzz::checkEngineReaderInput(data, size, zendel::fuzz::AllCores::OneInThirtyTwo);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
