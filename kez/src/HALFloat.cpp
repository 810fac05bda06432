// Floating-point service (export slots 24 to 59): IEEE single and double arithmetic, compares and
// conversions done by the host processor for the 68K environment's float traps. No state. Operands
// and results travel as 32-bit words (see KezCalls.h).
//
// The OS side is built with SSE arithmetic (cmake/Vantor.cmake): x87 arithmetic rounds doubles
// twice (to 64 mantissa bits, then to 53), which gives wrong last bits.
//
// Conversions to integers never convert an out-of-range value in C++ (that is undefined): they
// check the range first and give the processor's integer-indefinite value, the most negative one.
#include <bit>
#include <cstdint>
#include <limits>

#include "kez/src/KezModule.h"

namespace kez {
namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;

// Truncates toward zero; NaN and values outside the integer's range give its most negative value.
template <typename Int, typename Float>
Int PrvTruncate(Float value) {
    constexpr Int kMin = std::numeric_limits<Int>::min();
    // -kMin is a power of two, exact in every float format.
    if (!(value >= static_cast<Float>(kMin) && value < -static_cast<Float>(kMin))) return kMin;
    return static_cast<Int>(value);
}

// To unsigned 32-bit: the low word of the signed 64-bit truncation.
template <typename Float>
uint32_t PrvToU32(Float value) {
    return static_cast<uint32_t>(static_cast<uint64_t>(PrvTruncate<int64_t>(value)));
}

// To unsigned 64-bit: below 2^63 (and NaN) as signed 64-bit; from 2^63 up biased by 2^63 and the
// top bit set. Values of 2^64 and more give 0x8000000000000000.
template <typename Float>
uint64_t PrvToU64(Float value) {
    const double wide = value;  // exact; the subtraction below is then exact too
    if (wide >= kTwoTo63)
        return static_cast<uint64_t>(PrvTruncate<int64_t>(wide - kTwoTo63)) | (uint64_t{1} << 63);
    return static_cast<uint64_t>(PrvTruncate<int64_t>(wide));
}

// From unsigned 64-bit, rounded once: a value with the top bit set is halved with its lowest bit
// kept as a sticky bit, converted as signed and doubled, so it rounds as the full value would.
// (Converting as signed and adding 2^64 rounds twice and can miss by one unit in the last place.)
template <typename Float>
Float PrvFromU64(uint64_t value) {
    if (value >> 63 == 0) return static_cast<Float>(static_cast<int64_t>(value));
    const auto halved = static_cast<int64_t>((value >> 1) | (value & 1));
    return static_cast<Float>(halved) * Float{2};
}

// The slots' words: a double or a 64-bit integer is two words, most significant first, and a
// two-word result is returned as one 64-bit value.
uint64_t Wide(uint32_t hi, uint32_t lo) { return (uint64_t{hi} << 32) | lo; }
double D(uint32_t hi, uint32_t lo) { return std::bit_cast<double>(Wide(hi, lo)); }
float F(uint32_t word) { return std::bit_cast<float>(word); }
uint64_t W(double value) { return std::bit_cast<uint64_t>(value); }
uint32_t W(float value) { return std::bit_cast<uint32_t>(value); }

uint64_t HALFloatAddF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return W(D(ah, al) + D(bh, bl)); }
uint32_t HALFloatAddF32(uint32_t a, uint32_t b) { return W(F(a) + F(b)); }
uint64_t HALFloatSubF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return W(D(ah, al) - D(bh, bl)); }
uint32_t HALFloatSubF32(uint32_t a, uint32_t b) { return W(F(a) - F(b)); }
uint64_t HALFloatMulF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return W(D(ah, al) * D(bh, bl)); }
uint32_t HALFloatMulF32(uint32_t a, uint32_t b) { return W(F(a) * F(b)); }
uint64_t HALFloatDivF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return W(D(ah, al) / D(bh, bl)); }
uint32_t HALFloatDivF32(uint32_t a, uint32_t b) { return W(F(a) / F(b)); }

// Negation flips the sign bit only, NaNs and zeros included.
uint64_t HALFloatNegF64(uint32_t hi, uint32_t lo) { return Wide(hi ^ 0x80000000u, lo); }
uint32_t HALFloatNegF32(uint32_t value) { return value ^ 0x80000000u; }

// Compares are false when either operand is a NaN.
int32_t HALFloatEqF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return D(ah, al) == D(bh, bl) ? 1 : 0; }
int32_t HALFloatLtF64(uint32_t ah, uint32_t al, uint32_t bh, uint32_t bl) { return D(ah, al) < D(bh, bl) ? 1 : 0; }
int32_t HALFloatEqF32(uint32_t a, uint32_t b) { return F(a) == F(b) ? 1 : 0; }
int32_t HALFloatLtF32(uint32_t a, uint32_t b) { return F(a) < F(b) ? 1 : 0; }

uint64_t HALFloatI32ToF64(int32_t value) { return W(static_cast<double>(value)); }
uint32_t HALFloatI32ToF32(int32_t value) { return W(static_cast<float>(value)); }
uint64_t HALFloatU32ToF64(uint32_t value) { return W(static_cast<double>(value)); }
uint32_t HALFloatU32ToF32(uint32_t value) { return W(static_cast<float>(value)); }
uint64_t HALFloatI64ToF64(uint32_t hi, uint32_t lo) { return W(static_cast<double>(static_cast<int64_t>(Wide(hi, lo)))); }
uint32_t HALFloatI64ToF32(uint32_t hi, uint32_t lo) { return W(static_cast<float>(static_cast<int64_t>(Wide(hi, lo)))); }
uint64_t HALFloatU64ToF64(uint32_t hi, uint32_t lo) { return W(PrvFromU64<double>(Wide(hi, lo))); }
uint32_t HALFloatU64ToF32(uint32_t hi, uint32_t lo) { return W(PrvFromU64<float>(Wide(hi, lo))); }

uint64_t HALFloatF32ToF64(uint32_t value) { return W(static_cast<double>(F(value))); }
uint32_t HALFloatF32ToF32(uint32_t value) { return value; }
uint32_t HALFloatF64ToF32(uint32_t hi, uint32_t lo) { return W(static_cast<float>(D(hi, lo))); }
uint64_t HALFloatF64ToF64(uint32_t hi, uint32_t lo) { return Wide(hi, lo); }
// The extended value is the host's 80-bit format, read through its pointer (null reads as 0).
long double Extended(const void* p) { return p ? *static_cast<const long double*>(p) : 0.0L; }
uint64_t HALFloatExtToF64(const void* extended) { return W(static_cast<double>(Extended(extended))); }
uint32_t HALFloatExtToF32(const void* extended) { return W(static_cast<float>(Extended(extended))); }

int32_t HALFloatF32ToI32(uint32_t value) { return PrvTruncate<int32_t>(F(value)); }
int32_t HALFloatF64ToI32(uint32_t hi, uint32_t lo) { return PrvTruncate<int32_t>(D(hi, lo)); }
int64_t HALFloatF32ToI64(uint32_t value) { return PrvTruncate<int64_t>(F(value)); }
int64_t HALFloatF64ToI64(uint32_t hi, uint32_t lo) { return PrvTruncate<int64_t>(D(hi, lo)); }
uint32_t HALFloatF32ToU32(uint32_t value) { return PrvToU32(F(value)); }
uint32_t HALFloatF64ToU32(uint32_t hi, uint32_t lo) { return PrvToU32(D(hi, lo)); }
uint64_t HALFloatF32ToU64(uint32_t value) { return PrvToU64(F(value)); }
uint64_t HALFloatF64ToU64(uint32_t hi, uint32_t lo) { return PrvToU64(D(hi, lo)); }

}  // namespace

KEZ_SLOT(HALFloatAddF64, HALFloatAddF64)
KEZ_SLOT(HALFloatAddF32, HALFloatAddF32)
KEZ_SLOT(HALFloatEqF64, HALFloatEqF64)
KEZ_SLOT(HALFloatLtF64, HALFloatLtF64)
KEZ_SLOT(HALFloatEqF32, HALFloatEqF32)
KEZ_SLOT(HALFloatLtF32, HALFloatLtF32)
KEZ_SLOT(HALFloatDivF64, HALFloatDivF64)
KEZ_SLOT(HALFloatDivF32, HALFloatDivF32)
KEZ_SLOT(HALFloatF64ToF32, HALFloatF64ToF32)
KEZ_SLOT(HALFloatF64ToI32, HALFloatF64ToI32)
KEZ_SLOT(HALFloatF64ToF64, HALFloatF64ToF64)
KEZ_SLOT(HALFloatF64ToU32, HALFloatF64ToU32)
KEZ_SLOT(HALFloatF64ToI64, HALFloatF64ToI64)
KEZ_SLOT(HALFloatF64ToU64, HALFloatF64ToU64)
KEZ_SLOT(HALFloatF32ToF64, HALFloatF32ToF64)
KEZ_SLOT(HALFloatF32ToI32, HALFloatF32ToI32)
KEZ_SLOT(HALFloatF32ToF32, HALFloatF32ToF32)
KEZ_SLOT(HALFloatF32ToU32, HALFloatF32ToU32)
KEZ_SLOT(HALFloatF32ToI64, HALFloatF32ToI64)
KEZ_SLOT(HALFloatF32ToU64, HALFloatF32ToU64)
KEZ_SLOT(HALFloatI32ToF32, HALFloatI32ToF32)
KEZ_SLOT(HALFloatI32ToF64, HALFloatI32ToF64)
KEZ_SLOT(HALFloatExtToF64, HALFloatExtToF64)
KEZ_SLOT(HALFloatExtToF32, HALFloatExtToF32)
KEZ_SLOT(HALFloatI64ToF32, HALFloatI64ToF32)
KEZ_SLOT(HALFloatI64ToF64, HALFloatI64ToF64)
KEZ_SLOT(HALFloatMulF64, HALFloatMulF64)
KEZ_SLOT(HALFloatMulF32, HALFloatMulF32)
KEZ_SLOT(HALFloatNegF64, HALFloatNegF64)
KEZ_SLOT(HALFloatNegF32, HALFloatNegF32)
KEZ_SLOT(HALFloatSubF64, HALFloatSubF64)
KEZ_SLOT(HALFloatSubF32, HALFloatSubF32)
KEZ_SLOT(HALFloatU32ToF32, HALFloatU32ToF32)
KEZ_SLOT(HALFloatU32ToF64, HALFloatU32ToF64)
KEZ_SLOT(HALFloatU64ToF64, HALFloatU64ToF64)
KEZ_SLOT(HALFloatU64ToF32, HALFloatU64ToF32)

}  // namespace kez
