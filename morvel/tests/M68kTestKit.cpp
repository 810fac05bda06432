/*
 * Helpers for the Morvel tests: running shell commands, reading pixels from xwd window dumps,
 * polling a condition, assembling 68K source into raw bytes, and answering the area-size query for
 * test memory by probing it through a pipe. The fixtures chain their SetUp calls base first, each
 * registering tables with the OS (system, emulator, Kez and, for RealKezTest, the Morvel exports)
 * that TearDown unregisters in reverse. TrapGlueTest::Run assembles a program with a 64-byte data
 * area after it, registers that buffer as handed-out memory and runs it in the shared TestContext.
 * KezHostApp drives a separate kez-host process in its own directory through xdotool and xwd, and
 * removes both when destroyed.
 */
#include "M68kTestKit.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/BigEndian.h"
#include "common/FourCC.h"
#include "common/ResourceDb.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleGlue.h"
#include "common/module/OsGlobals.h"
#include "common/module/SystemCalls.h"
#include "morvel/cpu/MorvelCpu.h"
#include "morvel/glue/MorvelCommon.h"
#include "morvel/glue/MorvelExports.h"
#include "morvel/launch/AppLaunch.h"
#include "morvel/traps/TrapTable.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinOs.h"

namespace morvel::test {

// Collects the command's whole standard output through a shell; stderr is kept only if the command
// redirects it. If popen fails the result is empty and `status` is left untouched; otherwise it
// gets pclose's raw wait status, so 0 means exit code 0.
std::string RunCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

std::string DumpWindow(const std::string& windowID) {
    // stderr is discarded, so a failed dump comes back as an empty string, which DumpPixel
    // rejects.
    return RunCommand("xwd -silent -id " + windowID + " 2>/dev/null");
}

// Reads the xwd header's big-endian fields: header size, pixmap format, width, height, byte order,
// bits per pixel, bytes per line and colour count. Returns the pixel's low three bytes as one
// number, or -1 when the dump is short, not 32-bit format 2, or the point lies outside.
int64_t DumpPixel(const std::string& dump, uint32_t x, uint32_t y) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(dump.data());
    // The header fields read here reach byte 80, so anything under 100 bytes cannot hold them.
    if (dump.size() < 100) return -1;
    const uint32_t headerSize = vantor::ReadBE32(bytes), format = vantor::ReadBE32(bytes + 8),
                   width = vantor::ReadBE32(bytes + 16), height = vantor::ReadBE32(bytes + 20),
                   byteOrder = vantor::ReadBE32(bytes + 28), bitsPerPixel = vantor::ReadBE32(bytes + 44),
                   bytesPerLine = vantor::ReadBE32(bytes + 48), colours = vantor::ReadBE32(bytes + 76);
    // Pixels follow the header and 12 bytes per colour entry. Example: header 100, no colours, 800
    // bytes per line, (3, 2): 100 + 1600 + 12 = 1712.
    const size_t at = size_t{headerSize} + size_t{colours} * 12 + size_t{y} * bytesPerLine + size_t{x} * 4;
    if (format != 2 || bitsPerPixel != 32 || x >= width || y >= height || at + 4 > dump.size()) return -1;
    const uint8_t* p = bytes + at;
    // Byte order 0 puts the low byte first; otherwise the fourth byte is the lowest. Either way
    // the top byte is dropped.
    return byteOrder == 0 ? uint32_t{p[0]} | p[1] << 8 | p[2] << 16 : uint32_t{p[3]} | p[2] << 8 | p[1] << 16;
}

bool DarkPixel(const std::string& dump, uint32_t x, uint32_t y) {
    const int64_t v = DumpPixel(dump, x, y);
    // Compares the packed value as one number, so bits 16–23 decide it in almost every case: below
    // 0x20 is dark.
    return v >= 0 && v < 0x202020;
}

bool DarkBluePixel(const std::string& dump, uint32_t x, uint32_t y) {
    const int64_t v = DumpPixel(dump, x, y);
    // Bits 16–23 must be below 0x20 and bits 0–7 above 0x80; bits 8–15 are not looked at.
    return v >= 0 && (v >> 16) < 0x20 && (v & 0xFF) > 0x80;
}

// Scans the half-open box [x0, x1) × [y0, y1); points outside the dump count as not dark.
bool AnyDarkPixel(const std::string& dump, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            if (DarkPixel(dump, x, y)) return true;
    return false;
}

// Polls every 100 ms, `seconds` × 10 times, then checks once more. With 0 seconds it checks
// exactly once.
bool Eventually(const std::function<bool()>& condition, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

// Assembles for the 68000 and keeps only the raw .text bytes. An assembler failure fails the
// current test but still returns whatever file exists, possibly nothing; if mkdtemp fails the
// result is empty and no failure is reported.
std::vector<uint8_t> Assemble(const std::string& source) {
    char dir[] = "/tmp/morvel-asm-XXXXXX";
    if (!mkdtemp(dir)) return {};
    std::string d = dir;
    // The appended newline ends the source's last line for the assembler.
    std::ofstream(d + "/a.s") << source << "\n";
    int status = 0;
    std::string log = RunCommand("m68k-linux-gnu-as -m68000 -o " + d + "/a.o " + d + "/a.s 2>&1 && " +
                                     "m68k-linux-gnu-objcopy -O binary -j .text " + d + "/a.o " + d + "/a.bin 2>&1",
                                 &status);
    EXPECT_EQ(status, 0) << log;
    std::ifstream in(d + "/a.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::error_code ignored;
    std::filesystem::remove_all(d, ignored);  // in-process: each child of this process costs a fork
    return bytes;
}

// Maps the area once and hands back the same pointer after that. MAP_FIXED_NOREPLACE makes an
// occupied range fail instead of replacing it; failure returns nullptr and leaves `area` null, so
// the next call tries again.
uint8_t* MapFixedArea() {
    static uint8_t* area = nullptr;
    if (!area) {
        void* p = mmap(reinterpret_cast<void*>(kFixedBase), kFixedSize, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // A kernel that does not know the flag treats the address as a hint, so the address that
        // came back is compared too.
        if (p == MAP_FAILED || p != reinterpret_cast<void*>(kFixedBase)) return nullptr;
        area = static_cast<uint8_t*>(p);
    }
    return area;
}

namespace {

// The tests' memory (their buffers, code and stacks, outside the stand-in's heaps) stands for
// memory the OS handed out. The default Kez table of the tests answers the area-size slot for the
// stand-in's heaps and objects, and for any other memory the test process can read (and write,
// when flag bit 0 is clear), which the kernel tells by copying it through a pipe (the bytes read
// are written back). Tests of 68K applications and of the pointer checks register Kez tables of
// their own that answer as the hosts do.
bool TestMemoryUsable(uint32_t p, uint32_t n, bool write) {
    // One pipe and lock shared by every probe, created lazily on the first call.
    static int fd[2] = {-1, -1};
    static std::mutex lock;
    std::lock_guard guard(lock);
    // Non-blocking, so a write to a full pipe or a read from an empty one returns at once instead
    // of hanging.
    if (fd[0] < 0 && pipe2(fd, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Reads back `k` bytes so the pipe is empty for the next probe; a count of zero or -1 does
    // nothing.
    auto drain = [&](long k) {
        uint8_t scratch[256];
        while (k > 0) {
            long got = syscall(SYS_read, fd[0], scratch, k < 256 ? k : 256);
            if (got <= 0) return;
            k -= got;
        }
    };
    void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(p));
    // The kernel copies from `at` itself and reports a fault as an error return rather than a
    // signal, which is how unreadable memory is told apart.
    long put = syscall(SYS_write, fd[1], at, n);
    if (put != static_cast<long>(n)) {
        drain(put);
        return false;
    }
    if (!write) {
        drain(put);
        return true;
    }
    // Reading into the same address makes the kernel write there, failing on memory that cannot be
    // written; the bytes put back are the ones just read.
    long back = syscall(SYS_read, fd[0], at, n);
    if (back != static_cast<long>(n)) drain(put - (back > 0 ? back : 0));
    return back == static_cast<long>(n);
}

}  // namespace

uint32_t TestAreaSize(uint32_t address, uint32_t flag) {
    // Flag bit 0 clear asks for writable memory.
    const bool write = !(flag & 1);
    if (uint32_t n =
            vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), write))
        return n;
    // The rest of the page, and the pages after it while they are usable (up to 1 MB).
    constexpr uint32_t kPage = 4096, kMost = 1u << 20;
    uint32_t total = 0;
    // Stops when the address would wrap past 2^32 or at 1 MiB. Example: from 0x1000F00 the first
    // part is 0x100 bytes (to the page end), then 4096 bytes per usable page.
    while (total < kMost && address + total >= address) {
        const uint32_t at = address + total, part = kPage - (at & (kPage - 1));
        if (at == 0 || !TestMemoryUsable(at, part, write)) break;
        total += part;
    }
    return total;
}

namespace {

// Built once; only the area-size slot is filled, every other slot is null. MorvelTest::SetUp
// registers it only when no Kez table is present yet.
vantor::ModuleProc* TestKezTable() {
    static std::vector<vantor::ModuleProc> table = [] {
        std::vector<vantor::ModuleProc> t(vantor::kKezSlots, nullptr);
        t[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&TestAreaSize);
        return t;
    }();
    return table.data();
}

}  // namespace

void MorvelTest::SetUp() {
    StandinTest::SetUp();
    vantor::glue::SetSystemTable(vantor::os::SystemTable());
    // The UI library tells this Morvel of the forms it deletes, as in morvel-run.
    vantor::os::SetEmulatorTable(MorvelExportTable());
    if (!vantor::os::KezTable())
        vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, TestKezTable(), vantor::kKezSlots);
}

void TrapGlueTest::SetUp() {
    MorvelTest::SetUp();
    // Builds the trap table into the shared 68K state that every Run uses.
    ASSERT_EQ(TrapTableCreate(&ctx_.state), 0);
}

uint16_t TrapGlueTest::Run(const std::string& src) {
    // The application's code and data are memory the OS handed out.
    if (!code_.empty()) vantor::os::UnregisterHandedOut(code_.data());
    // The `data` label lands at an even address after the code, so `dataOffset_` is the code size
    // and the 64 zero bytes added next are the program's scratch area.
    code_ = Assemble(src + "\n .even\ndata:\n");
    dataOffset_ = code_.size();
    code_.resize(code_.size() + 64, 0);
    vantor::os::RegisterHandedOut(code_.data(), static_cast<uint32_t>(code_.size()));
    // Starts at the buffer's first byte and returns the 68K call's result, truncated to 16 bits.
    return Call68KCode(&ctx_.state, Addr(code_.data()), 0);
}

namespace {
template <typename T>
T KezSymbol(void* handle, const char* name) {
    return reinterpret_cast<T>(dlsym(handle, name));
}
}  // namespace

// Loaded once per suite; RTLD_NOW resolves every symbol at load. A null handle is reported by each
// SetUp.
void RealKezTest::SetUpTestSuite() { kez_ = dlopen(VANTOR_BIN_DIR "/libKez.so", RTLD_NOW); }

void RealKezTest::SetUp() {
    TrapGlueTest::SetUp();
    ASSERT_NE(kez_, nullptr) << dlerror();
    // What Kez's host program hands it before the OS starts.
    KezSymbol<uint32_t (*)(const char*)>(kez_, "PrvRALSetExePath")(VANTOR_BIN_DIR "/");
    // Takes the library's own handle and the main program's handle.
    KezSymbol<void (*)(void*, void*)>(kez_, "PrvRALPatchHandles")(kez_, dlopen(nullptr, RTLD_NOW));
    KezSymbol<void (*)(vantor::SystemDispatchTable)>(kez_, "PrvPatchSystemDispatchTable")(vantor::os::SystemTable());
    KezSymbol<void (*)()>(kez_, "__SetMyDispatchTable")();
    ASSERT_TRUE(vantor::os::RegisterModule(kez_));
    // As kez-host does, the area-size slot answers for the memory the OS handed out (here: the
    // test's own memory too, as in every Morvel test).
    static std::vector<vantor::ModuleProc> table;
    // The exports are read only after the calls above, from the table the library reports.
    table.assign(KezExports(), KezExports() + vantor::kKezSlots);
    table[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&TestAreaSize);
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, table.data(), vantor::kKezSlots);
    // Library modules import this Morvel.
    vantor::os::RegisterTable(vantor::kA68kType, vantor::kA68kCreator, MorvelExportTable(), vantor::kA68kSlots);
}

void RealKezTest::TearDown() {
    vantor::os::UnregisterModule(vantor::kA68kType, vantor::kA68kCreator);
    vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
    TrapGlueTest::TearDown();
}

// The table's address comes back as 32 bits, so it is taken to lie in the low 4 GB.
vantor::ModuleProc* RealKezTest::KezExports() {
    uint32_t table = 0;
    KezSymbol<ModuleExportDispatchTableProc>(kez_, "__ExportDispatchTable")(&table);
    return reinterpret_cast<vantor::ModuleProc*>(static_cast<uintptr_t>(table));
}

// Formats each OS error report as "file:line:message".
std::vector<std::string> MorvelTest::Reports() {
    std::vector<std::string> out;
    for (const auto& r : vantor::os::ErrorReports()) {
        // The fatal alert shows "file, Line:N, message": listed as the OS's own reports are.
        size_t at = r.message.find(", Line:");
        // Without ", Line:" both positions are npos, and the report takes the plain form.
        size_t end = at == std::string::npos ? at : r.message.find(", ", at + 7);
        // Example: "Form.c, Line:12, bad" becomes "Form.c:12:bad"; the 7 skipped characters are ",
        // Line:".
        if (r.file == "SysFatalAlert" && end != std::string::npos)
            out.push_back(r.message.substr(0, at) + ":" + r.message.substr(at + 7, end - at - 7) + ":" +
                          r.message.substr(end + 2));
        else
            out.push_back(r.file + ":" + std::to_string(r.line) + ":" + r.message);
    }
    return out;
}

void AddResource(uint32_t dbID, uint32_t type, uint16_t id, const std::vector<uint8_t>& bytes) {
    // The resource is created at the bytes' size, so an empty vector gives a zero-size resource.
    void* h = vantor::sys::DmNewResource(dbID, type, id, static_cast<uint32_t>(bytes.size()));
    ASSERT_NE(h, nullptr);
    // A resource lies in the storage heap, which only the data manager's write changes.
    vantor::sys::DmWrite(vantor::sys::MemHandleLock(h), 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    vantor::sys::MemHandleUnlock(h);
}

// 16 KiB of zeroed stack, registered as handed-out memory so the area checks accept it.
TestContext::TestContext() : stack(16384, 0) {
    vantor::os::RegisterHandedOut(stack.data(), static_cast<uint32_t>(stack.size()));
    // A7 starts 64 bytes below the end; for a stack at 0x1000 that is 0x4FC0.
    state.A[7] = StackTop();
    state.global = &state;
    SetCurrentContext(&state);
}
TestContext::~TestContext() {
    vantor::os::UnregisterHandedOut(stack.data());
    // The current context is cleared only if it is still this one, so a context set later is left
    // in place.
    if (GetCurrentContext() == &state) SetCurrentContext(nullptr);
}
uint32_t TestContext::StackTop() const { return Addr(stack.data()) + static_cast<uint32_t>(stack.size()) - 64; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Three memory areas numbered 0 to 2, of 1 MiB, 512 KiB and 2 MiB.
vantor::KezMemoryArea gUiAppAreas[3] = {
    {0, 0x60000000, 0x100000}, {1, 0x57000000, 0x80000}, {2, 0x58000000, 0x200000}};
vantor::KezMemoryAreas gUiAppAreaList{3, gUiAppAreas};
vantor::KezMemoryAreas* UiAppAreaList() { return &gUiAppAreaList; }
// As kez-host answers it: the bytes of the stand-in's heap from an address on.
uint32_t UiAppAreaSize(uint32_t address, uint32_t flag) {
    // Answers only from the handed-out registry, with no page probing, so test buffers count only
    // when they are registered.
    return vantor::os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                     !(flag & 1));
}
// Fills two slots, the area list and the area size; the rest stay null.
vantor::ModuleProc* UiAppKezTable() {
    static std::vector<vantor::ModuleProc> table = [] {
        std::vector<vantor::ModuleProc> t(vantor::kKezSlots, nullptr);
        t[vantor::kezslot::HALMemoryGetAreas] = reinterpret_cast<vantor::ModuleProc>(&UiAppAreaList);
        t[vantor::kezslot::HALMemoryGetAreaSize] = reinterpret_cast<vantor::ModuleProc>(&UiAppAreaSize);
        return t;
    }();
    return table.data();
}

}  // namespace

void UiAppTest::SetUp() {
    MorvelTest::SetUp();
    vantor::os::RegisterTable(vantor::kKezType, vantor::kKezCreator, UiAppKezTable(), vantor::kKezSlots);
    // TearDown closes the emulator before unregistering the Kez module, the reverse of this order.
    ASSERT_EQ(EmulatorOpen(), 0);
}

void UiAppTest::TearDown() {
    EmulatorClose();
    vantor::os::UnregisterModule(vantor::kKezType, vantor::kKezCreator);
    MorvelTest::TearDown();
}

void UiAppTest::InstallApp(const std::string& vrxPath) {
    const std::string bytes = ReadText(vrxPath);
    vantor::ResourceDb db;
    std::string error;
    // Parses the whole image in memory; a parse error fails the test with the parser's message.
    ASSERT_TRUE(
        vantor::ResourceDbParse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &db, &error))
        << error;
    const uint32_t app = vantor::os::AddDatabase(db.name.c_str(), db.type, db.creator, db.version);
    vantor::os::ChangeDatabase(app, [&bytes](vantor::os::DatabaseEntry& entry) {
        // Sets attribute bit 0x0001 and keeps the full image as the database's app info.
        entry.attributes |= 0x0001;
        entry.appInfo = vantor::os::DatabaseImageAppInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    });
    for (const auto& r : db.resources) AddResource(app, r.type, r.id, r.bytes);
    vantor::os::SetCurrentAppDatabase(app);
    uint32_t ref = vantor::sys::DmOpenDatabaseByID(app, 1);
    // The open reference is copied raw into the task record at its app-database offset.
    std::memcpy(static_cast<uint8_t*>(vantor::sys::SysGetTaskRecord()) + vantor::kTaskRecordAppDbRef, &ref, 4);
}

void PostEvent(uint16_t type, uint16_t data, int16_t x, int16_t y) {
    vantor::SysEventType e{};
    e.eType = type;
    e.screenX = x;
    e.screenY = y;
    // `data` goes into the event's first two bytes in host byte order.
    std::memcpy(e.data, &data, 2);
    vantor::sys::EvtAddEventToQueue(&e);
}

KezHostApp::KezHostApp(const std::string& vrxPath, const std::string& launchName, const std::string& options,
                       int x, int y)
    : dir("/tmp/morvel-app-" + std::to_string(getpid())), log(dir + "/log") {
    const std::string bin = VANTOR_BIN_DIR;
    int status = 0;
    RunCommand("rm -rf " + dir + " && mkdir -p " + dir + "/autoload && cp " + bin + "/kez-host " + bin +
                   "/libKez.so " + bin + "/libVantorOS.so " + bin + "/libMorvel.so " + dir + "/ && cp " + vrxPath +
                   " " + dir + "/autoload/",
               &status);
    if (status != 0) {
        ADD_FAILURE() << "cannot prepare " << dir;
        return;
    }
    // Morvel comes as a database naming its library, as the OS installs modules.
    vantor::ResourceDb module;
    module.name = "libMorvel.dll";
    module.type = vantor::FourCC("libr");
    module.creator = vantor::FourCC("a68k");
    module.attributes = 0x0001;
    module.version = 1;
    module.resources.push_back({vantor::FourCC("code"), 0, std::vector<uint8_t>(4, 0)});
    const std::vector<uint8_t> image = vantor::ResourceDbWrite(module);
    std::ofstream(dir + "/autoload/Morvel.vrx", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string rom = dir + "/test.rom", storage = dir + "/storage.img";
    RunCommand(dir + "/kez-host --make-rom " + rom + " > /dev/null", &status);
    if (status != 0) {
        ADD_FAILURE() << "kez-host --make-rom failed";
        return;
    }
    // "0" is prefixed so empty shell output parses as 0 and is reported below instead of throwing;
    // `$!` is the pid of the backgrounded kez-host.
    host = static_cast<pid_t>(std::stol("0" + RunCommand(dir + "/kez-host --rom " + rom + " --storage " + storage +
                                                         " --heap-kb 4096 --run-ms 900000 " + options + " --launch '" +
                                                         launchName + "' > " + log + " 2>&1 & echo $!")));
    if (host <= 0) {
        ADD_FAILURE() << "kez-host did not start";
        return;
    }
    // Waits up to 180 s for a visible window whose name is exactly "Vantor OS" and belongs to that
    // process.
    window = RunCommand("timeout 180 xdotool search --sync --onlyvisible --pid " + std::to_string(host) +
                        " --name '^Vantor OS$'");
    // Several matches come one per line; the first is kept.
    window = window.substr(0, window.find('\n'));
    if (window.empty()) {
        ADD_FAILURE() << "no window\n" << Log();
        return;
    }
    RunCommand("xdotool windowmove " + window + " " + std::to_string(x) + " " + std::to_string(y) + " windowraise " +
               window);
}

void KezHostApp::Click(int x, int y) const {
    // Coordinates are relative to the window; button 1 is clicked.
    RunCommand("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
               " click 1");
}

// Builds one xdotool command, pausing 0.2 s around each move. Example: Drag(10, 10, {{20, 20}})
// presses at (10, 10), moves to (20, 20), then releases.
void KezHostApp::Drag(int x, int y, const std::vector<std::pair<int, int>>& to) const {
    auto move = [&](int px, int py) {
        return " mousemove --window " + window + " " + std::to_string(px) + " " + std::to_string(py);
    };
    std::string command = "xdotool" + move(x, y) + " mousedown 1";
    for (const auto& [px, py] : to) command += " sleep 0.2" + move(px, py);
    RunCommand(command + " sleep 0.2 mouseup 1");
}

std::string KezHostApp::Keep(const std::string& picture) const {
    // Saved next to the directory, not inside it, so the destructor's removal keeps it.
    std::ofstream(dir + ".xwd", std::ios::binary) << picture;
    std::string note = "(its picture: " + dir + ".xwd)\n";
    // No picture: say what the X server and xwd think of the window, and which windows the OS
    // process shows now.
    if (picture.empty())
        note += RunCommand("xwd -silent -id " + window + " 2>&1 >/dev/null | head -5; xwininfo -id " + window +
                           " 2>&1 | head -12; echo 'windows of the OS process:'; xdotool search --pid " +
                           std::to_string(host) + " 2>&1 | head -5");
    return note + Log();
}

KezHostApp::~KezHostApp() {
    if (host > 0) {
        // SIGTERM, then up to about 30 s of polling until signal 0 can no longer reach the
        // process.
        kill(host, SIGTERM);
        Eventually([&] { return kill(host, 0) != 0; }, 30);
    }
    RunCommand("rm -rf " + dir);
}

}  // namespace morvel::test
