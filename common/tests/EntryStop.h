// A program started stopped at its entry point, for tests of what it does from its first
// instruction on: the dynamic loader has loaded its libraries and run their initialisers and the
// program's pre-initialisers, and its own constructors and main have not begun. The child asks to
// be traced before its exec (TraceMe), which stops it there; RunToEntry runs it on to a breakpoint
// at the entry point of its auxiliary vector and puts the instruction back; Detach lets it go. A
// signal sent while it stops there is delivered as it goes on. An i386 program is traced from an
// x86-64 test the same way; one that runs under an emulator (binfmt_misc) cannot be (the traced
// program is the emulator), which ExecutableName tells.
#pragma once

#include <elf.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace vantor::testing {

// In the child, before its exec; false when tracing is refused here.
inline bool TraceMe() { return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0; }

// The name of the file the process runs (its /proc exe link's last part).
inline std::string ExecutableName(pid_t pid) {
    char path[4096];
    ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    if (n <= 0) return "";
    std::string name(path, static_cast<size_t>(n));
    return name.substr(name.rfind('/') + 1);
}

// The entry point of the process's program (AT_ENTRY of its auxiliary vector, whose words are as
// wide as the program's: its ELF class); 0 when it cannot be read.
inline uint64_t EntryPoint(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    unsigned char ident[EI_NIDENT] = {};
    std::ifstream exe(proc + "/exe", std::ios::binary);
    if (!exe.read(reinterpret_cast<char*>(ident), sizeof ident)) return 0;
    const size_t word = ident[EI_CLASS] == ELFCLASS64 ? 8 : 4;
    std::ifstream in(proc + "/auxv", std::ios::binary);
    const std::string auxv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 0; at + 2 * word <= auxv.size(); at += 2 * word) {
        uint64_t type = 0, value = 0;
        std::memcpy(&type, auxv.data() + at, word);
        std::memcpy(&value, auxv.data() + at + word, word);
        if (type == AT_ENTRY) return value;
        if (type == AT_NULL) break;
    }
    return 0;
}

// With the child stopped at its exec (after TraceMe), runs it to its entry point, where it stays
// stopped. False when the child did not stop as it should (it is then left as it is).
inline bool RunToEntry(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
    const uint64_t entry = EntryPoint(pid);
    if (!entry) return false;
    errno = 0;
    const long word = ptrace(PTRACE_PEEKTEXT, pid, entry, nullptr);
    if (errno != 0) return false;
    const long breakpoint = static_cast<long>((static_cast<unsigned long>(word) & ~0xFFul) | 0xCC);
    if (ptrace(PTRACE_POKETEXT, pid, entry, breakpoint) != 0) return false;
    if (ptrace(PTRACE_CONT, pid, nullptr, nullptr) != 0) return false;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;
        if (WSTOPSIG(status) == SIGTRAP) break;
        // Any other signal on the way (none is expected) goes on to the program.
        if (ptrace(PTRACE_CONT, pid, nullptr, WSTOPSIG(status)) != 0) return false;
    }
    user_regs_struct registers{};
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &registers) != 0 || registers.rip != entry + 1) return false;
    registers.rip = entry;
    return ptrace(PTRACE_SETREGS, pid, nullptr, &registers) == 0 &&
           ptrace(PTRACE_POKETEXT, pid, entry, word) == 0;
}

inline void Detach(pid_t pid) { ptrace(PTRACE_DETACH, pid, nullptr, nullptr); }

}  // namespace vantor::testing
