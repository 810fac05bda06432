// Kez's floating-point service, called through the export table. Expected values were computed
// apart from this code: with Python's float and struct (exact rational arithmetic where Python
// itself would round twice) or by hand from the bit patterns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

#include "kez/src/KezModule.h"

namespace kez::testing {
namespace {

using namespace vantor;

// The slots take and give 32-bit words (two for a double or a 64-bit integer, most significant
// first; a pointer for the extended value); the tests speak in values, which these adapters turn
// into the slots' words and back.
std::tuple<uint32_t, uint32_t> Words(double v) {
    // The high word comes first. For example, 1.0 has bits `0x3FF0000000000000`, which gives
    // `{0x3FF00000, 0}`.
    const uint64_t b = std::bit_cast<uint64_t>(v);
    return {static_cast<uint32_t>(b >> 32), static_cast<uint32_t>(b)};
}
std::tuple<uint32_t, uint32_t> Words(uint64_t v) { return {static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v)}; }
// Goes through the two's-complement bits: -1 gives `{0xFFFFFFFF, 0xFFFFFFFF}`.
std::tuple<uint32_t, uint32_t> Words(int64_t v) { return Words(static_cast<uint64_t>(v)); }
std::tuple<uint32_t> Words(float v) { return {std::bit_cast<uint32_t>(v)}; }
std::tuple<uint32_t> Words(uint32_t v) { return {v}; }
std::tuple<int32_t> Words(int32_t v) { return {v}; }
// Passes the address of the caller's argument. That argument lives until the end of the full
// expression, which covers the slot call.
std::tuple<const void*> Words(const long double& v) { return {&v}; }

// Rebuilds a value from the slot's raw return word: a bit cast for `double` and `float`, and a
// plain conversion for integers, so signed results keep their sign.
template <typename R, typename W>
R Value(W word) {
    if constexpr (std::is_same_v<R, double>)
        return std::bit_cast<double>(static_cast<uint64_t>(word));
    else if constexpr (std::is_same_v<R, float>)
        return std::bit_cast<float>(static_cast<uint32_t>(word));
    else
        return static_cast<R>(word);
}

// Only the partial specialization is defined; it splits the value signature into the result type
// `R` and the argument types `A`.
template <typename ValueSig, typename WordSig>
struct ValueSlot;
template <typename R, typename... A, typename WordSig>
struct ValueSlot<R(A...), WordSig> {
    uint16_t slot;
    R operator()(const A&... args) const {
        // `tuple_cat` flattens every argument's words into one argument list. For example,
        // `AddF64(0.1, 0.2)` calls the slot with four words: high and low of 0.1, then high and
        // low of 0.2.
        auto* f = reinterpret_cast<WordSig*>(ExportTable()[slot]);
        return Value<R>(std::apply(f, std::tuple_cat(Words(args)...)));
    }
};

// The value signature of each slot.
#define VALUE_SIGNATURES(X) \
    X(HALFloatAddF64, double(double, double)) \
    X(HALFloatAddF32, float(float, float)) \
    X(HALFloatEqF64, int32_t(double, double)) \
    X(HALFloatLtF64, int32_t(double, double)) \
    X(HALFloatEqF32, int32_t(float, float)) \
    X(HALFloatLtF32, int32_t(float, float)) \
    X(HALFloatDivF64, double(double, double)) \
    X(HALFloatDivF32, float(float, float)) \
    X(HALFloatF64ToF32, float(double)) \
    X(HALFloatF64ToI32, int32_t(double)) \
    X(HALFloatF64ToF64, double(double)) \
    X(HALFloatF64ToU32, uint32_t(double)) \
    X(HALFloatF64ToI64, int64_t(double)) \
    X(HALFloatF64ToU64, uint64_t(double)) \
    X(HALFloatF32ToF64, double(float)) \
    X(HALFloatF32ToI32, int32_t(float)) \
    X(HALFloatF32ToF32, float(float)) \
    X(HALFloatF32ToU32, uint32_t(float)) \
    X(HALFloatF32ToI64, int64_t(float)) \
    X(HALFloatF32ToU64, uint64_t(float)) \
    X(HALFloatI32ToF32, float(int32_t)) \
    X(HALFloatI32ToF64, double(int32_t)) \
    X(HALFloatExtToF64, double(long double)) \
    X(HALFloatExtToF32, float(long double)) \
    X(HALFloatI64ToF32, float(int64_t)) \
    X(HALFloatI64ToF64, double(int64_t)) \
    X(HALFloatMulF64, double(double, double)) \
    X(HALFloatMulF32, float(float, float)) \
    X(HALFloatNegF64, double(double)) \
    X(HALFloatNegF32, float(float)) \
    X(HALFloatSubF64, double(double, double)) \
    X(HALFloatSubF32, float(float, float)) \
    X(HALFloatU32ToF32, float(uint32_t)) \
    X(HALFloatU32ToF64, double(uint32_t)) \
    X(HALFloatU64ToF64, double(uint64_t)) \
    X(HALFloatU64ToF32, float(uint64_t)) \

// Produces one alias per slot, such as `HALFloatAddF64Value` = `double(double, double)`. `SLOT`
// pairs that alias with `kezsig`'s word signature and the slot number.
#define VALUE_SIGNATURE(name, sig) using name##Value = sig;
VALUE_SIGNATURES(VALUE_SIGNATURE)

#define SLOT(name) (ValueSlot<name##Value, kezsig::name>{kezslot::name})

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^63 is exactly representable as a double.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// Comparing bit patterns tells -0.0 from 0.0 and keeps NaN payloads visible, neither of which `==`
// can do.
uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

TEST(Float, SlotsSitAtTheirNumbers) {
    EXPECT_EQ(kezslot::HALFloatAddF64, 24);
    EXPECT_EQ(kezslot::HALFloatF64ToU32, 35);
    EXPECT_EQ(kezslot::HALFloatF64ToI64, 36);
    EXPECT_EQ(kezslot::HALFloatF32ToU32, 41);
    EXPECT_EQ(kezslot::HALFloatF32ToI64, 42);
    EXPECT_EQ(kezslot::HALFloatI32ToF32, 44);
    EXPECT_EQ(kezslot::HALFloatI32ToF64, 45);
    EXPECT_EQ(kezslot::HALFloatI64ToF32, 48);
    EXPECT_EQ(kezslot::HALFloatI64ToF64, 49);
    EXPECT_EQ(kezslot::HALFloatU32ToF32, 56);
    EXPECT_EQ(kezslot::HALFloatU32ToF64, 57);
    EXPECT_EQ(kezslot::HALFloatU64ToF32, 59);
}

TEST(Float, ArithmeticRoundsOnceToNearest) {
    // The exact sum of the two doubles rounds up here, which is why the last hex digit is 4.
    EXPECT_EQ(Bits(SLOT(HALFloatAddF64)(0.1, 0.2)), Bits(0x1.3333333333334p-2));
    EXPECT_EQ(Bits(SLOT(HALFloatAddF32)(0.1f, 0.2f)), Bits(0x1.333334p-2f));
    EXPECT_EQ(SLOT(HALFloatSubF64)(1.0, 3.0), -2.0);
    EXPECT_EQ(SLOT(HALFloatSubF32)(1.5f, 0.25f), 1.25f);
    // Rounding the exact product to 64 bits first and then to 53 would give ...dcc.
    EXPECT_EQ(Bits(SLOT(HALFloatMulF64)(0x1.27365a6456ba5p+0, 0x1.63fdaf7759a4fp+0)),
              Bits(0x1.9a84ea6842dcdp+0));
    EXPECT_EQ(SLOT(HALFloatMulF32)(3.0f, -0.5f), -1.5f);
    EXPECT_EQ(Bits(SLOT(HALFloatDivF64)(1.0, 3.0)), Bits(0x1.5555555555555p-2));
    EXPECT_EQ(Bits(SLOT(HALFloatDivF32)(1.0f, 3.0f)), Bits(0x1.555556p-2f));
    EXPECT_EQ(SLOT(HALFloatDivF64)(1.0, -0.0), -kInf);
    EXPECT_TRUE(std::isnan(SLOT(HALFloatDivF32)(0.0f, 0.0f)));
}

TEST(Float, NegateFlipsTheSignBitOnly) {
    // Only the sign bit changes, even for NaNs: `0x7FC00001` becomes `0xFFC00001`, with the
    // payload kept.
    EXPECT_EQ(Bits(SLOT(HALFloatNegF64)(0.0)), 0x8000000000000000u);
    EXPECT_EQ(Bits(SLOT(HALFloatNegF64)(-2.5)), Bits(2.5));
    EXPECT_EQ(Bits(SLOT(HALFloatNegF32)(0.0f)), 0x80000000u);
    EXPECT_EQ(Bits(SLOT(HALFloatNegF32)(std::bit_cast<float>(0x7FC00001u))), 0xFFC00001u);
    EXPECT_EQ(Bits(SLOT(HALFloatNegF64)(std::bit_cast<double>(0xFFF8000000000123u))),
              0x7FF8000000000123u);
}

TEST(Float, ComparesAreFalseForNaN) {
    struct Case {
        double a, b;
        int32_t eq, lt;
    };
    const Case cases[] = {{1.0, 2.0, 0, 1}, {2.0, 1.0, 0, 0},  {-0.0, 0.0, 1, 0},
                          {kNaN, 1.0, 0, 0}, {1.0, kNaN, 0, 0}, {kNaN, kNaN, 0, 0},
                          {-kInf, kInf, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(SLOT(HALFloatEqF64)(c.a, c.b), c.eq);
        EXPECT_EQ(SLOT(HALFloatLtF64)(c.a, c.b), c.lt);
        // Every value in the table converts to float exactly, so the same expected results hold
        // for the single-precision compares.
        const auto fa = static_cast<float>(c.a), fb = static_cast<float>(c.b);
        EXPECT_EQ(SLOT(HALFloatEqF32)(fa, fb), c.eq);
        EXPECT_EQ(SLOT(HALFloatLtF32)(fa, fb), c.lt);
    }
}

// Truncation goes toward zero. -2147483648.9 truncates to -2^31, which equals `kMin32` anyway.
// -2^63 is in range for 64 bits, and its true result is the same as the out-of-range answer.
TEST(Float, ToSignedIntegersTruncateAndGiveTheMostNegativeOutOfRange) {
    struct Case {
        double value;
        int32_t i32;
        int64_t i64;
    };
    const Case cases[] = {
        {3.99, 3, 3},
        {-3.99, -3, -3},
        {2147483647.9, 2147483647, 2147483647},
        {2147483648.0, kMin32, 2147483648},
        {-2147483648.9, kMin32, -2147483648},
        {-2147483649.0, kMin32, -2147483649},
        {9.2e18, kMin32, 9200000000000000000},
        {kTwo63, kMin32, kMin64},
        {-kTwo63, kMin32, kMin64},
        {kNaN, kMin32, kMin64},
        {kInf, kMin32, kMin64},
        {-kInf, kMin32, kMin64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value);
        EXPECT_EQ(SLOT(HALFloatF64ToI32)(c.value), c.i32);
        EXPECT_EQ(SLOT(HALFloatF64ToI64)(c.value), c.i64);
    }
    // Singles: 2^31 is out of range, -2^31 is not.
    EXPECT_EQ(SLOT(HALFloatF32ToI32)(2147483648.0f), kMin32);
    EXPECT_EQ(SLOT(HALFloatF32ToI32)(-2147483648.0f), kMin32);
    EXPECT_EQ(SLOT(HALFloatF32ToI32)(-7.9f), -7);
    EXPECT_EQ(SLOT(HALFloatF32ToI32)(std::numeric_limits<float>::quiet_NaN()), kMin32);
    // 1e18 is not exact as a float; its nearest float is 999999984306749440.
    EXPECT_EQ(SLOT(HALFloatF32ToI64)(1e18f), 999999984306749440);
    // 9.3e18 is above 2^63, about 9.22e18, so it is out of range.
    EXPECT_EQ(SLOT(HALFloatF32ToI64)(9.3e18f), kMin64);
}

TEST(Float, ToUnsignedIntegers) {
    struct Case {
        double value;
        uint32_t u32;
        uint64_t u64;
    };
    // Each 32-bit expectation here is the low word of the signed 64-bit result. 4294967301.5
    // truncates to 4294967301, whose low word is 5. 2^63 + 2048 is out of signed range, giving
    // `0x8000000000000000` with low word 0.
    const Case cases[] = {
        {3e9, 3000000000u, 3000000000u},
        {-1.0, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu},
        {4294967301.5, 5u, 4294967301u},
        {kTwo63 + 2048, 0u, 0x8000000000000800u},
        {18446744073709549568.0, 0u, 0xFFFFFFFFFFFFF800u},
        {18446744073709551616.0, 0u, 0x8000000000000000u},
        {1e300, 0u, 0x8000000000000000u},
        {kNaN, 0u, 0x8000000000000000u},
        {kInf, 0u, 0x8000000000000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value);
        EXPECT_EQ(SLOT(HALFloatF64ToU32)(c.value), c.u32);
        EXPECT_EQ(SLOT(HALFloatF64ToU64)(c.value), c.u64);
    }
    EXPECT_EQ(SLOT(HALFloatF32ToU32)(3e9f), 3000000000u);
    EXPECT_EQ(SLOT(HALFloatF32ToU32)(-2.0f), 0xFFFFFFFEu);
    // 1.5 × 2^63 is `0xC000000000000000`, so results at or above 2^63 are still exact for 64 bits.
    EXPECT_EQ(SLOT(HALFloatF32ToU64)(1.5f * 0x1p63f), 0xC000000000000000u);
    EXPECT_EQ(SLOT(HALFloatF32ToU64)(0x1p64f), 0x8000000000000000u);
    EXPECT_EQ(SLOT(HALFloatF32ToU64)(std::numeric_limits<float>::quiet_NaN()),
              0x8000000000000000u);
}

TEST(Float, FromIntegersRoundToNearestEven) {
    EXPECT_EQ(SLOT(HALFloatI32ToF64)(kMin32), -2147483648.0);
    // 2^24 + 1 lies halfway between 2^24 and 2^24 + 2 and goes to the even 2^24. 2^24 + 3 goes to
    // 2^24 + 4.
    EXPECT_EQ(SLOT(HALFloatI32ToF32)(16777217), 16777216.0f);
    EXPECT_EQ(SLOT(HALFloatI32ToF32)(16777219), 16777220.0f);
    EXPECT_EQ(SLOT(HALFloatU32ToF64)(0xFFFFFFFFu), 4294967295.0);
    // 2^32 − 1 rounds up to 2^32.
    EXPECT_EQ(SLOT(HALFloatU32ToF32)(0xFFFFFFFFu), 4294967296.0f);
    EXPECT_EQ(SLOT(HALFloatI64ToF64)((int64_t{1} << 53) + 1), 0x1p53);
    EXPECT_EQ(SLOT(HALFloatI64ToF64)((int64_t{1} << 53) + 3), 0x1p53 + 4);
    EXPECT_EQ(SLOT(HALFloatI64ToF64)(kMin64), -kTwo63);
    EXPECT_EQ(SLOT(HALFloatI64ToF32)((int64_t{1} << 24) + 1), 0x1p24f);
    // Floats near 2^40 are 2^17 apart. 2^16 + 1 is just past half of that gap, so the magnitude
    // rounds up to 2^40 + 2^17.
    EXPECT_EQ(SLOT(HALFloatI64ToF32)(-((int64_t{1} << 40) + (int64_t{1} << 16) + 1)),
              -(0x1p40f + 0x1p17f));
    EXPECT_EQ(SLOT(HALFloatU64ToF64)(0xFFFFFFFFFFFFFFFFu), 1.8446744073709552e19);
    EXPECT_EQ(SLOT(HALFloatU64ToF64)(12345), 12345.0);
    // 2^63 + 2^10 + 1 is just above the half-way point to 2^63 + 2^11; converting it as a signed
    // value and adding 2^64 would round twice and give 2^63.
    EXPECT_EQ(SLOT(HALFloatU64ToF64)(0x8000000000000401u), 0x1.0000000000001p+63);
    EXPECT_EQ(SLOT(HALFloatU64ToF32)(0xFFFFFFFFFFFFFFFFu), 0x1p64f);
    // Floats near 2^63 are 2^40 apart. 2^39 + 1 is just past half of that gap and rounds up, while
    // exactly 2^39, on the next line, ties to the even 2^63.
    EXPECT_EQ(SLOT(HALFloatU64ToF32)(0x8000008000000001u), 0x1.000002p63f);
    EXPECT_EQ(SLOT(HALFloatU64ToF32)(0x8000008000000000u), 0x1p63f);
}

TEST(Float, FloatToFloatConversions) {
    EXPECT_EQ(SLOT(HALFloatF32ToF64)(0.1f), 0x1.99999ap-4);
    EXPECT_EQ(SLOT(HALFloatF32ToF32)(-0.75f), -0.75f);
    EXPECT_EQ(SLOT(HALFloatF64ToF64)(0.1), 0.1);
    EXPECT_EQ(SLOT(HALFloatF64ToF32)(1.0 + 0x1p-24), 1.0f);  // a tie goes to even
    // Just above the tie, so the result rounds up to the next single.
    EXPECT_EQ(SLOT(HALFloatF64ToF32)(1.0 + 0x1p-24 + 0x1p-50), 1.0f + 0x1p-23f);
    // 1e40 exceeds the largest float, so it becomes infinity.
    EXPECT_EQ(SLOT(HALFloatF64ToF32)(1e40), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(SLOT(HALFloatF64ToF32)(kNaN)));
    // Extended values round once: just above the half-way point of a double and of a single.
    EXPECT_EQ(SLOT(HALFloatExtToF64)(1.0L + 0x1p-53L + 0x1p-60L), 1.0 + 0x1p-52);
    // An exact tie goes to the even 1.0.
    EXPECT_EQ(SLOT(HALFloatExtToF64)(1.0L + 0x1p-53L), 1.0);
    EXPECT_EQ(SLOT(HALFloatExtToF32)(1.0L + 0x1p-24L + 0x1p-60L), 1.0f + 0x1p-23f);
    EXPECT_EQ(SLOT(HALFloatExtToF32)(-2.5L), -2.5f);
}

}  // namespace
}  // namespace kez::testing
