// ROM and storage memory (export slots 70 to 74): the storage file mapped writable at 0x58000000
// so the OS works on its pages directly, the dynamic heap at 0x57000000 and the ROM file read-only
// at 0x60000000; write tracking through SIGSEGV when the storage can only be mapped privately;
// and the crash-detection file that decides whether the storage must be erased. The ROM is checked
// before the crash-detection file is touched: a start that fails on a missing or damaged ROM never
// counts as a crashed initialisation.
#include "kez/src/HALMemory.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "kez/src/KezBoot.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"

using namespace vantor;

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

namespace kez {
namespace {

constexpr uint32_t kDynamicBase = 0x57000000;
constexpr uint32_t kStorageBase = 0x58000000;
constexpr uint32_t kRomBase = 0x60000000;
constexpr uint32_t kMB = 0x100000;
constexpr uint32_t kMinStorage = kMB, kMaxStorage = 128 * kMB;
constexpr uint32_t kFormatted = 0xFEEDFACE;
constexpr uint32_t kRomSignature = 0xFEEDBEEF;

KezMemoryArea gAreas[3];
KezMemoryAreas gAreaRecord{3, gAreas};
KezMemoryArea& gStorage = gAreas[0];
KezMemoryArea& gRom = gAreas[1];
KezMemoryArea& gDynamic = gAreas[2];

int gStorageFile = -1;
int gRomFile = -1;
uint32_t gProtection;
bool gPrivate;
bool gForcePrivate;
long gPageSize;
uint32_t gPages;
uint8_t* gDirty;
struct sigaction gPreviousSegv;
struct sigaction gPreviousBus;
bool gBusHandled;
bool gDynamicMapped;
char gCrashFile[sizeof(KezBootConfig::storagePath) + 8];
// Whether this start could not make the crash-detection file (a full disk): stage 5 then has
// none to remove.
bool gCrashFileMissing;
// The storage file's identity, by which a fault in any mapping of it is known.
dev_t gStorageDevice;
ino_t gStorageInode;

void* Address(uint32_t base) { return reinterpret_cast<void*>(static_cast<uintptr_t>(base)); }

// A mapping at exactly `base` that never replaces what is there.
void* MapAt(uint32_t base, size_t size, int protection, int flags, int fd) {
    void* p = mmap(Address(base), size, protection, flags | MAP_FIXED_NOREPLACE, fd, 0);
    if (p == MAP_FAILED) return nullptr;
    if (p != Address(base)) {  // a kernel that takes the address only as a hint
        munmap(p, size);
        errno = EEXIST;
        return nullptr;
    }
    return p;
}

// Shows the error dialog with flag A set: its only choices end the process.
void Fatal(const char* message) { KEZ_CALL(HALErrDisplay, message, 1, nullptr, 0); }

void FatalWith(const char* format, const char* text) {
    char message[4200];
    std::snprintf(message, sizeof message, format, text);
    Fatal(message);
}

void Report(const char* message) {
    std::fputs(message, stderr);
    syslog(LOG_USER | LOG_ERR, "%s", message);
}

// A fatal dialog for what the host refused after this start was counted (memory it would not map,
// a file it would not cut): the storage is as the start found it, so the start does not count.
void FatalUncounted(const char* message) {
    PrvHALMemoryUncountStart();
    Fatal(message);
}

// Ends the start when the host refuses the storage file what it needs: the message names the file
// and the host's reason.
[[noreturn]] void StorageRefused(const char* what, int error) {
    char message[sizeof gKez.config.storagePath + 256];
    std::snprintf(message, sizeof message, "the OS does not start: %s the storage file [%s]: %s", what,
                  gKez.config.storagePath, std::strerror(error));
    PrvKezHostRefused(message);
}

// Gives the storage file's blocks to [offset, offset + length) before anything writes there: a
// page of a sparse file that the disk has no block for ends its writer with SIGBUS, where a
// refused reservation is an error the caller can answer. 0 or the error.
int ReserveBlocks(off_t offset, off_t length) {
    int error;
    do error = posix_fallocate(gStorageFile, offset, length);
    while (error == EINTR);
    return error;
}

// Creates the crash-detection file, or reacts to the one an unfinished start left behind. The
// name is opened without following a symbolic link.
// What the crash-detection file held before this start counted itself: 0 none, else its byte;
// -1 while this start has not counted.
int gCrashBefore = -1;

// Writes the crash-detection file whole: its byte goes into a file of its own, which then takes the
// file's name, so that a start ended at any moment leaves either no file or one that holds '1'.
bool CreateCrashFile() {
    char staged[sizeof gCrashFile + 8];
    std::snprintf(staged, sizeof staged, "%s.new", gCrashFile);
    int fd = open(staged, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = write(fd, "1", 1) == 1;
    close(fd);
    if (written && rename(staged, gCrashFile) == 0) return true;
    unlink(staged);
    return false;
}

void CheckCrashFile(uint8_t* hardReset) {
    gCrashBefore = -1;
    int fd = open(gCrashFile, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    gCrashFileMissing = false;
    if (fd < 0 && errno == ENOENT) {
        gCrashBefore = 0;
        if (!CreateCrashFile()) {
            gCrashFileMissing = true;
            char message[sizeof gCrashFile + 64];
            std::snprintf(message, sizeof message, "Could not create crash-detect file: [%s]\n", gCrashFile);
            Report(message);
        }
        return;
    }
    if (fd < 0) {
        char message[sizeof gCrashFile + 64];
        std::snprintf(message, sizeof message, "Could not create crash-detect file: [%s]\n", gCrashFile);
        Report(message);
        return;
    }
    // An empty file is a start that ended while it wrote its '1' (as the file was once written, in
    // place): the first unfinished start, which gets its second try.
    char byte = 0;
    const ssize_t got = pread(fd, &byte, 1, 0);
    if (got == 0) byte = '1';
    if (got >= 0 && byte == '1') gCrashBefore = '1';
    if (got < 0 || byte != '1') {
        Report("QEL crashed during its 2 last initializations.\n"
               "This most probably means that its storage is corrupted.\n"
               "In order to allow regular operations, the storage has been erased.\n");
        *hardReset = 1;
    } else {
        Report("QEL crashed during its previous initialization.\nLet's give it a second try...\n");
        [[maybe_unused]] ssize_t written = pwrite(fd, "0", 1, 0);
    }
    close(fd);
}

// Realigns its stack on entry: the i386 ABI promises 16-byte alignment, and code built with the
// address sanitizer lays out its frame on that promise, but not every signal delivery keeps it
// (qemu-i386's does not).
__attribute__((force_align_arg_pointer)) void SegvHandler(int signal, siginfo_t* info, void* context) {
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (info->si_code == SEGV_ACCERR && address >= gStorage.base && address - gStorage.base < gStorage.size) {
        uintptr_t page = (address - gStorage.base) / static_cast<uintptr_t>(gPageSize);
        KEZ_CALL(HALTrace, 0xFF00, "+++++ PrvSegVHandler(): SIGSEGV at addr: 0x%X, page=%lu",
                 static_cast<unsigned>(address), static_cast<unsigned long>(page));
        void* start = Address(gStorage.base + static_cast<uint32_t>(page * gPageSize));
        if (mprotect(start, static_cast<size_t>(gPageSize), PROT_READ | PROT_WRITE | PROT_EXEC) == 0) {
            gDirty[page / 8] |= static_cast<uint8_t>(1u << (page % 8));
            return;  // the write is retried
        }
        KEZ_CALL(HALTrace, 0xFF00, "PrvSegVHandler(): Setting protection failed (errno=%d).", errno);
    }
    std::printf("+++++ PrvSegVHandler(): Addr: 0x%X: SIGSEGV forwarded\n", static_cast<unsigned>(address));
    std::fflush(stdout);
    if (gPreviousSegv.sa_flags & SA_SIGINFO) {
        gPreviousSegv.sa_sigaction(signal, info, context);
    } else if (gPreviousSegv.sa_handler != SIG_DFL && gPreviousSegv.sa_handler != SIG_IGN) {
        gPreviousSegv.sa_handler(signal);
    } else {
        // There is no handler to call: the default action takes the fault when it repeats.
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGSEGV, &defaults, nullptr);
    }
}

// Appends `text` to the message being built in a signal handler (no formatting functions there).
void Append(char* message, size_t capacity, const char* text) {
    size_t at = std::strlen(message);
    while (*text && at + 1 < capacity) message[at++] = *text++;
    message[at] = '\0';
}

uint64_t ParseNumber(const char** p, unsigned base) {
    uint64_t value = 0;
    for (;; ++*p) {
        const char c = **p;
        const unsigned digit = c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0')
                             : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                                                    : 16;
        if (digit >= base) return value;
        value = value * base + digit;
    }
}

// Whether a line of /proc/self/maps ("start-end perms offset major:minor inode path") maps the
// storage file at `address`.
bool MapsStorageAt(const char* line, uintptr_t address) {
    const char* p = line;
    const uint64_t start = ParseNumber(&p, 16);
    if (*p++ != '-') return false;
    const uint64_t end = ParseNumber(&p, 16);
    if (*p++ != ' ') return false;
    while (*p && *p != ' ') ++p;  // the permissions
    if (*p++ != ' ') return false;
    ParseNumber(&p, 16);  // the offset
    if (*p++ != ' ') return false;
    const uint64_t major = ParseNumber(&p, 16);
    if (*p++ != ':') return false;
    const uint64_t minor = ParseNumber(&p, 16);
    if (*p++ != ' ') return false;
    const uint64_t inode = ParseNumber(&p, 10);
    return address >= start && address < end && inode == gStorageInode &&
           makedev(static_cast<unsigned>(major), static_cast<unsigned>(minor)) == gStorageDevice;
}

// Whether `address` lies in a mapping of the storage file other than Kez's own (the OS writes its
// heap through a second mapping), read with the calls a signal handler may make.
bool InStorageMapping(uintptr_t address) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    static char buffer[4096];
    static char line[256];  // the fields before the path fit; the path is cut
    size_t length = 0;
    bool found = false;
    for (ssize_t n; !found && (n = read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (buffer[i] != '\n') {
                if (length + 1 < sizeof line) line[length++] = buffer[i];
                continue;
            }
            line[length] = '\0';
            found = MapsStorageAt(line, address);
            length = 0;
        }
    }
    close(fd);
    return found;
}

// An access to a page of the storage file that the host cannot serve (a write to a page a full disk
// has no block for, a page of a file cut short under the OS) ends the OS with a message that names
// the file and the reason, not by the signal. The start does not count as a crash: the storage is
// what the OS last wrote, and the next start keeps it.
__attribute__((force_align_arg_pointer)) void BusHandler(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    const bool ours = gStorage.size && address >= gStorage.base && address - gStorage.base < gStorage.size;
    if (ours || InStorageMapping(address)) {
        static char message[sizeof gKez.config.storagePath + 256];
        message[0] = '\0';
        Append(message, sizeof message, "the OS ends: the storage file [");
        Append(message, sizeof message, gKez.config.storagePath);
        Append(message, sizeof message, "] could not be read or written: ");
        struct statvfs disk;
        struct stat file;
        if (fstat(gStorageFile, &file) == 0 && static_cast<uint64_t>(file.st_size) < gStorage.size)
            Append(message, sizeof message, "the file was cut short under the OS");
        else if (fstatvfs(gStorageFile, &disk) == 0 && disk.f_bavail == 0)
            Append(message, sizeof message, "no space left on its disk");
        else
            Append(message, sizeof message, "the host gave its page no block");
        Append(message, sizeof message, ". The next start keeps the storage as it is.");
        PrvKezHostRefusedNow(message);
    }
    if (gPreviousBus.sa_flags & SA_SIGINFO) {
        gPreviousBus.sa_sigaction(signal, info, context);
    } else if (gPreviousBus.sa_handler != SIG_DFL && gPreviousBus.sa_handler != SIG_IGN) {
        gPreviousBus.sa_handler(signal);
    } else {
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigaction(SIGBUS, &defaults, nullptr);
    }
}

bool PrvHALMemoryProtInit() {
    gPageSize = sysconf(_SC_PAGESIZE);
    gPages = static_cast<uint32_t>(gStorage.size / static_cast<uint32_t>(gPageSize));
    if (gPages % 8 != 0) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtInit(): INTERNAL ERROR: Total number of pages must be a multiple of 8");
        return false;
    }
    KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtInit(): Page size: %d, %d pages.", static_cast<int>(gPageSize),
             static_cast<int>(gPages));
    gDirty = static_cast<uint8_t*>(std::calloc(gPages / 8, 1));
    if (!gDirty) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtInit(): Can't allocate dirty pages table.");
        return false;
    }
    struct sigaction action {};
    action.sa_sigaction = SegvHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &gPreviousSegv) != 0) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtInit(): sigaction failed.");
        return false;
    }
    return true;
}

void PrvHALMemoryProtClose() {
    if (sigaction(SIGSEGV, &gPreviousSegv, nullptr) != 0)
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtClose(): sigaction failed.");
    int written = 0;
    for (uint32_t page = 0; page < gPages; ++page) {
        if (!(gDirty[page / 8] & (1u << (page % 8)))) continue;
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtClose(): Writing back page %d", static_cast<int>(page));
        off_t offset = static_cast<off_t>(page) * gPageSize;
        if (lseek(gStorageFile, offset, SEEK_SET) < 0) {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtClose(): Writing back failed - lseek (errno=%d)", errno);
            continue;
        }
        if (write(gStorageFile, Address(gStorage.base + static_cast<uint32_t>(offset)),
                  static_cast<size_t>(gPageSize)) != gPageSize) {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtClose(): Writing back failed - write (errno=%d)", errno);
            continue;
        }
        ++written;
    }
    KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryProtClose(): %d dirty pages written.", written);
    std::free(gDirty);
    gDirty = nullptr;
}

// Brings the storage file to `size` bytes; answers whether it changed (a hard reset is needed).
bool FitStorage(uint32_t fileSize, uint32_t size) {
    unsigned long oldKB = fileSize / 1024, newKB = size / 1024;
    if (fileSize < size) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size needs to grow (%lu->%lu KB)", oldKB, newKB);
        // A file that cannot grow (a full disk, a file-size limit) is the host's refusal, not a
        // damaged storage: the start ends saying why and does not count.
        if (lseek(gStorageFile, size - 1, SEEK_SET) < 0) {
            const int error = errno;
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size growing failed (lseek:%d)", error);
            StorageRefused("the host cannot grow", error);
        } else if (write(gStorageFile, "", 1) != 1) {
            const int error = errno;
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size growing failed (write:%d)", error);
            StorageRefused("the host cannot grow", error);
        } else {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size grown OK (%lu->%lu KB)", oldKB, newKB);
        }
        return true;
    }
    if (fileSize > size) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size needs to shrink (%lu->%lu KB)", oldKB, newKB);
        if (ftruncate(gStorageFile, size) != 0) {
            const int error = errno;
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size shrinking failed (%d)", error);
            StorageRefused("the host cannot shrink", error);
        } else {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size shrunk OK (%lu->%lu KB)", oldKB, newKB);
        }
        return true;
    }
    KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Storage size not changed");
    return false;
}

KezMemoryAreas* HALMemoryGetAreas() { return &gAreaRecord; }
KEZ_SLOT(HALMemoryGetAreas, HALMemoryGetAreas)

uint8_t HALMemoryIsProtected() { return gProtection > 0 ? 1 : 0; }
KEZ_SLOT(HALMemoryIsProtected, HALMemoryIsProtected)

uint16_t HALMemorySetProtection(uint8_t on) {
    if (on) ++gProtection;
    else if (gProtection > 0) --gProtection;
    return 0;
}
KEZ_SLOT(HALMemorySetProtection, HALMemorySetProtection)

// 1 when [address, address + length) lies within the calling thread's stack.
uint8_t HALMemoryCheckStackRange(const void* address, uint32_t length, uint8_t) {
    pthread_attr_t attributes;
    void* stackLow;
    size_t size;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    pthread_attr_getstack(&attributes, &stackLow, &size);
    pthread_attr_destroy(&attributes);
    uint64_t top = reinterpret_cast<uintptr_t>(stackLow) + uint64_t{size};
    uint64_t start = reinterpret_cast<uintptr_t>(address);
    return start + length <= top && start >= top - size ? 1 : 0;
}
KEZ_SLOT(HALMemoryCheckStackRange, HALMemoryCheckStackRange)

uint32_t HALMemoryGetAreaSize(uint32_t, uint32_t) {
    KEZ_CALL(HALTrace, 0xF100, "HALMemoryGetAreaSize(): NOT IMPLEMENTED");
    return 0;
}
KEZ_SLOT(HALMemoryGetAreaSize, HALMemoryGetAreaSize)

uint32_t MemoryFiller() { return 0; }
// Slot 173 is called with two words (the 68K environment passes them on): a filler of that type.
void NullEntry173(uint32_t, uint32_t) {}

}  // namespace

KEZ_SLOT_FILLER(173, NullEntry173)
KEZ_SLOT_FILLER(272, MemoryFiller)
KEZ_SLOT_FILLER(273, MemoryFiller)
KEZ_SLOT_FILLER(274, MemoryFiller)

void PrvHALMemoryForcePrivateMapping(bool force) { gForcePrivate = force; }

const char* PrvHALMemoryCrashFile() { return gCrashFile; }

bool PrvHALMemoryCrashFileMissing() { return gCrashFileMissing; }

void PrvHALMemoryUncountStart() {
    if (gCrashBefore < 0 || gCrashFile[0] == '\0') return;
    if (gCrashBefore == 0) {
        unlink(gCrashFile);
    } else {
        int fd = open(gCrashFile, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            [[maybe_unused]] ssize_t written = pwrite(fd, "1", 1, 0);
            close(fd);
        }
    }
    gCrashBefore = -1;
}

uint16_t PrvHALMemoryInitialize(uint8_t* hardReset) {
    KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Initializing memory areas");
    gStorage = {2, kStorageBase, 0};
    gRom = {0, kRomBase, 0};
    gDynamic = {1, kDynamicBase, 0};
    gStorageFile = gRomFile = -1;

    const char* storagePath = gKez.config.storagePath;
    if (storagePath[0] == '\0') Fatal("No storage name provided");
    gStorageFile = open(storagePath, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (gStorageFile < 0) FatalWith("Could not open storage file: [%s]", storagePath);

    std::snprintf(gCrashFile, sizeof gCrashFile, "%s.crashed", storagePath);

    // The ROM file, its size and signature, before anything counts this start.
    const char* romPath = gKez.config.romPath;
    KEZ_CALL(HALTrace, 0xFF00, "Using %s ROM file", romPath);
    gRomFile = open(romPath, O_RDONLY | O_CLOEXEC);
    if (gRomFile < 0) FatalWith("Could not open ROM file:\n%s", romPath);
    struct stat status;
    if (fstat(gRomFile, &status) != 0) FatalWith("Could not get ROM file size:\n%s", romPath);
    uint32_t signature = 0;
    uint16_t version = 0;
    if (status.st_size <= 4096 || status.st_size > 0x20000000 || pread(gRomFile, &signature, 4, 8) != 4 ||
        pread(gRomFile, &version, 2, 12) != 2 || signature != kRomSignature || version != 6)
        FatalWith("Loaded ROM file %s has not the expected signature and version", romPath);
    gRom.size = static_cast<uint32_t>(status.st_size);

    CheckCrashFile(hardReset);

    if (*hardReset) {
        if (ftruncate(gStorageFile, 0) != 0) FatalUncounted("Can't erase storage");
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Hard Reset requested: file truncated");
    }

    if (fstat(gStorageFile, &status) != 0) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): fstat failed (%d)", errno);
        FatalUncounted("Resizing storage failed.");
    }
    gStorageDevice = status.st_dev;
    gStorageInode = status.st_ino;
    uint64_t fileSize = static_cast<uint64_t>(status.st_size);
    uint64_t size;
    if (gKez.config.storageSizeMB != 0) {
        size = uint64_t{gKez.config.storageSizeMB} * kMB;
    } else {
        size = fileSize ? fileSize : 0x800000;
        KEZ_CALL(HALTrace, 0xFF00,
                 "PrvHALMemoryInitialize(): Storage size not specified, using existing file size (%lu KB)",
                 static_cast<unsigned long>(size / 1024));
    }
    if (size < kMinStorage) size = kMinStorage;
    if (size > kMaxStorage) size = kMaxStorage;
    gStorage.size = static_cast<uint32_t>(size);
    uint32_t currentSize = fileSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(fileSize);
    if (FitStorage(currentSize, gStorage.size)) *hardReset = 1;
    // The file grows sparse: its pages get their blocks as the OS takes them into use (its storage
    // heap reserves them), so that a disk smaller than the storage refuses changes rather than
    // ending the OS. The first page, which Kez and the OS write at every start, gets its block now.
    if (int error = ReserveBlocks(0, std::min<off_t>(sysconf(_SC_PAGESIZE), gStorage.size)))
        StorageRefused("no room on the disk for the first page of", error);

    KEZ_CALL(HALTrace, 0xFF00, "Opened storage file [%s]", storagePath);
    gProtection = 1;
    gPrivate = false;
    void* storage = gForcePrivate ? nullptr
                                  : MapAt(kStorageBase, gStorage.size, PROT_READ | PROT_WRITE | PROT_EXEC,
                                          MAP_SHARED, gStorageFile);
    if (!storage && (gForcePrivate || errno == EINVAL)) {
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): mmap(MAP_SHARED) failed. Trying MAP_PRIVATE.");
        gPrivate = true;
        storage = MapAt(kStorageBase, gStorage.size, PROT_READ | PROT_EXEC, MAP_PRIVATE, gStorageFile);
    }
    if (!storage) FatalUncounted("Couldn't allocate virtual memory for storage heap");
    {
        struct sigaction action {};
        action.sa_sigaction = BusHandler;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        gBusHandled = sigaction(SIGBUS, &action, &gPreviousBus) == 0;
    }
    if (gPrivate) {
        if (!PrvHALMemoryProtInit()) FatalUncounted("Couldn't prepare memory protection");
        KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): MAP_PRIVATE used and protection mechanism setup");
    }

    auto* words = static_cast<uint32_t*>(storage);
    bool reset = words[0] != kFormatted;
    KezLocale locale;
    if (!reset && !*hardReset && KEZ_CALL(HALSettingsGetLocale, &locale) == 1) {
        uint16_t language, country;
        std::memcpy(&language, static_cast<uint8_t*>(storage) + 96, 2);
        std::memcpy(&country, static_cast<uint8_t*>(storage) + 98, 2);
        if (language != locale.language || country != locale.country) {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryInitialize(): Using a different locale - Hard Reset needed");
            reset = true;
        }
    }
    if (reset) {
        KEZ_CALL(HALTrace, 0xFF00, "Local checks determines Hard reset is needed");
        *hardReset = 1;
        std::memset(storage, 0, 1024);
    }
    KEZ_CALL(HALTrace, 0xFF00, "Storage Heap: %u KB @ %X", gStorage.size / 1024, gStorage.base);

    // The dynamic heap must end before the storage begins.
    uint64_t heapSize = uint64_t{gKez.config.dynamicHeapKB} * 1024;
    gDynamic.size = static_cast<uint32_t>(heapSize);
    gDynamicMapped = heapSize > 0 && heapSize <= kStorageBase - kDynamicBase &&
                     MapAt(kDynamicBase, gDynamic.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1);
    if (!gDynamicMapped) FatalUncounted("Couldn't allocate virtual memory for dynamic heap");
    KEZ_CALL(HALTrace, 0xFF00, "Dynamic Heap: %u KB @ %X", gDynamic.size / 1024, gDynamic.base);

    void* rom = MapAt(kRomBase, gRom.size, PROT_READ, MAP_PRIVATE, gRomFile);
    if (!rom) {
        gRom.size = 0;
        FatalUncounted("The ROM file could not be mapped");
    }
    KEZ_CALL(HALTrace, 0xFF00, "ROM: %u bytes (%u KB) @ %X", gRom.size, (gRom.size + 1023) / 1024, gRom.base);
    return 0;
}

uint16_t PrvHALMemoryDispose() {
    if (gRom.size) munmap(Address(gRom.base), gRom.size);
    if (gRomFile >= 0) close(gRomFile);
    if (gDynamicMapped) munmap(Address(gDynamic.base), gDynamic.size);
    gDynamicMapped = false;
    if (gStorageFile >= 0 && gStorage.size) {
        if (!gPrivate) {
            KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryDispose(): Syncing storage (size %lu KB)",
                     static_cast<unsigned long>(gStorage.size / 1024));
            if (msync(Address(gStorage.base), gStorage.size, MS_SYNC) != 0)
                KEZ_CALL(HALTrace, 0xFF00, "PrvHALMemoryDispose(): Syncing failed (errno=%d)", errno);
        } else {
            PrvHALMemoryProtClose();
        }
        if (gBusHandled) sigaction(SIGBUS, &gPreviousBus, nullptr);
        gBusHandled = false;
        munmap(Address(gStorage.base), gStorage.size);
    }
    if (gStorageFile >= 0) close(gStorageFile);
    gStorageFile = gRomFile = -1;
    gRom.size = gStorage.size = gDynamic.size = 0;
    return 0;
}

}  // namespace kez
