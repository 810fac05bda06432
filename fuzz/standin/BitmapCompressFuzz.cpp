// Bitmaps whose bits callers hand over compressed: the OS makes them plain again (each of the
// three forms, over hostile data) and compresses them anew. Input: width, height (a byte each),
// depth selector, version (2 or 3) and compression type bytes, then the compressed data with its
// size word as the bitmap holds it. A bitmap that decodes must compress and decode back to the same
// bits.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "standin/os/StandinOs.h"

namespace {

using namespace vantor;

template <typename Sig, typename... A>
auto Sys(uint16_t slot, A... args) {
    return reinterpret_cast<Sig*>(os::SystemTable()[slot])(args...);
}

using Compress = uint16_t(NativeBitmap*, uint8_t);
using Bits = void*(NativeBitmap*);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > 4096) return 0;
    static const uint8_t kDepths[] = {1, 2, 4, 8, 16};
    const uint16_t width = static_cast<uint16_t>(data[0] % 64 + 1), height = static_cast<uint16_t>(data[1] % 32 + 1);
    const uint8_t depth = kDepths[data[2] % 5];
    const bool v3 = data[3] & 1;
    const uint8_t type = data[4] % 3;
    const uint32_t header = v3 ? 24 : 16;
    const uint32_t rowBytes = (uint32_t{width} * depth + 15) / 16 * 2;
    const uint32_t stream = static_cast<uint32_t>(size - 5);
    // The bitmap's memory holds its plain bits or the stream, whichever is larger, as a caller's would.
    const uint32_t bitsRoom = std::max(rowBytes * height, stream);
    auto* p = static_cast<uint8_t*>(Sys<syssig::MemPtrNew>(sysslot::MemPtrNew, header + bitsRoom));
    if (!p) return 0;
    std::memset(p, 0, header + bitsRoom);
    auto* b = reinterpret_cast<NativeBitmap*>(p);
    b->width = width;
    b->height = height;
    b->rowBytes = static_cast<uint16_t>(rowBytes);
    b->flags = kNativeBmpCompressed;
    b->pixelSize = depth;
    b->version = static_cast<uint8_t>((v3 ? 3 : 2) | kNativeBmpVersionMark);
    if (v3) {
        auto* n = reinterpret_cast<NativeBitmapV3*>(p);
        n->headerSize = 24;
        n->compressionType = type;
        n->density = 72;
    } else {
        b->compressionType = type;
    }
    std::memcpy(p + header, data + 5, stream);
    // The size word must lie within the memory; a larger claim is cut to what is there.
    const uint32_t word = v3 ? 4 : 2;
    if (stream < word) {
        Sys<syssig::MemChunkFree>(sysslot::MemChunkFree, static_cast<void*>(p));
        return 0;
    }
    uint32_t claimed = 0;
    for (uint32_t i = 0; i < word; ++i) claimed = claimed << 8 | p[header + i];
    if (claimed > bitsRoom || claimed < word) {
        claimed = stream;
        for (uint32_t i = 0; i < word; ++i) p[header + i] = static_cast<uint8_t>(claimed >> (8 * (word - 1 - i)));
    }
    if (Sys<Compress>(sysslot::BmpCompress, b, uint8_t{0xFF}) == 0) {
        const auto* bits = static_cast<const uint8_t*>(Sys<Bits>(sysslot::BmpGetBits, b));
        const std::vector<uint8_t> plain(bits, bits + rowBytes * height);
        for (uint8_t t = 0; t <= 2; ++t) {
            if (Sys<Compress>(sysslot::BmpCompress, b, t) != 0) continue;
            if (Sys<Compress>(sysslot::BmpCompress, b, uint8_t{0xFF}) != 0) __builtin_trap();
            bits = static_cast<const uint8_t*>(Sys<Bits>(sysslot::BmpGetBits, b));
            if (std::memcmp(bits, plain.data(), plain.size()) != 0) __builtin_trap();
        }
    }
    Sys<syssig::MemChunkFree>(sysslot::MemChunkFree, static_cast<void*>(p));
    return 0;
}
