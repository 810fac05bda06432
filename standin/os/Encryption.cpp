// Checksums, digests and encryption (system slots 50, 155-157): the CRC-16 of the serial link,
// the MD4 and MD5 digests (16 bytes) and DES on one 8-byte block with an 8-byte key.
#include <array>
#include <cstring>

#include "common/SerialLinkPacket.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

// A null buffer leaves the running value untouched, so a caller chaining several blocks keeps the
// CRC it passed in.
uint16_t StandinCrc16CalcBlock(const void* data, uint16_t count, uint16_t crc) {
    return data ? vantor::Crc16CalcBlock(data, count, crc) : crc;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::Crc16CalcBlock, StandinCrc16CalcBlock)

// ---- MD4 and MD5: 64-byte blocks of little-endian words, the length in bits at the end ----

uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }
// Reads four bytes as a little-endian word whatever the host's byte order: bytes 01 02 03 04 give
// 0x04030201.
uint32_t LoadLE(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Three rounds of 16 steps run on copies of the four state words, and the results are added back
// to the state at the end.
void Md4Block(uint32_t h[4], const uint8_t* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    static constexpr unsigned kS1[] = {3, 7, 11, 19}, kS2[] = {3, 5, 9, 13}, kS3[] = {3, 9, 11, 15};
    static constexpr int kOrder3[] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    auto step = [](uint32_t& w, uint32_t f, uint32_t k, unsigned s) { w = Rotl(w + f + k, s); };
    // The w table rotates the target: step 0 updates a from F(b, c, d), step 1 updates d from F(a,
    // b, c), then c, then b; p, q and r are always the three other words in that turning order.
    for (int i = 0; i < 16; ++i) {
        uint32_t* w[] = {&a, &d, &c, &b};
        uint32_t& t = *w[i % 4];
        const uint32_t p = *w[(i + 3) % 4], q = *w[(i + 2) % 4], r = *w[(i + 1) % 4];
        step(t, (p & q) | (~p & r), x[i], kS1[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t* w[] = {&a, &d, &c, &b};
        uint32_t& t = *w[i % 4];
        const uint32_t p = *w[(i + 3) % 4], q = *w[(i + 2) % 4], r = *w[(i + 1) % 4];
        // The word index reads the block by columns: steps 0-3 take words 0, 4, 8, 12, and steps
        // 4-7 take words 1, 5, 9, 13.
        step(t, ((p & q) | (p & r) | (q & r)) + 0x5A827999u, x[(i % 4) * 4 + i / 4], kS2[i % 4]);
    }
    for (int i = 0; i < 16; ++i) {
        uint32_t* w[] = {&a, &d, &c, &b};
        uint32_t& t = *w[i % 4];
        const uint32_t p = *w[(i + 3) % 4], q = *w[(i + 2) % 4], r = *w[(i + 1) % 4];
        // Round three takes the words in kOrder3 and uses round three's shifts and its added
        // constant.
        step(t, (p ^ q ^ r) + 0x6ED9EBA1u, x[kOrder3[i]], kS3[i % 4]);
    }
    // Adding rather than assigning chains the blocks, so each block's result depends on every
    // block before it.
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
}

// 64 steps in four rounds of 16; each round has its own mixing function, word order and four
// shifts.
void Md5Block(uint32_t h[4], const uint8_t* block) {
    static constexpr unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    // Built once, on the first call, and shared by every later block.
    static const auto kK = [] {
        // The sines' table: floor(|sin(i + 1)| x 2^32), as exact constants.
        std::array<uint32_t, 64> k{
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        return k;
    }();
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLE(block + 4 * i);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
            case 0: f = (b & c) | (~b & d), g = i; break;
            // Each round picks message words by its own formula: step 17 reads word (5 x 17 + 1) %
            // 16 = 6, step 32 reads (3 x 32 + 5) % 16 = 5, and step 48 reads 336 % 16 = 0.
            case 1: f = (d & b) | (~d & c), g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d, g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d), g = (7 * i) % 16; break;
        }
        // The words turn one place each step (a takes d, d takes c, c takes b); t keeps d before
        // it is overwritten, and only b receives the newly mixed value.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + Rotl(a + f + kK[i] + x[g], kShift[round][i % 4]);
        a = t;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d;
}

// MD4 and MD5 share their initial state, padding and output order, so one routine drives either
// block function. Whole 64-byte blocks are hashed in place; the rest goes into a zeroed 128-byte
// tail with 0x80 after it and the bit length at the end.
void Digest(void (*block)(uint32_t*, const uint8_t*), const uint8_t* data, uint32_t length, uint8_t* out) {
    uint32_t h[4] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    uint32_t done = 0;
    // done never passes length, so the unsigned difference cannot wrap.
    for (; length - done >= 64; done += 64) block(h, data + done);
    uint8_t tail[128] = {};
    const uint32_t rest = length - done;
    if (rest) std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // One block has room for up to 55 bytes plus the 0x80 and the 8 length bytes. Rest 55 puts
    // 0x80 at 55 and the length in 56-63; rest 56 puts 0x80 at 56 and needs a second block, 128
    // bytes in all.
    const uint32_t tailSize = rest < 56 ? 64 : 128;
    // The bit count is widened to 64 bits so that lengths of 512 MiB or more do not overflow; it
    // is written least significant byte first.
    const uint64_t bits = static_cast<uint64_t>(length) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<uint8_t>(bits >> (8 * i));
    for (uint32_t at = 0; at < tailSize; at += 64) block(h, tail + at);
    // The digest is the four words in order, each little-endian: byte i is byte i % 4 of word i /
    // 4.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(h[i / 4] >> (8 * (i % 4)));
}

// (data, length, 16-byte digest out): 0, or 0x0502 without a digest or without data to read.
uint16_t StandinEncDigestMD4(const void* data, uint32_t length, void* digest) {
    // Null data with a zero length is accepted and gives the digest of the empty message, because
    // Digest then copies nothing.
    if (!digest || (!data && length)) return sysErrParamErr;
    Digest(Md4Block, static_cast<const uint8_t*>(data), length, static_cast<uint8_t*>(digest));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EncDigestMD4, StandinEncDigestMD4)

uint16_t StandinEncDigestMD5(const void* data, uint32_t length, void* digest) {
    if (!digest || (!data && length)) return sysErrParamErr;
    Digest(Md5Block, static_cast<const uint8_t*>(data), length, static_cast<uint8_t*>(digest));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EncDigestMD5, StandinEncDigestMD5)

// ---- DES: 16 Feistel rounds on a 64-bit block, bits numbered from 1 at the most significant ----

uint64_t Permute(uint64_t in, unsigned inBits, const uint8_t* table, unsigned outBits) {
    uint64_t out = 0;
    for (unsigned i = 0; i < outBits; ++i) out = out << 1 | ((in >> (inBits - table[i])) & 1);
    return out;
}

// Each table entry names the input bit, 1-based from the top, that the output bit at that place
// takes.
constexpr uint8_t kInitial[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Undoes kInitial: kInitial sends input bit 40 to output bit 1, and kFinal's first entry, 40,
// sends it back.
constexpr uint8_t kFinal[64] = {40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
                                38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
                                36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
                                34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Widens 32 bits to 48: each 4-bit group also takes the edge bits of its neighbours, wrapping at
// the ends with 32 first and 1 last.
constexpr uint8_t kExpand[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                                 12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                                 22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};
constexpr uint8_t kRoundPermute[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                       2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Picks 56 of the key's 64 bits. No entry is a multiple of 8, so the parity bits 8, 16, up to 64
// never reach a subkey.
constexpr uint8_t kKeyChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
constexpr uint8_t kKeyChoice2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                     26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                     51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, so after 16 rounds both 28-bit halves are back where they started.
constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box holds 4 rows of 16 four-bit values, indexed as row x 16 + column.
constexpr uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5, 0,  14, 7,  11, 10, 4, 13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9,  10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3, 15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8, 13, 3,  12, 9,  7,  5,  10, 6, 1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2, 15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8, 1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The half is expanded and mixed with the subkey, then eight boxes each turn 6 bits into 4, and
// the 32-bit result is permuted. For six = 37 (100101), the outer bits give row 3 and the middle
// four give column 2, so box 0 gives 8.
uint32_t Feistel(uint32_t half, uint64_t subkey) {
    const uint64_t x = Permute(half, 32, kExpand, 48) ^ subkey;
    uint32_t out = 0;
    for (int box = 0; box < 8; ++box) {
        // Box 0 takes the top six of the 48 bits (47 to 42), and box 7 takes the lowest six.
        const unsigned six = static_cast<unsigned>(x >> (42 - 6 * box)) & 0x3F;
        const unsigned row = (six & 0x20) >> 4 | (six & 1), column = (six >> 1) & 0xF;
        out = out << 4 | kSBoxes[box][row * 16 + column];
    }
    return static_cast<uint32_t>(Permute(out, 32, kRoundPermute, 32));
}

// Big-endian, so the first byte holds bits 1-8 in the tables' numbering.
uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

// The key schedule splits the permuted 56 bits into halves C (top) and D, rotates both left before
// each round, and compresses them to a 48-bit subkey.
uint64_t Des(uint64_t block, uint64_t key, bool encrypt) {
    uint64_t subkeys[16];
    uint64_t cd = Permute(key, 64, kKeyChoice1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF, d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    for (int i = 0; i < 16; ++i) {
        for (int s = 0; s < kKeyShifts[i]; ++s) {
            // A 28-bit rotate: the bit leaving the top re-enters at the bottom, and the mask drops
            // bit 28.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        subkeys[i] = Permute(static_cast<uint64_t>(c) << 28 | d, 56, kKeyChoice2, 48);
    }
    const uint64_t ip = Permute(block, 64, kInitial, 64);
    uint32_t left = static_cast<uint32_t>(ip >> 32), right = static_cast<uint32_t>(ip);
    for (int i = 0; i < 16; ++i) {
        // Decryption runs the same rounds with the subkeys in reverse order.
        const uint32_t next = left ^ Feistel(right, subkeys[encrypt ? i : 15 - i]);
        left = right;
        right = next;
    }
    // The halves go in swapped, right before left, which cancels the exchange made by the last
    // round.
    return Permute(static_cast<uint64_t>(right) << 32 | left, 64, kFinal, 64);
}

// (8-byte block in, 8-byte key, 8-byte block out, encrypt): the key's parity bits are not read.
// 0, or 0x0502 for a missing block or key.
uint16_t StandinEncDES(const void* source, const void* key, void* destination, uint8_t encrypt) {
    if (!source || !key || !destination) return sysErrParamErr;
    const uint64_t out = Des(LoadBE64(static_cast<const uint8_t*>(source)), LoadBE64(static_cast<const uint8_t*>(key)),
                             encrypt != 0);
    auto* bytes = static_cast<uint8_t*>(destination);
    // Stored big-endian, matching how the block and key were read.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(out >> (56 - 8 * i));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::EncDES, StandinEncDES)

}  // namespace
}  // namespace vantor::os
