// Infrared exchange emulation (export slots 250 to 264): a library that only sends. Each object an
// application beams is spooled to a new temporary file under /tmp (mkstemp: a fresh name, created
// exclusively, never through a link); nothing is transmitted or received.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/module/SystemCalls.h"
#include "kez/src/KezModule.h"

using namespace vantor;

namespace kez {
namespace {

// Trace zone passed to HALTrace by every trace in this file.
constexpr uint16_t kZone = 0xFF00;
constexpr const char* kSource = "Kez/Linux/Platform/Posix/Src/PALExgIr";
// Codes returned to the OS. kErrNotOpen is also what a second PALExgIrLibOpen answers while the
// library is already open.
constexpr uint16_t kErrMemory = 0x1501, kErrNotOpen = 0x1502, kErrState = 0x1507, kErrBadSocket = 0x150E;
// The values match the positions of StateName's table. This library only ever enters kClosed,
// kSelecting and kSpooling; kUnspooling is only tested, in PALExgIrLibDisconnect.
enum State : uint32_t { kClosed = 0, kSelecting = 1, kSpooling = 2, kUnspooling = 11 };

// The OS's exchange socket: the fields that the library reads.
struct ExgSocket {
    // Field offsets are in the comments, and the static_assert pins the size at 64 bytes. head and
    // middle are copied along with the socket but never read.
    uint8_t head[12];
    uint32_t count;  // 12
    uint8_t middle[36];
    char* description;  // 52
    char* type;         // 56
    char* name;         // 60
};
static_assert(sizeof(ExgSocket) == 64);

// One Object is made per PALExgIrLibPut, and they are chained through next from gIr->first to
// gIr->last. path starts as the mkostemp template and then holds the generated file name.
struct Object {
    Object* next;
    ExgSocket socket;  // description, type and name owned by the object
    char path[32];
};

// busy is 1 while a Put or a successful Disconnect runs, so a Put or Send that meets it answers
// kErrState. spool is -1 when no file is open. puts counts the Puts of the current exchange.
struct Library {
    uint32_t state;
    uint8_t busy;
    Object* first;
    Object* last;
    int spool;
    uint8_t puts;
    uint8_t flags;  // bit 0: aborted
};
// gIr is null while the library is closed. ChangeState, FreeObjects and CloseSpool read it without
// checking, so callers hold gIrLock and have already tested gIr.
Library* gIr;
std::mutex gIrLock;

// The state is used as the index: 2 gives "SPOOLING" and 11 gives "UNSPOOLING". Any value of 13 or
// more gives "#Unknown#".
const char* StateName(uint32_t state) {
    static const char* const names[] = {"CLOSED",      "SELECTING", "SPOOLING",   "TX_CONNECTING", "TXING",
                                        "TX_CLOSING",  "TX_CLOSED", "TX_ABORTING", "RX_CONNECTING", "RXING",
                                        "RX_CLOSING",  "UNSPOOLING", "RX_ABORTING"};
    return state < 13 ? names[state] : "#Unknown#";
}

// Traces the old and the new state even when they are equal. A second Put traces "SPOOLING ->
// SPOOLING".
void ChangeState(uint32_t state) {
    KEZ_CALL(HALTrace, kZone, "PrvPALExgIrChangeState: %s -> %s", StateName(gIr->state), StateName(state));
    gIr->state = state;
}

// A null source becomes an empty string. The result comes from strdup, so it is released with
// free.
char* Copy(const char* text) {
    char* copy = strdup(text ? text : "");
    return copy;
}

// Releases each object's three owned strings and the object itself. The spooled files under /tmp
// are not removed.
void FreeObjects() {
    for (Object* o = gIr->first; o;) {
        Object* next = o->next;
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibDisconnect: Free exchange socket");
        std::free(o->socket.description);
        std::free(o->socket.type);
        std::free(o->socket.name);
        std::free(o);
        o = next;
    }
    gIr->first = gIr->last = nullptr;
}

// Resetting spool to -1 makes a second call a no-op and marks that no file is open.
void CloseSpool() {
    if (gIr->spool >= 0) close(gIr->spool);
    gIr->spool = -1;
}

// Name and type from the socket's name (after its first ':') and type (a MIME-like text, else the
// name's extension).
bool PrvPALExgIrParseRequest(const char* nameSource, const char* typeSource, char** name, char** type) {
    // A null name makes PALExgIrLibPut answer kErrBadSocket.
    if (!nameSource) {
        sys::ErrDisplayFileLineMsg(kSource, 0, "PrvPALExgIrParseRequest(): NULL Request");
        return false;
    }
    const char* colon = std::strchr(nameSource, ':');
    if (!colon) KEZ_CALL(HALTrace, kZone, "PrvPALExgIrParseRequest(): No header");
    // The name is whatever follows the first ':'. "x:note.vcf" gives "note.vcf", and text without
    // a colon is used whole.
    const char* n = colon ? colon + 1 : nameSource;
    // "x:" leaves an empty name, which is rejected.
    if (!*n) {
        KEZ_CALL(HALTrace, kZone, "PrvPALExgIrParseRequest(): Invalid format");
        return false;
    }
    // The type text is kept only when it is shorter than 80 characters, contains '/', and holds
    // only printable ASCII 33..126. "text/x-vCard" is kept. "vcard" falls back to the name's
    // extension including its dot (".vcf"), and a name with no dot gives "".
    bool typeGood = typeSource && std::strlen(typeSource) < 80 && std::strchr(typeSource, '/');
    for (const char* p = typeSource; typeGood && *p; ++p) typeGood = *p >= 33 && *p <= 126;
    const char* dot = std::strrchr(n, '.');
    *name = Copy(n);
    *type = Copy(typeGood ? typeSource : dot ? dot : "");
    KEZ_CALL(HALTrace, kZone, "PrvPALExgIrParseRequest(): Name=[%s], Type=[%s]", *name, *type);
    return true;
}

// Only one instance may exist. calloc leaves state kClosed, busy 0, no objects and flags 0. spool
// must be set to -1 explicitly because 0 is a valid descriptor.
uint16_t PALExgIrLibOpen() {
    std::lock_guard lock(gIrLock);
    if (gIr) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibOpen(): Already initialized");
        return kErrNotOpen;
    }
    gIr = static_cast<Library*>(std::calloc(1, sizeof(Library)));
    if (!gIr) {
        sys::ErrDisplayFileLineMsg(kSource, 0, "no memory for globals");
        return 0x0102;
    }
    gIr->spool = -1;
    return 0;
}
KEZ_SLOT(PALExgIrLibOpen, PALExgIrLibOpen)

uint16_t PALExgIrLibClose() {
    std::lock_guard lock(gIrLock);
    if (gIr) {
        CloseSpool();
        FreeObjects();
        std::free(gIr);
        gIr = nullptr;
    }
    return 0;
}
KEZ_SLOT_NAMED(PALExgIrLibClose, PALExgIrLibClose)

uint16_t PALExgIrLibPut(void* record) {
    // A null socket is rejected before locking. The first Put of an exchange moves Closed to
    // Selecting to Spooling. Later Puts in Spooling append objects to the same exchange.
    auto* socket = static_cast<ExgSocket*>(record);
    if (!socket) return kErrBadSocket;
    std::lock_guard lock(gIrLock);
    if (!gIr) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: IR not initialized");
        return kErrNotOpen;
    }
    if (gIr->busy) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: State machine already running");
        return kErrState;
    }
    gIr->busy = 1;
    if (gIr->state == kClosed) {
        ChangeState(kSelecting);
        gIr->puts = 0;
        // Clears the abort flag left by an earlier exchange.
        gIr->flags = 0;  // a new exchange is not aborted by the last one
    } else if (gIr->state != kSpooling) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Not allowed in this state : %s", StateName(gIr->state));
        gIr->busy = 0;
        return kErrState;
    }
    ChangeState(kSpooling);
    ++gIr->puts;
    // Compares the new socket's count with the previous object's count.
    if (gIr->last && gIr->last->socket.count != socket->count)
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: +++ WARNING +++ exchange socket count change");
    // Clears busy and returns to Closed, so the next Put starts a new exchange.
    auto fail = [](uint16_t err) {
        gIr->busy = 0;
        ChangeState(kClosed);
        return err;
    };
    auto* object = static_cast<Object*>(std::calloc(1, sizeof(Object)));
    if (!object) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Can't allocate memory for exchange socket");
        return fail(kErrMemory);
    }
    // Appends the object at the tail.
    if (gIr->last) gIr->last->next = object;
    else gIr->first = object;
    gIr->last = object;
    if (gIr->spool >= 0) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Close file [%lu]", static_cast<unsigned long>(gIr->spool));
        // Each Put closes the previous object's file, so Send always writes into the newest
        // object's file.
        CloseSpool();
    }
    // The shallow copy is followed by owned copies of the strings. name and type are nulled first,
    // so a failed parse leaves pointers that free accepts.
    object->socket = *socket;
    object->socket.description = Copy(socket->description);
    object->socket.name = object->socket.type = nullptr;
    if (!PrvPALExgIrParseRequest(socket->name, socket->type, &object->socket.name, &object->socket.type)) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Error while parsing URL to get object name");
        return fail(kErrBadSocket);
    }
    // 23 characters plus the terminator fit in path[32]. mkostemp replaces the six X's in place.
    std::strcpy(object->path, "/tmp/IrExgLibTmp.XXXXXX");
    gIr->spool = mkostemp(object->path, O_CLOEXEC);
    if (gIr->spool < 0) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Unable to open file stream for spooling [0x%lX]",
                 static_cast<unsigned long>(errno));
        return fail(kErrMemory);
    }
    KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: count=%lu, description=[%s], type=[%s], name=[%s]",
             static_cast<unsigned long>(socket->count), object->socket.description, object->socket.type,
             object->socket.name);
    KEZ_CALL(HALTrace, kZone, "PALExgIrLibPut: Open file stream [%s] for spooling. Handle : %lu", object->path,
             static_cast<unsigned long>(gIr->spool));
    gIr->busy = 0;
    return 0;
}
KEZ_SLOT(PALExgIrLibPut, PALExgIrLibPut)

// Answers the bytes written; any failure answers 0 bytes with its code in the error out-value.
uint32_t PALExgIrLibSend(void*, const void* data, uint32_t length, uint16_t* error) {
    std::lock_guard lock(gIrLock);
    auto failed = [&](uint16_t code) {
        if (error) *error = code;
        return 0u;
    };
    if (!gIr) return failed(kErrNotOpen);
    if (gIr->state != kSpooling) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibSend: Not allowed in this state : %s", StateName(gIr->state));
        return failed(kErrState);
    }
    if (gIr->busy) return failed(kErrState);
    if (error) *error = 0;
    if (!data || length == 0) return 0;
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = write(gIr->spool, static_cast<const uint8_t*>(data) + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            KEZ_CALL(HALTrace, kZone, "PALExgIrLibSend: Unable to write to file stream [%lu] [0x%08lX]",
                     static_cast<unsigned long>(gIr->spool), static_cast<unsigned long>(errno));
            // Marks the exchange aborted, so a later Disconnect with error 0 takes the abort path.
            // The code is errno cut to 16 bits, or kErrMemory when errno is 0.
            gIr->flags |= 1;
            return failed(static_cast<uint16_t>(errno ? errno : kErrMemory));
        }
        done += static_cast<uint32_t>(n);
    }
    return done;
}
KEZ_SLOT(PALExgIrLibSend, PALExgIrLibSend)

uint16_t PALExgIrLibDisconnect(void*, uint16_t error) {
    std::lock_guard lock(gIrLock);
    if (!gIr) {
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibDisconnect: IR not initialized");
        return kErrNotOpen;
    }
    if (error == 0 && !(gIr->flags & 1)) {
        if (gIr->state == kSpooling) {
            gIr->busy = 1;
            // Makes every object's count equal to the number of Puts. If socket count is 3 after 2
            // Puts, each object gets 2.
            if (gIr->first && gIr->puts != gIr->first->socket.count) {
                KEZ_CALL(HALTrace, kZone, "PALExgIrLibDisconnect: +++ WARNING +++ object count [%lu] != num object [%lu]",
                         static_cast<unsigned long>(gIr->first->socket.count), static_cast<unsigned long>(gIr->puts));
                for (Object* o = gIr->first; o; o = o->next) o->socket.count = gIr->puts;
            }
            KEZ_CALL(HALTrace, kZone, "PALExgIrLibDisconnect: Close file stream [%lu]",
                     static_cast<unsigned long>(gIr->spool));
            CloseSpool();
            ChangeState(kClosed);
            FreeObjects();
            gIr->busy = 0;
            return 0;
        }
        // Unspooling with no error answers 0 and changes nothing.
        if (gIr->state == kUnspooling) return 0;
        KEZ_CALL(HALTrace, kZone, "PALExgIrLibDisconnect: Not allowed in this state : %s", StateName(gIr->state));
        return kErrState;
    }
    // Abort while spooling closes the file and returns to Closed, but the objects stay in the
    // list.
    if (gIr->state == kSpooling) {
        CloseSpool();
        ChangeState(kClosed);
    } else if (gIr->state == kUnspooling) {
        gIr->flags |= 1;
    }
    return error;
}
KEZ_SLOT(PALExgIrLibDisconnect, PALExgIrLibDisconnect)

uint16_t PALExgIrLibCloseDialogs() {
    // Only traces and answers 0.
    KEZ_CALL(HALTrace, kZone, "PALExgIrLibCloseDialogs()");
    return 0;
}
KEZ_SLOT_NAMED(PALExgIrLibCloseDialogs, PALExgIrLibCloseDialogs)

#define IR_NOT_IMPLEMENTED(name)                                                   \
    uint16_t name() {                                                              \
        sys::ErrDisplayFileLineMsg(kSource, 0, #name " not implemented");          \
        return 0;                                                                  \
    }                                                                              \
    KEZ_SLOT_NAMED(name, name)
IR_NOT_IMPLEMENTED(PALExgIrLibSleep)
IR_NOT_IMPLEMENTED(PALExgIrLibWake)
IR_NOT_IMPLEMENTED(PALExgIrLibHandleEvent)
IR_NOT_IMPLEMENTED(PALExgIrLibAccept)
IR_NOT_IMPLEMENTED(PALExgIrLibConnect)
IR_NOT_IMPLEMENTED(PALExgIrLibGet)
IR_NOT_IMPLEMENTED(PALExgIrLibReceive)
IR_NOT_IMPLEMENTED(PALExgIrLibControl)
IR_NOT_IMPLEMENTED(PALExgIrLibRequest)

}  // namespace

// Calls through gOwn, so whatever entry currently occupies the slot runs, not necessarily the
// function in this file.
void PrvPALExgIrCloseDialogs() { KEZ_CALL_AS(uint16_t(), PALExgIrLibCloseDialogs); }

}  // namespace kez
