// The serial manager over host descriptors: send, receive with a time-out in ticks (milliseconds),
// the line flags (data bits and parity) kept per port, and error clearing.
#include "standin/os/SerialPorts.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/HostThreads.h"
#include "common/SerialLinkPacket.h"
#include "standin/os/SlotRegistration.h"

namespace vantor::os {
namespace {

constexpr int kMaxPorts = 8;

constexpr uint32_t kOwnWindowSize = 512;

using WakeupHandler = void (*)(void*);

// A port: its descriptor and line flags, the receive window (the bytes taken from the descriptor
// and not yet pulled, in the caller's receive buffer or the port's own) and its wake-up handler,
// called once when `primed` bytes wait.
struct Port {
    uint16_t id;
    int fd = -1;
    uint32_t flags;
    uint8_t* window = nullptr;
    uint32_t windowSize = 0;
    uint32_t held = 0;
    uint8_t own[kOwnWindowSize] = {};
    WakeupHandler handler = nullptr;
    void* refCon = nullptr;
    uint32_t primed = 0;
    uint32_t generation = 0;
};

std::mutex gLock;
Port gPorts[kMaxPorts];

// While the lines are closed the flag is set and the event descriptor is readable.
std::atomic<bool> gLinesClosed{false};
int ClosedFd() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

// Polls the line's descriptor for `events` beside the closed lines' descriptor; -1 with EPIPE once
// the lines are closed.
int PollLine(int fd, short events, int timeout, short* revents = nullptr) {
    if (gLinesClosed) {
        errno = EPIPE;
        return -1;
    }
    pollfd p[2] = {{fd, events, 0}, {ClosedFd(), POLLIN, 0}};
    const int r = poll(p, ClosedFd() >= 0 ? 2 : 1, timeout);
    if (gLinesClosed) {
        errno = EPIPE;
        return -1;
    }
    if (revents) *revents = p[0].revents;
    return r > 0 ? (p[0].revents ? 1 : 0) : r;
}

int PrvFd(uint16_t portID) {
    std::lock_guard<std::mutex> lock(gLock);
    for (const Port& p : gPorts) {
        if (p.fd >= 0 && p.id == portID) return p.fd;
    }
    return -1;
}

// The open port `portID` (gLock held), or null.
Port* Find(uint16_t portID) {
    for (Port& p : gPorts) {
        if (p.fd >= 0 && p.id == portID) return &p;
    }
    return nullptr;
}

uint8_t* Window(Port& p) { return p.window ? p.window : p.own; }
uint32_t WindowSize(const Port& p) { return p.window ? p.windowSize : kOwnWindowSize; }

// The bytes held in the receive window and not yet pulled.
uint32_t Held(uint16_t portID) {
    std::lock_guard<std::mutex> lock(gLock);
    const Port* p = Find(portID);
    return p ? p->held : 0;
}

// Takes up to `count` bytes held in the receive window, oldest first.
uint32_t TakeHeld(uint16_t portID, uint8_t* to, uint32_t count) {
    std::lock_guard<std::mutex> lock(gLock);
    Port* p = Find(portID);
    if (!p || !p->held || !to) return 0;
    const uint32_t n = std::min(count, p->held);
    std::memcpy(to, Window(*p), n);
    std::memmove(Window(*p), Window(*p) + n, p->held - n);
    p->held -= n;
    return n;
}

uint16_t StandinSrmClearErr(uint16_t portID) { return PrvFd(portID) < 0 ? serErrBadPort : 0; }
VANTOR_OS_SLOT(SrmClearErr, StandinSrmClearErr)

uint16_t StandinSrmControl(uint16_t portID, uint16_t op, void* valueP, uint16_t* valueLenP) {
    std::lock_guard<std::mutex> lock(gLock);
    Port* port = nullptr;
    for (Port& p : gPorts) {
        if (p.fd >= 0 && p.id == portID) port = &p;
    }
    if (!port) return serErrBadPort;
    if ((op != srmCtlSetFlags && op != srmCtlGetFlags) || !valueP || !valueLenP || *valueLenP < 4)
        return serErrBadParam;
    if (op == srmCtlGetFlags) {
        memcpy(valueP, &port->flags, 4);
    } else {
        memcpy(&port->flags, valueP, 4);
    }
    *valueLenP = 4;
    return 0;
}
VANTOR_OS_SLOT(SrmControl, StandinSrmControl)

// Receives `count` bytes, or fewer when `timeout` ticks pass first (a negative time-out waits
// without limit). A line that is closed or failing stays quiet for the time-out and answers a line
// error, so that a caller polling it does not spin.
uint32_t StandinSrmReceive(uint16_t portID, void* bufP, uint32_t count, int32_t timeout, uint16_t* errP) {
    uint16_t err = 0;
    uint32_t got = 0;
    int fd = PrvFd(portID);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout < 0 ? 0 : timeout);
    if (fd < 0 || (!bufP && count)) err = fd < 0 ? serErrBadPort : serErrBadParam;
    if (!err) got = TakeHeld(portID, static_cast<uint8_t*>(bufP), count);
    while (!err && got < count) {
        int wait = -1;
        if (timeout >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        int r = PollLine(fd, POLLIN, wait);
        if (r < 0 && errno == EINTR) continue;
        if (r == 0 && timeout >= 0 && std::chrono::steady_clock::now() < deadline) continue;
        if (r == 0) {
            err = serErrTimeOut;
            break;
        }
        if (r < 0 && gLinesClosed) {
            err = serErrLineErr;
            break;
        }
        ssize_t n = r > 0 ? read(fd, static_cast<uint8_t*>(bufP) + got, count - got) : -1;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            err = serErrLineErr;
            if (timeout >= 0) std::this_thread::sleep_until(deadline);
            break;
        }
        got += static_cast<uint32_t>(n);
    }
    if (errP) *errP = err;
    return got;
}
VANTOR_OS_SLOT(SrmReceive, StandinSrmReceive)

uint32_t StandinSrmSend(uint16_t portID, const void* bufP, uint32_t count, uint16_t* errP) {
    uint16_t err = 0;
    uint32_t sent = 0;
    int fd = PrvFd(portID);
    if (fd < 0 || (!bufP && count)) err = fd < 0 ? serErrBadPort : serErrBadParam;
    while (!err && sent < count) {
        ssize_t n = write(fd, static_cast<const uint8_t*>(bufP) + sent, count - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 100);
            continue;
        }
        if (n <= 0) {
            err = serErrLineErr;
            break;
        }
        sent += static_cast<uint32_t>(n);
    }
    if (errP) *errP = err;
    return sent;
}
VANTOR_OS_SLOT(SrmSend, StandinSrmSend)


// ---- the rest of the serial dispatch: opening, the line's state, waiting ----

// Opens in the background and with a configuration record as in the foreground (slot 459): a
// port's owner is not tracked, and the configuration gives the speed.
uint16_t OpenPort(uint32_t port, uint32_t baud, uint16_t* newPortIdP) {
    using Open = uint16_t(uint32_t, uint32_t, uint16_t*);
    return reinterpret_cast<Open*>(LibraryTable(Library::System)[sysslot::SrmOpen])(port, baud, newPortIdP);
}

uint16_t StandinSrmOpenBackground(uint32_t port, uint32_t baud, uint16_t* newPortIdP) {
    return OpenPort(port, baud, newPortIdP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel2, StandinSrmOpenBackground)

// The configuration record: speed, function, driver data and its size.
struct SerialConfig {
    uint32_t baud;
    uint32_t function;
    uint32_t driverData;
    uint16_t driverDataSize;
};
static_assert(sizeof(SerialConfig) == 16);

uint16_t StandinSrmOpenConfigured(uint32_t port, void* config, uint16_t configSize, uint16_t* newPortIdP) {
    if (!config || configSize < sizeof(uint32_t) || !newPortIdP) return serErrBadParam;
    return OpenPort(port, static_cast<const SerialConfig*>(config)->baud, newPortIdP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel24, StandinSrmOpenConfigured)

uint16_t StandinSrmOpenConfiguredBackground(uint32_t port, void* config, uint16_t configSize, uint16_t* newPortIdP) {
    return StandinSrmOpenConfigured(port, config, configSize, newPortIdP);
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel25, StandinSrmOpenConfiguredBackground)

// Sleep and wake: the host's lines need neither.
uint16_t StandinSrmSleep() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel4, StandinSrmSleep)
uint16_t StandinSrmWake() { return 0; }
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel5, StandinSrmWake)

// One serial device: the host link that port 0x8002 opens.
constexpr uint32_t kHostLinkPort = 0x8002;
constexpr uint32_t kHostLinkCreator = 0x686C6E6B;  // 'hlnk'
constexpr uint32_t kHostLinkMaxBaud = 115200;

// The device's name, which callers get the address of: registered as handed out for good (to be
// read), so a 68K caller may pass it on to the OS.
const char* HostLinkName() {
    static char name[] = "Host link";
    static const bool registered = (RegisterHandedOut(name, sizeof name, true), true);
    (void)registered;
    return name;
}

uint16_t StandinSrmGetDeviceCount(uint16_t* countP) {
    if (!countP) return serErrBadParam;
    *countP = 1;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel6, StandinSrmGetDeviceCount)

// (device by index or port number, five 32-bit fields out: creator, features, highest speed,
// handshake speed, the address of the device's name).
uint16_t StandinSrmGetDeviceInfo(uint32_t device, uint32_t* fields) {
    if (!fields) return serErrBadParam;
    if (device != 0 && device != kHostLinkPort) return serErrBadPort;
    fields[0] = kHostLinkCreator;
    fields[1] = 0;
    fields[2] = kHostLinkMaxBaud;
    fields[3] = 0;
    fields[4] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(HostLinkName()));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel7, StandinSrmGetDeviceInfo)

// The line's status bits and errors: none on a host descriptor.
uint16_t StandinSrmGetStatus(uint16_t portID, uint32_t* statusP, uint16_t* lineErrorsP) {
    if (PrvFd(portID) < 0) return serErrBadPort;
    if (statusP) *statusP = 0;
    if (lineErrorsP) *lineErrorsP = 0;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel8, StandinSrmGetStatus)

// Waits until what was sent has left (a terminal line drains; other descriptors send at once).
uint16_t StandinSrmSendWait(uint16_t portID) {
    const int fd = PrvFd(portID);
    if (fd < 0) return serErrBadPort;
    if (isatty(fd)) tcdrain(fd);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel12, StandinSrmSendWait)

uint16_t StandinSrmSendCheck(uint16_t portID, uint32_t* pendingP) {
    const int fd = PrvFd(portID);
    if (fd < 0) return serErrBadPort;
    int pending = 0;
    if (ioctl(fd, TIOCOUTQ, &pending) != 0 || pending < 0) pending = 0;
    if (pendingP) *pendingP = static_cast<uint32_t>(pending);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel13, StandinSrmSendCheck)

uint16_t StandinSrmSendFlush(uint16_t portID) {
    const int fd = PrvFd(portID);
    if (fd < 0) return serErrBadPort;
    if (isatty(fd)) tcflush(fd, TCOFLUSH);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel14, StandinSrmSendFlush)

// The bytes received and not yet read; -1 when the descriptor cannot tell.
int Waiting(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}

uint16_t StandinSrmReceiveCheck(uint16_t portID, uint32_t* countP) {
    const int fd = PrvFd(portID);
    if (fd < 0) return serErrBadPort;
    const int n = Waiting(fd);
    if (countP) *countP = (n > 0 ? static_cast<uint32_t>(n) : 0) + Held(portID);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel17, StandinSrmReceiveCheck)

// Waits until `count` bytes wait to be read, or `timeout` ticks pass (serErrTimeOut; a negative
// time-out waits without limit). A line that closes before they come answers a line error.
uint16_t StandinSrmReceiveWait(uint16_t portID, uint32_t count, int32_t timeout) {
    const int fd = PrvFd(portID);
    if (fd < 0) return serErrBadPort;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeout < 0 ? 0 : timeout);
    const uint32_t held = Held(portID);
    count = count > held ? count - held : 0;
    auto enough = [&] {
        const int n = Waiting(fd);
        return n >= 0 && static_cast<uint32_t>(n) >= count;
    };
    for (;;) {
        const int n = Waiting(fd);
        if (n >= 0 && static_cast<uint32_t>(n) >= count) return 0;
        const int left = timeout < 0 ? -1
                                     : static_cast<int>(std::max<int64_t>(
                                           0, duration_cast<milliseconds>(deadline - steady_clock::now()).count()));
        // Nothing waits: sleep until something comes. Some waits but not enough: look again shortly.
        short revents = 0;
        const int r = PollLine(fd, POLLIN, n > 0 ? 0 : left, &revents);
        if (r < 0 && errno != EINTR) return serErrLineErr;
        pollfd p{fd, POLLIN, revents};
        // Readable with nothing to read, or hung up: no more will come.
        if (r > 0 && n <= 0 && Waiting(fd) <= 0) return serErrLineErr;
        if (r > 0 && n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !enough()) return serErrLineErr;
        if (timeout >= 0 && steady_clock::now() >= deadline) return enough() ? 0 : serErrTimeOut;
        if (n > 0) std::this_thread::sleep_for(milliseconds(left < 0 ? 10 : std::min(left, 10)));
    }
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel16, StandinSrmReceiveWait)

// A receive buffer of the caller's holds the receive window from now on (none: the port's own).
// The bytes held move to it, as many as it takes; a buffer too small for them is refused.
uint16_t StandinSrmSetReceiveBuffer(uint16_t portID, void* bufP, uint16_t bufSize) {
    std::lock_guard<std::mutex> lock(gLock);
    Port* p = Find(portID);
    if (!p) return serErrBadPort;
    uint8_t* to = bufP && bufSize ? static_cast<uint8_t*>(bufP) : p->own;
    const uint32_t size = bufP && bufSize ? bufSize : kOwnWindowSize;
    if (p->held > size) return serErrBadParam;
    std::memmove(to, Window(*p), p->held);
    p->window = to == p->own ? nullptr : to;
    p->windowSize = to == p->own ? 0 : size;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel19, StandinSrmSetReceiveBuffer)

// Opens the receive window: the bytes waiting move into the receive buffer (as many as it has room
// for) and the caller gets the buffer's address and the count of bytes in it, to read in place.
uint16_t StandinSrmReceiveWindowOpen(uint16_t portID, uint32_t* bufPP, uint32_t* sizeP) {
    if (!bufPP || !sizeP) return serErrBadParam;
    std::lock_guard<std::mutex> lock(gLock);
    Port* p = Find(portID);
    if (!p) return serErrBadPort;
    const int waiting = Waiting(p->fd);
    const uint32_t room = WindowSize(*p) - p->held;
    if (waiting > 0 && room > 0) {
        const ssize_t n = read(p->fd, Window(*p) + p->held, std::min<uint32_t>(room, static_cast<uint32_t>(waiting)));
        if (n > 0) p->held += static_cast<uint32_t>(n);
    }
    *bufPP = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Window(*p)));
    *sizeP = p->held;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel20, StandinSrmReceiveWindowOpen)

// Closes the receive window, the first `pulled` bytes read and gone; more than it held is refused.
uint16_t StandinSrmReceiveWindowClose(uint16_t portID, uint32_t pulled) {
    std::lock_guard<std::mutex> lock(gLock);
    Port* p = Find(portID);
    if (!p) return serErrBadPort;
    if (pulled > p->held) return serErrBadParam;
    std::memmove(Window(*p), Window(*p) + pulled, p->held - pulled);
    p->held -= pulled;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel21, StandinSrmReceiveWindowClose)

// Sets (or, with a null procedure, removes) the port's wake-up handler; either ends a priming.
uint16_t StandinSrmSetWakeupHandler(uint16_t portID, void* procP, void* refCon) {
    std::lock_guard<std::mutex> lock(gLock);
    Port* p = Find(portID);
    if (!p) return serErrBadPort;
    p->handler = reinterpret_cast<WakeupHandler>(procP);
    p->refCon = procP ? refCon : nullptr;
    p->primed = 0;
    ++p->generation;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel22, StandinSrmSetWakeupHandler)

// Primes the wake-up handler: it is called once, on a thread of the OS, when at least `minBytes`
// bytes wait to be read. A watcher ends when the port closes or is primed or given a handler anew.
uint16_t StandinSrmPrimeWakeupHandler(uint16_t portID, uint16_t minBytes) {
    uint32_t generation = 0;
    int fd = -1;
    {
        std::lock_guard<std::mutex> lock(gLock);
        Port* p = Find(portID);
        if (!p) return serErrBadPort;
        if (!p->handler || !minBytes) return serErrBadParam;
        p->primed = minBytes;
        generation = ++p->generation;
        fd = p->fd;
    }
    const bool started = StartDetachedThread([portID, generation, fd] {
        for (;;) {
            const int r = PollLine(fd, POLLIN, 50);
            if (r < 0 && gLinesClosed) return;
            const int n = Waiting(fd);
            WakeupHandler handler = nullptr;
            void* refCon = nullptr;
            {
                std::lock_guard<std::mutex> lock(gLock);
                Port* p = Find(portID);
                if (!p || p->fd != fd || p->generation != generation || !p->primed) return;
                if ((n > 0 ? static_cast<uint32_t>(n) : 0) + p->held >= p->primed) {
                    p->primed = 0;
                    handler = p->handler;
                    refCon = p->refCon;
                }
            }
            if (handler) {
                handler(refCon);
                return;
            }
            // Some bytes wait but not enough, or the line hung up: look again shortly.
            if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    if (started) return 0;
    // No thread to watch the line (the host refused one): the handler is not primed.
    std::lock_guard<std::mutex> lock(gLock);
    if (Port* p = Find(portID); p && p->generation == generation) p->primed = 0;
    return serErrNoMemory;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel23, StandinSrmPrimeWakeupHandler)

// Custom controls of a device's maker: none exist here.
uint16_t StandinSrmCustomControl(uint16_t portID, uint16_t, uint32_t, void*, uint16_t*) {
    return PrvFd(portID) < 0 ? serErrBadPort : serErrBadParam;
}
VANTOR_OS_LIBRARY_SLOT(System, sysslot::SerialSel26, StandinSrmCustomControl)

}  // namespace

bool SerialPortAttach(uint16_t portID, int fd) {
    if (fd < 0) return false;
    std::lock_guard<std::mutex> lock(gLock);
    for (Port& p : gPorts) {
        if (p.fd >= 0 && p.id == portID) p.fd = -1;
    }
    for (Port& p : gPorts) {
        if (p.fd < 0) {
            const uint32_t generation = p.generation + 1;
            p = Port{portID, fd, srmSettingsFlagBitsPerCharM};
            p.generation = generation;
            return true;
        }
    }
    return false;
}

void SerialPortDetach(uint16_t portID) {
    std::lock_guard<std::mutex> lock(gLock);
    for (Port& p : gPorts) {
        if (p.id == portID) {
            p.fd = -1;
            p.held = 0;
            p.window = nullptr;
            p.handler = nullptr;
            p.primed = 0;
        }
    }
}

uint32_t SerialPortFlags(uint16_t portID) {
    std::lock_guard<std::mutex> lock(gLock);
    for (const Port& p : gPorts) {
        if (p.fd >= 0 && p.id == portID) return p.flags;
    }
    return 0;
}

void SerialLinesClose() {
    gLinesClosed = true;
    const uint64_t one = 1;
    if (ClosedFd() >= 0 && write(ClosedFd(), &one, sizeof one) < 0) {
        // Already readable: the counter is full of earlier closes, which is all the wait needs.
    }
}

void SerialLinesReopen() {
    uint64_t count = 0;
    if (ClosedFd() >= 0 && read(ClosedFd(), &count, sizeof count) < 0) {
        // Nothing was written: nothing to take back.
    }
    gLinesClosed = false;
}

bool SerialLinesClosed() { return gLinesClosed; }
int SerialLinesClosedFd() { return ClosedFd(); }

}  // namespace vantor::os
