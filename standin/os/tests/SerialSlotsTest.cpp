// The serial manager's selectors on a port attached to one end of a socket pair, and the serial
// link's time-out between the bytes of a packet.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "common/SerialLinkPacket.h"
#include "common/module/SystemSlots.h"
#include "standin/os/SerialPorts.h"
#include "standin/os/StandinTest.h"

namespace vantor::os {
namespace {

constexpr uint16_t kPort = 0x31, kUnknownPort = 0x77;
// A wait for an event that should come at once on an idle machine, generous for a loaded one.
constexpr auto kDeadline = std::chrono::seconds(60);

class SerialSlots : public StandinTest {
protected:
    void SetUp() override {
        StandinTest::SetUp();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        // The base fixture's setup runs before the pair is made and the port attached. TearDown
        // undoes this in reverse: detach first, then the descriptors, then the base teardown.
        ASSERT_TRUE(SerialPortAttach(kPort, fds_[0]));
    }
    void TearDown() override {
        SerialPortDetach(kPort);
        close(fds_[0]);
        // PeerCloses leaves fds_[1] at -1, so a test that closed the peer does not have it closed
        // a second time here.
        if (fds_[1] >= 0) close(fds_[1]);
        StandinTest::TearDown();
    }
    void PeerWrites(const std::string& bytes) {
        // A short write fails the test at once, so every later byte count can rely on all the
        // bytes having gone out.
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void PeerCloses() {
        // Closing the peer end is what the port sees as the line closing. A receive wait that is
        // still short of its count then answers serErrLineErr.
        close(fds_[1]);
        fds_[1] = -1;
    }
    int fds_[2] = {-1, -1};
};

uint16_t ReceiveWait(uint16_t port, uint32_t count, int32_t timeout) {
    return Sys<uint16_t(uint16_t, uint32_t, int32_t)>(sysslot::SerialSel16, port, count, timeout);
}
uint32_t ReceiveCheck(uint16_t port) {
    // The 0xDEAD start value makes a slot that never writes the count fail the comparison, instead
    // of passing by chance with 0.
    uint32_t n = 0xDEAD;
    EXPECT_EQ((Sys<uint16_t(uint16_t, uint32_t*)>(sysslot::SerialSel17, port, &n)), 0);
    return n;
}

TEST_F(SerialSlots, ReceiveCheckAndWaitSeeTheBytesThatCameAndTheLineClosing) {
    EXPECT_EQ(ReceiveCheck(kPort), 0u);
    // Nothing has come yet, so even a wait for one byte with a time-out of 20 runs out.
    EXPECT_EQ(ReceiveWait(kPort, 1, 20), serErrTimeOut);
    PeerWrites("hello");
    // With a time-out of 0 the wait answers at once, and it succeeds because the five bytes are
    // already waiting.
    EXPECT_EQ(ReceiveWait(kPort, 5, 0), 0);
    EXPECT_EQ(ReceiveCheck(kPort), 5u);
    // Asking for six of the five bytes times out, and the five stay waiting.
    EXPECT_EQ(ReceiveWait(kPort, 6, 20), serErrTimeOut);
    // A wait without a time-out ends when enough has come.
    auto waiting = std::async(std::launch::async, [] { return ReceiveWait(kPort, 8, -1); });
    // Five plus these three makes the eight that the waiting call asked for, which lets it end
    // with 0.
    PeerWrites("abc");
    ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 0);
    // ... or when the line closes before it does: a line error.
    waiting = std::async(std::launch::async, [] { return ReceiveWait(kPort, 100, -1); });
    // Eight bytes are waiting and the wait asks for 100, so only the close can end it.
    PeerCloses();
    ASSERT_EQ(waiting.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(waiting.get(), serErrLineErr);
    // What came is still there to be read.
    char text[9] = {};
    uint16_t err = 1;
    // The line error drops nothing: all eight bytes come back in order. The zeroed ninth byte of
    // text ends the string.
    EXPECT_EQ((Sys<uint32_t(uint16_t, void*, uint32_t, int32_t, uint16_t*)>(sysslot::SrmReceive, kPort, text, 8, 0, &err)), 8u);
    EXPECT_EQ(std::string(text), "helloabc");
}

TEST_F(SerialSlots, TheLineStateCallsAnswerForAnAttachedPortAndRefuseAnUnknownOne) {
    for (uint16_t port : {kPort, kUnknownPort}) {
        // For the attached port each line-state selector answers 0, and for the unknown port it
        // answers serErrBadPort.
        const uint16_t known = port == kPort ? 0 : serErrBadPort;
        uint32_t status = 9, pending = 9;
        uint16_t lineErrors = 9;
        EXPECT_EQ((Sys<uint16_t(uint16_t, uint32_t*, uint16_t*)>(sysslot::SerialSel8, port, &status, &lineErrors)), known);
        EXPECT_EQ(Sys<uint16_t(uint16_t)>(sysslot::SerialSel12, port), known);
        EXPECT_EQ((Sys<uint16_t(uint16_t, uint32_t*)>(sysslot::SerialSel13, port, &pending)), known);
        EXPECT_EQ(Sys<uint16_t(uint16_t)>(sysslot::SerialSel14, port), known);
        EXPECT_EQ((Sys<uint16_t(uint16_t, void*, uint16_t)>(sysslot::SerialSel19, port, &status, 4)), known);
        EXPECT_EQ(ReceiveWait(port, 1, 0), port == kPort ? serErrTimeOut : serErrBadPort);
        uint16_t length = 4;
        // On the attached port this selector gets past the port check and refuses its arguments.
        // Only the unknown port gets serErrBadPort.
        EXPECT_EQ((Sys<uint16_t(uint16_t, uint16_t, uint32_t, void*, uint16_t*)>(sysslot::SerialSel26, port, 1, 0x61626364,
                                                                             &status, &length)),
                  port == kPort ? serErrBadParam : serErrBadPort);
        if (port == kPort) {
            // The outputs began at 9, so the OR being 0 shows that all three were written with
            // zero.
            EXPECT_EQ(status | pending | lineErrors, 0u);
        }
    }
    EXPECT_EQ(Sys<uint16_t()>(sysslot::SerialSel4), 0);
    EXPECT_EQ(Sys<uint16_t()>(sysslot::SerialSel5), 0);
}

TEST_F(SerialSlots, OneDeviceIsListedAndEveryOpenRefusesAPortThatIsNotThere) {
    uint16_t count = 0;
    // Only index 0 is listed; index 1 is refused below with serErrBadPort.
    EXPECT_EQ(Sys<uint16_t(uint16_t*)>(sysslot::SerialSel6, &count), 0);
    EXPECT_EQ(count, 1);
    uint32_t fields[5] = {};
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t*)>(sysslot::SerialSel7, 0, fields)), 0);
    EXPECT_EQ(fields[0], 0x686C6E6Bu);
    // fields[4] carries the name's address in 32 bits, widened back to a pointer here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(fields[4]))), "Host link");
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t*)>(sysslot::SerialSel7, 1, fields)), serErrBadPort);

    uint16_t id = 0;
    // 0x1234 is no listed port, so each open selector (SerialSel2, 24 and 25) refuses it.
    EXPECT_EQ((Sys<uint16_t(uint32_t, uint32_t, uint16_t*)>(sysslot::SerialSel2, 0x1234, 9600, &id)), serErrBadPort);
    uint32_t config[4] = {9600, 0, 0, 0};
    for (uint16_t slot : {sysslot::SerialSel24, sysslot::SerialSel25}) {
        EXPECT_EQ((Sys<uint16_t(uint32_t, void*, uint16_t, uint16_t*)>(slot, 0x1234, config, 14, &id)), serErrBadPort);
        // A null configuration answers serErrBadParam even with the bad port, so the argument is
        // checked before the port.
        EXPECT_EQ((Sys<uint16_t(uint32_t, void*, uint16_t, uint16_t*)>(slot, 0x1234, nullptr, 14, &id)), serErrBadParam);
    }
}

using WindowOpen = uint16_t(uint16_t, uint32_t*, uint32_t*);
using WindowClose = uint16_t(uint16_t, uint32_t);

// The receive window shows what came in the receive buffer, in place; what is pulled is gone, the
// rest comes first to a later receive and counts as waiting.
TEST_F(SerialSlots, TheReceiveWindowShowsWhatCameAndKeepsWhatWasNotPulled) {
    char buffer[8] = {};
    // The caller's 8-byte buffer becomes the port's receive buffer, and the window later points
    // into it in place.
    ASSERT_EQ((Sys<uint16_t(uint16_t, void*, uint16_t)>(sysslot::SerialSel19, kPort, buffer, sizeof buffer)), 0);
    uint32_t address = 0, size = 9;
    ASSERT_EQ(Sys<WindowOpen>(sysslot::SerialSel20, kPort, &address, &size), 0);
    EXPECT_EQ(address, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)));
    // size started at 9, so 0 shows the window reported that nothing has come.
    EXPECT_EQ(size, 0u);
    PeerWrites("abcdefghijk");
    // All 11 bytes must have arrived before the window is opened, so the buffer fills to its 8
    // bytes.
    ASSERT_EQ(ReceiveWait(kPort, 11, 60000), 0);
    ASSERT_EQ(Sys<WindowOpen>(sysslot::SerialSel20, kPort, &address, &size), 0);
    EXPECT_EQ(size, 8u);  // as much as the buffer holds
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // A close of 9 pulls more than the 8 shown and is refused; the window stays as it was.
    EXPECT_EQ(Sys<WindowClose>(sysslot::SerialSel21, kPort, 9), serErrBadParam);
    // Pulling 3 consumes "abc". That leaves 5 held in the buffer plus 3 still in the line, 8
    // waiting in all.
    EXPECT_EQ(Sys<WindowClose>(sysslot::SerialSel21, kPort, 3), 0);
    EXPECT_EQ(ReceiveCheck(kPort), 8u);  // five held, three still in the line
    char text[9] = {};
    uint16_t err = 1;
    EXPECT_EQ((Sys<uint32_t(uint16_t, void*, uint32_t, int32_t, uint16_t*)>(sysslot::SrmReceive, kPort, text, 8, 0, &err)), 8u);
    // The five held bytes come first, then the three that never fitted in the buffer.
    EXPECT_EQ(std::string(text), "defghijk");
    for (uint16_t slot : {sysslot::SerialSel20, sysslot::SerialSel21}) {
        const uint16_t answer = slot == sysslot::SerialSel20 ? Sys<WindowOpen>(slot, kUnknownPort, &address, &size)
                                                            : Sys<WindowClose>(slot, kUnknownPort, 0);
        EXPECT_EQ(answer, serErrBadPort);
    }
}

// The handler is a plain function and reaches the test's promise through this pointer. A second
// call would make set_value throw, so the handler running more than once would show.
std::promise<void*>* gWoken;
void Woken(void* refCon) { gWoken->set_value(refCon); }

// A primed wake-up handler is called once, when enough bytes wait, with its refCon.
TEST_F(SerialSlots, APrimedWakeupHandlerIsCalledWhenEnoughBytesWait) {
    using SetHandler = uint16_t(uint16_t, void*, void*);
    using Prime = uint16_t(uint16_t, uint16_t);
    std::promise<void*> woken;
    gWoken = &woken;
    int refCon = 0;
    // A priming needs a handler to call, so it is refused before one is set.
    EXPECT_EQ(Sys<Prime>(sysslot::SerialSel23, kPort, 3), serErrBadParam);  // no handler yet
    EXPECT_EQ(Sys<SetHandler>(sysslot::SerialSel22, kUnknownPort, reinterpret_cast<void*>(&Woken), &refCon), serErrBadPort);
    ASSERT_EQ(Sys<SetHandler>(sysslot::SerialSel22, kPort, reinterpret_cast<void*>(&Woken), &refCon), 0);
    // The handler is to run once three bytes are waiting.
    ASSERT_EQ(Sys<Prime>(sysslot::SerialSel23, kPort, 3), 0);
    auto called = woken.get_future();
    PeerWrites("ab");
    // Two bytes are below the priming count of three, so no call comes within 300 ms.
    EXPECT_EQ(called.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    PeerWrites("c");
    ASSERT_EQ(called.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(called.get(), &refCon);
    // Removing the handler ends a priming.
    ASSERT_EQ(Sys<SetHandler>(sysslot::SerialSel22, kPort, nullptr, nullptr), 0);
    // With the handler removed, a new priming is refused as at the start.
    EXPECT_EQ(Sys<Prime>(sysslot::SerialSel23, kPort, 1), serErrBadParam);
}

TEST_F(SerialSlots, ASocketsByteTimeOutEndsAReceiveWhoseSenderStopsMidPacket) {
    using SocketSetTimeout = uint16_t(uint16_t, int32_t);
    ASSERT_EQ(Sys<uint16_t()>(sysslot::SlkOpen), 0);
    uint16_t socket = 5;
    // Socket 5 has not been opened yet, so setting its time-out answers slkErrNoSocket.
    // SlkOpenSocket then overwrites socket with the number it opens.
    EXPECT_EQ(Sys<SocketSetTimeout>(sysslot::SlkSocketSetTimeout, socket, 100), slkErrNoSocket);
    ASSERT_EQ((Sys<uint16_t(uint16_t, uint16_t*, uint8_t)>(sysslot::SlkOpenSocket, kPort, &socket, 1)), 0);
    // 100 bounds the gap between one packet's bytes. It does not bound the receive as a whole.
    EXPECT_EQ(Sys<SocketSetTimeout>(sysslot::SlkSocketSetTimeout, socket, 100), 0);
    // The receive itself would wait for ever; the packet begins and then nothing more comes.
    auto receiving = std::async(std::launch::async, [socket] {
        SlkPktHeaderType header{};
        uint8_t body[16];
        // A time-out of -1 means the receive would never time out by itself, so only the byte
        // time-out can end it.
        return Sys<uint16_t(uint16_t, uint8_t, SlkPktHeaderType*, void*, uint16_t, int32_t)>(
            sysslot::SlkReceivePacket, socket, 1, &header, body, sizeof body, -1);
    });
    PeerWrites("\xBE\xEF\xED\x05");
    ASSERT_EQ(receiving.wait_for(kDeadline), std::future_status::ready);
    // The header stays incomplete, and once the gap passes the byte time-out the receive answers
    // slkErrTimeout.
    EXPECT_EQ(receiving.get(), slkErrTimeout);
    EXPECT_EQ(Sys<uint16_t(uint16_t)>(sysslot::SlkCloseSocket, socket), 0);
    EXPECT_EQ(Sys<uint16_t()>(sysslot::SlkClose), 0);
}

}  // namespace
}  // namespace vantor::os
