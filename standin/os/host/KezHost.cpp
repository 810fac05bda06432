// kez-host: the host program that loads Kez and runs the OS as a Linux process, calling Kez in the
// documented order and starting again on the exit types that ask for it.
//
//   kez-host --rom FILE --storage FILE [--config FILE] [options]
//   kez-host --make-rom FILE     writes a minimal ROM image that passes Kez's checks
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/FourCC.h"
#include "common/HostThreads.h"
#include "common/StopSignals.h"
#include "common/module/KezBootConfig.h"
#include "common/module/KezCalls.h"
#include "common/module/KezSlots.h"
#include "common/module/ModuleInterface.h"
#include "standin/os/CardSlots.h"
#include "standin/os/SerialPorts.h"
#include "standin/os/StandinOs.h"
#include "standin/os/host/HostSettings.h"
#include "standin/os/host/HostWindow.h"

using namespace vantor;

namespace {

template <typename Proc>
Proc Symbol(void* kez, const char* name) {
    auto proc = reinterpret_cast<Proc>(dlsym(kez, name));
    if (!proc) {
        std::fprintf(stderr, "kez-host: libKez.so lacks %s\n", name);
        std::exit(2);
    }
    return proc;
}

std::string ExecutableDirectory() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    path[n] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/') + 1);
}

int MakeRom(const char* path) {
    std::string image(8192, '\0');
    uint32_t signature = 0xFEEDBEEF;
    uint16_t version = 6;
    std::memcpy(&image[8], &signature, 4);
    std::memcpy(&image[12], &version, 2);
    std::ofstream out(path, std::ios::binary);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out) {
        std::fprintf(stderr, "kez-host: cannot write %s\n", path);
        return 1;
    }
    std::printf("kez-host: wrote ROM image %s\n", path);
    return 0;
}

// Checks the ROM and storage files before Kez sees them, so that a mistyped path or a damaged
// image ends with a message naming the file instead of Kez's fatal dialog, and never counts as a
// crashed start of the OS.
bool CheckFiles(const KezBootConfig& config) {
    const char* rom = config.romPath;
    int fd = open(rom, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "kez-host: cannot open ROM file %s: %s\n", rom, std::strerror(errno));
        return false;
    }
    struct stat status {};
    uint32_t signature = 0;
    uint16_t version = 0;
    bool good = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 4096 &&
                pread(fd, &signature, 4, 8) == 4 && pread(fd, &version, 2, 12) == 2 && signature == 0xFEEDBEEF &&
                version == 6;
    close(fd);
    if (!good) {
        std::fprintf(stderr,
                     "kez-host: %s is not a ROM image (more than 4096 bytes, signature FEEDBEEF at offset 8, "
                     "version 6 at offset 12)\n",
                     rom);
        return false;
    }
    const char* storage = config.storagePath;
    fd = open(storage, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::fprintf(stderr, "kez-host: cannot open storage file %s: %s\n", storage, std::strerror(errno));
        return false;
    }
    if (!(fstat(fd, &status) == 0 && S_ISREG(status.st_mode))) {
        close(fd);
        std::fprintf(stderr, "kez-host: storage file %s is not a regular file\n", storage);
        return false;
    }
    // The storage file is this process's for its whole life, as a disk image is an emulator's: a
    // second process on it would take the heap for its own and write over the first one's. The lock
    // goes with the descriptor, which stays open (closed by the kernel at any end of the process).
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            std::fprintf(stderr, "kez-host: storage file %s is in use by another process\n", storage);
        else
            std::fprintf(stderr, "kez-host: cannot lock storage file %s: %s\n", storage, std::strerror(error));
        return false;
    }
    return true;
}

// The card folder goes in slot 1 by its resolved path: the file-system library refuses paths
// that do not lie under the volume's root text.
bool AttachCardFolder(const std::string& path) {
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(path.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kez-host: card folder %s is not a folder\n", path.c_str());
        return false;
    }
    if (std::strlen(resolved) >= 256) {
        std::fprintf(stderr, "kez-host: card folder %s: the path is too long\n", path.c_str());
        return false;
    }
    os::CardSlotFolder folder;
    folder.root = resolved;
    os::CardSlotAttach(1, folder);
    return true;
}

// SIGINT and SIGTERM are taken by one thread, which asks Kez to quit, so that the OS shuts down
// cleanly and the storage is written back. A second signal ends the process at once. SIGUSR2, the
// remote-access server's own signal, is handled on that thread too (every other thread blocks
// it): a handler that interrupts a task in the middle of a lock's wait is what an emulated i386
// process does not survive. All three are blocked before anything else of the program runs, so
// that every thread inherits the mask and a signal sent before the watcher starts waits for it.
//
// The request goes to Kez only while a round's globals are set up (from KezGlobalsInit to the end
// of its shutdown): a request before that is asked by the main thread once Kez is booted, and none
// is made while KezGlobalsInit sets the request's lock up again. Kez hands a quit asked while the
// OS boots to the OS once it can take it.
VANTOR_BLOCK_SIGNALS_AT_START(SIGINT, SIGTERM, SIGUSR2);

std::atomic<bool> gStopRequested{false};
std::mutex gRoundLock;
bool gRoundUp = false;  // under gRoundLock: Kez's globals of this round are set up
void (*gExitRequest)(int32_t, uint8_t) = nullptr;

// Asks Kez to quit, once: from the signal watcher (which waits for the applications to stop, as an
// exit request may) or the lost display (which does not: it may be met on a thread that draws).
void RequestStop(const char* why, bool wait) {
    std::lock_guard lock(gRoundLock);
    if (gStopRequested.exchange(true)) return;
    std::printf("kez-host: %s, shutting down\n", why);
    if (gRoundUp) gExitRequest(3, wait ? 1 : 0);
}

bool WatchSignals(const sigset_t& signals) {
    return StartDetachedThread([signals] {
        sigset_t usr2;
        sigemptyset(&usr2);
        sigaddset(&usr2, SIGUSR2);
        pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);
        int signal = 0;
        if (sigwait(&signals, &signal) != 0) return;
        RequestStop(signal == SIGINT ? "interrupted" : "terminated", true);
        if (sigwait(&signals, &signal) != 0) return;
        std::fprintf(stderr, "kez-host: second signal, stopping now\n");
        _exit(128 + signal);
    });
}

// Losing the X display (the server ended, the connection broke) ends kez-host as closing its window
// does: Xlib's default handling would end the process from whichever thread met the loss, under
// the OS's running threads. Here the quit goes the clean way and the exit handler returns, which
// leaves the display marked dead: later calls on it fail at once. Xlib takes the display's user
// lock for the process's end before it calls the handlers; it is given back, so that the other
// threads that draw (Kez's painter) get their failures too instead of waiting for ever.
int OnDisplayLost(Display*) {
    RequestStop("lost the display", false);
    return 0;
}
void OnDisplayLostExit(Display* display, void*) { XUnlockDisplay(display); }

void WatchDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    XSetIOErrorHandler(OnDisplayLost);
    XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), OnDisplayLostExit, nullptr);
}

// The stand-in OS keeps its heaps outside Kez's memory areas, where the device's OS has them
// inside. Kez's area-size slot, which knows no address outside its areas, is answered first for
// the memory the stand-in hands a 68K program (its heaps' chunks, and the objects it registers as
// handed out; flag bit 0 clear asks for a write), so that the modules that check a 68K program's
// pointers against the areas (Morvel's glue and debugger nub) accept the OS's memory and nothing
// else of this process; and the write window that Kez's
// protection slot opens on storage opens the stand-in's storage heap too (where the debugger nub
// plants breakpoints in an application's code). The modules get this table.
uint32_t (*gKezAreaSize)(uint32_t, uint32_t) = nullptr;
uint16_t (*gKezSetProtection)(uint32_t) = nullptr;
KezMemoryAreas* (*gKezGetAreas)() = nullptr;

// The areas as the modules see them: Kez's storage area (which the OS formats and counts boots in)
// stays, the stand-in's dynamic heap (the applications' stacks and chunks) takes the place of Kez's
// dynamic area and the stand-in's storage heap (the databases) that of the ROM, readable and not
// writable, as its pages are. Morvel validates pointers against these areas
// and its debugger nub reports them (HwrMemWritable, HwrMemReadable) as the memory the debugger may
// walk a stack in. Kez's own dynamic area and ROM, not listed, are answered by the area size.
KezMemoryArea gAreas[3];
KezMemoryAreas gAreaRecord{0, gAreas};
const KezMemoryArea* gKezUnlisted[2] = {};

KezMemoryAreas* GetAreas() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    KezMemoryAreas* kez = gKezGetAreas ? gKezGetAreas() : nullptr;
    uint32_t count = 0;
    int unlisted = 0;
    for (uint32_t i = 0; kez && kez->areas && i < kez->count; ++i) {
        if (kez->areas[i].kind == 2)
            gAreas[count++] = kez->areas[i];
        else if (unlisted < 2)
            gKezUnlisted[unlisted++] = &kez->areas[i];
    }
    uint32_t base = 0, size = 0;
    if (os::HeapBounds(os::kDynamicHeapID, &base, &size)) gAreas[count++] = {1, base, size};
    if (os::HeapBounds(os::kStorageHeapID, &base, &size) && count < 3) gAreas[count++] = {0, base, size};
    gAreaRecord.count = count;
    return &gAreaRecord;
}

uint32_t AreaSize(uint32_t address, uint32_t flag) {
    if (uint32_t size =
            os::HandedOutSize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), !(flag & 1)))
        return size;
    GetAreas();
    for (const KezMemoryArea* a : gKezUnlisted)
        if (a && a->size && address >= a->base && address - a->base < a->size)
            return a->base + a->size - address;
    return gKezAreaSize ? gKezAreaSize(address, flag) : 0;
}

// The stand-in's storage heap is read-only until a caller opens it, and each opening is closed
// again: the protection slot counts the openings, and the query slot answers whether it is open
// now (so that a caller about to write into code, as the debugger nub, opens it first).
std::mutex gProtectionLock;
uint32_t gStorageOpenings = 0;

uint16_t SetProtection(uint32_t open) {
    {
        std::lock_guard lock(gProtectionLock);
        if (open & 0xFF) {
            if (gStorageOpenings++ == 0) os::StorageSetWritable(true);
        } else if (gStorageOpenings > 0 && --gStorageOpenings == 0) {
            os::StorageSetWritable(false);
        }
    }
    return gKezSetProtection ? gKezSetProtection(open) : 0;
}

uint32_t IsProtected() {
    std::lock_guard lock(gProtectionLock);
    return gStorageOpenings > 0 ? 1 : 0;
}

void RegisterKez(void* kez) {
    auto exportTable = Symbol<ModuleExportDispatchTableProc>(kez, "__ExportDispatchTable");
    uint32_t unused = 0;
    auto* original = static_cast<ModuleProc*>(exportTable(&unused));
    static std::vector<ModuleProc> table(original, original + kKezSlots);
    gKezAreaSize = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(table[kezslot::HALMemoryGetAreaSize]);
    table[kezslot::HALMemoryGetAreaSize] = reinterpret_cast<ModuleProc>(&AreaSize);
    gKezGetAreas = reinterpret_cast<KezMemoryAreas* (*)()>(table[kezslot::HALMemoryGetAreas]);
    table[kezslot::HALMemoryGetAreas] = reinterpret_cast<ModuleProc>(&GetAreas);
    gKezSetProtection = reinterpret_cast<uint16_t (*)(uint32_t)>(table[kezslot::HALMemorySetProtection]);
    table[kezslot::HALMemorySetProtection] = reinterpret_cast<ModuleProc>(&SetProtection);
    table[kezslot::HALMemoryIsProtected] = reinterpret_cast<ModuleProc>(&IsProtected);
    os::RegisterTable(kKezType, kKezCreator, table.data(), kKezSlots);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--make-rom") == 0) return MakeRom(argv[2]);
    HostSettings settings;
    std::string error;
    if (!ParseHostCommandLine(argc, argv, &settings, &error)) {
        std::fprintf(stderr, "kez-host: %s\n%s", error.c_str(), HostUsage());
        return 2;
    }
    if (settings.help) {
        std::fputs(HostUsage(), stdout);
        return 0;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A write past the host's file-size limit (a card volume's file) answers an error to its
    // caller instead of ending the OS.
    signal(SIGXFSZ, SIG_IGN);
    if (!CheckFiles(settings.config)) return 1;
    if (!settings.cardFolder.empty() && !AttachCardFolder(settings.cardFolder)) return 1;
    os::SetDesktopLink(settings.desktopLink);

    // The signals the watcher takes (blocked since the program's start).
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);

    std::string directory = ExecutableDirectory();
    void* kez = dlopen((directory + "libKez.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (!kez) {
        std::fprintf(stderr, "kez-host: cannot load libKez.so: %s\n", dlerror());
        return 2;
    }
    RegisterKez(kez);
    auto setExePath = Symbol<uint32_t (*)(const char*)>(kez, "PrvRALSetExePath");
    auto patchHandles = Symbol<void (*)(void*, void*)>(kez, "PrvRALPatchHandles");
    auto patchSystem = Symbol<void (*)(SystemDispatchTable)>(kez, "PrvPatchSystemDispatchTable");
    auto globalsInit = Symbol<void (*)(const KezBootConfig*, KezHostStatus*)>(kez, "KezGlobalsInit");
    auto grasInit = Symbol<void (*)(uint32_t*)>(kez, "GRASServerInit");
    auto grasAddress = Symbol<uint16_t (*)(const char*)>(kez, "GRASServerSetListenAddress");
    auto grasIdle = Symbol<void (*)(uint32_t)>(kez, "GRASServerSetIdleTimeout");
    auto installMain = Symbol<void (*)(void (*)(uint8_t))>(kez, "PrvKezInstallVantorOSMain");
    auto boot = Symbol<uint16_t (*)(uint8_t, uint8_t)>(kez, "Boot");
    auto waitForExit = Symbol<int32_t (*)()>(kez, "PrvKezWaitForExitRequest");
    auto shutdown = Symbol<uint16_t (*)()>(kez, "Shutdown");
    auto gtkInit = Symbol<uint32_t (*)()>(kez, "PALGTKInit");
    auto exitRequest = Symbol<void (*)(int32_t, uint8_t)>(kez, "PrvKezExitRequest");
    gExitRequest = exitRequest;
    if (!WatchSignals(signals)) {
        std::fprintf(stderr, "kez-host: the host refused a thread (to take SIGTERM and SIGINT): not starting\n");
        return 1;
    }

    os::SetOsMainOptions(settings.osMain);
    // The OS's storage heap, and with it every database, lives in the storage file Kez maps.
    os::UseStorageFile(settings.config.storagePath);
    const char* display = std::getenv("DISPLAY");
    const bool window = !settings.headless && display && gtkInit() == 0;
    if (!settings.headless && !window) {
        if (display)
            std::printf("kez-host: cannot open the display \"%s\", running without a window\n", display);
        else
            std::printf("kez-host: no display (DISPLAY is not set), running without a window\n");
    }
    if (window) WatchDisplay();

    // The system module's handle: the process's global scope, where Kez's table is found.
    setExePath(directory.c_str());
    patchHandles(kez, dlopen(nullptr, RTLD_NOW));
    patchSystem(os::SystemTable());

    uint8_t hardReset = settings.hardReset;
    uint32_t remoteLaunch = 0;
    int32_t exitType = 0;
    for (int round = 1;; ++round) {
        KezHostStatus status{};
        {
            std::lock_guard lock(gRoundLock);
            // A stop asked while the last round shut down ends here; the first round boots and
            // then shuts down at once, so that every run ends the same way.
            if (round > 1 && gStopRequested) break;
            globalsInit(&settings.config, &status);
            gRoundUp = true;
        }
        grasInit(&remoteLaunch);
        if (!settings.remoteAddress.empty()) grasAddress(settings.remoteAddress.c_str());
        if (settings.remoteIdleSeconds >= 0) grasIdle(static_cast<uint32_t>(settings.remoteIdleSeconds));
        installMain(os::StandinOsMain);
        os::SerialLinesReopen();
        std::printf("kez-host: boot %d (%s)\n", round, hardReset ? "HARD" : "SOFT");
        boot(hardReset, settings.remoteAccess);
        // A stop asked before this round's globals were set up is asked of this run now.
        if (gStopRequested) exitRequest(3, 0);
        // The window outlives the painter: it goes only after Shutdown.
        std::unique_ptr<HostWindow> hostWindow;
        if (window) hostWindow = std::make_unique<HostWindow>(kez, settings.config);
        exitType = hostWindow ? hostWindow->Run(waitForExit) : waitForExit();
        std::printf("kez-host: exit type %d\n", exitType);
        // The tasks that wait on a line (the console, a nub at a stop) leave it and end by
        // themselves when Kez deletes them, rather than being cancelled in a host call.
        os::SerialLinesClose();
        uint16_t result = shutdown();
        // Kez has written the storage back and unmapped it: the stand-in lets go of its heap there.
        os::StorageFileDetach();
        {
            std::lock_guard lock(gRoundLock);
            gRoundUp = false;
        }
        hostWindow.reset();
        std::printf("kez-host: shutdown %u, host status %u\n", result, status.state);
        if ((exitType != 1 && exitType != 2) || gStopRequested) break;
        hardReset = exitType == 2;
    }
    return os::OsMainRefusedByHost() ? 1 : 0;
}
