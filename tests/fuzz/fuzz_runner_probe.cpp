// A target that fails on purpose, one way per input: it shows that the fuzz runner fails
// whenever a target does (see check_runner.sh). Any other input passes. The inputs are known by
// a hash, so that the fuzzer cannot work its way to them from the comparisons it watches.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// 64-bit FNV-1a.
constexpr std::uint64_t hash(const unsigned char* data, std::size_t size) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 0x100000001b3ull;
    return h;
}

std::uint64_t hash(const char* word) {
    return hash(reinterpret_cast<const unsigned char*>(word), std::strlen(word));
}

// Kept where the compiler must write it, so that the allocations happen.
void* volatile sink = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::uint64_t h = hash(data, size);
    if (h == hash("crash"))
        std::abort();
    if (h == hash("leak")) {
        sink = std::malloc(4096);
        sink = nullptr;
    }
    if (h == hash("hang"))
        for (;;)
            ::sleep(1);
    if (h == hash("oom")) {
        // Beyond the runner's memory limit in one piece.
        sink = std::malloc(std::size_t(3) << 30);
        std::free(sink);
    }
    return 0;
}
