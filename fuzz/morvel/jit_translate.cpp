// Fuzz target of the 68K translator, two ways from one input.
//
// Translation: the input's words, at the start of a page followed by RTS words up to the end of
// the next page and then a page no access may reach, are translated into blocks from up to eight
// starts spread over the input, and from each of the last five words before that page, where the
// input's first words are placed too. The translator reads only the words of its blocks, never past
// the page of a block's start, and must stay inside its buffer.
//
// Differential: the input, read as the choices of the random program generator of the Morvel tests
// (morvel/tests/JitBlocks.h), makes a program that runs by the interpreter alone and with
// translation thresholds 1, 2 and 3; any difference in result, registers, SR, PC or memory aborts.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvel/cpu/HostAddress.h"
#include "morvel/cpu/MorvelJit.h"
#include "morvel/tests/JitBlocks.h"

namespace {

constexpr size_t kPage = 4096;
constexpr uint32_t kMostStarts = 8;
constexpr size_t kEndWords = 5;

uint8_t* Pages() {
    static uint8_t* pages = [] {
        void* p = mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) __builtin_trap();
        if (mprotect(static_cast<uint8_t*>(p) + 2 * kPage, kPage, PROT_NONE) != 0) __builtin_trap();
        return static_cast<uint8_t*>(p);
    }();
    return pages;
}

void Translate(const uint8_t* data, size_t size) {
    uint8_t* code = Pages();
    const size_t n = std::min(size, kPage) & ~size_t{1};
    std::memcpy(code, data, n);
    for (size_t k = n; k < 2 * kPage; k += 2) {
        code[k] = 0x4E;  // RTS
        code[k + 1] = 0x75;
    }
    const uint32_t step = std::max<uint32_t>(2, static_cast<uint32_t>(n / kMostStarts) & ~1u);
    for (uint32_t at = 0; at < n; at += step) morvel::JitTranslate(morvel::Addr(code + at));
    uint8_t* end = code + 2 * kPage - 2 * kEndWords;
    std::memcpy(end, data, std::min(n, 2 * kEndWords));
    for (size_t k = 0; k < kEndWords; ++k) morvel::JitTranslate(morvel::Addr(end + 2 * k));
}

void Differential(const uint8_t* data, size_t size) {
    using namespace morvel::jitblocks;
    static Machine machine;
    static Outcome want, got;
    if (!machine.Ready()) __builtin_trap();
    ByteChoices choices(data, size);
    GenOptions options;
    options.reports = false;  // the stand-in keeps every report: a long run would pile them up
    machine.Load(MakeProgram(choices, machine.Base(), options));
    machine.Run(0, &want);
    for (uint32_t threshold : {1u, 2u, 3u}) {
        machine.Run(threshold, &got);
        const std::string d = Difference(want, got, machine.Base());
        if (d.empty()) continue;
        ByteChoices again(data, size);
        std::fprintf(stderr, "translation threshold %u:\n%s%s", threshold, d.c_str(),
                     Listing(MakeProgram(again, machine.Base(), options)).c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Translate(data, size);
    Differential(data, size);
    return 0;
}
