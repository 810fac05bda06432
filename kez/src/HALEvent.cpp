// The event queue's side in Kez (export slots 22, 23, 281, 234 to 237): the OS's handler per event
// kind, the wake-up pipe, and the window's mouse and keyboard turned into pen and key events.
#include "kez/src/HALEvent.h"

#include <fcntl.h>
#include <gdk/gdk.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "common/FourCC.h"
#include "common/module/SystemCalls.h"
#include "kez/src/KezBoot.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"
#include "kez/src/KezServices.h"
#include "kez/src/Locks.h"

using namespace vantor;

namespace kez {
namespace {

constexpr uint32_t kEventKinds = 8;
constexpr uint16_t kCommandBit = 0x0008;
constexpr uint16_t kRepeatBit = 0x0040;

// Guarded by gKez.eventLock. HALEventPost reads a slot and calls it under that lock, and
// HALEventSetHandler and PrvHALEventClearHandlers change slots under it, so a handler is never
// swapped out in the middle of a call.
KezEventHandler gHandlers[kEventKinds];
// (0xFFFF, 0xFFFF) is the record a button release posts, so the pen starts out lifted.
KezPenEventRecord gLastPen{0xFFFF, 0xFFFF};
// Holds the OR of the HALKeyCodeToMask masks of the keys pressed and not yet released. Keys whose
// mask is 0 leave it unchanged.
uint32_t gHardKeys;
uint32_t gLastActivity;

// Multi-tap entry of phone keypads.
struct MultiTap {
    // The tick of the last tap. A tap more than one second (SysTicksPerSecond) later starts a new
    // cycle.
    uint32_t lastTick;
    // Starts at -1, which matches no key index 0 to 11, so the first tap always starts a new
    // cycle.
    int lastKey = -1;
    // The position in kTapLetters[lastKey] of the letter the next tap gives.
    int index;
    int mode;  // 0 lower case, 1 upper case for the next letter, 2 upper case, 3 digits
    // Keeps mode 1 alive through one new cycle, so exactly one letter cycle comes out in upper
    // case.
    bool latch;
} gTap;

// Indexed by key: 0 to 9 for the digits, 10 for '#', 11 for '*'. Each tap on the same key steps
// one character along the string, so key 2 gives 'a', 'b', 'c', '2' and then 'a' again.
const char* const kTapLetters[12] = {" 0", ".,?!'\"1", "abc2", "def3", "ghi4", "jkl5",
                                     "mno6", "pqrs7",   "tuv8", "wxyz9", "#\n",  "*+-/&_"};

// Kinds 0 to 2 record the activity tick and wake the power manager before the lock is taken. Kinds
// 0 and 1 also set eventPending. Answers the handler's status, or 0xFFFF for a kind out of range
// or a slot with no handler.
uint16_t HALEventPost(uint32_t kind, void* record) {
    if (kind <= 2) gLastActivity = KEZ_CALL(HALTimeGetTicks);
    if (kind <= 1) gKez.eventPending = 1;
    if (kind <= 2) PrvHALPowerWake();
    if (kind >= kEventKinds) return 0xFFFF;
    pthread_mutex_lock(&gKez.eventLock);
    KezEventHandler handler = gHandlers[kind];
    // The handler runs with eventLock held, so it is serialized with handler changes and with the
    // shutdown-key checks.
    uint16_t status = handler ? handler(record) : 0xFFFF;
    pthread_mutex_unlock(&gKez.eventLock);
    // The wake-up comes after the handler has queued the event: a select woken by it then finds
    // the event there, instead of waking to an empty queue and answering as if it had timed out.
    if (kind <= 1) {
        int readEnd = gKez.wakeupPipe[0], writeEnd = gKez.wakeupPipe[1];
        if (readEnd >= 0 && writeEnd >= 0) {
            char drain[16];
            // Empties bytes left by earlier posts so they don't pile up. The loop ends only when
            // read returns 0 or -1, so it relies on the read end being non-blocking.
            while (read(readEnd, drain, sizeof drain) > 0) {
            }
            // The byte is 'A' for a pen event and 'B' for a key event.
            char wake = static_cast<char>('A' + kind);
            [[maybe_unused]] ssize_t written = write(writeEnd, &wake, 1);
        }
    }
    return status;
}
KEZ_SLOT(HALEventPost, HALEventPost)

// The shutdown key of an exit asked before the OS had a key handler: the OS gets it as soon as it
// sets one, so that an exit asked while the OS boots still reaches it. `gShutdownKeyWasOwed` tells
// the shutdown that the OS got the key late and may still be on its way to stage 7.
constexpr KezKeyEventRecord kShutdownKey{0x0140, 0x0C1F, 0x0008, 0};
bool gShutdownKeyOwed;
bool gShutdownKeyWasOwed;

uint16_t HALEventSetHandler(uint32_t kind, KezEventHandler handler, KezEventHandler* oldHandler) {
    if (kind >= kEventKinds) return 0xFFFF;
    bool owed;
    {
        Locked lock(&gKez.eventLock);
        if (oldHandler) *oldHandler = gHandlers[kind];
        gHandlers[kind] = handler;
        // Only a non-null key handler (kind 1) takes the owed key. The flag is cleared under the
        // lock, so two handlers set in a race cannot both post it.
        owed = kind == 1 && handler && gShutdownKeyOwed;
        if (owed) gShutdownKeyOwed = false;
    }
    // Posted as any key is, outside the lock (the post wakes the power manager first).
    if (owed) {
        KEZ_CALL(HALTrace, 0xF100, "HALEventSetHandler(): the shutdown key asked before is posted now.");
        KezKeyEventRecord key = kShutdownKey;
        HALEventPost(1, &key);
    }
    return 0;
}
KEZ_SLOT(HALEventSetHandler, HALEventSetHandler)

void HALEventSetWakeupPipe(const int32_t* descriptors) {
    // Null descriptors store -1 in both ends, and HALEventPost then skips the drain and the write.
    gKez.wakeupPipe[0] = descriptors ? descriptors[0] : -1;
    gKez.wakeupPipe[1] = descriptors ? descriptors[1] : -1;
}
KEZ_SLOT(HALEventSetWakeupPipe, HALEventSetWakeupPipe)

// Clamps a window coordinate into [0, limit) and scales it when pen scaling is on.
uint16_t PenCoordinate(double value, uint32_t limit) {
    // Truncated to 16 bits as the window gives it, without overflowing the conversion.
    int32_t v = value >= -32768.0 && value < 32768.0 ? static_cast<int16_t>(value) : (value < 0 ? -1 : 32767);
    // Example: value 450.7 with limit 320 truncates to 450 and clamps to 319. With scaling on and
    // screenWidth 160 <= windowWidth 320, 319 * 2 / 3 gives 212. A value of -40000 gives -1 and
    // then 0. The width comparison picks the factor for both axes.
    if (v < 0) v = 0;
    if (limit > 0 && static_cast<uint32_t>(v) >= limit) v = static_cast<int32_t>(limit) - 1;
    if (gKez.config.penScaling)
        v = gKez.config.screenWidth <= gKez.config.windowWidth ? v * 2 / 3 : v * 4 / 3;
    return static_cast<uint16_t>(v);
}

// Motion and button-press events post their position. A release posts the lifted pen. Other event
// types answer 0xFFFF and leave gLastPen unchanged.
uint16_t PrvHALEventEnqueueGdkMouseEvent(void* raw) {
    auto* event = static_cast<GdkEvent*>(raw);
    if (!event) return 0xFFFF;
    KezPenEventRecord pen;
    switch (event->type) {
        case GDK_MOTION_NOTIFY:
            pen = {PenCoordinate(event->motion.x, gKez.config.windowWidth),
                   PenCoordinate(event->motion.y, gKez.config.windowHeight)};
            break;
        case GDK_BUTTON_PRESS:
            pen = {PenCoordinate(event->button.x, gKez.config.windowWidth),
                   PenCoordinate(event->button.y, gKez.config.windowHeight)};
            break;
        case GDK_BUTTON_RELEASE:
            pen = {0xFFFF, 0xFFFF};
            break;
        default:
            return 0xFFFF;
    }
    gLastPen = pen;
    // The handler gets a pointer to the global gLastPen itself, not to a copy.
    return KEZ_CALL(HALEventPost, 0, &gLastPen);
}
KEZ_SLOT(HALEventEnqueueGdkMouseEvent, PrvHALEventEnqueueGdkMouseEvent)

uint16_t MultiTapLetter(int key, uint32_t type) {
    // Called on both press and release of the same key. Trace for key 2: press gives 'a' (index
    // becomes 1). The release steps index back to 0 and gives 'a' again. The next press posts an
    // erase (character 8) and gives 'b'.
    uint32_t now = KEZ_CALL(HALTimeGetTicks);
    uint32_t second = sys::SysTicksPerSecond();
    // Digit mode makes every tap a new cycle, so no erase is ever posted in that mode.
    bool newCycle = now - gTap.lastTick > second || key != gTap.lastKey || gTap.mode == 3;
    gTap.lastTick = now;
    gTap.lastKey = key;
    const char* letters = kTapLetters[key];
    int count = static_cast<int>(std::strlen(letters));
    if (newCycle) {
        gTap.index = 0;
        // Mode 1 keeps upper case for the first cycle after shift, because latch is still set
        // then. The next new cycle drops back to lower case.
        if (gTap.mode == 1 && !gTap.latch) gTap.mode = 0;
        gTap.latch = false;
    } else if (type == GDK_KEY_PRESS) {
        KezKeyEventRecord erase{8, 0, 0, 0};
        KEZ_CALL(HALEventPost, 1, &erase);
    } else {
        gTap.index = gTap.index == 0 ? count - 1 : gTap.index - 1;
    }
    // Wraps after the last character. For key 2 (count 4), index 4 returns to 0, giving 'a'.
    if (gTap.index >= count) gTap.index = 0;
    uint16_t letter;
    if (gTap.mode == 3) {
        // In digit mode key 10 gives '#' and key 11 gives '*'.
        letter = key < 10 ? static_cast<uint16_t>('0' + key) : key == 10 ? '#' : '*';
    } else {
        auto c = static_cast<unsigned char>(letters[gTap.index]);
        letter = gTap.mode == 1 || gTap.mode == 2 ? static_cast<uint16_t>(std::toupper(c)) : c;
    }
    ++gTap.index;
    return letter > 255 ? 0 : letter;
}

// Checks run in order: bindings, quit key, multi-tap on the two device types named, special keys,
// keypad digits, then Latin-1. Any key value not translated answers 0.
uint16_t HALKeyTranslate(uint32_t key, uint32_t type) {
    for (const auto& binding : gKez.config.keyBindings)
        if (binding[0] == key && binding[0] != 0) return static_cast<uint16_t>(binding[1]);
    if (gKez.config.quitKey != 0 && key == gKez.config.quitKey) {
        PrvKezExitRequest(3, 1);
        // The quit key is consumed: it answers 0 after asking for the exit.
        return 0;
    }
    uint32_t device = gKez.config.deviceType;
    if (device == FourCC("haie") || device == FourCC("redp")) {
        if (key >= '0' && key <= '9') return MultiTapLetter(static_cast<int>(key - '0'), type);
        if (key >= 0xFFB0 && key <= 0xFFB9) return MultiTapLetter(static_cast<int>(key - 0xFFB0), type);
        if (key == '#') return MultiTapLetter(10, type);
        if (key == '*') return MultiTapLetter(11, type);
    }
    switch (key) {
        case 0xFF52: return 30;
        case 0xFF54: return 31;
        case 0xFF51: return 28;
        case 0xFF53: return 29;
        case 0xFF0D:
        case 0xFF8D: return 10;
        case 0xFF08: return 8;
        case 0xFF09: return 9;
        case 0xFFE1:
        case 0x5005:
            // The case mode steps on the press only: a release would step it a second time.
            if (type != GDK_KEY_PRESS) return 0;
            // Shift in mode 1 without latch re-arms upper case for one more letter instead of
            // stepping on. Otherwise the modes step 0 to 1 to 2 to 3 and back to 0.
            if (!gTap.latch && gTap.mode == 1) {
                gTap.latch = true;
            } else {
                gTap.mode = (gTap.mode + 1) % 4;
                if (gTap.mode == 1) gTap.latch = true;
            }
            return 0;
        default: break;
    }
    if (key >= 0xFFB0 && key <= 0xFFB9) return static_cast<uint16_t>('0' + key - 0xFFB0);
    return key < 256 ? static_cast<uint16_t>(key) : 0;
}
KEZ_SLOT(HALKeyTranslate, HALKeyTranslate)

uint32_t HALKeyCodeToMask(uint16_t character) {
    switch (character) {
        case 520: return 0x1;
        case 11:
        case 306: return 0x2;
        case 12:
        case 307: return 0x4;
        case 516: return 0x8;
        case 517: return 0x10;
        case 518: return 0x20;
        case 519: return 0x40;
        case 308: return 0x01040000;
        case 309: return 0x02080000;
        case 310: return 0x04100000;
        default: return 0;
    }
}
KEZ_SLOT(HALKeyCodeToMask, HALKeyCodeToMask)

uint16_t PrvHALEventEnqueueGdkKeyEvent(void* raw) {
    auto* event = static_cast<GdkEventKey*>(raw);
    if (!event) return 0xFFFF;
    // Translated on release too, because multi-tap uses the release to repeat the letter it just
    // gave.
    uint16_t character = KEZ_CALL(HALKeyTranslate, event->keyval, static_cast<uint32_t>(event->type));
    uint32_t mask = KEZ_CALL(HALKeyCodeToMask, character);
    if (event->type == GDK_KEY_PRESS) {
        const char* name = gdk_keyval_name(event->keyval);
        KEZ_CALL(HALTrace, 0xF100, "GDK_KEY_PRESS: keyCode=0x%x state=0x%x name=GDK_%s halvern=0x%hx",
                 event->keyval, event->state, name ? name : "", character);
    } else {
        KEZ_CALL(HALTrace, 0xF100, "GDK_KEY_RELEASE: keyCode=0x%x", event->keyval);
    }
    // The virtual mouse sees the event before the zero check, so a key that translates to 0 can
    // still drive it.
    if (PrvHALVirtualMouseHandleKey(event, mask)) return 0;
    if (character == 0) return 0xFFFF;
    if (event->type == GDK_KEY_PRESS) {
        KezKeyEventRecord key{character, 0, 0, 0};
        guint state = event->state;
        // Ctrl-Shift-B is posted as character 0x0102 with the command bit. Ctrl-Alt-B breaks into
        // the debugger and posts nothing.
        if (character == 'B' || character == 'b') {
            if ((state & GDK_SHIFT_MASK) && (state & GDK_CONTROL_MASK)) {
                key.character = 0x0102;
                key.modifiers |= kCommandBit;
                KEZ_CALL(HALTrace, 0xF000, "HALEventEnqueueGdkKeyEvent(): CTRL-SHIFT-B: 68K Debug Break");
            } else if ((state & GDK_CONTROL_MASK) && (state & GDK_MOD1_MASK)) {
                KEZ_CALL(HALTrace, 0xF000, "HALEventEnqueueGdkKeyEvent(): CTRL-ALT-B: Debug Break");
                PrvHALDebugBreak();
                return 0xFFFF;
            }
        }
        // Characters 11, 12 and 256 to 0x7FFF carry the command bit, and for characters of 256 or
        // more, Ctrl-Shift-B included, this sets it again.
        if (key.character == 11 || key.character == 12 || (key.character >= 256 && key.character <= 0x7FFF))
            key.modifiers |= kCommandBit;
        // keyDown is one flag for all keys. Any press before a release, including a second key
        // pressed while another is held, carries the repeat bit.
        if (gKez.keyDown) key.modifiers |= kRepeatBit;
        // Host modifier state maps to fixed bits: Shift 0x0001, Caps Lock 0x0002, Mod2 0x0004, Alt
        // (Mod1) 0x0010, Control 0x0020.
        if (state & GDK_SHIFT_MASK) key.modifiers |= 0x0001;
        if (state & GDK_LOCK_MASK) key.modifiers |= 0x0002;
        if (state & GDK_CONTROL_MASK) key.modifiers |= 0x0020;
        if (state & GDK_MOD1_MASK) key.modifiers |= 0x0010;
        if (state & GDK_MOD2_MASK) key.modifiers |= 0x0004;
        gKez.keyDown = 1;
        gHardKeys |= mask;
        return KEZ_CALL(HALEventPost, 1, &key);
    }
    if (event->type == GDK_KEY_RELEASE) {
        // A release of any key clears keyDown and only that key's mask bits. Nothing is posted for
        // a release.
        gKez.keyDown = 0;
        gHardKeys &= ~mask;
    }
    return 0xFFFF;
}
KEZ_SLOT(HALEventEnqueueGdkKeyEvent, PrvHALEventEnqueueGdkKeyEvent)

}  // namespace

uint16_t PrvHALEventDeviceKey(uint16_t character, bool press) {
    uint32_t mask = KEZ_CALL(HALKeyCodeToMask, character);
    if (!press) {
        gKez.keyDown = 0;
        gHardKeys &= ~mask;
        return 0xFFFF;
    }
    // Character 0 is checked only after the release branch, so a release of 0 still clears
    // keyDown.
    if (character == 0) return 0xFFFF;
    KezKeyEventRecord key{character, 0, 0, 0};
    if (character == 11 || character == 12 || (character >= 256 && character <= 0x7FFF)) key.modifiers |= kCommandBit;
    if (gKez.keyDown) key.modifiers |= kRepeatBit;
    gKez.keyDown = 1;
    gHardKeys |= mask;
    return KEZ_CALL(HALEventPost, 1, &key);
}

// Afterwards every post answers 0xFFFF, and PrvHALEventPostShutdownKey marks its key as owed.
void PrvHALEventClearHandlers() {
    Locked lock(&gKez.eventLock);
    for (KezEventHandler& handler : gHandlers) handler = nullptr;
}

uint16_t PrvHALEventPostShutdownKey() {
    {
        // A handler set after this check finds the key owed and posts it itself.
        Locked lock(&gKez.eventLock);
        if (!gHandlers[1]) {
            gShutdownKeyOwed = gShutdownKeyWasOwed = true;
            return 0xFFFF;
        }
    }
    // Posted after the lock is released, because HALEventPost takes eventLock itself.
    KezKeyEventRecord key = kShutdownKey;
    return HALEventPost(1, &key);
}

bool PrvHALEventShutdownKeyWasOwed() {
    Locked lock(&gKez.eventLock);
    return gShutdownKeyWasOwed;
}

void PrvHALEventForgetShutdownKey() {
    Locked lock(&gKez.eventLock);
    gShutdownKeyOwed = gShutdownKeyWasOwed = false;
}

// Resets to the lifted-pen record a button release posts.
void PrvHALEventInitializePen() { gLastPen = {0xFFFF, 0xFFFF}; }

void PrvHALEventInitializeKeys() {
    gHardKeys = 0;
    gKez.keyDown = 0;
    // MultiTap{} zeroes the tick, index, mode and latch and sets lastKey to -1. The next tap then
    // starts a fresh lower-case cycle.
    gTap = MultiTap{};
}

uint32_t HALEventLastActivity() { return gLastActivity; }
void HALEventSetLastActivity(uint32_t tick) { gLastActivity = tick; }
uint32_t HALEventHardKeys() { return gHardKeys; }
KezPenEventRecord HALEventLastPen() { return gLastPen; }
void HALEventSetLastPen(KezPenEventRecord pen) { gLastPen = pen; }

}  // namespace kez

// The host program's calls go through Kez's own table, so a patched slot also takes them.
extern "C" VANTOR_EXPORT uint16_t HALEventEnqueueGdkMouseEvent(GdkEvent* event) {
    return KEZ_CALL(HALEventEnqueueGdkMouseEvent, event);
}

extern "C" VANTOR_EXPORT uint16_t HALEventEnqueueGdkKeyEvent(GdkEventKey* event) {
    return KEZ_CALL(HALEventEnqueueGdkKeyEvent, event);
}
