// Breakpoints never outlive a debug session in stored code. A 68K application
// (tests/breakpoints/BreakApp.c), installed by a remote import into kez-host's storage file (not
// by the autoload folder, whose import at each boot would hide a change of its code), stops for
// the debugger at its start; the test is the debugger, speaking the nub's packets on the link,
// and plants breakpoints through the nub. The OS is then ended by SIGTERM, a soft reset or kill -9
// with breakpoints planted: the application's code resource, read from the storage file itself,
// is the imported image after each clean end, and after a kill once the next boot has run. The
// search ends sessions at random moments (while the application runs with breakpoints planted,
// while it is stopped, while it steps, while the nub plants or takes out its breakpoints).
//
// The search runs VANTOR_BREAKPOINT_MOMENTS moments (4 by default) from VANTOR_BREAKPOINT_SEED (1):
//   VANTOR_BREAKPOINT_SEED=7 VANTOR_BREAKPOINT_MOMENTS=120 build/test/tests/system_breakpoints_tests
//       --gtest_filter='*Search*'
//
// The remote-access port is fixed: this program runs in a network namespace of its own
// (kez/tests/OwnNetwork.cpp).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "common/SerialLinkPacket.h"
#include "tamsk/board/tests/TestPorts.h"
#include "tests/exits/ExitsKit.h"

namespace {

namespace fs = std::filesystem;
using namespace exits;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kTrap = 0x4E40;
constexpr uint32_t kSrTrace = 0x8000;

int Connect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

bool ReadAll(int fd, uint8_t* p, size_t n, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (n) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        pollfd w{fd, POLLIN, 0};
        if (left <= 0 || poll(&w, 1, static_cast<int>(left)) <= 0) return false;
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// The debugger's end of the nub's link: serial link packets on socket 0.
class NubLink {
  public:
    explicit NubLink(int fd) : fd_(fd) {}
    ~NubLink() {
        if (fd_ >= 0) close(fd_);
    }
    bool Send(const Bytes& body) {
        vantor::SlkPktHeaderType header{};
        uint8_t packet[400];
        const size_t n = vantor::SlkEncodePacket(header, body.data(), body.size(), packet, sizeof packet);
        return send(fd_, packet, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
    }
    // The next packet's body, messages (command 127) passed over.
    bool Receive(Bytes* body, int seconds) {
        for (;;) {
            uint8_t head[10], crc[2];
            if (!ReadAll(fd_, head, 10, seconds)) return false;
            body->resize(vantor::ReadBE16(head + 6));
            if (!ReadAll(fd_, body->data(), body->size(), seconds) || !ReadAll(fd_, crc, 2, seconds)) return false;
            if (body->empty() || (*body)[0] != 0x7F) return true;
        }
    }
    // The next stop report.
    bool AwaitStop(Bytes* stop, int seconds = kStartSeconds) {
        while (Receive(stop, seconds))
            if ((*stop)[0] == 0x80 && stop->size() >= 80) return true;
        return false;
    }
    // The breakpoint table: entries 0 to 4 (enabled), the temporary entry 5 empty.
    bool SetBreakpoints(const std::vector<uint32_t>& addresses) {
        Bytes body(38, 0);
        body[0] = 12;
        for (size_t i = 0; i < addresses.size() && i < 5; ++i) {
            vantor::WriteBE32(&body[2 + 6 * i], addresses[i]);
            body[2 + 6 * i + 4] = 1;
        }
        Bytes reply;
        return Send(body) && Receive(&reply, kExitSeconds) && !reply.empty() && reply[0] == 0x8C;
    }
    // Lets the application go on from `stop` at `pc`, one instruction only with `step`.
    bool Continue(const Bytes& stop, uint32_t pc, bool step) {
        Bytes body(90, 0);
        body[0] = 7;
        std::copy(stop.begin() + 6, stop.begin() + 80, body.begin() + 2);
        vantor::WriteBE32(&body[2 + 68], pc);
        uint16_t sr = vantor::ReadBE16(&body[2 + 72]);
        sr = static_cast<uint16_t>(step ? sr | kSrTrace : sr & ~kSrTrace);
        vantor::WriteBE16(&body[2 + 72], sr);
        return Send(body);
    }

  private:
    int fd_;
};

uint32_t StopPC(const Bytes& stop) { return vantor::ReadBE32(&stop[6 + 68]); }
uint32_t StopD(const Bytes& stop, int n) { return vantor::ReadBE32(&stop[6 + 4 * n]); }
uint16_t StopVector(const Bytes& stop) { return vantor::ReadBE16(&stop[4]); }

// A command of the remote-access server: a 12-byte little-endian header and its data; the reply's
// status, or -1 when none came.
int64_t Remote(int fd, uint16_t opcode, const Bytes& data) {
    Bytes request(12, 0);
    const auto length = static_cast<uint32_t>(data.size());
    std::memcpy(&request[0], &length, 4);
    std::memcpy(&request[4], &opcode, 2);
    const uint16_t version = 0x100;
    std::memcpy(&request[6], &version, 2);
    request.insert(request.end(), data.begin(), data.end());
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return -1;
    uint8_t reply[12];
    if (!ReadAll(fd, reply, sizeof reply, kExitSeconds)) return -1;
    uint32_t status, replyLength;
    std::memcpy(&replyLength, reply, 4);
    std::memcpy(&status, reply + 8, 4);
    Bytes rest(replyLength);
    if (status == 0 && replyLength && !ReadAll(fd, rest.data(), rest.size(), kExitSeconds)) return -1;
    return status;
}

Bytes Word(uint32_t value) {
    Bytes b(4);
    std::memcpy(b.data(), &value, 4);
    return b;
}

// A session of the given type with the server on 127.0.0.1:34130; -1 when it cannot be opened.
int RemoteSession(uint32_t type) {
    int fd = Connect(34130);
    if (fd >= 0 && Remote(fd, 1, Word(type)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// The places where `code` lies in `file` (found by its first bytes), and the offsets in it of the
// words that differ there from `code`.
struct Copies {
    size_t found = 0;
    std::map<uint32_t, uint16_t> differences;  // offset in the code -> the word the file holds
};
Copies FindCode(const Bytes& file, const Bytes& code) {
    Copies c;
    constexpr size_t kHead = 32;
    if (code.size() < kHead) return c;
    for (auto at = std::search(file.begin(), file.end(), code.begin(), code.begin() + kHead); at != file.end();
         at = std::search(at + 1, file.end(), code.begin(), code.begin() + kHead)) {
        const size_t offset = static_cast<size_t>(at - file.begin());
        if (offset + code.size() > file.size()) break;
        ++c.found;
        for (size_t i = 0; i + 1 < code.size(); i += 2)
            if (file[offset + i] != code[i] || file[offset + i + 1] != code[i + 1])
                c.differences[static_cast<uint32_t>(i)] = vantor::ReadBE16(&file[offset + i]);
    }
    return c;
}

class Breakpoints : public RunFolderTest<int> {
  protected:
    void SetUp() override {
        RunFolderTest<int>::SetUp();
        argv_ = KezHostIn(dir_, "break-app");
        ASSERT_FALSE(argv_.empty()) << ReadFile(dir_ + "/rom.log");
        // Not in the autoload folder: the remote import installs it once, and nothing replaces it.
        fs::remove(dir_ + "/autoload/app.vrx");
        argv_.insert(argv_.end(), {"--headless", "--remote-access"});
        const std::string image = std::string(VANTOR_TEST_DIR) + "/break-app.vrx";
        const std::string bytes = ReadFile(image);
        vantor::ResourceDb db;
        std::string error;
        ASSERT_TRUE(vantor::ResourceDbParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &db, &error))
            << error;
        for (const vantor::Resource& r : db.resources)
            if (r.type == vantor::FourCC("code") && r.id == 1) code_ = r.bytes;
        ASSERT_FALSE(code_.empty());
        // The first boot finds no application; the remote import installs it.
        Start();
        ASSERT_TRUE(WaitFor([&] { return Logged("OS main: up"); }, kStartSeconds)) << Log();
        int session = -1;
        ASSERT_TRUE(WaitFor([&] { return (session = RemoteSession(3)) >= 0; }, kStartSeconds)) << Log();
        Bytes import = Word(1);  // overwrite
        import.insert(import.end(), image.begin(), image.end());
        import.push_back(0);
        EXPECT_EQ(Remote(session, 8, import), 0) << Log();
        close(session);
        End(SIGTERM);
        ASSERT_FALSE(HasFailure());
        ExpectStoredCodeIsTheImage("after the import");
    }
    void TearDown() override {
        process_.reset();
        RunFolderTest<int>::TearDown();
    }

    void Start() {
        fs::remove(log_);
        port_ = tamsk::test::FreePort();
        process_ = std::make_unique<Process>(
            argv_, log_,
            std::vector<std::string>{"VANTOR_OS_REPORT=" + report_,
                                     "VANTOR_DEBUGGER_LINK=tcp-listen:" + std::to_string(port_)});
    }
    std::string Log() const { return ReadFile(log_); }
    bool Logged(const std::string& text, size_t times = 1) const { return Count(Log(), text) >= times; }
    // Ends the run with `signal`; SIGTERM must end it cleanly.
    void End(int signal) {
        process_->Signal(signal);
        ASSERT_TRUE(process_->Wait(kExitSeconds)) << Log();
        const std::string log = Log();
        if (signal == SIGTERM) {
            EXPECT_EQ(process_->How(), "exit 0") << log;
        }
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
    }
    // Waits for the application's `nth` stop at its start and attaches: the stop report; D3 to D6
    // hold Rare1, Rare2, Rare3 and Tick.
    std::unique_ptr<NubLink> Attach(Bytes* stop, size_t nth = 1) {
        EXPECT_TRUE(WaitFor([&] { return Logged("break-app: stopping for the debugger", nth) || process_->Ended(); },
                            kStartSeconds))
            << Log();
        int fd = -1;
        EXPECT_TRUE(WaitFor([&] { return (fd = Connect(port_)) >= 0 || process_->Ended(); }, kStartSeconds)) << Log();
        auto link = std::make_unique<NubLink>(fd);
        EXPECT_TRUE(fd >= 0 && link->AwaitStop(stop)) << Log();
        return link;
    }
    Bytes StorageFile() const {
        const std::string text = ReadFile(dir_ + "/storage.img");
        return Bytes(text.begin(), text.end());
    }
    void ExpectStoredCodeIsTheImage(const std::string& when) {
        const Copies c = FindCode(StorageFile(), code_);
        EXPECT_GE(c.found, 1u) << when;
        for (const auto& [offset, word] : c.differences)
            ADD_FAILURE() << when << ": the stored code holds " << std::hex << word << " at offset " << offset;
    }

    // A soft reset through the remote-access server, the debugger gone: the next boot's application
    // waits for the debugger at its start, the journal holding nothing and the stored code the image;
    // then SIGTERM ends that wait cleanly and leaves the image.
    void SoftReset(std::unique_ptr<NubLink>* link) {
        int session = -1;
        ASSERT_TRUE(WaitFor([&] { return (session = RemoteSession(2)) >= 0; }, kStartSeconds)) << Log();
        EXPECT_EQ(Remote(session, 3, {}), 0) << Log();
        close(session);
        link->reset();
        ASSERT_TRUE(WaitFor([&] { return Logged("kez-host: boot 2") && Logged("break-app: stopping", 2); },
                            kStartSeconds))
            << Log();
        // The first boot may have put back what a kill before it left; the reset leaves nothing.
        const std::string log = Log();
        EXPECT_EQ(log.find("breakpoint journal:", log.find("kez-host: boot 2")), std::string::npos) << log;
        ExpectStoredCodeIsTheImage("after the soft reset");
        End(SIGTERM);
        ExpectStoredCodeIsTheImage("after the SIGTERM that followed");
    }

    std::vector<std::string> argv_;
    std::unique_ptr<Process> process_;
    uint16_t port_ = 0;
    Bytes code_;
};

// The three ends with breakpoints planted in the running application's code: after SIGTERM and
// after a soft reset (read while the next boot's application waits for the debugger, which the
// SIGTERM then ends cleanly) the stored code is the image; after kill -9 the file holds TRAP #0 at
// the three breakpoints until the next boot puts the words back, before anything runs.
TEST_F(Breakpoints, StoredCodeIsTheImageAfterEveryEnd) {
    enum class Way { kTerm, kSoftReset, kKill };
    for (Way end : {Way::kTerm, Way::kSoftReset, Way::kKill}) {
        const char* name = end == Way::kTerm ? "SIGTERM" : end == Way::kSoftReset ? "soft reset" : "kill -9";
        SCOPED_TRACE(name);
        Start();
        Bytes stop;
        std::unique_ptr<NubLink> link = Attach(&stop);
        ASSERT_FALSE(HasFailure());
        const uint32_t pc = StopPC(stop);
        const std::vector<uint32_t> rare = {StopD(stop, 3), StopD(stop, 4), StopD(stop, 5)};
        ASSERT_TRUE(link->SetBreakpoints(rare)) << Log();
        ASSERT_TRUE(link->Continue(stop, pc + 2, false));  // past the application's own TRAP #0
        // The nub plants the breakpoints before the application goes on.
        ASSERT_TRUE(WaitFor([&] { return Logged("break-app: running"); }, kStartSeconds)) << Log();
        if (end == Way::kTerm) {
            End(SIGTERM);
            ExpectStoredCodeIsTheImage("after SIGTERM");
        } else if (end == Way::kSoftReset) {
            SoftReset(&link);
        } else {
            End(SIGKILL);
            // Each breakpoint's TRAP #0 is in the file, and nothing else changed.
            const Copies killed = FindCode(StorageFile(), code_);
            EXPECT_EQ(killed.differences.size(), 3u);
            for (const auto& [offset, word] : killed.differences) EXPECT_EQ(word, kTrap) << std::hex << offset;
            Start();
            Bytes again;
            link = Attach(&again);
            ASSERT_FALSE(HasFailure());
            EXPECT_TRUE(Logged("OS main: put back 3 words that the debugger had planted")) << Log();
            ExpectStoredCodeIsTheImage("after the boot that followed the kill");
            End(SIGTERM);
        }
        ASSERT_FALSE(HasFailure());
    }
}

// A breakpoint in the storage heap that no open database's resource holds (here the database
// store's own header, whose third word is reserved) could be named by no journal entry: it is not
// planted, while one in the application's code is. The storage file, mapped shared, shows the
// running process's storage.
TEST_F(Breakpoints, ABreakpointInStorageThatNoResourceHoldsIsNotPlanted) {
    Start();
    Bytes stop;
    std::unique_ptr<NubLink> link = Attach(&stop);
    ASSERT_FALSE(HasFailure());
    const std::string log = Log();
    const size_t heap = log.find("Storage Heap: ");
    ASSERT_NE(heap, std::string::npos) << log;
    const uint32_t base = static_cast<uint32_t>(std::strtoul(log.c_str() + log.find('@', heap) + 1, nullptr, 16));
    const Bytes before = StorageFile();
    const Bytes magic = {'V', 'S', 'T', 'R', 0, 1};
    const auto header = std::search(before.begin(), before.end(), magic.begin(), magic.end());
    ASSERT_NE(header, before.end());
    const auto reserved = static_cast<uint32_t>(header - before.begin()) + 6;
    ASSERT_TRUE(link->SetBreakpoints({StopD(stop, 3), base + reserved})) << Log();
    ASSERT_TRUE(link->Continue(stop, StopPC(stop) + 2, false));
    ASSERT_TRUE(WaitFor([&] { return Logged("break-app: running"); }, kStartSeconds)) << Log();
    const Bytes running = StorageFile();
    EXPECT_EQ(vantor::ReadBE16(&running[reserved]), vantor::ReadBE16(&before[reserved]));
    const Copies code = FindCode(running, code_);
    EXPECT_EQ(code.differences.size(), 1u);
    End(SIGTERM);
    ExpectStoredCodeIsTheImage("after SIGTERM");
}

// The offset in the code resource of one of the application's functions (its code is linked at 0).
uint32_t FunctionOffset(const std::string& name) {
    FILE* p = popen("m68k-linux-gnu-nm " VANTOR_TEST_DIR "/break-app.elf", "r");
    uint32_t found = 0xFFFFFFFF;
    char line[256];
    while (p && fgets(line, sizeof line, p)) {
        char address[64], kind[8], symbol[128];
        if (std::sscanf(line, "%63s %7s %127s", address, kind, symbol) == 3 && name == symbol)
            found = static_cast<uint32_t>(std::strtoul(address, nullptr, 16));
    }
    if (p) pclose(p);
    return found;
}

// A shutdown while the application waits for the debugger, which never comes, is clean: at its own
// TRAP #0, and at a TRAP #0 left in its stored code by an older run (no journal names it). The link
// closed, the application's run ends at the trap: over Keep's first instruction, going on past the
// trap would store through a register that the lost instruction sets, into the code; in Tick,
// which runs in a callback from native code, the run that called the native code ends too, at its
// next trap, which is no unknown trap.
TEST_F(Breakpoints, ASigtermWhileTheApplicationWaitsForTheDebuggerEndsCleanly) {
    const Bytes imported = StorageFile();
    for (const char* leftOver : {static_cast<const char*>(nullptr), "Tick", "Keep"}) {
        SCOPED_TRACE(leftOver ? std::string("at a TRAP #0 left in ") + leftOver : "at its own TRAP #0");
        if (leftOver) {
            const uint32_t offset = FunctionOffset(leftOver);
            ASSERT_NE(offset, 0xFFFFFFFFu);
            Bytes file = imported;
            constexpr size_t kHead = 32;
            auto at = std::search(file.begin(), file.end(), code_.begin(), code_.begin() + kHead);
            ASSERT_NE(at, file.end());
            vantor::WriteBE16(&*(at + offset), kTrap);
            std::ofstream(dir_ + "/storage.img", std::ios::binary | std::ios::in)
                .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        }
        Start();
        size_t waits = 1;
        if (leftOver) {
            // Past its own TRAP #0, and the debugger leaves: the next stop waits for another one.
            Bytes stop;
            std::unique_ptr<NubLink> link = Attach(&stop);
            ASSERT_FALSE(HasFailure());
            waits = Count(Log(), "Waiting for the debugger") + 1;
            ASSERT_TRUE(link->Continue(stop, StopPC(stop) + 2, false));
            link.reset();
        }
        ASSERT_TRUE(WaitFor([&] { return Logged("Waiting for the debugger", waits); }, kStartSeconds)) << Log();
        End(SIGTERM);
        EXPECT_TRUE(Logged("kez-host: shutdown")) << Log();
        EXPECT_TRUE(Logged("the debugger's link is gone at a TRAP #0: the application's run ends")) << Log();
        EXPECT_FALSE(Logged("unknown A-trap")) << Log();
        ASSERT_FALSE(HasFailure());
    }
}

// The OS is ended at random moments of a debug session; after each end, the stored code is the
// image (after a kill, once the next boot has put the words back).
TEST_F(Breakpoints, TheEndSearchLeavesTheImage) {
    const char* seedText = std::getenv("VANTOR_BREAKPOINT_SEED");
    const char* momentsText = std::getenv("VANTOR_BREAKPOINT_MOMENTS");
    const unsigned seed = seedText ? static_cast<unsigned>(std::atoi(seedText)) : 1;
    const int moments = momentsText ? std::atoi(momentsText) : 4;
    std::printf("breakpoint search: seed %u, %d moments\n", seed, moments);
    std::mt19937 random(seed);
    enum Way { kTerm, kReset, kKill };
    enum Moment { kRunning, kStopped, kStepping, kPlanting, kRemoving, kMoments };
    const char* wayNames[] = {"SIGTERM", "soft reset", "kill -9"};
    const char* momentNames[] = {"running", "stopped", "stepping", "planting", "removing"};
    std::map<std::string, int> seen;
    int putBack = 0, killedWithTraps = 0;
    size_t expectedPutBack = 0;
    bool afterKill = false;
    for (int moment = 0; moment < moments; ++moment) {
        const Way way = static_cast<Way>(random() % 3);
        const Moment when = static_cast<Moment>(random() % kMoments);
        const int rounds = static_cast<int>(random() % 4);
        const int delayMs = static_cast<int>(random() % 30);
        const std::string what = std::string(wayNames[way]) + " while " + momentNames[when];
        SCOPED_TRACE("seed " + std::to_string(seed) + " moment " + std::to_string(moment) + ": " + what + ", " +
                     std::to_string(rounds) + " rounds, +" + std::to_string(delayMs) + " ms");
        ++seen[what];
        Start();
        Bytes stop;
        std::unique_ptr<NubLink> link = Attach(&stop);
        ASSERT_FALSE(HasFailure());
        // What a kill before this boot left is back before the application runs (a kill between an
        // entry and its word leaves an entry with nothing to put back); a clean end left nothing.
        EXPECT_EQ(Count(Log(), "breakpoint journal: put back the word"), expectedPutBack) << Log();
        EXPECT_FALSE(Logged("breakpoint journal: a damaged")) << Log();
        if (!afterKill) {
            EXPECT_FALSE(Logged("breakpoint journal:")) << Log();
        }
        putBack += static_cast<int>(expectedPutBack);
        ExpectStoredCodeIsTheImage("at the start");
        ASSERT_FALSE(HasFailure());
        const uint32_t tick = StopD(stop, 6);
        std::vector<uint32_t> breakpoints = {StopD(stop, 3), StopD(stop, 4), StopD(stop, 5)};
        if (when != kRunning) breakpoints.push_back(tick);
        ASSERT_TRUE(link->SetBreakpoints(breakpoints)) << Log();
        ASSERT_TRUE(link->Continue(stop, StopPC(stop) + 2, false));
        if (when == kRunning) {
            ASSERT_TRUE(WaitFor([&] { return Logged("break-app: running"); }, kStartSeconds)) << Log();
        } else {
            // Stops at Tick, each round going on from the last (a step over the breakpoint first).
            for (int round = 0; round <= rounds; ++round) {
                ASSERT_TRUE(link->AwaitStop(&stop)) << Log();
                if (round == rounds) break;
                ASSERT_TRUE(link->Continue(stop, StopPC(stop), false));
            }
            if (when == kStepping) {
                for (int step = 0; step < rounds + 1; ++step) {
                    ASSERT_TRUE(link->Continue(stop, StopPC(stop), true));
                    ASSERT_TRUE(link->AwaitStop(&stop)) << Log();
                    EXPECT_EQ(StopVector(stop), 0x24);
                }
                ASSERT_TRUE(link->Continue(stop, StopPC(stop), true));
            } else if (when == kPlanting || when == kRemoving) {
                ASSERT_TRUE(link->Continue(stop, StopPC(stop), false));
                // Planting follows the continue at once; the next stop at Tick takes them out.
                if (when == kRemoving) std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (way == kTerm) {
            End(SIGTERM);
            ExpectStoredCodeIsTheImage("after SIGTERM");
            expectedPutBack = 0;
            afterKill = false;
        } else if (way == kReset) {
            SoftReset(&link);
            expectedPutBack = 0;
            afterKill = false;
        } else {
            End(SIGKILL);
            // Only breakpoints' words may differ, each holding TRAP #0; the next boot puts them back.
            const Copies killed = FindCode(StorageFile(), code_);
            for (const auto& [offset, word] : killed.differences) EXPECT_EQ(word, kTrap) << std::hex << offset;
            expectedPutBack = killed.differences.size();
            killedWithTraps += expectedPutBack ? 1 : 0;
            afterKill = true;
        }
        std::printf("breakpoint search: moment %d, %s: done\n", moment, what.c_str());
        if (HasFailure()) break;
    }
    // A last boot puts back what the last kill left.
    if (!HasFailure() && afterKill) {
        Start();
        Bytes stop;
        std::unique_ptr<NubLink> link = Attach(&stop);
        EXPECT_EQ(Count(Log(), "breakpoint journal: put back the word"), expectedPutBack) << Log();
        putBack += static_cast<int>(expectedPutBack);
        ExpectStoredCodeIsTheImage("at the last start");
        End(SIGTERM);
    }
    for (const auto& [what, count] : seen) std::printf("breakpoint search: %s: %d\n", what.c_str(), count);
    std::printf("breakpoint search: %d kills left TRAP #0 in the file; %d words put back at the next boots\n",
                killedWithTraps, putBack);
}

}  // namespace
