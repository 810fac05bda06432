// Tamsk: the development-board emulator: the board with its devices and the processor core.
#include <pthread.h>
#include <signal.h>

#include <thread>

#include "common/StopSignals.h"
#include "tamsk/board/RunLoop.h"
#include "tamsk/board/Timing.h"
#include "tamsk/cpu/Cpu.h"
#include "tamsk/devices/Devices.h"
#include "tamsk/host/Display.h"

namespace {

// SIGINT and SIGTERM end the run as the window's Exit does: the devices wind down, the options
// file is written and the program ends with 0. They are blocked before anything else of the
// program runs (every thread inherits the mask) and taken by a thread of their own, so the request
// is made outside a signal handler; one sent before that thread starts waits for it.
VANTOR_BLOCK_SIGNALS_AT_START(SIGINT, SIGTERM);

void TakeStopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    std::thread([stop] {
        int signal = 0;
        if (sigwait(&stop, &signal) == 0) tamsk::CpuRequestRunEnd(tamsk::kRunExit);
    }).detach();
}

}  // namespace

int main(int argc, char** argv) {
    // A write beyond the file-size limit fails (and its save is reported as failed) instead of
    // ending the program.
    signal(SIGXFSZ, SIG_IGN);
    TakeStopSignals();
    tamsk::DevicesInstall();
    tamsk::CpuInstall();
    tamsk::DisplayInstall();
    return tamsk::HostRunLoop(argc, argv);
}
