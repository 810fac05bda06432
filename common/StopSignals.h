// The first thing a program does that ends cleanly on SIGINT and SIGTERM: it blocks them (and any
// other signal it takes on a thread of its own) before anything else of it runs, so that a signal
// sent in its first moments waits for that thread instead of ending the process by the signal's
// default action. VANTOR_BLOCK_SIGNALS_AT_START(signals...), written once in the program's main
// file, puts the block in the program's pre-initialisers, which the dynamic loader runs as soon as
// it has loaded the program's libraries: before any library's constructor (and so before any
// thread exists, as every thread inherits the mask), before the program's own constructors and
// its main. Only a signal that comes while the loader still maps the libraries, the first
// milliseconds after exec, finds the program unable to take it.
//
// The block is a plain system call, without sanitizer instrumentation: the sanitizer's own
// run-time may not be set up yet.
#pragma once

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace vantor {

template <int... Signals>
__attribute__((no_sanitize("address", "undefined"))) void BlockSignalsAtStart(int, char**, char**) {
    uint64_t mask = ((uint64_t{1} << (Signals - 1)) | ...);  // the kernel's signal set: bit n - 1
    syscall(SYS_rt_sigprocmask, SIG_BLOCK, &mask, nullptr, sizeof mask);
}

}  // namespace vantor

#define VANTOR_BLOCK_SIGNALS_AT_START(...)                                                                  \
    __attribute__((section(".preinit_array"), used)) static void (*const kVantorBlockSignalsAtStart)( \
        int, char**, char**) = &vantor::BlockSignalsAtStart<__VA_ARGS__>
