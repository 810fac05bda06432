// The kit's soft-float routines (morvel/sdk/SoftFloat.c, built for the host under other names)
// against the host's SSE arithmetic: every result must have the host's bits, NaNs included (their
// sign and payload).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
double Soft__adddf3(double, double);
double Soft__subdf3(double, double);
double Soft__muldf3(double, double);
double Soft__divdf3(double, double);
double Soft__negdf2(double);
float Soft__addsf3(float, float);
float Soft__subsf3(float, float);
float Soft__mulsf3(float, float);
float Soft__divsf3(float, float);
float Soft__negsf2(float);
double Soft__extendsfdf2(float);
float Soft__truncdfsf2(double);
double Soft__floatsidf(int32_t);
double Soft__floatunsidf(uint32_t);
float Soft__floatsisf(int32_t);
float Soft__floatunsisf(uint32_t);
int32_t Soft__fixdfsi(double);
int32_t Soft__fixsfsi(float);
int32_t Soft__cmpdf2(double, double);
int32_t Soft__eqdf2(double, double);
int32_t Soft__nedf2(double, double);
int32_t Soft__ltdf2(double, double);
int32_t Soft__ledf2(double, double);
int32_t Soft__gtdf2(double, double);
int32_t Soft__gedf2(double, double);
int32_t Soft__unorddf2(double, double);
int32_t Soft__eqsf2(float, float);
int32_t Soft__nesf2(float, float);
int32_t Soft__ltsf2(float, float);
int32_t Soft__lesf2(float, float);
int32_t Soft__gtsf2(float, float);
int32_t Soft__gesf2(float, float);
int32_t Soft__unordsf2(float, float);
}

namespace {

uint64_t Bits(double d) {
    return std::bit_cast<uint64_t>(d);
}
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
double Double(uint64_t u) {
    return std::bit_cast<double>(u);
}
float Float(uint32_t u) {
    return std::bit_cast<float>(u);
}

template <typename T>
bool Same(T host, T soft) {
    return Bits(host) == Bits(soft);
}

// The host's SSE operation `a op b` with a as the destination, as written: a compiler may swap the
// operands of + and *, which changes the NaN that comes out when both are NaN.
#define HOST_OP(name, insn, T)                              \
    T name(T a, T b) {                                      \
        asm(insn " %[b], %[a]" : [a] "+x"(a) : [b] "x"(b)); \
        return a;                                           \
    }
HOST_OP(HostAdd, "addsd", double)
HOST_OP(HostSub, "subsd", double)
HOST_OP(HostMul, "mulsd", double)
HOST_OP(HostDiv, "divsd", double)
HOST_OP(HostAdd, "addss", float)
HOST_OP(HostSub, "subss", float)
HOST_OP(HostMul, "mulss", float)
HOST_OP(HostDiv, "divss", float)
#undef HOST_OP

// The six comparisons, as the compiler tests each routine's answer, against the host's.
template <typename T, typename... R>
bool ComparesAsHost(T a, T b, R... routines) {
    const int32_t lt = 0, le = 1, gt = 2, ge = 3, eq = 4, ne = 5;
    const int32_t answers[] = {routines(a, b)...};
    return (answers[lt] < 0) == (a < b) && (answers[le] <= 0) == (a <= b) && (answers[gt] > 0) == (a > b) &&
           (answers[ge] >= 0) == (a >= b) && (answers[eq] == 0) == (a == b) && (answers[ne] != 0) == (a != b);
}

// Counts the operations whose soft result differs from the host's, reporting the first few.
class Checker {
  public:
    ~Checker() { EXPECT_EQ(faults_, 0u) << "of " << checked_ << " operations"; }

    void Doubles(double a, double b) {
        volatile double x = a, y = b;  // computed by the host at run time
        Check("+", a, b, HostAdd(x, y), Soft__adddf3(a, b));
        Check("-", a, b, HostSub(x, y), Soft__subdf3(a, b));
        Check("*", a, b, HostMul(x, y), Soft__muldf3(a, b));
        Check("/", a, b, HostDiv(x, y), Soft__divdf3(a, b));
        Check("neg", a, b, -x, Soft__negdf2(a));
        Check("to float", a, b, static_cast<float>(x), Soft__truncdfsf2(a));
        Check("compare", a, b, true,
              ComparesAsHost<double>(x, y, Soft__ltdf2, Soft__ledf2, Soft__gtdf2, Soft__gedf2, Soft__eqdf2,
                                     Soft__nedf2) &&
                  (Soft__unorddf2(a, b) != 0) == std::isunordered(x, y) &&
                  (std::isunordered(x, y) || Soft__cmpdf2(a, b) == (x < y   ? -1
                                                                    : x > y ? 1
                                                                            : 0)));
        if (x > -2147483649.0 && x < 2147483648.0)
            Check("to int32", a, b, static_cast<int32_t>(x), Soft__fixdfsi(a));
    }

    void Floats(float a, float b) {
        volatile float x = a, y = b;
        Check("+", a, b, HostAdd(x, y), Soft__addsf3(a, b));
        Check("-", a, b, HostSub(x, y), Soft__subsf3(a, b));
        Check("*", a, b, HostMul(x, y), Soft__mulsf3(a, b));
        Check("/", a, b, HostDiv(x, y), Soft__divsf3(a, b));
        Check("neg", a, b, -x, Soft__negsf2(a));
        Check("to double", a, b, static_cast<double>(x), Soft__extendsfdf2(a));
        Check("compare", a, b, true,
              ComparesAsHost<float>(x, y, Soft__ltsf2, Soft__lesf2, Soft__gtsf2, Soft__gesf2, Soft__eqsf2,
                                    Soft__nesf2) &&
                  (Soft__unordsf2(a, b) != 0) == std::isunordered(x, y));
        if (x > -2147483649.0f && x < 2147483648.0f)
            Check("to int32", a, b, static_cast<int32_t>(x), Soft__fixsfsi(a));
    }

    void Integer(int32_t n) {
        volatile int32_t v = n;
        const auto u = static_cast<uint32_t>(n);
        Check("int32 to double", n, 0, static_cast<double>(v), Soft__floatsidf(n));
        Check("uint32 to double", n, 0, static_cast<double>(static_cast<uint32_t>(v)), Soft__floatunsidf(u));
        Check("int32 to float", n, 0, static_cast<float>(v), Soft__floatsisf(n));
        Check("uint32 to float", n, 0, static_cast<float>(static_cast<uint32_t>(v)), Soft__floatunsisf(u));
    }

  private:
    template <typename A, typename T>
    void Check(const char* what, A a, A b, T host, T soft) {
        ++checked_;
        bool same;
        if constexpr (std::is_floating_point_v<T>)
            same = Same(host, soft);
        else
            same = host == soft;
        if (same) return;
        if (++faults_ > 10) return;
        if constexpr (std::is_floating_point_v<T>)
            ADD_FAILURE() << what << " of " << std::hexfloat << a << " and " << b << ": host " << std::hex
                          << Bits(host) << ", soft " << Bits(soft);
        else
            ADD_FAILURE() << what << " of " << std::hexfloat << a << " and " << b << ": host " << host
                          << ", soft " << soft;
    }

    uint64_t checked_ = 0, faults_ = 0;
};

// Signed zeros, subnormals, the limits, neighbours of 1, the tie makers 2^-53, 2^-24, 3 and 0.5,
// powers of two whose products overflow or underflow, infinities and NaN.
const std::vector<uint64_t> kEdgeDoubles = {
    0x0000000000000000, 0x8000000000000000, 0x0000000000000001, 0x8000000000000003, 0x000FFFFFFFFFFFFF,
    0x0010000000000000, 0x8010000000000001, 0x7FEFFFFFFFFFFFFF, 0x3FF0000000000000, 0x3FF0000000000001,
    0xBFEFFFFFFFFFFFFF, 0x3CA0000000000000, 0x3E70000000000000, 0x4008000000000000, 0xBFE0000000000000,
    0x40FE240C9FBE76C9, 0x5FE0000000000000, 0x2000000000000000, 0x7FF0000000000000, 0xFFF0000000000000,
    0x7FF8000000000000, 0xFFF0000000000001, 0x41E0000000000000, 0xC1E0000000000000, 0x41DFFFFFFFC00000,
    0x36A0000000000000, 0x36A0000000000001, 0x47EFFFFFE0000000, 0x47EFFFFFF0000000,
    // NaNs of either sign, quiet and signalling, with payloads.
    0xFFF8000000000000, 0x7FF0000000000001, 0x7FF4000000000123, 0xFFFC0000ABCDEF01, 0x7FF80000F0000000};
const std::vector<uint32_t> kEdgeFloats = {
    0x00000000, 0x80000000, 0x00000001, 0x80000003, 0x007FFFFF, 0x00800000, 0x80800001,
    0x7F7FFFFF, 0x3F800000, 0x3F800001, 0xBF7FFFFF, 0x33800000, 0x40400000, 0xBF000000,
    0x3DCCCCCD, 0x5F000000, 0x20000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFF800001,
    0x4F000000, 0xCF000000, 0xFFC00000, 0x7F800001, 0x7FA00123, 0xFFE0ABCD};

TEST(SoftFloat, EveryPairOfEdgeValuesAnswersAsTheHost) {
    Checker check;
    for (const uint64_t a : kEdgeDoubles)
        for (const uint64_t b : kEdgeDoubles) check.Doubles(Double(a), Double(b));
    for (const uint32_t a : kEdgeFloats)
        for (const uint32_t b : kEdgeFloats) check.Floats(Float(a), Float(b));
    for (const int32_t n : {0, 1, -1, 16777217, -16777217, 16777219, 2147483647, -2147483647 - 1, 0x7FFFFFC0,
                            0x7FFFFFBF, 0x40000001})
        check.Integer(n);
}

// Random bits under exponents that make sums cancel and carry, products and quotients overflow,
// underflow and turn subnormal, with some infinities and NaN among the operands.
class Operands {
  public:
    uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    double NextDouble() {
        static const uint64_t exponents[] = {0x3FF, 0x3FE, 0x400, 0x3FC, 0x410, 0x3E0,
                                             0,     0x001, 0x030, 0x7EF, 0x7FE, 0x7FF};
        const uint64_t r = Next(), pick = Next();
        const uint64_t exponent =
            pick % 4 ? exponents[(pick >> 8) % std::size(exponents)] : (pick >> 8) % 2048;
        // Sometimes only a few significant bits, so that exact results and ties are frequent.
        const uint64_t fraction = (pick >> 32) % 4 ? r : r & 0xFFFFF00000000000;
        return Double((r & 0x8000000000000000) | exponent << 52 | (fraction & 0x000FFFFFFFFFFFFF));
    }
    float NextFloat() {
        const uint64_t r = Next();
        const uint32_t exponent = r % 4 ? static_cast<uint32_t>(0x7F + (r >> 8) % 9 - 4) : (r >> 8) % 256;
        return Float(static_cast<uint32_t>(r >> 32 & 0x807FFFFF) | exponent << 23);
    }

  private:
    uint64_t state_ = 88172645463325252u;
};

TEST(SoftFloat, RandomOperandsAnswerAsTheHost) {
    Checker check;
    Operands operands;
    for (int i = 0; i < 1000000; ++i) {
        const double a = operands.NextDouble(), b = operands.NextDouble();
        check.Doubles(a, b);
        // Doubles in float's range round to floats, and their sums and products to float ties.
        check.Floats(static_cast<float>(a), operands.NextFloat());
        check.Integer(static_cast<int32_t>(operands.Next() >> (operands.Next() % 64)));
    }
}

}  // namespace
