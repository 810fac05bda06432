// The remote-access server (export slots 209 to 211, 279, 287): a listener on TCP port 34130 and
// up to four sessions, each reading 12-byte command headers and their data, running the row of
// the operation table that the opcode names under its lock, and sending one reply per command.
//
// The server is the kernel task 'GRAS' and each session an OS task 'GRSS' (system slot 569) that
// keeps the OS's system resource database open while it runs; the KAL mutex 'GRAS' guards the
// session records and the count. The stop waits for each of them to end: the listening socket and
// the sessions' sockets are shut down (which wakes a blocked accept or receive on Linux, where
// closing does not) and closed only by the task that owns them.
#include "kez/src/GRASServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "common/FourCC.h"
#include "common/module/ModuleGlue.h"
#include "common/module/ModuleInterface.h"
#include "common/module/SystemCalls.h"
#include "kez/src/KAL.h"
#include "kez/src/KezBoot.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"
#include "kez/src/KezServices.h"

using namespace vantor;

namespace kez {
namespace {

constexpr uint16_t kZone = 0xF300;

#define GRAS_TRACE(...) sys::SysTrace(kZone, __VA_ARGS__)

// The KAL mutex 'GRAS', locked as a std::mutex is; without the mutex (no server started) there
// is no task to exclude.
struct GRASMutex {
    static constexpr uint32_t kNone = 0xFFFFFFFF;
    uint32_t id = kNone;
    void lock() {
        if (id != kNone) KEZ_CALL(KALMutexReserve, id, -1);
    }
    void unlock() {
        if (id != kNone) KEZ_CALL(KALMutexRelease, id);
    }
};

struct ServerState {
    int listenSocket = -1;
    uint32_t serverTask = kGRASNoTask;
    std::atomic<bool> serverTaskRunning{false};  // until the server task has left the server's code
    uint8_t taskRecord[64] = {};  // handed to the OS when the server task starts
    volatile uint32_t running = 0;
    uint32_t active = 0;
    uint32_t* remoteLaunch = nullptr;
    GRASMutex lock;  // the session array and the count
    GRASSession sessions[kGRASMaxSessions];

    // The application switch a session waits for.
    pthread_mutex_t switchLock;
    pthread_cond_t switchCondition;
    bool switchReady = false;
    uint32_t switchedCreator = 0;
};
ServerState gServer;
volatile int16_t gPendingWork;

// Where the server listens and how long a session may wait for its next command; set by the host
// program before Boot and kept across restarts of the server. The server takes any connection
// and has no authentication, and its operations write and delete host files, so it listens on
// the loopback address unless the host names another, and closes sessions that stay silent.
in_addr_t gListenAddress = htonl(INADDR_LOOPBACK);
uint32_t gIdleSeconds = kGRASDefaultIdleSeconds;

// SIGUSR2 is the server's own signal while it runs. The stop wakes a blocked accept or receive
// by shutting its socket down, so the handler has nothing to close: it only keeps the signal from
// ending the process (its default) and hands it on to a handler that was in place before. Closing
// the listening socket from a signal sent from outside would end remote access for the rest of
// the run, and a descriptor closed in a handler can be reused under a thread that still uses it.
struct sigaction gPreviousUsr2;
bool gUsr2Installed = false;

void Usr2Handler(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = gPreviousUsr2;
    if (previous.sa_flags & SA_SIGINFO) {
        if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
}

bool InstallUsr2Handler() {
    if (gUsr2Installed) return true;
    struct sigaction action {};
    action.sa_sigaction = Usr2Handler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGUSR2, &action, &gPreviousUsr2) != 0) return false;
    gUsr2Installed = true;
    return true;
}

void RestoreUsr2Handler() {
    if (!gUsr2Installed) return;
    sigaction(SIGUSR2, &gPreviousUsr2, nullptr);
    gUsr2Installed = false;
}

uint32_t Unimplemented(GRASSession* session) {
    GRAS_TRACE("GRASServer #### #### opcode %d unimplemented !", session->header.opcode);
    return GRASErrUnknownOpcode;
}

void FreeBuffer(GRASSession* session) {
    std::free(session->data);
    session->data = nullptr;
    session->capacity = 0;
    session->header.length = 0;
}

// The time a command may take to arrive: from the start of the wait for its first byte to its
// last byte. A peer that sends a byte now and then cannot keep a session (and one of the four
// places) for ever.
uint64_t CommandDeadline() { return gIdleSeconds ? NowMilliseconds() + uint64_t{gIdleSeconds} * 1000 : 0; }

// Waits until the socket has data, the peer closed or the deadline passed (0: none); false when
// the deadline passed.
bool WaitForData(int socket, uint64_t deadline) {
    if (deadline == 0) return true;
    for (;;) {
        uint64_t now = NowMilliseconds();
        if (now >= deadline) break;
        pollfd p{socket, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::min<uint64_t>(deadline - now, 60000)));
        if (r > 0 || (r < 0 && errno != EINTR)) return true;  // data, end or error: the receive says
    }
    GRAS_TRACE("GRASServerReadCommand(): no command for %u s - session closed", gIdleSeconds);
    return false;
}

// Receives exactly `size` bytes; false when the peer closed, failed, did not send them all before
// the deadline or the socket was shut down.
bool ReceiveAll(int socket, void* buffer, size_t size, uint64_t deadline) {
    auto* p = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (!WaitForData(socket, deadline)) return false;
        ssize_t n = recv(socket, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Sends everything; the last send's result (< 1 on failure), or 1.
ssize_t SendAll(int socket, const void* buffer, size_t size) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = send(socket, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 1) return n;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 1;
}

bool ReadCommand(GRASSession* session) {
    GRASCommandHeader header;
    const uint64_t deadline = CommandDeadline();
    if (!ReceiveAll(session->socket, &header, sizeof header, deadline)) return false;
    session->header = header;
    GRAS_TRACE("GRASServerReadCommand(): opCode %d - %d bytes of data to read", header.opcode,
               static_cast<int>(header.length));
    if (header.version > 0x100) {
        GRAS_TRACE("GRASServerReadCommand(): Unsupported version 0x%X", header.version);
        return false;
    }
    // The length comes from the peer: a command larger than any operation takes ends the session
    // rather than asking for that much memory.
    if (header.length > kGRASMaxRequest) return false;
    if (!PrvGRASSetBuffer(session, header.length)) return false;
    return header.length == 0 || ReceiveAll(session->socket, session->data, header.length, deadline);
}

bool SendReply(GRASSession* session) {
    ssize_t n = SendAll(session->socket, &session->header, sizeof session->header);
    if (n < 1) {
        GRAS_TRACE("GRASServerSendReply(): Error sending header: bytes=%d, bytesTo=%d, errno=%d", static_cast<int>(n),
                   static_cast<int>(sizeof session->header), errno);
        return false;
    }
    if (session->header.status != 0 || session->header.length == 0) return true;
    n = SendAll(session->socket, session->data, session->header.length);
    if (n < 1) {
        GRAS_TRACE("GRASServerSendReply(): Error sending data: bytes=%d, bytesTo=%d, errno=%d", static_cast<int>(n),
                   static_cast<int>(session->header.length), errno);
        return false;
    }
    return true;
}

void RunCommand(GRASSession* session) {
    uint16_t opcode = session->header.opcode;
    uint32_t status;
    if (opcode >= kGRASOperationCount) {
        GRAS_TRACE("GRASServerSessionFunction(): Unknown opcode: %d", opcode);
        status = GRASErrUnknownOpcode;
    } else if (session->type == kGRASSessionAccepted && opcode != 1) {
        GRAS_TRACE("GRASServerSessionFunction(): Opcode received outside an indentified session");
        status = GRASErrNoSession;
    } else {
        const GRASOperation& row = gGRASOperationsTable[opcode];
        gPendingWork = 0;
        if (row.lockMode) glue::SysCall<uint16_t(uint8_t)>(sysslot::MemSemaphoreReserve, uint8_t{row.lockMode == 1});
        status = row.handler(session);
        if (row.lockMode) glue::SysCall<uint16_t(uint8_t)>(sysslot::MemSemaphoreRelease, uint8_t{row.lockMode == 1});
        while (gPendingWork > 0 && !session->stop) sched_yield();
    }
    session->header.status = status;
}

// Reads and answers commands until the session stops or its connection fails.
void CommandLoop(GRASSession* session) {
    while (!session->stop) {
        if (!ReadCommand(session)) {
            GRAS_TRACE("GRASServerSessionFunction(): Error reading command");
            break;
        }
        session->postReply = nullptr;
        RunCommand(session);
        bool sent = SendReply(session);
        if (session->postReply) session->postReply(session);
        if (!sent) {
            GRAS_TRACE("GRASServerSessionFunction(): Error sending reply");
            break;
        }
    }
}

// The OS's system resource database, which a session keeps open while it runs.
constexpr uint32_t kSystemCreator = 0x70737973;  // 'psys'

void SessionTask(uint32_t argument) {
    auto* session = reinterpret_cast<GRASSession*>(static_cast<uintptr_t>(argument));
    uint32_t systemDb = sys::DmOpenDatabaseByTypeCreator(FourCC("rsrc"), kSystemCreator, 1);
    CommandLoop(session);
    GRAS_TRACE("GRASServerSessionFunction() - exiting");
    if (systemDb) sys::DmCloseDatabase(systemDb);
    bool end = session->shutdownRequested != 0;
    if (!end) end = prv_check_shutdown(1) == 1;
    if (end) GRAS_TRACE("GRASServerSessionFunction() - Session requested shutdown");
    {
        std::lock_guard lock(gServer.lock);
        if (session->socket >= 0) close(session->socket);
        session->socket = -1;
        FreeBuffer(session);
        session->type = kGRASSessionFree;
        // The count goes back together with the record: a connection the count lets in always
        // finds a free record, and is not dropped while an ended session is still letting go.
        if (!session->shutdownRequested && gServer.active > 0) --gServer.active;
    }
    // A reset asks for its own exit (a restart), which a quit asked first would take the place of.
    const bool reset = session->resetRequested != 0;
    if (end && !reset) PrvKezExitRequest(kExitQuit, 1);
    uint32_t self = session->taskID;
    {
        std::lock_guard lock(gServer.lock);
        session->taskRunning = false;  // the record may be reused from here
    }
    // The reset ends the calling task: only now, when the stop no longer waits for this one.
    if (reset) sys::SysReset();
    sys::SysTaskDelete(self);
}

// Waits until a task has left the server's code (the flag is cleared as its last step, before it
// deletes itself).
void WaitForTaskEnd(const std::function<bool()>& running) {
    while (running()) usleep(1000);
}

void WaitForSession(GRASSession* session) {
    WaitForTaskEnd([session] {
        std::lock_guard lock(gServer.lock);
        return session->taskRunning;
    });
    session->taskID = kGRASNoTask;
}

int PrepareSocket() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        GRAS_TRACE("GRASServerPrepareSocket() - Can't create server socket - errno = %d", errno);
        return -1;
    }
    int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        GRAS_TRACE("GRASServerPrepareSocket() - Can't set server socket %d option - errno = %d", fd, errno);
        close(fd);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kGRASPort);
    address.sin_addr.s_addr = gListenAddress;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        GRAS_TRACE("GRASServerPrepareSocket() - Can't bind server socket %d to port %d - errno = %d", fd, kGRASPort,
                   errno);
        close(fd);
        return -1;
    }
    if (listen(fd, 128) != 0) {
        GRAS_TRACE("GRASServerPrepareSocket() - Can't listen on server socket %d - errno = %d", fd, errno);
        close(fd);
        return -1;
    }
    return fd;
}

void ServerTask(uint32_t) {
    GRAS_TRACE("GRASServerTaskFunction(): GRAS server starting");
    std::memset(gServer.taskRecord, 0, sizeof gServer.taskRecord);
    glue::SysCall<void(uint32_t, uint32_t)>(sysslot::SysTaskSetup,
                                            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gServer.taskRecord)),
                                            uint32_t{0});
    GRAS_TRACE("GRASServerTaskFunction(): Waiting for VantorOS");
    // Waits for stage 5 unless the server is stopped first.
    {
        pthread_mutex_lock(&gKez.initStageLock);
        while (gKez.initStage < 5 && gServer.running) {
            timespec deadline = DeadlineAfter(50);
            ConditionWaitUntil(&gKez.initStageCondition, &gKez.initStageLock, deadline);
        }
        pthread_mutex_unlock(&gKez.initStageLock);
    }
    if (gServer.running) {
        GRAS_TRACE("GRASServerTaskFunction(): VantorOS fully started");
        if (gKez.hostStatus) gKez.hostStatus->state = 2;
    }
    int kept = -1;
    while (gServer.running) {
        if (kept >= 0) close(kept);
        kept = accept4(gServer.listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (kept < 0) {
            if (errno == EINTR && gServer.running) continue;
            GRAS_TRACE("GRASServerTaskFunction() - accept on %d FAILED: errno %d", gServer.listenSocket, errno);
            GRAS_TRACE("GRASServerTaskFunction() - GRAS SERVER STOPPING");
            break;
        }
        if (!gServer.running) break;
        std::unique_lock lock(gServer.lock);
        if (gServer.active >= kGRASMaxSessions) {
            GRAS_TRACE("GRASServerTaskFunction(): Too many active sessions - rejected");
            continue;
        }
        int on = 1;
        if (setsockopt(kept, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            GRAS_TRACE("GRASServerTaskFunction() - Can't set accepted socket option, errno=%d", errno);
            continue;
        }
        GRASSession* session = nullptr;
        for (GRASSession& s : gServer.sessions)
            if (s.type == kGRASSessionFree) {
                session = &s;
                break;
            }
        if (!session) continue;
        lock.unlock();
        WaitForSession(session);  // the task of the session that used this record before
        lock.lock();
        ++gServer.active;
        *session = GRASSession{};
        session->type = kGRASSessionAccepted;
        session->socket = kept;
        session->taskID = kGRASNoTask;
        kept = -1;
        uint32_t task = 0;
        uint16_t err = sys::SysTaskCreate(FourCC("GRSS"), SessionTask, 4096, 127, &task);
        if (err == 0) {
            session->taskID = task;
            session->taskRunning = true;
            err = KEZ_CALL(KALTaskStart, task, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(session)));
            if (err != 0) {
                session->taskRunning = false;
                sys::SysTaskDelete(task);
            }
        }
        if (err != 0) {
            GRAS_TRACE("GRASServerTaskFunction(): Can't start session task (Err=0x%X)", err);
            GRAS_TRACE("GRASServerTaskFunction(): Session dropped");
            close(session->socket);
            session->socket = -1;
            session->taskID = kGRASNoTask;
            session->type = kGRASSessionFree;
            lock.unlock();
            if (prv_check_shutdown(0) == 1) PrvKezExitRequest(kExitQuit, 1);
            continue;
        }
        GRAS_TRACE("GRASServerTaskFunction(): Started session task id: 0x%X", task);
    }
    if (kept >= 0) close(kept);
    GRAS_TRACE("GRASServerTaskFunction() - FINISHED");
    gServer.running = 0;
    uint32_t self = gServer.serverTask;
    gServer.serverTaskRunning = false;  // the stop may go on from here
    KEZ_CALL(KALTaskDelete, self);
}

void DeleteGRASMutex() {
    if (gServer.lock.id == GRASMutex::kNone) return;
    KEZ_CALL(KALMutexDelete, gServer.lock.id);
    gServer.lock.id = GRASMutex::kNone;
}

// Takes back what a start made before it failed: the listening socket and the switch's lock.
uint16_t UndoStart() {
    close(gServer.listenSocket);
    gServer.listenSocket = -1;
    pthread_cond_destroy(&gServer.switchCondition);
    pthread_mutex_destroy(&gServer.switchLock);
    gServer.switchReady = false;
    RestoreUsr2Handler();
    return 0xFFFF;
}

uint16_t GRASServerStart() {
    if (gServer.serverTask != kGRASNoTask) return 0xFFFF;
    if (!InstallUsr2Handler()) return 0xFFFF;
    pthread_mutex_init(&gServer.switchLock, nullptr);
    pthread_cond_init(&gServer.switchCondition, nullptr);
    gServer.switchReady = true;
    gServer.listenSocket = PrepareSocket();
    if (gServer.listenSocket < 0) {
        GRAS_TRACE("HALGRASStart(): Can't create server socket.");
        pthread_cond_destroy(&gServer.switchCondition);
        pthread_mutex_destroy(&gServer.switchLock);
        gServer.switchReady = false;
        RestoreUsr2Handler();
        return 0xFFFF;
    }
    uint32_t mutex = 0;
    if (uint16_t err = KEZ_CALL(KALMutexCreate, &mutex, FourCC("GRAS")); err != 0) {
        GRAS_TRACE("GRASServerStart(): KALMutexCreate failed (Err=0x%X).", err);
        return UndoStart();
    }
    gServer.lock.id = mutex;
    // Running from here, so that a stop right after the start already finds the server running.
    gServer.running = 1;
    KALTaskCreationRecord record{0, ServerTask, 4096, 127, FourCC("GRAS")};
    uint32_t task = 0;
    uint16_t err = KEZ_CALL(KALTaskCreate, &task, &record);
    if (err == 0) {
        gServer.serverTask = task;
        gServer.serverTaskRunning = true;
        err = KEZ_CALL(KALTaskStart, task, 0u);
        if (err != 0) {
            gServer.serverTaskRunning = false;
            KEZ_CALL(KALTaskDelete, task);
            gServer.serverTask = kGRASNoTask;
        }
    }
    if (err != 0) {
        GRAS_TRACE("GRASServerStart(): KALTaskCreate failed (Err=0x%X).", err);
        gServer.running = 0;
        DeleteGRASMutex();
        return UndoStart();
    }
    GRAS_TRACE("GRASServerStart(): Server task started, id: 0x%X", task);
    return 0;
}
KEZ_SLOT_NAMED(GRASServerStart, GRASServerStart)

void Initialize(uint32_t* remoteLaunch) {
    if (remoteLaunch && *remoteLaunch) GRAS_TRACE("GRASServerInit(): QEL was launched from a GRAS session");
    gServer.remoteLaunch = remoteLaunch;
    gServer.listenSocket = -1;
    gServer.active = 0;
    gServer.running = 0;
    gServer.serverTask = kGRASNoTask;
    for (GRASSession& s : gServer.sessions) {
        s = GRASSession{};
        s.type = kGRASSessionFree;
        s.socket = -1;
        s.taskID = kGRASNoTask;
    }
    for (uint32_t i = 0; i < kGRASOperationCount; ++i) {
        GRASOperation& row = gGRASOperationsTable[i];
        if (row.opcode != 0 && row.opcode != i)
            sys::ErrDisplayFileLineMsg("Kez/Linux/NetworkRemoteAccess/Src/GHostRASServer", 3550,
                                       "GRASServerInit(): Binary incompatible gGRASOperationsTable");
        if (!row.handler) row = {i, Unimplemented, 0};
    }
}

void HALGRASStop() {
    GRAS_TRACE("HALGRASStop(): Shutting down GRAS");
    if (gServer.serverTask != kGRASNoTask) {
        GRAS_TRACE("GRASServerStop() - Stopping server task ");
        gServer.running = 0;
        shutdown(gServer.listenSocket, SHUT_RDWR);  // accept fails
        WaitForTaskEnd([] { return gServer.serverTaskRunning.load(); });
        gServer.serverTask = kGRASNoTask;
        int listening = gServer.listenSocket;
        gServer.listenSocket = -1;
        if (listening >= 0) close(listening);
        GRAS_TRACE("GRASServerStop() - Server task stopped");
    }
    {
        std::lock_guard lock(gServer.lock);
        for (uint32_t i = 0; i < kGRASMaxSessions; ++i) {
            GRASSession& s = gServer.sessions[i];
            if (s.type == kGRASSessionFree) continue;
            GRAS_TRACE("GRASServerStop() - Stopping session task %d", static_cast<int>(i));
            s.stop = 1;
            if (s.socket >= 0) shutdown(s.socket, SHUT_RDWR);  // a blocked receive returns
        }
    }
    for (uint32_t i = 0; i < kGRASMaxSessions; ++i) {
        GRASSession& s = gServer.sessions[i];
        if (s.taskID == kGRASNoTask) continue;
        WaitForSession(&s);
        GRAS_TRACE("GRASServerStop() - Session task %d stopped", static_cast<int>(i));
        FreeBuffer(&s);
    }
    RestoreUsr2Handler();
    DeleteGRASMutex();
    // Only now that no session can wait for an application switch.
    if (gServer.switchReady) {
        pthread_cond_destroy(&gServer.switchCondition);
        pthread_mutex_destroy(&gServer.switchLock);
        gServer.switchReady = false;
    }
    Initialize(gServer.remoteLaunch);
}
KEZ_SLOT_NAMED(HALGRASStop, HALGRASStop)

uint32_t HALGRASIsRunning() { return gServer.serverTask != kGRASNoTask ? gServer.running : 0; }
KEZ_SLOT_NAMED(HALGRASIsRunning, HALGRASIsRunning)

void HALGRASAppSwitched(uint32_t creator) {
    if (gServer.serverTask == kGRASNoTask || !gServer.switchReady) return;
    GRAS_TRACE("HALGRASAppSwitched(): creator='%c%c%c%c'", static_cast<char>(creator >> 24),
               static_cast<char>(creator >> 16), static_cast<char>(creator >> 8), static_cast<char>(creator));
    pthread_mutex_lock(&gServer.switchLock);
    gServer.switchedCreator = creator;
    pthread_cond_broadcast(&gServer.switchCondition);
    pthread_mutex_unlock(&gServer.switchLock);
}
KEZ_SLOT_NAMED(HALGRASAppSwitched, HALGRASAppSwitched)

int16_t HALGRASAddPendingWork(int16_t delta) {
    gPendingWork = static_cast<int16_t>(static_cast<uint16_t>(gPendingWork) + static_cast<uint16_t>(delta));
    return delta;
}
KEZ_SLOT_NAMED(HALGRASAddPendingWork, HALGRASAddPendingWork)

}  // namespace

bool PrvGRASSetBuffer(GRASSession* session, uint32_t n) {
    FreeBuffer(session);
    if (n == 0) return true;
    session->data = static_cast<uint8_t*>(std::calloc(size_t{n} + 1, 1));
    if (!session->data) return false;
    session->capacity = n;
    session->header.length = n;
    return true;
}

uint32_t prv_check_shutdown(uint32_t keepCount) {
    std::lock_guard lock(gServer.lock);
    uint32_t answer = 0;
    if (gServer.active == 1) {
        GRAS_TRACE("prv_check_shutdown() - Last active connection closed");
        if (gServer.remoteLaunch && *gServer.remoteLaunch) {
            GRAS_TRACE("prv_check_shutdown() - QEL was started to handle a GRAS request - exiting QEL");
            gServer.running = 0;
            if (gKez.hostStatus) gKez.hostStatus->state = 3;
            answer = 1;
        }
    }
    if (!keepCount && gServer.active > 0) --gServer.active;
    return answer;
}

void PrvGRASSetSwitchPending() {
    if (!gServer.switchReady) return;
    pthread_mutex_lock(&gServer.switchLock);
    gServer.switchedCreator = 0xFFFFFFFF;
    pthread_mutex_unlock(&gServer.switchLock);
}

uint32_t PrvWaitForAppSwitch() {
    GRAS_TRACE("PrvWaitForAppSwitch(): Waiting");
    if (!gServer.switchReady) return 0;
    timespec deadline = DeadlineAfter(1000);
    pthread_mutex_lock(&gServer.switchLock);
    while (gServer.switchedCreator == 0xFFFFFFFF &&
           ConditionWaitUntil(&gServer.switchCondition, &gServer.switchLock, deadline) == 0) {
    }
    uint32_t creator = gServer.switchedCreator;
    if (creator == 0xFFFFFFFF) gServer.switchedCreator = creator = 0;
    pthread_mutex_unlock(&gServer.switchLock);
    if (creator)
        GRAS_TRACE("PrvWaitForAppSwitch(): Done waiting, switched = '%c%c%c%c'", static_cast<char>(creator >> 24),
                   static_cast<char>(creator >> 16), static_cast<char>(creator >> 8), static_cast<char>(creator));
    else
        GRAS_TRACE("PrvWaitForAppSwitch(): Wait failed");
    return creator;
}

void PrvGRASServeConnection(int socket) {
    GRASSession session{};
    session.type = kGRASSessionAccepted;
    session.taskID = kGRASNoTask;
    session.socket = socket;
    CommandLoop(&session);
    FreeBuffer(&session);
}

uint32_t PrvGRASActiveSessions() {
    std::lock_guard lock(gServer.lock);
    return gServer.active;
}

void PrvGRASClearRemoteLaunch() {
    if (gServer.remoteLaunch) *gServer.remoteLaunch = 0;
}

// After the reply to reset: the session ends and the OS is reset. The reset itself is the session
// task's last step (SessionTask): it deletes the task that calls it, and the stop waits for the
// session's task to leave the server's code.
void GRASServer_reset_post(GRASSession* session) {
    GRAS_TRACE("GRASServer_reset_post");
    shutdown(session->socket, SHUT_RDWR);
    session->shutdownRequested = 1;
    session->resetRequested = 1;
    gServer.running = 0;
}

// After the reply to exit: the session ends, and with it the process.
void GRASServer_exit_post(GRASSession* session) {
    GRAS_TRACE("GRASServer_exit_post");
    shutdown(session->socket, SHUT_RDWR);
    session->shutdownRequested = 1;
    session->stop = 1;
    gServer.running = 0;
}

void PrvGRASServerStart() {
    if (KEZ_CALL_AS(uint16_t(), GRASServerStart) != 0) GRAS_TRACE("Boot(): the remote-access server did not start");
}
void PrvGRASServerStop() { KEZ_CALL_AS(void(), HALGRASStop); }
bool PrvGRASServerIsRunning() { return KEZ_CALL_AS(uint32_t(), HALGRASIsRunning) != 0; }

}  // namespace kez

// Where the server listens: an IPv4 address in dotted form ("0.0.0.0" for every address); the
// loopback address until the host names another. 0, or 0xFFFF for a text that is no address.
extern "C" VANTOR_EXPORT uint16_t GRASServerSetListenAddress(const char* address) {
    in_addr parsed;
    if (!address || inet_pton(AF_INET, address, &parsed) != 1) return 0xFFFF;
    kez::gListenAddress = parsed.s_addr;
    return 0;
}

// How many seconds a session may stay without a command before it is closed; 0 for never.
extern "C" VANTOR_EXPORT void GRASServerSetIdleTimeout(uint32_t seconds) { kez::gIdleSeconds = seconds; }

// The remote-access server's set-up, called by the host program before Boot.
extern "C" VANTOR_EXPORT void GRASServerInit(uint32_t* launchedForRemoteRequest) {
    kez::Initialize(launchedForRemoteRequest);
}
