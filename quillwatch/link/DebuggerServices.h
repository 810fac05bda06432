// What the link half uses of the debugger: the user-abort flag, the attached state and the device
// OS version. The link half owns this table of services; the debugger engine installs its own with
// DbgSetServices when it makes its context. Until then (and in programs without the engine) the
// link's minimal services answer: their own abort and attached flags, and the OS version asked of
// the device. Remote key events need nothing of the debugger and are sent here directly.
#pragma once

#include <cstdint>

namespace quillwatch {

struct DbgServices {
    void (*setUserAbort)(bool abort);
    bool (*userAbort)();
    bool (*isAttached)();
    bool (*isNewRemoteOS)();
    // A state report (0x80 on socket 0) that the link took off the line while it waited for the
    // reply to another request or cleared stale replies: the device's stop, as received.
    void (*stopReported)(const void* body, uint16_t size);
};

// Installs a table of services (it must outlive its use); none restores the minimal ones.
void DbgSetServices(const DbgServices* services);

// Sets or clears the user-abort flag that long link operations poll.
void DbgSetUserAbort(bool abort);
bool DbgUserAbort();
// True while the debugger is attached to a stopped device over socket 0.
bool DbgIsAttached();
// Sends one key event to the device: without byCall as a remote-event packet on socket 2, with
// byCall as the remote EvtEnqueueKey call (a thrown error is ignored).
void DbgSendRemoteEvent(uint16_t character, int32_t keyCode, uint16_t modifiers, bool byCall);
// Hands the debugger a state report that arrived while the link waited for something else.
void DbgStopReported(const void* body, uint16_t size);
// True when the device OS is version 5 or later.
bool DbgIsNewRemoteOS();
// Asks the device for its OS version (the feature 'psys' 1): true for version 5 or later, false
// also when the call fails.
bool DbgAskNewRemoteOS();

// The host copy of the device's system globals (device low memory from address 0, as the device
// keeps it, big-endian), read afresh at each call since the device changes them while it runs;
// none when the device could not be read.
constexpr uint32_t kDeviceGlobalsSize = 1024;
const uint8_t* DbgDeviceGlobalsCopy();

// The attached flag of the minimal services, for programs and tests without the engine.
void DbgMinimalSetAttached(bool attached);

}  // namespace quillwatch
