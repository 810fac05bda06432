// The debugger nub against a scripted debugger on the other end of a socket pair that the
// stand-in OS serves as the debugger's port: stops and their reports, trap breaks, the
// breakpoint-suspend toggle, commands without a reply, the A7 copies of a register write,
// requests whose lengths or parameter lists run past the packet buffer, remote calls on a stack of
// nothing, and writes to memory that cannot be written.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <vector>

#include "M68kTestKit.h"
#include "common/BigEndian.h"
#include "common/SerialLinkPacket.h"
#include "common/module/A68kCalls.h"
#include "common/module/A68kSlots.h"
#include "common/module/KezSlots.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelExports.h"
#include "morvel/nub/DebuggerNub.h"
#include "morvel/traps/TrapTable.h"
#include "standin/os/SerialPorts.h"
#include "standin/os/StandinOs.h"

namespace morvel::test {
namespace {

using Bytes = std::vector<uint8_t>;

uint8_t NotProtected() {
    return 1;
}
// As the hosts answer it: the memory the stand-in handed out (the nub's packet buffer is a chunk).
uint32_t HostAreaSize(uint32_t address, uint32_t flag) {
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}
void Nothing(uint32_t) {}

// The debugger's end: reads packets, hands each stop report to the script, which sends requests
// and reads their replies; the script's last request lets the application go on.
class FakeDebugger {
  public:
    using Script = std::function<void(FakeDebugger&, const Bytes& stop)>;
    FakeDebugger(int fd, Script script) : fd_(fd), script_(std::move(script)) {
        thread_ = std::thread([this] {
            for (Bytes p; Receive(&p);) {
                if (!p.empty() && p[0] == 0x80) {
                    stops.push_back(p);
                    script_(*this, p);
                } else {
                    unasked.push_back(p);
                }
            }
        });
    }
    ~FakeDebugger() { Join(); }
    // Waits until the other end has closed (and the script is done).
    void Join() {
        if (thread_.joinable()) thread_.join();
    }
    void Send(const Bytes& body) {
        vantor::SlkPktHeaderType header{};
        uint8_t packet[400];
        size_t n = vantor::SlkEncodePacket(header, body.data(), body.size(), packet, sizeof packet);
        ASSERT_EQ(write(fd_, packet, n), static_cast<ssize_t>(n));
    }
    bool Receive(Bytes* body) {
        uint8_t head[10];
        if (!ReadAll(head, 10)) return false;
        body->resize(vantor::ReadBE16(head + 6));
        uint8_t crc[2];
        return ReadAll(body->data(), body->size()) && ReadAll(crc, 2);
    }
    // A message can come before the reply, as it does to the debugger: it is kept as unasked.
    Bytes Request(const Bytes& body) {
        Send(body);
        Bytes reply;
        while (Receive(&reply) && !reply.empty() && !(reply[0] & 0x80)) unasked.push_back(reply);
        return reply;
    }
    // Continue from a stop's registers; `pcDelta` moves PC, `trace` sets the trace bit.
    void Continue(const Bytes& stop, int32_t pcDelta = 0, bool trace = false) {
        Bytes body(90, 0);
        body[0] = 7;
        std::copy(stop.begin() + 6, stop.begin() + 80, body.begin() + 2);
        vantor::WriteBE32(&body[2 + 68], vantor::ReadBE32(&stop[6 + 68]) + pcDelta);
        if (trace) body[2 + 72] |= 0x80;
        Send(body);
    }
    std::vector<Bytes> stops, unasked;

  private:
    bool ReadAll(uint8_t* p, size_t n) {
        while (n) {
            ssize_t r = read(fd_, p, n);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    int fd_;
    Script script_;
    std::thread thread_;
};

uint32_t StopPC(const Bytes& stop) {
    return vantor::ReadBE32(&stop[6 + 68]);
}
uint16_t StopVector(const Bytes& stop) {
    return vantor::ReadBE16(&stop[4]);
}

class NubTest : public MorvelTest {
  protected:
    void SetUp() override {
        MorvelTest::SetUp();
        // One table for the whole program: Morvel's import keeps it once bound.
        static std::vector<vantor::ModuleProc> kez(vantor::kKezSlots, nullptr);
        kez[vantor::kezslot::HALMemoryIsProtected] = reinterpret_cast<vantor::ModuleProc>(&NotProtected);
        kez[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&HostAreaSize);
        kez[vantor::kezslot::KALNullEntry151] = reinterpret_cast<vantor::ModuleProc>(&Nothing);
        vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, kez.data(), vantor::kKezSlots);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        ASSERT_TRUE(vantor::os::SerialPortAttach(0x8002, fds_[0]));
        ASSERT_EQ(TrapTableCreate(&ctx_.state), 0);
        SetGlobalContext(&ctx_.state);
        // The stack (in the dynamic region, as an application's is) and the code are the readable
        // memory.
        code_.assign(256, 0);
        ctx_.state.regions[0] = {Addr(ctx_.stack.data()), static_cast<uint32_t>(ctx_.stack.size())};
        ctx_.state.regions[1] = {Addr(code_.data()), static_cast<uint32_t>(code_.size())};
    }
    void TearDown() override {
        DbgNubClose(&ctx_.state);
        SetGlobalContext(nullptr);
        vantor::os::SerialPortDetach(0x8002);
        close(fds_[0]);
        close(fds_[1]);
        vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
        MorvelTest::TearDown();
    }
    uint16_t Run(const std::string& src, FakeDebugger::Script script) {
        Bytes bytes = Assemble(src);
        std::copy(bytes.begin(), bytes.end(), code_.begin());
        FakeDebugger debugger(fds_[1], std::move(script));
        uint16_t r = Call68KCode(&ctx_.state, Addr(code_.data()), 0);
        shutdown(fds_[0], SHUT_WR);  // ends the debugger's reading
        debugger.Join();
        stops_ = debugger.stops;
        unasked_ = debugger.unasked;
        return r;
    }
    uint32_t CodeAddr() { return Addr(code_.data()); }
    TestContext ctx_;
    Bytes code_;
    std::vector<Bytes> stops_, unasked_;
    int fds_[2] = {-1, -1};
};

TEST_F(NubTest, StopsReportAndGoOnWithTheDebuggersRegisters) {
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("moveq #5,%d3\n trap #0\n addq.l #1,%d3\n trap #8\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      if (d.stops.size() == 1) {
                          replies.push_back(d.Request({5, 0}));  // registers
                          Bytes write = {6, 0};
                          write.insert(write.end(), s.begin() + 6, s.begin() + 80);
                          vantor::WriteBE32(&write[2 + 12], 40);  // D3
                          replies.push_back(d.Request(write));
                          d.Send({23, 0});                       // flash: no reply
                          replies.push_back(d.Request({0, 0}));  // so this reply comes next
                          Bytes after = d.Request({5, 0});
                          Bytes stop = s;
                          std::copy(after.begin() + 2, after.begin() + 76, stop.begin() + 6);
                          d.Continue(stop, 2);  // past the TRAP #0
                      } else {
                          d.Continue(s);
                      }
                  }),
              0);
    EXPECT_EQ(ctx_.state.D[3], 41u);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0][0], 0x85);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][2 + 12]), 5u);
    EXPECT_EQ(replies[1], (Bytes{0x86, 0}));
    EXPECT_EQ(replies[2][0], 0x80);
    EXPECT_EQ(replies[2][2], 0);  // a state request's reason
    ASSERT_EQ(stops_.size(), 2u);
    EXPECT_EQ(stops_[0][2], 1);  // the first report after the state was made
    EXPECT_EQ(StopVector(stops_[0]), 0x80);
    EXPECT_EQ(StopPC(stops_[0]), CodeAddr() + 2);  // at the TRAP #0 itself
    EXPECT_EQ(stops_[1][2], 0);
    EXPECT_EQ(StopVector(stops_[1]), 0xBC);
    EXPECT_EQ(StopPC(stops_[1]), CodeAddr() + 8);  // after the TRAP #8
}

void SetD0(EmulState* s, uint16_t) {
    s->D[0] = 77;
}

TEST_F(NubTest, TrapBreaksStopAtTheTrapInstruction) {
    ASSERT_EQ(A68kSetTrapAddress(&ctx_.state, 0x123, SetD0), 0);
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n trap #15\n .short 0xA123\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      if (d.stops.size() == 1) {
                          replies.push_back(d.Request({17, 0, 0x01, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}));
                          replies.push_back(d.Request({16, 0}));
                          d.Continue(s, 2);
                      } else {
                          d.Request({17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
                          d.Continue(s);
                      }
                  }),
              0);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0][0], 0x91);
    EXPECT_EQ(replies[1], (Bytes{0x90, 0, 0x01, 0x23, 0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(stops_.size(), 2u);
    EXPECT_EQ(StopVector(stops_[1]), 0x28);
    EXPECT_EQ(StopPC(stops_[1]), CodeAddr() + 2);  // the TRAP #15
    EXPECT_EQ(ctx_.state.D[0], 77u);               // and the trap ran afterwards
}

TEST_F(NubTest, SuspendedBreakpointsStayOutOfTheCode) {
    std::vector<Bytes> toggles;
    ASSERT_EQ(Run("trap #0\n nop\n nop\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes set(38, 0);
                      set[0] = 12;
                      vantor::WriteBE32(&set[2], CodeAddr() + 4);
                      set[6] = 1;
                      d.Request(set);
                      toggles.push_back(d.Request({13, 0}));
                      toggles.push_back(d.Request({13, 0}));
                      toggles.push_back(d.Request({13, 0}));
                      d.Continue(s, 2);
                  }),
              0);
    ASSERT_EQ(toggles.size(), 3u);
    EXPECT_EQ(toggles[0], (Bytes{0x8D, 0, 1, 0}));
    EXPECT_EQ(toggles[1], (Bytes{0x8D, 0, 0, 0}));
    EXPECT_EQ(toggles[2], (Bytes{0x8D, 0, 1, 0}));
    EXPECT_EQ(stops_.size(), 1u);                    // the breakpoint was not installed
    EXPECT_EQ(vantor::ReadBE16(&code_[4]), 0x4E71);  // the NOP is still there
}

// Two breakpoints at one address (a `gt` to a breakpoint's address sets the temporary one there
// too): the second saved the first's TRAP #0, and taking them out leaves the instruction, at the
// stop and after the session.
TEST_F(NubTest, TwoBreakpointsAtOneAddressLeaveTheInstruction) {
    std::vector<uint16_t> atStop;
    ASSERT_EQ(Run("trap #0\n nop\n nop\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes set(38, 0);
                      set[0] = 12;
                      if (d.stops.size() == 1) {
                          for (int i : {0, 5}) {
                              vantor::WriteBE32(&set[2 + 6 * i], CodeAddr() + 4);
                              set[2 + 6 * i + 4] = 1;
                          }
                          d.Request(set);
                          d.Continue(s, 2);
                      } else if (d.stops.size() == 2) {
                          atStop.push_back(vantor::ReadBE16(&code_[4]));
                          d.Request(set);  // none
                          d.Continue(s);
                      } else {
                          d.Continue(s, 2);  // a TRAP #0 left in the code: past it
                      }
                  }),
              0);
    ASSERT_EQ(stops_.size(), 2u);
    EXPECT_EQ(StopPC(stops_[1]), CodeAddr() + 4);
    EXPECT_EQ(atStop, std::vector<uint16_t>{0x4E71});
    EXPECT_EQ(vantor::ReadBE16(&code_[4]), 0x4E71);
}

TEST_F(NubTest, RegisterWritesKeepTheChangedCopyOfA7) {
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      uint32_t a7 = vantor::ReadBE32(&s[6 + 60]);
                      Bytes write = {6, 0};
                      write.insert(write.end(), s.begin() + 6, s.begin() + 80);
                      vantor::WriteBE32(&write[2 + 60], a7 - 8);  // only the first copy edited
                      d.Request(write);
                      replies.push_back(d.Request({5, 0}));
                      vantor::WriteBE32(&write[2 + 60], a7 - 8);
                      vantor::WriteBE32(&write[2 + 64], a7);  // both differ now: the second wins
                      d.Request(write);
                      replies.push_back(d.Request({5, 0}));
                      d.Continue(s, 2);
                  }),
              0);
    ASSERT_EQ(replies.size(), 2u);
    uint32_t a7 = vantor::ReadBE32(&stops_[0][6 + 60]);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][2 + 60]), a7 - 8);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][2 + 64]), a7 - 8);
    EXPECT_EQ(vantor::ReadBE32(&replies[1][2 + 64]), a7);
}

TEST_F(NubTest, LengthsAndParameterListsStayInsideThePacketBuffer) {
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes read = {1, 0, 0, 0, 0, 0, 0xFF, 0xFF};
                      vantor::WriteBE32(&read[2], CodeAddr());
                      replies.push_back(d.Request(read));
                      Bytes write(16, 0x4E);
                      write[0] = 2;
                      write[1] = 0;
                      vantor::WriteBE32(&write[2], CodeAddr() + 128);
                      write[6] = write[7] = 0xFF;
                      replies.push_back(d.Request(write));
                      // A remote call whose 1000 parameters run far past the buffer is not made.
                      Bytes call(40, 0);
                      call[0] = 10;
                      vantor::WriteBE16(&call[2], 0xA123);
                      vantor::WriteBE32(&call[4], 0x11111111);
                      vantor::WriteBE16(&call[6], 40);
                      vantor::WriteBE16(&call[12], 1000);
                      for (size_t i = 14; i + 1 < call.size(); i += 2) call[i + 1] = 4;
                      replies.push_back(d.Request(call));
                      d.Continue(s, 2);
                  }),
              0);
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0].size(), 272u);  // 270 bytes at most, after the command bytes
    EXPECT_EQ(replies[0][0], 0x81);
    EXPECT_EQ(vantor::ReadBE16(&replies[0][2]), 0x4E40);  // the code read back
    EXPECT_EQ(replies[1], (Bytes{0x82, 0}));
    // The 8 data bytes that came with the request, and not one byte of the buffer's rest.
    EXPECT_EQ(Bytes(code_.begin() + 128, code_.begin() + 136), Bytes(8, 0x4E));
    EXPECT_EQ(Bytes(code_.begin() + 136, code_.end()), Bytes(120, 0));
    EXPECT_EQ(replies[2][0], 0x8A);
    EXPECT_EQ(ctx_.state.D[0], 0u);  // trap 0xA123 did not run
}

// A remote call runs the trap on the stopped context's stack: the reply has the request's size and
// layout, with D0 and a by-reference parameter's data as the call left them. A write whose length
// runs past the data that arrived writes only that data, even over a buffer an earlier, longer
// packet filled.
TEST_F(NubTest, RemoteCallsAnswerWithTheRequestsSizeAndWritesOnlyWhatArrived) {
    std::vector<Bytes> replies;
    uint32_t a7 = 0;
    ASSERT_EQ(Run("trap #0\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      a7 = vantor::ReadBE32(&s[6 + 60]);
                      // StrLen("hello"): header 14, then the by-reference text (6 bytes): 22.
                      Bytes call = {10, 0, 0xA0, 0xC7, 0, 0, 0, 22, 0, 0, 0, 0, 0, 1, 1, 6};
                      for (char c : std::string("hello")) call.push_back(static_cast<uint8_t>(c));
                      call.push_back(0);
                      replies.push_back(d.Request(call));
                      Bytes fill(108, 0x55);  // leaves its bytes in the nub's buffer
                      fill[0] = 2;
                      fill[1] = 0;
                      vantor::WriteBE32(&fill[2], CodeAddr() + 8);
                      vantor::WriteBE16(&fill[6], 100);
                      replies.push_back(d.Request(fill));
                      Bytes write = {2, 0, 0, 0, 0, 0, 0, 64, 1, 2, 3, 4};  // 4 data bytes, length 64
                      vantor::WriteBE32(&write[2], CodeAddr() + 128);
                      replies.push_back(d.Request(write));
                      d.Continue(s, 2);
                  }),
              0);
    ASSERT_EQ(replies.size(), 3u);
    ASSERT_EQ(replies[0].size(), 22u);
    EXPECT_EQ(replies[0][0], 0x8A);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][4]), 5u);  // D0: the length
    EXPECT_EQ(std::string(replies[0].begin() + 16, replies[0].end() - 1), "hello");
    EXPECT_EQ(vantor::ReadBE32(&stops_[0][6 + 60]), a7);  // the call's stack was given back
    EXPECT_EQ(replies[1], (Bytes{0x82, 0}));
    EXPECT_EQ(replies[2], (Bytes{0x82, 0}));
    EXPECT_EQ(Bytes(code_.begin() + 128, code_.begin() + 132), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(code_.begin() + 8, code_.begin() + 108), Bytes(100, 0x55));
    EXPECT_EQ(Bytes(code_.begin() + 132, code_.end()), Bytes(124, 0));  // nothing left from the fill
}

// A remote call the OS refuses (StrLen of an unusable address) is answered with the parameter
// error and no pointer; the stopped application stays where it is, the nub goes on serving, and
// the application goes on when told to.
TEST_F(NubTest, ARemoteCallGivenAWildPointerIsAnsweredAndTheApplicationStaysStopped) {
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes wild = {10, 0, 0xA0, 0xC7, 0, 0, 0,    20,   0,    0,
                                    0,  0, 0,    1,    0, 4, 0xFF, 0xFF, 0xFF, 0xF0};
                      replies.push_back(d.Request(wild));
                      Bytes call = {10, 0, 0xA0, 0xC7, 0, 0, 0, 19, 0, 0, 0, 0, 0, 1, 1, 3, 'h', 'i', 0};
                      replies.push_back(d.Request(call));
                      d.Continue(s, 2);
                  }),
              0);
    ASSERT_EQ(replies.size(), 2u);
    ASSERT_GE(replies[0].size(), 12u);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][4]), 0x0502u);  // D0
    EXPECT_EQ(vantor::ReadBE32(&replies[0][8]), 0u);       // A0
    ASSERT_GE(replies[1].size(), 12u);
    EXPECT_EQ(vantor::ReadBE32(&replies[1][4]), 2u);
    EXPECT_EQ(stops_.size(), 1u);
    ASSERT_EQ(unasked_.size(), 1u);  // the report, as a message
    EXPECT_NE(std::string(unasked_[0].begin() + 2, unasked_[0].end()).find("Invalid ptr: fffffff0"),
              std::string::npos);
}

// A remote call after the debugger set A7 to an address of nothing is not made: it is answered as a
// call the OS refuses a pointer to (the report comes as a message), with parameters and without;
// once A7 is back, calls are made again and the application goes on to its end.
TEST_F(NubTest, ARemoteCallOnAStackOfNothingIsRefusedAndTheApplicationGoesOn) {
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n moveq #9,%d1\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes write = {6, 0};
                      write.insert(write.end(), s.begin() + 6, s.begin() + 80);
                      vantor::WriteBE32(&write[2 + 64], 0xFFFFFFFE);
                      d.Request(write);
                      Bytes strLen = {10, 0, 0xA0, 0xC7, 0, 0, 0, 19, 0, 0, 0, 0, 0, 1, 1, 3, 'h', 'i', 0};
                      replies.push_back(d.Request(strLen));
                      replies.push_back(d.Request({10, 0, 0xA0, 0xC7, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0}));
                      vantor::WriteBE32(&write[2 + 64], vantor::ReadBE32(&s[6 + 64]));
                      d.Request(write);
                      replies.push_back(d.Request(strLen));
                      d.Continue(s, 2);
                  }),
              0);
    EXPECT_EQ(ctx_.state.D[1], 9u);
    ASSERT_EQ(replies.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_GE(replies[i].size(), 12u);
        EXPECT_EQ(replies[i][0], 0x8A);
        EXPECT_EQ(vantor::ReadBE32(&replies[i][4]), 0x0502u) << i;  // D0
        EXPECT_EQ(vantor::ReadBE32(&replies[i][8]), 0u) << i;       // A0
    }
    ASSERT_GE(replies[2].size(), 12u);
    EXPECT_EQ(vantor::ReadBE32(&replies[2][4]), 2u);
    ASSERT_EQ(unasked_.size(), 2u);
    EXPECT_NE(std::string(unasked_[0].begin() + 2, unasked_[0].end()).find("Invalid ptr: fffffffa"),
              std::string::npos);
    EXPECT_NE(std::string(unasked_[1].begin() + 2, unasked_[1].end()).find("Invalid ptr: fffffffe"),
              std::string::npos);
}

// A stack whose end lies right above A7 (the next page maps nothing): a call whose trap takes more
// bytes of arguments than the debugger sent would read past it, so it is refused as an invalid
// pointer, and the application goes on.
TEST_F(NubTest, ARemoteCallWhoseArgumentsWouldRunPastTheStackIsRefused) {
    void* map = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* stack = static_cast<uint8_t*>(map);
    ASSERT_EQ(munmap(stack + 4096, 4096), 0);
    // StrCopy's first argument, the last word of the page, names a buffer it may write.
    vantor::WriteBE32(stack + 4096 - 4, Addr(stack));
    vantor::os::RegisterHandedOut(stack, 4096);
    const auto saved = ctx_.state.regions[0];
    ctx_.state.regions[0] = {Addr(stack), 4096};
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n moveq #9,%d1\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes write = {6, 0};
                      write.insert(write.end(), s.begin() + 6, s.begin() + 80);
                      vantor::WriteBE32(&write[2 + 64], Addr(stack) + 4096 - 4);
                      d.Request(write);
                      // StrCopy takes 8 bytes of arguments; none are sent.
                      replies.push_back(d.Request({10, 0, 0xA0, 0xC5, 0, 0, 0, 14, 0, 0, 0, 0, 0, 0}));
                      vantor::WriteBE32(&write[2 + 64], vantor::ReadBE32(&s[6 + 64]));
                      d.Request(write);
                      d.Continue(s, 2);
                  }),
              0);
    ctx_.state.regions[0] = saved;
    EXPECT_EQ(ctx_.state.D[1], 9u);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_GE(replies[0].size(), 12u);
    EXPECT_EQ(vantor::ReadBE32(&replies[0][4]), 0x0502u);  // D0
    vantor::os::UnregisterHandedOut(stack);
    munmap(map, 4096);
}

// Memory the debugger may read but nothing may write (a ROM page) is read, and neither a memory
// write nor a breakpoint changes it: the write is answered, the breakpoint is not installed, and
// the application goes on to its end.
TEST_F(NubTest, MemoryThatCannotBeWrittenIsLeftAsItIs) {
    void* map = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* rom = static_cast<uint8_t*>(map);
    std::memset(rom, 0x4E, 4096);
    ASSERT_EQ(mprotect(rom, 4096, PROT_READ), 0);
    ctx_.state.regions[2] = {Addr(rom), 4096};
    std::vector<Bytes> replies;
    ASSERT_EQ(Run("trap #0\n moveq #9,%d1\n rts",
                  [&](FakeDebugger& d, const Bytes& s) {
                      Bytes write = {2, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 4};
                      vantor::WriteBE32(&write[2], Addr(rom) + 16);
                      replies.push_back(d.Request(write));
                      Bytes read = {1, 0, 0, 0, 0, 0, 0, 4};
                      vantor::WriteBE32(&read[2], Addr(rom) + 16);
                      replies.push_back(d.Request(read));
                      Bytes set(38, 0);
                      set[0] = 12;
                      vantor::WriteBE32(&set[2], Addr(rom) + 32);
                      set[6] = 1;
                      d.Request(set);
                      d.Continue(s, 2);
                  }),
              0);
    EXPECT_EQ(ctx_.state.D[1], 9u);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], (Bytes{0x82, 0}));
    EXPECT_EQ(replies[1], (Bytes{0x81, 0, 0x4E, 0x4E, 0x4E, 0x4E}));
    EXPECT_EQ(Bytes(rom, rom + 4096), Bytes(4096, 0x4E));
    EXPECT_EQ(stops_.size(), 1u);
    munmap(map, 4096);
}

// DbgMessage sends its text as a message body: command 127, the filler byte, the text and its zero.
TEST_F(NubTest, MessagesCarryTheirTextFromBodyOffsetTwo) {
    ASSERT_EQ(Run("trap #0\n pea text(%pc)\n trap #15\n .short 0xA081\n addq.l #4,%sp\n rts\n"
                  "text: .asciz \"hello\"\n .even",
                  [&](FakeDebugger& d, const Bytes& s) { d.Continue(s, 2); }),
              0);
    ASSERT_EQ(unasked_.size(), 1u);
    EXPECT_EQ(unasked_[0], (Bytes{0x7F, 0, 'h', 'e', 'l', 'l', 'o', 0}));
}

TEST_F(NubTest, ExportedBreakNeedsTheCallersOwnContext) {
    auto dbgBreak =
        reinterpret_cast<vantor::a68ksig::A68kDbgBreak*>(MorvelExportTable()[vantor::a68kslot::A68kDbgBreak]);
    SetCurrentContext(nullptr);  // a task without a context
    dbgBreak();
    EXPECT_EQ(ctx_.state.nub, nullptr);
    SetCurrentContext(&ctx_.state);  // the global context itself
    dbgBreak();
    EXPECT_EQ(ctx_.state.nub, nullptr);
}

}  // namespace
}  // namespace morvel::test
