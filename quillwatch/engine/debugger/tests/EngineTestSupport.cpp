/*
 * Sets up and tears down a debugger engine linked over TCP to a simulated device, for tests.
 * EngineTest::SetUp creates a temporary request log, starts the simulator with it, opens the
 * windows and context through EngineOpen, then clears the windows. TearDown reverses this, and
 * EngineClose resets the globals it touched. Requests reads only the part of the log written since
 * the previous call, tracked by logSeen. SmallFileSystem mounts a size-limited tmpfs in a private
 * mount namespace and records in why_ why it could not.
 */
#include "quillwatch/engine/debugger/tests/EngineTestSupport.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/SerialLinkPacket.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/tests/WindowText.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/SerialLinkMgr.h"
#include "quillwatch/link/TcpTransport.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {

namespace {

HWND NewEdit(const char* title) {
    return win32::CreateWindowExA(0, win32::RICHEDIT_CLASSA, title, 0, 0, 0, 400, 300, nullptr, nullptr,
                                  nullptr, nullptr);
}

}  // namespace

SmallFileSystem::SmallFileSystem(const std::string& folder, size_t bytes) : folder_(folder) {
    // This needs the right to create namespaces; on any failure mounted_ stays false and the
    // destructor unmounts nothing.
    if (unshare(CLONE_NEWNS) != 0) {
        why_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
        return;
    }
    // Mounts made here stay here.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
        return;
    }
    // For example, bytes of 16384 gives the option "size=16384".
    const std::string options = "size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        why_ = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH unmounts even while files inside are still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
}

void EngineOpen(uint16_t port, HWND* debugger, HWND* console, HWND* registers, DbgContextType** ctx) {
    *debugger = NewEdit("Debugger");
    *console = NewEdit("Console");
    *registers = NewEdit("CPU Registers");
    HostSetConsole(*console);
    *ctx = DebuggerInit(*debugger, *console, 0, *registers);
    // A failed ASSERT leaves only EngineOpen, so SetUp checks HasFatalFailure afterwards.
    ASSERT_NE(*ctx, nullptr);
    HostTcpSetAddress(0x7F000001, port);
    ASSERT_EQ(PrvSetupLink(linkTcp, 0, 57600, false, false), 0);
}

uint16_t EngineClose(HWND* debugger, HWND* console, HWND* registers, DbgContextType** ctx) {
    uint16_t status = 0;
    if (*ctx) {
        status = module_closeModule(*ctx, kModuleDebugger);
        DbgFreeBuffer(*ctx);
        // The global is cleared along with the handle, so nothing reaches the context after
        // DbgFreeBuffer.
        gDbgContext = nullptr;
        *ctx = nullptr;
    }
    for (HWND* w : {debugger, console, registers}) {
        if (*w) win32::DestroyWindow(*w);
        *w = nullptr;
    }
    gDbgWindows = DbgWindows{};
    HostSetConsole(nullptr);
    return status;
}

void EngineTest::SetUp() {
    char name[] = "/tmp/qwengine-log-XXXXXX";
    // mkstemp fills in the XXXXXX; the descriptor is closed because only the path goes to the
    // simulator.
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    logPath = name;
    std::vector<std::string> args = SimulatorArgs();
    args.insert(args.end(), {"--log", logPath});
    sim = std::make_unique<test::DevSim>(args);
    EngineOpen(sim->port(), &debugger, &console, &registers, &ctx);
    ASSERT_FALSE(HasFatalFailure());
    for (HWND w : {debugger, console, registers}) Clear(w);
}

void EngineTest::TearDown() {
    // The text is read before EngineClose empties the handles, so a nonzero close status is
    // reported with the window's contents.
    const std::string shown = ctx ? Debugger() : "";
    EXPECT_EQ(EngineClose(&debugger, &console, &registers, &ctx), 0) << shown;
    sim.reset();
    std::remove(logPath.c_str());
}

std::string EngineTest::Text(HWND window) {
    return WindowText(window);
}

void EngineTest::Clear(HWND window) {
    win32::SetWindowTextA(window, "");
}

std::string EngineTest::Run(const std::string& line) {
    Clear(debugger);
    status = DbgExecuteLine(ctx, line.c_str(), 0);
    return Debugger();
}

void EngineTest::Control(const std::string& text, uint8_t socket) {
    // A two-byte prefix comes first, then the command text with no terminator.
    std::vector<uint8_t> body = {126, 0};
    body.insert(body.end(), text.begin(), text.end());
    SlkPktHeaderType header{};
    header.dest = vantor::slkSocketDebugger;
    header.src = socket;
    // The entry with zero length and a null pointer ends the list of body parts.
    SlkBodyPart parts[] = {{static_cast<uint16_t>(body.size()), body.data()}, {0, nullptr}};
    ASSERT_EQ(SlkSendPacket(&header, parts), 0);
}

void EngineTest::IdleStep() {
    DbgIdleProcess();
    // The 10 ms pause means IdleUntil's 200 steps last about 2 s.
    usleep(10000);
}

std::vector<std::string> EngineTest::Requests() {
    std::ifstream file(logPath);
    std::stringstream all;
    all << file.rdbuf();
    std::string text = all.str();
    std::vector<std::string> lines;
    // If the log is shorter than logSeen, reading starts at its end and nothing is returned;
    // logSeen then takes the new size.
    std::istringstream in(text.substr(logSeen < text.size() ? logSeen : text.size()));
    logSeen = text.size();
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace quillwatch
