// module-watch: a library the unload tests preload into the sanitized OS side (LD_PRELOAD), where
// LeakSanitizer cannot run (under qemu-i386 its scan at the end never finishes). It follows every
// heap block through the address sanitizer's allocation hooks and, at each dlclose of a library
// that goes away, looks for the blocks that the library's own code allocated and that are still
// live: nothing a module allocates may outlive its unload. What it finds goes as lines to the file
// that MODULE_WATCH_LOG names:
//   "unloaded PATH"   the library went away at this dlclose;
//   "stayed PATH"     it is still loaded after a dlclose (another use, or a thread's TLS that
//                     holds it);
//   "block PATH SIZE OFFSET..."   a live block whose allocation came from the library's code, with
//                     the library-relative addresses of the allocation's frames (addr2line reads
//                     them; each is a return address);
//   "overflow"        more live blocks than the watch can hold: it saw nothing from then on.
// A block counts as the library's when, past the sanitizer's allocator frames, the first frame
// outside the C++ library lies in it: blocks the C library or the loader allocate on a caller's
// behalf are theirs, and blocks of the OS or of Kez that a module's call made are their owners'.
//
// Built without the sanitizer: it reaches the sanitizer of the process it is preloaded into, and
// allocates nothing on the heap (its tables are its own static memory).
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __asan_get_alloc_stack(void* addr, void** trace, size_t size, int* thread_id) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* p) __attribute__((weak));
}

namespace {

// The live blocks: an open-addressing set of addresses with backward-shift deletion, under one
// lock; far more slots than the OS side keeps blocks. Each address is kept inverted (0: empty), so
// that LeakSanitizer, where it runs beside the watch, takes none of them for a pointer.
constexpr uintptr_t kSlots = uintptr_t{1} << 21;
uintptr_t gLive[kSlots];
uintptr_t gCount;
bool gOverflow;
pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;

uintptr_t Home(uintptr_t p) { return ((p >> 3) * 2654435761u) & (kSlots - 1); }

void Insert(uintptr_t p) {
    pthread_mutex_lock(&gLock);
    if (gCount + 1 >= kSlots / 2) {
        gOverflow = true;
    } else {
        uintptr_t i = Home(p);
        while (gLive[i] && gLive[i] != p) i = (i + 1) & (kSlots - 1);
        if (!gLive[i]) {
            gLive[i] = p;
            ++gCount;
        }
    }
    pthread_mutex_unlock(&gLock);
}

void Remove(uintptr_t p) {
    pthread_mutex_lock(&gLock);
    uintptr_t i = Home(p);
    while (gLive[i] && gLive[i] != p) i = (i + 1) & (kSlots - 1);
    if (gLive[i]) {
        // Moves back each later entry of the run that may no longer be reached past the hole.
        uintptr_t hole = i;
        for (uintptr_t j = (i + 1) & (kSlots - 1); gLive[j]; j = (j + 1) & (kSlots - 1)) {
            const uintptr_t home = Home(gLive[j]);
            const bool between = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (between) continue;
            gLive[hole] = gLive[j];
            hole = j;
        }
        gLive[hole] = 0;
        --gCount;
    }
    pthread_mutex_unlock(&gLock);
}

bool IsLive(uintptr_t p) {
    pthread_mutex_lock(&gLock);
    uintptr_t i = Home(p);
    while (gLive[i] && gLive[i] != p) i = (i + 1) & (kSlots - 1);
    const bool live = gLive[i] != 0;
    pthread_mutex_unlock(&gLock);
    return live;
}

void OnMalloc(const volatile void* p, size_t) {
    if (p) Insert(~reinterpret_cast<uintptr_t>(p));
}
void OnFree(const volatile void* p) {
    if (p) Remove(~reinterpret_cast<uintptr_t>(p));
}

void Log(const char* text) {
    const char* path = std::getenv("MODULE_WATCH_LOG");
    const int fd = open(path ? path : "module-watch.log", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    const size_t length = std::strlen(text);
    if (write(fd, text, length) != static_cast<ssize_t>(length)) {
    }
    close(fd);
}

// The loaded object that holds `handle`: its name, base and the range of its segments.
struct Object {
    char name[512];
    uintptr_t base, low, high;
};

int FindRange(dl_phdr_info* info, size_t, void* data) {
    auto* o = static_cast<Object*>(data);
    if (info->dlpi_addr != o->base || !info->dlpi_name || std::strcmp(info->dlpi_name, o->name) != 0) return 0;
    o->low = UINTPTR_MAX;
    o->high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD) continue;
        const uintptr_t from = info->dlpi_addr + h.p_vaddr, to = from + h.p_memsz;
        if (from < o->low) o->low = from;
        if (to > o->high) o->high = to;
    }
    return 1;
}

bool Loaded(Object* o) { return dl_iterate_phdr(FindRange, o) != 0; }

// What kind of code `pc` lies in: the sanitizer (whose allocator frames come first), the C++
// library (whose frames the search passes over), or any other object.
enum class Frame { kSanitizer, kCxx, kOther };
Frame KindOf(uintptr_t pc) {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(pc), &info) || !info.dli_fname) return Frame::kOther;
    const char* base = std::strrchr(info.dli_fname, '/');
    base = base ? base + 1 : info.dli_fname;
    if (std::strncmp(base, "libstdc++", 9) == 0) return Frame::kCxx;
    if (std::strncmp(base, "libasan", 7) == 0 || std::strncmp(base, "libubsan", 8) == 0) return Frame::kSanitizer;
    return Frame::kOther;
}

// Lists the live blocks whose allocation came from the code in [low, high) of `o`, gone now.
void ReportBlocks(const Object& o) {
    if (!__asan_get_alloc_stack) return;
    // The live set as it is now, copied out of the lock (into memory of its own, not the heap).
    pthread_mutex_lock(&gLock);
    const uintptr_t count = gCount;
    static uintptr_t copy[kSlots / 2];
    uintptr_t n = 0;
    for (uintptr_t i = 0; i < kSlots && n < count; ++i)
        if (gLive[i]) copy[n++] = gLive[i];
    pthread_mutex_unlock(&gLock);
    for (uintptr_t k = 0; k < n; ++k) {
        void* frames[32];
        int thread = 0;
        const uintptr_t block = ~copy[k];
        const size_t depth = __asan_get_alloc_stack(reinterpret_cast<void*>(block), frames, 32, &thread);
        // Past the sanitizer's frames and those of the C++ library, the first frame names the
        // block's owner.
        bool mine = false;
        for (size_t f = 0; f < depth; ++f) {
            const auto pc = reinterpret_cast<uintptr_t>(frames[f]);
            if (pc >= o.low && pc < o.high) {
                mine = true;
                break;
            }
            if (KindOf(pc) == Frame::kOther) break;
        }
        if (!mine || !IsLive(copy[k])) continue;
        char line[1024];
        int at = std::snprintf(line, sizeof line, "block %s %lu", o.name,
                               static_cast<unsigned long>(__sanitizer_get_allocated_size
                                                              ? __sanitizer_get_allocated_size(
                                                                    reinterpret_cast<void*>(block))
                                                              : 0));
        for (size_t f = 0; f < depth && at > 0 && at < static_cast<int>(sizeof line) - 24; ++f) {
            const auto pc = reinterpret_cast<uintptr_t>(frames[f]);
            if (pc >= o.low && pc < o.high)
                at += std::snprintf(line + at, sizeof line - at, " 0x%lx", static_cast<unsigned long>(pc - o.base));
        }
        std::snprintf(line + at, sizeof line - at, "\n");
        Log(line);
    }
}

__attribute__((constructor)) void Start() {
    if (__sanitizer_install_malloc_and_free_hooks) __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
    static int (*real)(void*) = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    Object o{};
    link_map* map = nullptr;
    const bool known = dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0];
    if (known) {
        std::snprintf(o.name, sizeof o.name, "%s", map->l_name);
        o.base = map->l_addr;
        Loaded(&o);
    }
    const int result = real(handle);
    if (!known) return result;
    Object after = o;
    char line[600];
    if (Loaded(&after)) {
        std::snprintf(line, sizeof line, "stayed %s\n", o.name);
        Log(line);
        return result;
    }
    std::snprintf(line, sizeof line, "unloaded %s\n", o.name);
    Log(line);
    ReportBlocks(o);
    pthread_mutex_lock(&gLock);
    const bool overflow = gOverflow;
    pthread_mutex_unlock(&gLock);
    if (overflow) Log("overflow\n");
    return result;
}
