/*
 * Runs a forked child that repeats a body of changes on a folder until killed, and counts its
 * finished rounds in a shared anonymous page that the parent polls and reads back when it stops
 * the child. Start forks, WaitForRounds polls the count, and Stop kills the child, reaps it and
 * unmaps the page. The child uses only direct kernel calls and a xorshift generator. The other
 * helpers snapshot a tree with lstat and file contents, report inotify events on a folder tree,
 * and lower the file-size and descriptor limits until their destructors restore them.
 */
#include "durnix/tests/HostRacer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace durnix::test {
namespace {

namespace fs = std::filesystem;

// The process's own small helpers: it runs after a fork of a process that may have threads, so
// it allocates nothing and calls only the kernel.
struct Xorshift {
    // A zero state stays zero, and every Next then returns 0.
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Below(0) returns 0 without drawing; Below(4) gives 0 to 3.
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// Appends `text` to the text in `buffer` (of `size` bytes), cutting it short when full.
void Append(char* buffer, size_t size, const char* text) {
    // `buffer` must already hold a terminated string. `at + 1 < size` keeps room for the
    // terminator: size 4, "ab" plus "cde" gives "abc".
    size_t at = std::strlen(buffer);
    while (*text && at + 1 < size) buffer[at++] = *text++;
    buffer[at] = 0;
}

// Lets the library's process run a little between two changes.
void Pause(Xorshift& random) {
    for (uint32_t i = random.Below(4); i > 0; --i) sched_yield();
}

// The name of a random entry of the directory `dir` (not "." or ".."), into `name`; with
// `directoriesOnly`, of a directory that is not a link. False when there is none.
bool PickEntry(int dir, Xorshift& random, bool directoriesOnly, char (&name)[256]) {
    // One getdents64 call fills at most this buffer, so entries past the first batch are never
    // picked. The records are 8-byte aligned.
    alignas(8) char buffer[16384];
    // Rewinds, because the same descriptor is listed again by each call, and the last listing left
    // its offset at the end.
    if (lseek(dir, 0, SEEK_SET) < 0) return false;
    const long n = syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) return false;
    // Mirrors the kernel's linux_dirent64 record: inode, offset, record length, type, then the
    // name.
    struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    auto usable = [&](const Entry* e) {
        if (!std::strcmp(e->name, ".") || !std::strcmp(e->name, "..")) return false;
        // Goes by d_type, so an entry typed DT_LNK is never picked as a directory.
        return !directoriesOnly || e->type == DT_DIR;
    };
    uint32_t count = 0;
    for (long at = 0; at < n; at += reinterpret_cast<const Entry*>(buffer + at)->reclen)
        count += usable(reinterpret_cast<const Entry*>(buffer + at));
    if (count == 0) return false;
    // The second pass counts down over usable entries only: with 3 usable and pick 1, the second
    // usable one is taken.
    uint32_t pick = random.Below(count);
    for (long at = 0; at < n; at += reinterpret_cast<const Entry*>(buffer + at)->reclen) {
        const Entry* e = reinterpret_cast<const Entry*>(buffer + at);
        if (usable(e) && pick-- == 0) {
            std::snprintf(name, sizeof name, "%s", e->name);
            return true;
        }
    }
    return false;
}

// One round of random changes: a directory at a random depth below the root, entered one name at a
// time without following a link, and one change to a random entry of it.
void RandomRound(const char* root, const char* outside, Xorshift& random) {
    // With O_NOFOLLOW, a root that is a link fails to open and the round does nothing.
    int dir = open(root, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    uint32_t depth = 0;
    char name[256];
    // Aims for 0 to 3 levels, but stops early when a level has no subdirectory. `depth` counts the
    // levels actually entered, and case 1 below relies on that count.
    for (uint32_t want = random.Below(4); depth < want && PickEntry(dir, random, true, name); ++depth) {
        // If the listed name became a link after listing, O_NOFOLLOW with O_DIRECTORY makes this
        // fail, and the round acts on the current level.
        const int next = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) break;
        close(dir);
        dir = next;
    }
    static const char* const kNewNames[] = {"hz", "sub", "victim", "f1", "d1", "a"};
    // 0 to 5 swaps the entry for a link (6 in 10), 6 and 7 rename it away and back, 8 removes and
    // remakes it, and 9 creates something new.
    const uint32_t action = random.Below(10);
    if (action == 9 || !PickEntry(dir, random, false, name)) {
        // Something new, so that the tree keeps entries at every depth.
        const char* made = kNewNames[random.Below(std::size(kNewNames))];
        if (random.Below(2)) {
            // An existing name makes this and the O_EXCL create below fail quietly.
            mkdirat(dir, made, 0777);
        } else {
            const int fd = openat(dir, made, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                const ssize_t written = write(fd, "racer", 5);
                (void)written;
                close(fd);
            }
        }
        close(dir);
        return;
    }
    char aside[300] = "";
    Append(aside, sizeof aside, name);
    struct stat st;
    // The entry may have changed since it was listed; one that is now a link is left alone.
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) {
        close(dir);
        return;
    }
    if (action < 6) {
        // The entry swapped for a link: into the folder beside the volume (by its absolute path or
        // climbing out relative to the link), to a file there, to nothing, or back inside.
        char target[4096] = "";
        switch (random.Below(6)) {
            case 0: Append(target, sizeof target, outside); break;
            case 1:
                // The link sits `depth` levels below the root, so depth + 1 climbs reach the
                // root's parent: depth 0 gives "../outside", depth 2 gives "../../../outside".
                for (uint32_t i = 0; i <= depth; ++i) Append(target, sizeof target, "../");
                Append(target, sizeof target, "outside");
                if (random.Below(2)) Append(target, sizeof target, "/hz");
                break;
            case 2:
                Append(target, sizeof target, outside);
                Append(target, sizeof target, "/victim");
                break;
            case 3:
                Append(target, sizeof target, outside);
                Append(target, sizeof target, "/none");
                break;
            case 4: Append(target, sizeof target, "."); break;
            default: Append(target, sizeof target, ".."); break;
        }
        // The 300 bytes of `aside` hold a 255-byte name plus its suffix.
        Append(aside, sizeof aside, ".sw");
        if (renameat(dir, name, dir, aside) == 0) {
            const bool linked = symlinkat(target, dir, name) == 0;
            Pause(random);
            // Only the link planted here is removed (the library makes none).
            if (linked && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                unlinkat(dir, name, 0);
            // With RENAME_NOREPLACE, if the name is occupied again, the original stays under its
            // ".sw" name rather than overwriting what is there.
            renameat2(dir, aside, dir, name, RENAME_NOREPLACE);
        }
    } else if (action < 8) {
        // Renamed away and back.
        Append(aside, sizeof aside, ".mv");
        if (renameat(dir, name, dir, aside) == 0) {
            Pause(random);
            renameat2(dir, aside, dir, name, RENAME_NOREPLACE);
        }
    } else if (S_ISREG(st.st_mode)) {
        // Removed and made again.
        if (unlinkat(dir, name, 0) == 0) {
            Pause(random);
            const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) close(fd);
        }
    } else if (S_ISDIR(st.st_mode)) {
        if (unlinkat(dir, name, AT_REMOVEDIR) == 0) {
            Pause(random);
            mkdirat(dir, name, 0777);
        }
    }
    close(dir);
}

}  // namespace

template <typename Body>
HostRacer HostRacer::Start(Body body) {
    HostRacer racer;
    // The MAP_SHARED anonymous page stays shared across fork. On failure, the racer keeps pid -1
    // and a null count, so WaitForRounds returns false.
    void* shared = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return racer;
    racer.rounds_ = static_cast<volatile uint64_t*>(shared);
    *racer.rounds_ = 0;
    const pid_t parent = getpid();
    // A failed fork leaves pid_ at -1, so Stop kills nothing.
    racer.pid_ = fork();
    if (racer.pid_ == 0) {
        // The process ends with the test's, however that ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Covers a parent that died between fork and prctl, which the death signal would miss.
        if (getppid() != parent) _exit(0);
        // The child never returns from here; only a signal ends it.
        for (;;) {
            body();
            // The count is raised only after a whole body has run. The release ordering pairs with
            // the acquire loads in WaitForRounds and Stop.
            __atomic_add_fetch(const_cast<uint64_t*>(racer.rounds_), 1, __ATOMIC_RELEASE);
        }
    }
    return racer;
}

HostRacer HostRacer::SwapFolder(const std::string& root, const std::string& name, const std::string& target) {
    const std::string aside = name + "-old";
    // An O_PATH descriptor is enough for the *at calls. The forked child holds its own copy, so
    // closing the parent's copy below leaves the child's open. If open fails, every call in the
    // body fails, yet the rounds still count.
    const int dir = open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    HostRacer racer = Start([dir, name, aside, target] {
        if (renameat(dir, name.c_str(), dir, aside.c_str()) != 0) return;
        // Removes the link only when this call made it.
        if (symlinkat(target.c_str(), dir, name.c_str()) == 0) unlinkat(dir, name.c_str(), 0);
        renameat(dir, aside.c_str(), dir, name.c_str());
    });
    close(dir);
    return racer;
}

HostRacer HostRacer::Random(const std::string& root, const std::string& outside, uint32_t seed) {
    // Multiplying by an odd constant spreads consecutive seeds over the 32 bits.
    Xorshift random{seed * 2654435761u + 1};
    // `random` is captured by copy and the lambda is mutable, so the child's generator advances
    // from round to round.
    return Start([root, outside, random]() mutable { RandomRound(root.c_str(), outside.c_str(), random); });
}

// The moved-from racer keeps pid -1 and a null count, so its destructor's Stop does nothing.
HostRacer::HostRacer(HostRacer&& other) noexcept : pid_(other.pid_), rounds_(other.rounds_) {
    other.pid_ = -1;
    other.rounds_ = nullptr;
}

HostRacer::~HostRacer() { Stop(); }

bool HostRacer::WaitForRounds(uint64_t rounds) const {
    if (pid_ <= 0 || !rounds_) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (__atomic_load_n(const_cast<uint64_t*>(rounds_), __ATOMIC_ACQUIRE) < rounds) {
        // waitpid with WNOHANG returns nonzero once the child has exited, or on error; either ends
        // the wait, as does the 60-second deadline.
        if (std::chrono::steady_clock::now() > deadline || waitpid(pid_, nullptr, WNOHANG) != 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

uint64_t HostRacer::Stop() {
    // After the kill and reap, the count is read again, including rounds finished up to the kill.
    // A second Stop returns 0.
    uint64_t rounds = rounds_ ? __atomic_load_n(const_cast<uint64_t*>(rounds_), __ATOMIC_ACQUIRE) : 0;
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (rounds_) {
        rounds = *rounds_;
        munmap(const_cast<uint64_t*>(rounds_), sizeof(uint64_t));
        rounds_ = nullptr;
    }
    return rounds;
}

std::map<std::string, std::string> TreeState(const std::string& folder) {
    std::map<std::string, std::string> state;
    auto describe = [](const fs::path& path) {
        struct stat st {};
        // An entry removed between listing and lstat reads as "gone".
        if (lstat(path.c_str(), &st) != 0) return std::string("gone");
        char text[256];
        // Access time is left out, so reading the files here does not change the state.
        std::snprintf(text, sizeof text, "ino %llu mode %o size %lld mtime %lld.%09ld ctime %lld.%09ld",
                      static_cast<unsigned long long>(st.st_ino), static_cast<unsigned>(st.st_mode),
                      static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                      st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
        std::string described = text;
        if (S_ISREG(st.st_mode)) {
            // A regular file's whole contents join its description.
            std::ifstream in(path, std::ios::binary);
            described += " " + std::string(std::istreambuf_iterator<char>(in), {});
        } else if (S_ISLNK(st.st_mode)) {
            described += " -> " + fs::read_symlink(path).string();
        }
        return described;
    };
    state["."] = describe(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        state[e.path().string().substr(folder.size())] = describe(e.path());
    return state;
}

FolderWatch::FolderWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    // On failure, fd_ stays negative and Events reports one line saying so.
    if (fd_ < 0) return;
    auto add = [this](const std::string& path) {
        // IN_ONLYDIR with IN_DONT_FOLLOW watches only real directories. A folder made after
        // construction has no watch of its own; only its creation in a watched parent shows.
        const int wd = inotify_add_watch(fd_, path.c_str(), IN_ALL_EVENTS | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0) paths_[wd] = path;
    };
    add(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_directory() && !e.is_symlink()) add(e.path().string());
    // What listing the folder here just did is not what the watch is for.
    Events();
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) close(fd_);
}

std::vector<std::string> FolderWatch::Events() {
    std::vector<std::string> events;
    if (fd_ < 0) {
        events.push_back("no watch: inotify_init1 failed");
        return events;
    }
    static const struct {
        uint32_t bit;
        const char* name;
    } kNames[] = {{IN_ACCESS, "ACCESS"},       {IN_MODIFY, "MODIFY"},         {IN_ATTRIB, "ATTRIB"},
                  {IN_CLOSE_WRITE, "CLOSE_WRITE"}, {IN_CLOSE_NOWRITE, "CLOSE_NOWRITE"}, {IN_OPEN, "OPEN"},
                  {IN_MOVED_FROM, "MOVED_FROM"}, {IN_MOVED_TO, "MOVED_TO"},     {IN_CREATE, "CREATE"},
                  {IN_DELETE, "DELETE"},         {IN_DELETE_SELF, "DELETE_SELF"}, {IN_MOVE_SELF, "MOVE_SELF"},
                  {IN_Q_OVERFLOW, "OVERFLOW"},   {IN_IGNORED, "IGNORED"}};
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        // The descriptor is nonblocking, so an empty queue makes read fail and ends the loop.
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            // A watch number not in the map (none was added for it) shows as "?".
            std::string text = paths_.count(e->wd) ? paths_[e->wd] : "?";
            if (e->len) text += std::string("/") + e->name;
            text += ":";
            for (const auto& k : kNames)
                if (e->mask & k.bit) text += std::string(" ") + k.name;
            events.push_back(text);
            // Each record is the header plus `len` bytes of padded name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return events;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The old disposition goes into signal_; the destructor restores the limit first and the
    // signal handling second.
    sigaction(SIGXFSZ, &ignore, &signal_);
    getrlimit(RLIMIT_FSIZE, &old_);
    // Only the soft limit is lowered; the hard limit is kept, so the old soft limit can be
    // restored.
    const rlimit limit{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    sigaction(SIGXFSZ, &signal_, nullptr);
}

DescriptorLimit::DescriptorLimit(int spare) {
    // New descriptors take the lowest free numbers below the limit: the limit is where `spare` of
    // them are free (descriptors open above it stay open).
    std::vector<int> open;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        open.push_back(std::stoi(entry.path().filename().string()));
    // With descriptors 0, 1, 2 and 5 open and spare 3, the loop finds 3, 4 and 6 free and ends
    // with limit 7.
    rlim_t limit = 0;
    for (int free = 0; free < spare; ++limit)
        if (std::find(open.begin(), open.end(), int(limit)) == open.end()) ++free;
    getrlimit(RLIMIT_NOFILE, &old_);
    const rlimit to{limit, old_.rlim_max};
    setrlimit(RLIMIT_NOFILE, &to);
}

DescriptorLimit::~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &old_); }

}  // namespace durnix::test
