// The float manager's library calls (system slots 241-245): text to double and back, a double's
// decimal digits, and the corrected add and subtract. A double travels as two 32-bit words, the most
// significant first (as the 68K caller holds it); a double result comes back as one 64-bit value.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

// A value that has no decimal form (an infinity or a NaN).
constexpr uint16_t flpErrOutOfRange = 0x0681;

// Significant digits of a decimal mantissa.
constexpr int kDigits = 8;

double Double(uint32_t hi, uint32_t lo) { return std::bit_cast<double>(uint64_t{hi} << 32 | lo); }
uint64_t Words(double value) { return std::bit_cast<uint64_t>(value); }

// The value as mantissa * 10^exponent with a mantissa of eight digits (0 for zero), and its sign
// (1 for negative).
uint16_t StandinFlpBase10Info(uint32_t hi, uint32_t lo, uint32_t* mantissa, int16_t* exponent, int16_t* sign) {
    const double value = Double(hi, lo);
    if (!std::isfinite(value)) return flpErrOutOfRange;
    uint32_t m = 0;
    int e = 0;
    if (value != 0) {
        // "d.ddddddde+x": the digits rounded as the decimal text shows them.
        char text[32];
        std::snprintf(text, sizeof text, "%.*e", kDigits - 1, std::fabs(value));
        for (const char* p = text; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') m = m * 10 + static_cast<uint32_t>(*p - '0');
        e = std::atoi(std::strchr(text, 'e') + 1) - (kDigits - 1);
    }
    if (mantissa) *mantissa = m;
    if (exponent) *exponent = static_cast<int16_t>(e);
    if (sign) *sign = std::signbit(value) ? 1 : 0;
    return 0;
}

// Decimal text with eight significant digits ("-1.2345678e+02"); an infinity or NaN is written as
// "INF", "-INF" or "NaN" and answers the error.
uint16_t StandinFlpFToA(uint32_t hi, uint32_t lo, char* text) {
    const double value = Double(hi, lo);
    if (!text) return sysErrParamErr;
    if (std::isnan(value)) {
        std::strcpy(text, "NaN");
        return flpErrOutOfRange;
    }
    if (std::isinf(value)) {
        std::strcpy(text, value < 0 ? "-INF" : "INF");
        return flpErrOutOfRange;
    }
    std::snprintf(text, 24, "%.*e", kDigits - 1, value);
    return 0;
}

// The number at the start of the text (0 when there is none).
uint64_t StandinFlpAToF(const char* text) {
    if (!text) return Words(0.0);
    return Words(std::strtod(text, nullptr));
}

// The sum, or 0 when the operands cancelled so far that at least `accuracy` of the result's 53
// significant bits are lost (its exponent that far below the larger operand's); an accuracy outside
// 1-52 means 48.
double Corrected(double a, double b, int16_t accuracy) {
    const double r = a + b;
    if (r == 0 || !std::isfinite(r) || !std::isfinite(a) || !std::isfinite(b)) return r;
    if (accuracy < 1 || accuracy > 52) accuracy = 48;
    const int larger = std::max(std::ilogb(a == 0 ? b : a), std::ilogb(b == 0 ? a : b));
    return larger - std::ilogb(r) >= accuracy ? 0.0 : r;
}

uint64_t StandinFlpCorrectedAdd(uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo, int16_t accuracy) {
    return Words(Corrected(Double(aHi, aLo), Double(bHi, bLo), accuracy));
}
uint64_t StandinFlpCorrectedSub(uint32_t aHi, uint32_t aLo, uint32_t bHi, uint32_t bLo, int16_t accuracy) {
    return Words(Corrected(Double(aHi, aLo), -Double(bHi, bLo), accuracy));
}

}  // namespace

VANTOR_OS_LIBRARY_SLOT(System, sysslot::FlpSel0, StandinFlpBase10Info)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FlpSel1, StandinFlpFToA)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FlpSel2, StandinFlpAToF)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FlpSel3, StandinFlpCorrectedAdd)
VANTOR_OS_LIBRARY_SLOT(System, sysslot::FlpSel4, StandinFlpCorrectedSub)

}  // namespace vantor::os
