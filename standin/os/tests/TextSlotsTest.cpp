// The answers of the stand-in's text, locale, float and card-stream slots to callers that pass
// nothing, too little room or a stream without end (the 68K roads run in tests/osslots).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/module/SystemCalls.h"
#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using TextSlots = StandinTest;

uint32_t Hi(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v) >> 32); }
uint32_t Lo(double v) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(v)); }

// The formatter reads a format as the 68K glue does when it gathers the values: no precision (a
// '.' ends the conversion and takes no value), digits after a '*' are plain text, a '%' that ends
// the format is text; each conversion takes exactly the entries the glue stored, so no entry is
// read past those given (the array ends at the last one each format takes).
TEST_F(TextSlots, FormattedPrintTakesTheValuesTheGlueStores) {
    const char* word = "ab";
    const uint32_t pointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(word));
    struct Case {
        const char* format;
        std::vector<uint32_t> values;
        const char* text;
    } cases[] = {
        {"%.1s%d", {0x1234}, ".1s4660"},
        {"%5.2d|%d", {7}, ".2d|7"},
        {"%d %ld %s", {0xFFFFFFFF, 70000, pointer}, "-1 70000 ab"},
        {"%u|%hx|%c|%%", {0xFFFF, 0xFFFF, 'z'}, "65535|ffff|z|%"},
        {"%*d|%-4d|", {0xFFFFFFFC, 7, 9}, "7   |9   |"},
        {"%*3d", {5}, "3d"},
        {"%+05d%", {42}, "+0042%"},
        {"%q%s", {pointer}, "qab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto* values = static_cast<uint32_t*>(Sys<void*(uint32_t)>(sysslot::MemPtrNew, 4 * c.values.size()));
        ASSERT_NE(values, nullptr);
        std::copy(c.values.begin(), c.values.end(), values);
        char out[64] = {};
        EXPECT_EQ(Sys<int16_t(char*, const char*, uint32_t*)>(sysslot::StrPrintF, out, c.format, values),
                  static_cast<int16_t>(std::strlen(c.text)));
        EXPECT_STREQ(out, c.text);
        Sys<uint16_t(void*)>(sysslot::MemChunkFree, values);
    }
}

TEST_F(TextSlots, NullTextsAndOutPointersAreLeftAloneAndTooLittleRoomIsRefused) {
    EXPECT_EQ((Sys<uint16_t(const char*, uint32_t, uint16_t*)>(sysslot::IntlSel5, nullptr, 5u, nullptr)), 0);
    EXPECT_EQ((Sys<uint16_t(void*, uint16_t, uint16_t*, void*, uint16_t, uint16_t*)>(
                  sysslot::IntlSel20, nullptr, 5, nullptr, const_cast<char*>("a"), 1, nullptr)),
              0xFFFF);
    EXPECT_EQ((Sys<void*(void*, void*, void*, void*, void*)>(sysslot::IntlSel26, nullptr, nullptr, nullptr, nullptr,
                                                             nullptr)),
              nullptr);
    char out[4] = "xyz";
    EXPECT_EQ((Sys<uint16_t(void*, uint16_t, void*, uint16_t)>(sysslot::IntlSel10, const_cast<char*>("ABC"), 3, out,
                                                               0)),
              sysErrParamErr);
    EXPECT_STREQ(out, "xyz");
    EXPECT_EQ((Sys<uint16_t(void*, uint16_t, void*, uint16_t*, uint16_t)>(sysslot::IntlSel18, const_cast<char*>("a"),
                                                                         1, out, nullptr, 0)),
              sysErrParamErr);
    // A replacement that would pass the room is cut at it.
    char text[12] = "^0^0";
    EXPECT_EQ((Sys<uint16_t(void*, uint16_t, void*, uint16_t)>(sysslot::IntlSel12, text, 6, const_cast<char*>("abcd"),
                                                               0)),
              2);
    EXPECT_STREQ(text, "abcdab");
    EXPECT_EQ((Sys<uint16_t(uint16_t, uint16_t, void*, uint16_t)>(sysslot::LmSel3, 0, 1, nullptr, 4)), sysErrParamErr);
    EXPECT_EQ((Sys<uint16_t(const SysLocale*, uint16_t*)>(sysslot::LmSel2, nullptr, nullptr)), sysErrParamErr);
    SysLocale locale{};
    EXPECT_EQ((Sys<uint16_t(const char*, SysLocale*)>(sysslot::OmSel3, "0123456789012345678901234567_deDE", &locale)),
              0x2503);
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t, char*)>(sysslot::FlpSel1, Hi(1.0), Lo(1.0), nullptr)), sysErrParamErr);
    EXPECT_EQ((Sys<uint64_t(const char*)>(sysslot::FlpSel2, nullptr)), 0u);
}

// Decimal forms and corrected sums of a few values (the doubles as two words, most significant
// first).
TEST_F(TextSlots, FloatCallsAnswerDecimalFormsAndCorrectedSums) {
    struct Case {
        double value;
        uint16_t err;
        uint32_t mantissa;
        int16_t exponent, sign;
        const char* text;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0, 0, "0.0000000e+00"},
        {-0.0, 0, 0, 0, 1, "-0.0000000e+00"},
        {1e-310, 0, 10000000, -317, 0, "1.0000000e-310"},
        {123456789.0, 0, 12345679, 1, 0, "1.2345679e+08"},
        {std::numeric_limits<double>::quiet_NaN(), 0x0681, 0, 0, 0, "NaN"},
    };
    for (const auto& c : cases) {
        uint32_t mantissa = 99;
        int16_t exponent = 99, sign = 99;
        char text[24] = {};
        const uint16_t err = Sys<uint16_t(uint32_t, uint32_t, uint32_t*, int16_t*, int16_t*)>(
            sysslot::FlpSel0, Hi(c.value), Lo(c.value), &mantissa, &exponent, &sign);
        EXPECT_EQ(err, c.err) << c.text;
        if (!err) {
            EXPECT_EQ(mantissa, c.mantissa) << c.text;
            EXPECT_EQ(exponent, c.exponent) << c.text;
            EXPECT_EQ(sign, c.sign) << c.text;
        }
        EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t, char*)>(sysslot::FlpSel1, Hi(c.value), Lo(c.value), text)), c.err);
        EXPECT_STREQ(text, c.text);
    }
    auto add = [](double a, double b, int16_t accuracy) {
        return std::bit_cast<double>(Sys<uint64_t(uint32_t, uint32_t, uint32_t, uint32_t, int16_t)>(
            sysslot::FlpSel3, Hi(a), Lo(a), Hi(b), Lo(b), accuracy));
    };
    EXPECT_EQ(add(0.1, 0.2, 48), 0.1 + 0.2);
    EXPECT_EQ(add(0.1 + 0.2, -0.3, 48), 0.0);
    EXPECT_EQ(add(0.1 + 0.2, -0.3, 60), 0.0);  // out of range: the default 48
    EXPECT_EQ(add(1.0, -0.75, 1), 0.0);         // two bits lost, one allowed
    EXPECT_EQ(add(1.0, -0.75, 3), 0.25);
    EXPECT_EQ(add(1e308, 1e308, 48), std::numeric_limits<double>::infinity());
}

// The corrected sums round once, to the nearest double (ties to even), as on every other host:
// sums that a second rounding (through the x87 unit's 64-bit mantissa) misses by one unit, and
// random ones against fma(1, a, b), which rounds the exact sum once whatever unit computes it.
TEST_F(TextSlots, CorrectedSumsRoundOnceToTheNearestDouble) {
    auto word = [](uint64_t bits) { return std::bit_cast<double>(bits); };
    auto call = [](uint16_t slot, double a, double b) {
        return Sys<uint64_t(uint32_t, uint32_t, uint32_t, uint32_t, int16_t)>(slot, Hi(a), Lo(a), Hi(b), Lo(b),
                                                                               int16_t{52});
    };
    struct Case {
        uint16_t slot;
        double a, b;
        uint64_t sum;
    };
    const double half = std::ldexp(1.0, -53);
    const Case cases[] = {
        {sysslot::FlpSel3, 1.0, half + std::ldexp(1.0, -78), 0x3FF0000000000001},
        {sysslot::FlpSel3, 1.0, half, 0x3FF0000000000000},  // a tie: to even
        {sysslot::FlpSel3, word(0x3FF0000000000001), half, 0x3FF0000000000002},
        {sysslot::FlpSel3, -1.0, -(half + std::ldexp(1.0, -70)), 0xBFF0000000000001},
        {sysslot::FlpSel3, std::ldexp(1.0, 52), 0.5 + std::ldexp(1.0, -30), 0x4330000000000001},
        {sysslot::FlpSel4, 1.0, std::ldexp(1.0, -54) + std::ldexp(1.0, -80), 0x3FEFFFFFFFFFFFFF},
        {sysslot::FlpSel4, word(0x3FF0000000000004), -(half + std::ldexp(1.0, -90)), 0x3FF0000000000005},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(c.slot, c.a, c.b), c.sum) << std::hexfloat << c.a << (c.slot == sysslot::FlpSel3 ? " + " : " - ")
                                                 << c.b;
    // Operands of the same sign for the sum, opposite signs for the difference, so that nothing
    // cancels; exponents at most 60 apart, so that the smaller one's bits reach the rounding.
    uint64_t state = 0x113;
    auto next = [&] {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return state;
    };
    int wrong = 0;
    for (int i = 0; i < 10000; ++i) {
        const bool subtract = i & 1;
        const uint64_t exponent = 1023 - 30 + next() % 60, gap = next() % 61;
        const uint64_t signA = next() >> 63, signB = subtract ? signA ^ 1 : signA;
        const double a = word(signA << 63 | exponent << 52 | next() >> 12);
        const double b = word(signB << 63 | (exponent - gap) << 52 | next() >> 12);
        const double expected = std::fma(1.0, a, subtract ? -b : b);
        const uint64_t got = call(subtract ? sysslot::FlpSel4 : sysslot::FlpSel3, a, b);
        if (got != std::bit_cast<uint64_t>(expected) && ++wrong <= 5)
            ADD_FAILURE() << std::hexfloat << a << (subtract ? " - " : " + ") << b << " gave " << word(got)
                          << ", not " << expected;
    }
    EXPECT_EQ(wrong, 0);
}

// A get procedure whose stream never ends: the reader stops after 65536 characters with the
// field cut to its maximum.
uint32_t gEndlessReads = 0;
uint16_t Endless(uint32_t) {
    ++gEndlessReads;
    return 'a';
}

TEST_F(TextSlots, AReaderStopsOnAStreamWithoutEnd) {
    uint16_t c = 'a';
    gEndlessReads = 0;
    char* field = Sys<char*(uint32_t, uint16_t (*)(uint32_t), uint16_t*, uint16_t)>(sysslot::ImcReadFieldNoSemicolon,
                                                                                    0u, &Endless, &c, 5);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field, "aaaaa");
    EXPECT_EQ(c, 0);
    EXPECT_EQ(gEndlessReads, 0x10000u);
    Sys<uint16_t(void*)>(sysslot::MemChunkFree, field);
    // A value is cut to its buffer (a parameter without "=" is a type).
    c = 'a';
    char name[40], value[80];
    std::memset(value, 'x', sizeof value);
    Sys<void(uint32_t, uint16_t (*)(uint32_t), uint16_t*, char*, char*)>(sysslot::ImcReadPropertyParameter, 0u,
                                                                         &Endless, &c, name, value);
    EXPECT_STREQ(name, "TYPE");
    EXPECT_EQ(std::strlen(value), 63u);
    EXPECT_EQ(value[64], 'x');
    // No get procedure at all reads as an empty stream.
    c = 'q';
    field = Sys<char*(uint32_t, uint16_t (*)(uint32_t), uint16_t*, uint16_t)>(sysslot::ImcReadFieldNoSemicolon, 0u,
                                                                             nullptr, &c, 5);
    ASSERT_NE(field, nullptr);
    EXPECT_STREQ(field, "q");
    Sys<uint16_t(void*)>(sysslot::MemChunkFree, field);
}

// Copies between two places of one buffer give the source as it stood before the copy.
// The OS's tables and names that callers get pointers to are theirs to read and pass back, never
// to write: a 68K caller's write through one is refused before it reaches memory it would change
// for every caller (or that is read-only, where the write would end the process).
TEST_F(TextSlots, TheOsTablesAndNamesAreHandedOutToBeRead) {
    const void* sort = Sys<const uint8_t*()>(sysslot::GetCharSortValue);
    const void* caseless = Sys<const uint8_t*()>(sysslot::GetCharCaselessValue);
    const void* name = Sys<const char*(uint8_t)>(sysslot::IntlSel16, uint8_t{0});
    for (const void* p : {sort, caseless, name}) {
        ASSERT_NE(p, nullptr);
        EXPECT_GT(HandedOutSize(p, false), 0u);
        EXPECT_EQ(HandedOutSize(p, true), 0u);
    }
    EXPECT_EQ(HandedOutSize(sort, false), 256u);
}

TEST_F(TextSlots, OverlappingCopiesTakeTheSourceAsItStood) {
    using Copy = char*(char*, const char*);
    using CopyN = char*(char*, const char*, int16_t);
    struct Case {
        const char* name;
        const char* before;
        std::function<void(char*)> call;
        const char* after;  // the buffer's first 8 bytes, zeros shown as '.'
    };
    const Case cases[] = {
        {"StrCopy forward", "abc", [](char* b) { Sys<Copy>(sysslot::StrCopy, b + 2, b); }, "ababc..."},
        {"StrCopy backward", "..abc", [](char* b) { Sys<Copy>(sysslot::StrCopy, b, b + 2); }, "abc.c..."},
        {"StrCat of itself", "ab", [](char* b) { Sys<Copy>(sysslot::StrCat, b, b); }, "abab...."},
        {"StrCat of its own tail", "abc", [](char* b) { Sys<Copy>(sysslot::StrCat, b, b + 1); }, "abcbc..."},
        {"StrNCopy forward", "abc", [](char* b) { Sys<CopyN>(sysslot::StrNCopy, b + 1, b, int16_t{5}); }, "aabc...."},
    };
    for (const Case& c : cases) {
        char buffer[16] = {};
        for (size_t i = 0; c.before[i]; ++i) buffer[i] = c.before[i] == '.' ? 0 : c.before[i];
        c.call(buffer);
        std::string shown(buffer, 8);
        std::replace(shown.begin(), shown.end(), '\0', '.');
        EXPECT_EQ(shown, c.after) << c.name;
    }
}

}  // namespace
}  // namespace vantor::os
