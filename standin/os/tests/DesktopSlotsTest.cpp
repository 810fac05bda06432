// The stand-in's desktop-link settings and log, and the answers of its sound and exchange slots to
// bad callers and to callers without Kez (the end-to-end roads through Kez run in
// tests/system/DesktopTest.cpp).
#include <cstring>
#include <string>

#include "common/module/SystemSlots.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

using DesktopSlots = StandinTest;

uint16_t Setting(uint16_t op, uint16_t setting, void* value, uint16_t* length) {
    return Sys<uint16_t(uint16_t, uint16_t, void*, uint16_t*)>(sysslot::DlkControl, op, setting, value, length);
}

TEST_F(DesktopSlots, SettingsAreKeptByNumberAndAnsweredWithinTheCallersLength) {
    char host[] = "desk";
    uint16_t length = sizeof host;
    ASSERT_EQ(Setting(2, 1, host, &length), 0);
    // A null value asks for the length only; a buffer too short is refused and left alone.
    length = 0;
    EXPECT_EQ(Setting(1, 1, nullptr, &length), 0);
    EXPECT_EQ(length, sizeof host);
    char out[8] = "xxxxxxx";
    length = 3;
    EXPECT_EQ(Setting(1, 1, out, &length), 0x0E01);
    EXPECT_STREQ(out, "xxxxxxx");
    length = sizeof out;
    EXPECT_EQ(Setting(1, 1, out, &length), 0);
    EXPECT_EQ(length, sizeof host);
    EXPECT_STREQ(out, "desk");
    // A setting never set, an unknown operation, a missing length, a value too long.
    EXPECT_EQ(Setting(1, 99, out, &length), 0x0E01);
    EXPECT_EQ(Setting(9, 1, out, &length), 0x0E01);
    EXPECT_EQ(Setting(1, 1, out, nullptr), 0x0E01);
    char big[300] = {};
    length = sizeof big;
    EXPECT_EQ(Setting(2, 1, big, &length), 0x0E01);
}

TEST_F(DesktopSlots, TheDesktopLinkLogIsTheSyncLog) {
    auto entry = [](const char* text, uint8_t append) {
        Sys<void(const void*, uint16_t, uint8_t)>(sysslot::DlkSetLogEntry, text,
                                                  static_cast<uint16_t>(std::strlen(text)), append);
    };
    auto log = [] {
        char text[64] = {};
        int32_t length = sizeof text - 1;
        Sys<uint16_t(uint32_t*, uint32_t*, uint8_t*, char*, char*, int32_t*)>(
            sysslot::DlkGetSyncInfo, nullptr, nullptr, nullptr, nullptr, text, &length);
        return std::string(text);
    };
    entry("first ", 0);
    entry("second", 1);
    EXPECT_EQ(log(), "first second");
    entry("again", 0);
    EXPECT_EQ(log(), "again");
}

TEST_F(DesktopSlots, SoundAnswersItsErrorsWithoutKezOrWithBadArguments) {
    uint8_t command[12] = {1};
    using DoCmd = uint16_t(void*, void*, uint8_t);
    EXPECT_EQ(Sys<DoCmd>(sysslot::SndDoCmd, nullptr, command, uint8_t{1}), 0x080A);  // no sound device
    EXPECT_EQ(Sys<DoCmd>(sysslot::SndDoCmd, command, command, uint8_t{1}), 0x0802);  // a channel
    EXPECT_EQ(Sys<DoCmd>(sysslot::SndDoCmd, nullptr, nullptr, uint8_t{1}), 0x0801);
    using Create = uint16_t(uint32_t*, uint8_t, uint32_t, uint16_t, uint8_t, void*, void*, uint32_t, uint8_t);
    uint32_t stream = 7;
    void* procedure = command;
    struct Case {
        uint8_t mode;
        uint32_t rate;
        uint16_t type;
        uint8_t width;
        uint16_t error;
    };
    // Input, a rate of 0, a type the mixer does not play (32-bit), a width beyond stereo; a good
    // output stream finds no sound device.
    for (const Case& c : {Case{0, 44100, 0x12, 0, 0x0801}, Case{1, 0, 0x12, 0, 0x0801}, Case{1, 44100, 0x14, 0, 0x0801},
                          Case{1, 44100, 0x12, 2, 0x0801}, Case{1, 44100, 0x12, 1, 0x080A}}) {
        EXPECT_EQ(Sys<Create>(sysslot::SndStreamCreate, &stream, c.mode, c.rate, c.type, c.width, procedure, nullptr,
                              1024u, uint8_t{0}),
                  c.error)
            << int(c.mode) << " " << c.rate << " " << c.type << " " << int(c.width);
        EXPECT_EQ(stream, 0u);
    }
    // Streams never made.
    for (uint32_t id : {0u, 0x5100u, 0x510Fu, 0xFFFFFFFFu}) {
        EXPECT_EQ(Sys<uint16_t(uint32_t)>(sysslot::SndStreamStart, id), 0x080B) << id;
        EXPECT_EQ(Sys<uint16_t(uint32_t)>(sysslot::SndStreamDelete, id), 0x080B) << id;
        uint32_t volume = 0;
        EXPECT_EQ(Sys<uint16_t(uint32_t, uint32_t*)>(sysslot::SndStreamGetVolume, id, &volume), 0x080B) << id;
    }
}

// A native exchange socket named `name`.
struct Socket {
    explicit Socket(const char* name) {
        std::memcpy(bytes + 60, &name, sizeof name);
    }
    alignas(4) uint8_t bytes[64] = {};
};

TEST_F(DesktopSlots, ExchangeChoosesItsLibraryByTheNamesScheme) {
    using Call = uint16_t(void*);
    using Transfer = uint32_t(void*, void*, uint32_t, uint16_t*);
    struct Case {
        const char* name;
        uint16_t put, get;
    };
    // Without Kez the infrared library is missing too; PIM names are checked before anything.
    for (const Case& c : {Case{"_send:a.txt", 0x150E, 0x150E}, Case{"_beam:a.txt", 0x150E, 0x150E},
                          Case{"a.txt", 0x150E, 0x150E}, Case{"_pim:", 0x150E, 0x150E}, Case{"_pim:x", 0x150E, 0x150E},
                          Case{"_pim:65536", 0x150E, 0x150E}, Case{"_pim:1:", 0x150E, 0x150E},
                          Case{"_pim:1:2x", 0x150E, 0x150E}, Case{"_pim:1:2", 0x150D, 0x150C}}) {
        Socket put(c.name), get(c.name);
        EXPECT_EQ(Sys<Call>(sysslot::ExgPut, put.bytes), c.put) << c.name;
        EXPECT_EQ(Sys<Call>(sysslot::ExgGet, get.bytes), c.get) << c.name;
    }
    EXPECT_EQ(Sys<Call>(sysslot::ExgPut, nullptr), 0x150D);
    // A PIM record put: sending to it works, receiving from it does not; without Kez nothing can
    // write the record.
    Socket record("_pim:7");
    ASSERT_EQ(Sys<Call>(sysslot::ExgPut, record.bytes), 0);
    uint16_t error = 1;
    char text[] = "note";
    EXPECT_EQ(Sys<Transfer>(sysslot::ExgSend, record.bytes, text, 4u, &error), 4u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(Sys<Transfer>(sysslot::ExgReceive, record.bytes, text, 4u, &error), 0u);
    EXPECT_EQ(error, 0x150E);
    EXPECT_EQ(Sys<uint16_t(void*, uint16_t)>(sysslot::ExgDisconnect, record.bytes, uint16_t{0}), 0x150E);
    // Disconnected, the socket is no exchange any more.
    EXPECT_EQ(Sys<uint16_t(void*, uint16_t)>(sysslot::ExgDisconnect, record.bytes, uint16_t{0}), 0x150E);
}

}  // namespace
}  // namespace vantor::os
