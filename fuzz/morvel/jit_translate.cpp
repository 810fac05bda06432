// Fuzz target of the 68K translator: the input's words, at the start of a page followed by RTS
// words up to the end of the next page and then a page no access may reach, are translated into
// blocks from up to eight starts spread over the input. The translator reads only the words of its
// blocks (past the first instruction, never across a page end) and must stay inside its buffer.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "morvel/cpu/HostAddress.h"
#include "morvel/cpu/MorvelJit.h"

namespace {

constexpr size_t kPage = 4096;
constexpr uint32_t kMostStarts = 8;

uint8_t* Pages() {
    static uint8_t* pages = [] {
        void* p = mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) __builtin_trap();
        if (mprotect(static_cast<uint8_t*>(p) + 2 * kPage, kPage, PROT_NONE) != 0) __builtin_trap();
        return static_cast<uint8_t*>(p);
    }();
    return pages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t* code = Pages();
    const size_t n = std::min(size, kPage) & ~size_t{1};
    std::memcpy(code, data, n);
    for (size_t k = n; k < 2 * kPage; k += 2) {
        code[k] = 0x4E;  // RTS
        code[k + 1] = 0x75;
    }
    const uint32_t step = std::max<uint32_t>(2, static_cast<uint32_t>(n / kMostStarts) & ~1u);
    for (uint32_t at = 0; at < n; at += step) morvel::JitTranslate(morvel::Addr(code + at));
    return 0;
}
