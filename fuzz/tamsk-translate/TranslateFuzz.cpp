// Fuzz target of the ARM and Thumb translators: any words from the input, up to a page of them, are
// measured into blocks and translated, as ARM words and as Thumb halfwords; the translator must stay
// inside its buffer and never crash, and a block never covers more instructions than it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tamsk/cpu/CpuTranslate.h"

using namespace tamsk;

namespace {

uint8_t gState[4096];  // stands in for the entry, registers, flags and caches

}  // namespace

namespace {

// Translates every block the instructions from code on form (count of them, from a page's start).
template <typename Unit, typename RunFn, typename TranslateFn>
void TranslateAll(const Unit* code, uint32_t count, RunFn run, TranslateFn translate) {
    for (uint32_t start = 0; start < count; ++start) {
        const uint32_t place = static_cast<uint32_t>(sizeof(Unit) * start) & 0x3FF;
        const uint32_t n = run(code + start, count - start, place);
        if (n > count - start) __builtin_trap();
        if (n == 0) continue;
        const CpuBlockTargets t = {gState, 32, gState + 64, gState + 128, gState + 136, gState + 140,
                                   gState + 256, gState + 1024, gState, gState, gState, gState, place, 16};
        if (!translate(code + start, n, t)) CpuEmptyCodeBuffer();
        start += n - 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t words[256];
    const uint32_t count = static_cast<uint32_t>(std::min<size_t>(size / 4, 256));
    std::memcpy(words, data, count * 4);
    TranslateAll(
        words, count, [](const uint32_t* w, uint32_t c, uint32_t) { return CpuTranslatableRun(w, c); },
        &CpuTranslateArm);
    uint16_t halves[512];
    const uint32_t halfCount = static_cast<uint32_t>(std::min<size_t>(size / 2, 512));
    std::memcpy(halves, data, halfCount * 2);
    TranslateAll(halves, halfCount, &CpuTranslatableThumbRun, &CpuTranslateThumb);
    return 0;
}
