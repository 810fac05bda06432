// The random UI-event tester: while it runs, the OS's event loop calls its step hook whenever it
// has no event of its own, and the tester answers with a pen tap, move or release, a key, typed
// text, a hard key or an application switch, drawn from a seeded generator so that a run with the
// same seed repeats. The events enter through the window's own entries (HALEventEnqueueGdk...).
#include "kez/src/HALHobgobs.h"

#include <gdk/gdk.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "kez/src/HALDisplay.h"
#include "kez/src/HALEvent.h"
#include "kez/src/KezGlobals.h"
#include "kez/src/KezModule.h"
#include "kez/src/KezServices.h"

using namespace vantor;

namespace kez {
namespace {

// Trace zone for every message this tester writes through SysTrace.
constexpr uint16_t kZone = 0x3500;

// Key weights by device key code (0..271).
uint16_t KeyWeight(uint32_t code) {
    // Weights are relative: a code's chance is its weight over the sum of the weights that
    // WeightedKey counts. Codes not listed and outside the ranges below, such as 0 to 7, 13 to 27
    // or 256 and up other than the listed ones, weigh 0 and are never pressed.
    switch (code) {
        case 8: return 180;
        case 9: return 120;
        case 10: return 600;
        case 11:
        case 12:
        case 28:
        case 29:
        case 30:
        case 31: return 30;
        case 32: return 300;
        case 259:
        case 261:
        case 268: return 6;
        case 262:
        case 264:
        case 266: return 30;
        case 265: return 1;
        default: break;
    }
    // The three ranges together span 33 to 255, so among codes below 256 only 0 to 7 and 13 to 27
    // stay at weight 0.
    if (code >= 33 && code <= 63) return 6;
    if (code >= 64 && code <= 127) return 60;
    if (code >= 128 && code <= 255) return 12;
    return 0;
}

// Paired by index with kHardKeyCodes: PressHardKey(kHardKeys[i], kHardKeyCodes[i]) is sent, so
// both arrays must keep the same length and order as Random(7) in OneEvent.
constexpr uint32_t kHardKeys[7] = {0xFF9A, 0xFF9B, 0xFF96, 0xFF97, 0xFF98, 0xFF99, 0xFF9D};
// The device keys they stand for: page up and down, the rocker's left, up, right, down and centre.
constexpr uint16_t kHardKeyCodes[7] = {11, 12, 308, 306, 309, 307, 310};
// The application keys, 0xFFBE to 0xFFC1, stand for the four application buttons.
constexpr uint32_t kAppKeyBase = 0xFFBE;
// Application key i (0 to 3) is host value kAppKeyBase + i and device code kAppKeyCodeBase + i;
// for example i = 2 gives 0xFFC0 and 518.
constexpr uint16_t kAppKeyCodeBase = 516;

// The count 18 must match the Random(18) in PrepareText, which picks one sentence per typed text.
const char* const kTexts[18] = {
    "Brevity is wit.",
    "All the world is a stage, and all the men and women merely players.",
    "The quality of mercy is not strained; it droppeth as the gentle rain from heaven upon the place beneath.",
    "Now is the winter of our discontent made glorious summer.",
    "To be, or not to be, that is the question: whether it is nobler in the mind to suffer the slings and "
    "arrows of outrageous fortune, or to take arms against a sea of troubles and by opposing end them.",
    "Tomorrow, and tomorrow, and tomorrow, creeps in this petty pace from day to day, to the last syllable of "
    "recorded time; and all our yesterdays have lighted fools the way to dusty death. Out, out, brief candle! "
    "Life is but a walking shadow, a poor player that struts and frets his hour upon the stage and then is heard "
    "no more. It is a tale told by an idiot, full of sound and fury, signifying nothing.",
    "Friends, countrymen, lend me your ears.",
    "The course of true love never did run smooth.",
    "We are such stuff as dreams are made on, and our little life is rounded with a sleep.",
    "Shall I compare thee to a summer's day? Thou art more lovely and more temperate: rough winds do shake the "
    "darling buds of May, and summer's lease hath all too short a date.",
    "Once more unto the breach, dear friends, once more; or close the wall up with our dead.",
    "Some are born great, some achieve greatness, and some have greatness thrust upon them.",
    "The lady doth protest too much, methinks.",
    "Double, double toil and trouble; fire burn and cauldron bubble.",
    "If music be the food of love, play on; give me excess of it, that, surfeiting, the appetite may sicken, "
    "and so die.",
    "I wandered lonely as a cloud that floats on high over vales and hills, when all at once I saw a crowd, a "
    "host, of golden daffodils; beside the lake, beneath the trees, fluttering and dancing in the breeze. "
    "Continuous as the stars that shine and twinkle on the milky way, they stretched in never-ending line along "
    "the margin of a bay: ten thousand saw I at a glance, tossing their heads in sprightly dance. The waves "
    "beside them danced; but they out-did the sparkling waves in glee: a poet could not but be gay, in such a "
    "jocund company.",
    "Water, water, every where, nor any drop to drink.",
    "Hope is the thing with feathers that perches in the soul, and sings the tune without the words, and never "
    "stops at all.",
};

// dbID is looked up from creator by FindApp when the list is set, and is 0 when no such
// application was found.
struct AppEntry {
    uint32_t dbID;
    uint32_t creator;
};

// The tester's state is changed by remote sessions and read by the OS loop's hooks: every entry
// below holds the tester's lock. The two bytes the painter reads are atomic instead, so that the
// display's locks are never taken inside the tester's.
struct Tester {
    // Written with the lock held, but read without it by PrvHALTesterDisplayOff.
    std::atomic<uint8_t> state;  // 0 stopped, 1 running, 2 paused
    std::atomic<uint8_t> displayOff;
    // seed is kept for status only, since generator carries the live value. limit 0 means no
    // limit. count is the number of steps that produced an event.
    uint32_t seed, limit, count;
    // Seconds from Now(); startTime is moved forward on resume so that elapsed time leaves out
    // pauses.
    uint32_t startTime, stopTime;
    // Set by HobgobStep: the next step that produces an event pauses the run and clears it.
    uint8_t singleStep;
    // Replaced by the seed at start, so the sequence, and with it the run, depends only on the
    // seed and the OS's answers.
    uint32_t generator = 1;
    // While set, each step releases the pen or moves it from penX, penY.
    uint8_t penDown;
    int16_t penX, penY;
    // Makes the step after a pen up produce nothing, while still counting as an event.
    uint8_t penJustReleased;
    // The release for the last key press is owed and goes out at the start of the next OneEvent.
    uint8_t keyReleasePending;
    uint8_t lastKeyIsDevice;  // the press went out as a device key, not a host key value
    // A host key value, or a device key code when lastKeyIsDevice is set.
    uint32_t lastKey;
    // Points into textBuffer while a text is being typed one character per step; null when there
    // is none.
    const char* text;
    char textBuffer[2048];
    // apps is a calloc'd array of appCount entries, owned here and freed by HobgobSetAppList.
    uint16_t appCount;
    AppEntry* apps;
    // Database ID switched to at each start, or 0 for none.
    uint32_t firstApp;
    // Sum of the counted key weights, computed on first use and then kept across runs; 0 means not
    // yet computed.
    uint32_t keyWeightTotal;
} gTester;
// Recursive because StepHook and StopHook call HobgobPause, and HobgobStep calls HobgobResume,
// with the lock already held.
std::recursive_mutex gTesterLock;
using TesterLock = std::lock_guard<std::recursive_mutex>;

// Whole seconds, cut to 32 bits; the elapsed-time arithmetic is unsigned and wraps.
uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// Linear congruential step mod 2^32; bits 16 to 30 are returned, so the result is 0 to 32767.
uint16_t Draw() {
    gTester.generator = gTester.generator * 140473u + 2040501u;
    return static_cast<uint16_t>((gTester.generator >> 16) & 0x7FFF);
}
// n == 0 returns 0 without advancing the generator. Otherwise the result is 0 to n-1, always taken
// from a fresh draw.
uint16_t Random(uint16_t n) { return n == 0 ? 0 : static_cast<uint16_t>(Draw() % n); }

// Forwards the format and arguments unchanged to SysTrace in this tester's zone.
template <typename... Args>
void Trace(const char* format, Args... args) {
    sys::SysTrace(kZone, format, args...);
}

// The call's signature is given explicitly, and the arguments must match it exactly, because they
// are passed as deduced.
template <typename Sig, typename... Args>
auto Sys(uint16_t slot, Args... args) {
    return glue::SysCall<Sig>(slot, args...);
}
// Same as Sys, for the UI library's slots through gUi.
template <typename Sig, typename... Args>
auto Ui(uint16_t slot, Args... args) {
    return gUi.Call<Sig>(slot, args...);
}

// width and height are in the OS's coordinates; physical holds the raw size from the density
// selector, used to scale pen points.
struct Size {
    int32_t width, height;
    uint32_t physical[2];
};

// The screen's size in the OS's coordinates, from the physical size and the display extent.
Size ScreenSize() {
    // Two queries, selector 0 and then 1, fill the physical width and height.
    Size s{};
    Sys<uint16_t(uint16_t, uint32_t*)>(sysslot::HighDensitySel14, uint16_t{0}, &s.physical[0]);
    Sys<uint16_t(uint16_t, uint32_t*)>(sysslot::HighDensitySel14, uint16_t{1}, &s.physical[1]);
    int16_t ex = 0, ey = 0;
    Sys<void(int16_t*, int16_t*)>(sysslot::WinGetDisplayExtent, &ex, &ey);
    // When either physical size is unknown, the extent stands in for both, clamped to at least 1
    // so that the divisions below never divide by zero.
    if (s.physical[0] == 0 || s.physical[1] == 0) {
        s.physical[0] = static_cast<uint32_t>(ex > 0 ? ex : 1);
        s.physical[1] = static_cast<uint32_t>(ey > 0 ? ey : 1);
    }
    // The shorter physical side gets the extent, and the longer side is scaled by the physical
    // ratio. For example, physical 320x480 with an extent of 160x160 gives width 160 and height
    // 160*480/320 = 240. int64_t keeps the product from overflowing.
    if (s.physical[0] > s.physical[1]) {
        s.width = static_cast<int32_t>(int64_t{ey} * s.physical[0] / s.physical[1]);
        s.height = ey;
    } else {
        s.width = ex;
        s.height = static_cast<int32_t>(int64_t{ex} * s.physical[1] / s.physical[0]);
    }
    return s;
}

// Clamps to 0 to 65535 so that a size can be passed to Random.
uint16_t Limit16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); }

void RandomScreenPoint(const Size& s, int16_t* x, int16_t* y) {
    *x = static_cast<int16_t>(Random(Limit16(s.width)));
    *y = static_cast<int16_t>(Random(Limit16(s.height)));
}

// A one-in-ten chance (draw 1 of 0 to 9) uses the whole screen. The draw is always made, so the
// sequence advances the same way whether or not a window exists.
void RandomWindowPoint(const Size& s, int16_t* x, int16_t* y) {
    void* window = nullptr;
    if (Random(10) != 1) window = Sys<NativeWindow*()>(sysslot::WinGetActiveWindow);
    if (!window) {
        RandomScreenPoint(s, x, y);
        return;
    }
    // The point is taken inside the active window's bounds. A non-positive width or height raises
    // a fatal alert and uses 0 for that coordinate.
    NativeUiRect bounds{};
    Sys<void(NativeWindow*, NativeUiRect*)>(sysslot::WinGetBounds, window, &bounds);
    auto fatal = [](const char* message) { Ui<uint16_t(const char*)>(uislot::SysFatalAlert, message); };
    if (bounds.width > 0) {
        *x = static_cast<int16_t>(bounds.x + Random(static_cast<uint16_t>(bounds.width)));
    } else {
        *x = 0;
        fatal("Invalid window length (<=0) prevented Hobgobs pen tap generation");
    }
    if (bounds.height > 0) {
        *y = static_cast<int16_t>(bounds.y + Random(static_cast<uint16_t>(bounds.height)));
    } else {
        *y = 0;
        fatal("Invalid window height (<=0) prevented Hobgobs pen tap generation");
    }
}

// The active form when its window is the active window, else null.
void* ActiveForm() {
    // Null also when the form's window is not the active one, for example while another window is
    // on top, so the pen and the typing never aim at a form that is covered.
    void* form = Ui<uislot::Form*()>(uislot::FrmGetActiveForm);
    if (!form) return nullptr;
    NativeWindow* window = Ui<NativeWindow*(uislot::Form*)>(uislot::FrmGetWindowHandle, form);
    return window && window == Sys<NativeWindow*()>(sysslot::WinGetActiveWindow) ? form : nullptr;
}

// The free room of the focused field; -1 when there is none or it is not editable.
int32_t FocusedFieldRoom() {
    void* form = ActiveForm();
    if (!form) return -1;
    // 0xFFFF is taken as no focused object.
    uint16_t focus = Ui<uint16_t(uislot::Form*)>(uislot::FrmGetFocus, form);
    if (focus == 0xFFFF) return -1;
    void* field = Ui<void*(uislot::Form*, uint16_t)>(uislot::UiEntry154, form, focus);
    // Object type 3 is handled as a table, and its current field is used instead.
    if (Ui<uint16_t(uislot::Form*, uint16_t)>(uislot::FrmGetObjectType, form, focus) == 3)
        field = field ? Ui<void*(uislot::Table*)>(uislot::TblGetCurrentField, field) : nullptr;
    if (!field) return -1;
    uint16_t attributes = 0;
    Ui<uint16_t(uislot::Field*, uint16_t*)>(uislot::FldGetAttributes, field, &attributes);
    // Attribute bit 0x0004 must be set for the field to count.
    if (!(attributes & 0x0004)) return -1;
    uint16_t max = Ui<uint16_t(uislot::Field*)>(uislot::FldGetMaxChars, field);
    uint16_t length = Ui<uint16_t(uislot::Field*)>(uislot::FldGetTextLength, field);
    // For example, a maximum of 20 with 15 used gives 5. A full field gives 0, which still counts
    // as an editable field.
    return max > length ? max - length : 0;
}

// x and y are in OS coordinates. They are scaled to the physical size, for example x 80 of width
// 160 with physical 320 gives 160, then turned into raw pen values. A release carries no
// coordinates, and its fields stay zero from the memset. Returns the enqueue result, 0 on success.
uint16_t SendPen(uint32_t type, int16_t x, int16_t y, const Size& s) {
    GdkEvent event;
    std::memset(&event, 0, sizeof event);
    event.type = static_cast<GdkEventType>(type);
    if (type != GDK_BUTTON_RELEASE) {
        KezPenEventRecord raw{
            static_cast<uint16_t>(s.width > 0 ? int64_t{x} * s.physical[0] / s.width : x),
            static_cast<uint16_t>(s.height > 0 ? int64_t{y} * s.physical[1] / s.height : y)};
        KEZ_CALL(HALPenScreenToRaw, &raw);
        if (type == GDK_MOTION_NOTIFY) {
            event.motion.x = raw.x;
            event.motion.y = raw.y;
        } else {
            event.button.x = raw.x;
            event.button.y = raw.y;
        }
    }
    return KEZ_CALL(HALEventEnqueueGdkMouseEvent, &event);
}

// Every field except type and keyval is zero, so no modifier state goes with the key.
uint16_t SendKey(uint32_t type, uint32_t keyval) {
    GdkEventKey event;
    std::memset(&event, 0, sizeof event);
    event.type = static_cast<GdkEventType>(type);
    event.keyval = keyval;
    return KEZ_CALL(HALEventEnqueueGdkKeyEvent, &event);
}

// The host key value whose translation is the device key code: the configuration's key bindings
// first, then the keys that HALKeyTranslate gives fixed codes, then Latin-1 characters as
// themselves; 0 when no host key gives it.
uint32_t HostKeyFor(uint16_t code) {
    // The first binding whose device code matches wins; entries with host value 0 are empty and
    // skipped.
    for (const auto& binding : gKez.config.keyBindings)
        if (binding[0] != 0 && binding[1] == code) return binding[0];
    switch (code) {
        case 8: return 0xFF08;
        case 9: return 0xFF09;
        case 10: return 0xFF0D;
        case 28: return 0xFF51;
        case 29: return 0xFF53;
        case 30: return 0xFF52;
        case 31: return 0xFF54;
        default: break;
    }
    // Codes 0 to 31 other than those listed give 0, which sends them through the device-key path
    // in PressKey.
    return code >= 32 && code < 256 ? code : 0;
}

// Whether the configuration binds a host key value to a device key.
bool Bound(uint32_t keyval) {
    // Entries with host value 0 are empty and never match.
    for (const auto& binding : gKez.config.keyBindings)
        if (binding[0] != 0 && binding[0] == keyval) return true;
    return false;
}

// Presses a key; its release goes out at the next call. `keyval` is the host key value to send
// and `code` the device key it stands for; when no host key gives that device key (keyval 0),
// the device key is pressed as the window's key entry would press it, so that it reaches the OS.
bool PressKey(uint32_t keyval, uint16_t code) {
    // State is recorded before the send, so a release is owed even when the press fails to
    // enqueue.
    Trace("Hobgobs: Key Down (key=%hi) - translated=%d", static_cast<int16_t>(code), static_cast<int>(keyval));
    gTester.keyReleasePending = 1;
    gTester.lastKeyIsDevice = keyval == 0;
    gTester.lastKey = keyval ? keyval : code;
    // Returns true only when the enqueue call returns 0.
    if (keyval == 0) return PrvHALEventDeviceKey(code, true) == 0;
    return SendKey(GDK_KEY_PRESS, keyval) == 0;
}

// A weighted key by its device code.
bool PressCode(uint16_t code) { return PressKey(HostKeyFor(code), code); }

// A hard or application key: its host key value when the configuration binds it (the binding
// says what it gives), else the device key it stands for.
bool PressHardKey(uint32_t keyval, uint16_t code) { return PressKey(Bound(keyval) ? keyval : 0, code); }

// Types the next character of the text in progress.
void TypeNextCharacter() {
    // IntlSel6 reads the character at offset 0 of the text and returns its size in bytes.
    uint16_t character = 0;
    uint16_t size = Sys<uint16_t(const char*, uint32_t, uint16_t*)>(sysslot::IntlSel6, gTester.text, uint32_t{0},
                                                                    &character);
    // A size of 0 is taken as 1 so that the text always advances and typing ends.
    if (size == 0) size = 1;
    uint32_t keyval = HostKeyFor(character);
    // The press and the release both go out in this one step. A character with no host key is
    // skipped but still used up.
    if (keyval) {
        SendKey(GDK_KEY_PRESS, keyval);
        SendKey(GDK_KEY_RELEASE, keyval);
    }
    gTester.text += size;
    // Clearing text at the terminator ends the typing, so the next step picks a new event.
    if (*gTester.text == 0) gTester.text = nullptr;
}

void SwitchTo(uint32_t dbID) {
    // Switches the UI to the application with this database ID. The other arguments are passed as
    // zero and null.
    Sys<uint16_t(uint16_t, uint32_t, uint16_t, void*)>(sysslot::SysUIAppSwitch, uint16_t{0}, dbID, uint16_t{0},
                                                       static_cast<void*>(nullptr));
}
// Wakes the OS's event loop so that it calls the step hook again.
void Wakeup() { Sys<uint16_t()>(sysslot::EvtWakeup); }

// Where the pen goes down: an object of the active form, a silkscreen button or a random point.
void PenTarget(const Size& s, int16_t* x, int16_t* y) {
    // Draws 0 or 1 out of 0 to 99, a 2 in 100 chance of a random point.
    if (Random(100) <= 1) {
        RandomWindowPoint(s, x, y);
        Trace("Hobgobs: Pen Down at random position x=%hi, y=%hi", *x, *y);
        return;
    }
    // A 1 in 20 chance of aiming at the centre of a silkscreen area. When the list is empty, this
    // falls through to the form.
    if (Random(20) == 1) {
        uint16_t count = 0;
        // The list is the OS's own array of rectangles, handed out untyped.
        const auto* areas =
            static_cast<const HALRect*>(Sys<const void*(uint16_t*)>(sysslot::EvtGetSilkscreenAreaList, &count));
        if (areas && count > 0) {
            const HALRect& a = areas[Random(count)];
            *x = static_cast<int16_t>(a.x + a.width / 2);
            *y = static_cast<int16_t>(a.y + a.height / 2);
            Trace("Hobgobs: Pen Down on a silkscreen button at x=%hi, y=%hi", *x, *y);
            return;
        }
    }
    void* form = ActiveForm();
    if (!form) {
        RandomWindowPoint(s, x, y);
        Trace("Hobgobs: Pen Down at random position (no form on screen) x=%hi, y=%hi", *x, *y);
        return;
    }
    // Objects of types 4 to 10 are skipped. An object is usable only when it is at least 1x1 and
    // starts inside the screen less one pixel. At most 256 are collected, the size of usable.
    uint16_t objects = Ui<uint16_t(uislot::Form*)>(uislot::FrmGetNumberOfObjects, form);
    uint16_t usable[256];
    uint16_t n = 0;
    for (uint16_t i = 0; i < objects && n < 256; ++i) {
        const auto type = static_cast<uint8_t>(Ui<uint16_t(uislot::Form*, uint16_t)>(uislot::FrmGetObjectType, form, i));
        if (type >= 4 && type <= 10) continue;
        HALRect b{};
        Ui<void(uislot::Form*, uint16_t, uislot::Rect*)>(uislot::FrmGetObjectBounds, form, i, &b);
        if (b.width >= 1 && b.height >= 1 && b.x < s.width - 1 && b.y < s.height - 1) usable[n++] = i;
    }
    if (n == 0) {
        RandomWindowPoint(s, x, y);
        Trace("Hobgobs: Pen Down at random position (no object on form) x=%hi, y=%hi", *x, *y);
        return;
    }
    // The chosen object's bounds are read again and clipped so that the point stays inside the
    // screen. For example, x 150 and width 30 on a 160-wide screen give width 9, so x falls in 150
    // to 158.
    uint16_t index = usable[Random(n)];
    HALRect b{};
    Ui<void(uislot::Form*, uint16_t, uislot::Rect*)>(uislot::FrmGetObjectBounds, form, index, &b);
    if (b.x < 0) b.x = 0;
    if (b.y < 0) b.y = 0;
    if (b.width > s.width - b.x - 1) b.width = static_cast<int16_t>(s.width - b.x - 1);
    if (b.height > s.height - b.y - 1) b.height = static_cast<int16_t>(s.height - b.y - 1);
    *x = static_cast<int16_t>(b.x + Random(static_cast<uint16_t>(b.width > 0 ? b.width : 0)));
    *y = static_cast<int16_t>(b.y + Random(static_cast<uint16_t>(b.height > 0 ? b.height : 0)));
    // The point is chosen in window coordinates and turned into display coordinates here, before
    // the pen is sent.
    Sys<void(int16_t*, int16_t*)>(sysslot::WinWindowToDisplayPt, x, y);
    Trace("Hobgobs: Pen Down in form %hi on object %hi at x=%hi, y=%hi", Ui<uint16_t(uislot::Form*)>(uislot::FrmGetFormId, form),
          Ui<uint16_t(uislot::Form*, uint16_t)>(uislot::FrmGetObjectId, form, index), *x, *y);
}

// Prepares a text for the focused field (of `room` free characters); false when it is empty.
bool PrepareText(int32_t room) {
    // strncpy plus the forced terminator keep the copy within the 2048-byte buffer.
    const char* sentence = kTexts[Random(18)];
    std::strncpy(gTester.textBuffer, sentence, sizeof gTester.textBuffer - 1);
    gTester.textBuffer[sizeof gTester.textBuffer - 1] = 0;
    size_t length = std::strlen(gTester.textBuffer);
    // Only a sentence longer than the room is cut. IntlSel9 moves the start offset to a boundary
    // at or after the room.
    if (length > static_cast<size_t>(room)) {
        // From the room's character offset on, each boundary may end the text.
        uint32_t at = static_cast<uint32_t>(room);
        Sys<uint16_t(const char*, uint32_t, uint32_t*, uint32_t*)>(sysslot::IntlSel9, gTester.textBuffer, at, &at,
                                                                   static_cast<uint32_t*>(nullptr));
        // At each later character, a 33 in 100 chance stops the walk, so a cut text can run past
        // the room. With room 0 and an immediate stop the buffer becomes empty.
        while (at < length) {
            if (Random(100) < 33) break;
            uint16_t c = 0;
            uint16_t size = Sys<uint16_t(const char*, uint32_t, uint16_t*)>(sysslot::IntlSel6, gTester.textBuffer,
                                                                            at, &c);
            at += size ? size : 1;
        }
        // The cut is made only when the walk stopped before the end of the sentence.
        if (at < length) gTester.textBuffer[at] = 0;
    }
    if (gTester.textBuffer[0] == 0) return false;
    Trace("Hobgobs: Send chars");
    Trace("    Text: \"%s\"", gTester.textBuffer);
    gTester.text = gTester.textBuffer;
    return true;
}

// Counts every code from 256 to 271, and each code below 256 only when IntlSel1 accepts it. The
// same filter must be used in both loops, or the weights and the total drift apart.
bool WeightedKey() {
    if (gTester.keyWeightTotal == 0) {
        for (uint32_t code = 0; code < 272; ++code)
            if (code >= 256 || Sys<uint8_t(uint8_t)>(sysslot::IntlSel1, static_cast<uint8_t>(code)))
                gTester.keyWeightTotal += KeyWeight(code);
    }
    // t is drawn from 0 to total-1, capped at 0xFFFF. With a total of 0, Random returns 0, no
    // weight exceeds it, and the call returns false.
    auto t = static_cast<uint32_t>(Random(static_cast<uint16_t>(gTester.keyWeightTotal > 0xFFFF ? 0xFFFF
                                                                                               : gTester.keyWeightTotal)));
    // Walks the counted codes, taking off their weights. For example, with the first counted
    // weights 180 and 120, t = 200 passes code 8 (200-180 = 20) and presses code 9.
    for (uint32_t code = 0; code < 272; ++code) {
        if (code < 256 && !Sys<uint8_t(uint8_t)>(sysslot::IntlSel1, static_cast<uint8_t>(code))) continue;
        uint32_t w = KeyWeight(code);
        if (t < w) return PressCode(static_cast<uint16_t>(code));
        t -= w;
    }
    return false;
}

// One event; true when one was produced.
bool OneEvent() {
    // The owed release is not an event of its own: it goes out ahead of whatever this call
    // produces.
    if (gTester.keyReleasePending) {
        gTester.keyReleasePending = 0;
        if (gTester.lastKeyIsDevice) PrvHALEventDeviceKey(static_cast<uint16_t>(gTester.lastKey), false);
        else SendKey(GDK_KEY_RELEASE, gTester.lastKey);
    }
    Size s = ScreenSize();
    // With the pen down, a 50 in 100 chance (draws 50 to 99) releases it. Otherwise, a 95 in 100
    // chance moves it by up to one line height in each direction, clamped to the screen, and the
    // rest jump to a random point.
    if (gTester.penDown) {
        if (Random(100) > 49) {
            gTester.penDown = 0;
            gTester.penJustReleased = 1;
            Trace("Hobgobs: Pen Up");
            return SendPen(GDK_BUTTON_RELEASE, 0, 0, s) == 0;
        }
        if (Random(100) > 4) {
            int32_t lh = Sys<int16_t()>(sysslot::FntLineHeight);
            if (lh <= 0) lh = 1;
            // Random(2*lh) - lh gives an offset of -lh to lh-1.
            int32_t x = gTester.penX + Random(static_cast<uint16_t>(2 * lh)) - lh;
            int32_t y = gTester.penY + Random(static_cast<uint16_t>(2 * lh)) - lh;
            gTester.penX = static_cast<int16_t>(x < 0 ? 0 : x > s.width - 1 ? s.width - 1 : x);
            gTester.penY = static_cast<int16_t>(y < 0 ? 0 : y > s.height - 1 ? s.height - 1 : y);
        } else {
            RandomScreenPoint(s, &gTester.penX, &gTester.penY);
        }
        Trace("Hobgobs: Pen Move to x=%hi, y=%hi", gTester.penX, gTester.penY);
        return SendPen(GDK_MOTION_NOTIFY, gTester.penX, gTester.penY, s) == 0;
    }
    // The step right after a pen up produces nothing but counts as an event.
    if (gTester.penJustReleased) {
        gTester.penJustReleased = 0;
        return true;
    }
    if (gTester.text) {
        TypeNextCharacter();
        return true;
    }
    // The field's room is asked for only when r is below 40, and room stays -1 otherwise.
    uint16_t r = Random(100);
    int32_t room = r >= 40 ? -1 : FocusedFieldRoom();  // -1: no editable field
    // For r from 10 up, without an editable field or with r of 40 or more: 10 to 69 put the pen
    // down, 70 to 82 switch applications, 83 to 93 press a hard key and 94 to 99 produce nothing.
    // The other cases, r below 10 or 10 to 39 with an editable field, go to text or key presses
    // below.
    if (r >= 10 && (r >= 40 || room < 0)) {
        if (r <= 69) {
            if (gTester.penDown) {
                Trace("Hobgobs: Wants Pen Down but pen is already down");
                return false;
            }
            PenTarget(s, &gTester.penX, &gTester.penY);
            gTester.penDown = 1;
            return SendPen(GDK_BUTTON_PRESS, gTester.penX, gTester.penY, s) == 0;
        }
        if (r <= 82) {
            sys::SysTracePart(kZone, "Hobgobs: App switch event chance ");
            // Half the time an application key is pressed; otherwise a random listed application
            // is opened. The switch needs at least two entries, and an entry that was not found
            // (ID 0) is skipped, yet the step still counts.
            if (Random(100) > 49) {
                Trace("(application hard key hit)");
                uint16_t which = Random(4);
                return PressHardKey(kAppKeyBase + which, static_cast<uint16_t>(kAppKeyCodeBase + which));
            }
            Trace("(switch to random app)");
            if (gTester.appCount >= 2) {
                uint32_t id = gTester.apps[Random(gTester.appCount)].dbID;
                if (id != 0) SwitchTo(id);
            }
            Wakeup();
            return true;
        }
        if (r <= 93) {
            Trace("(hit HardKey)");
            uint16_t which = Random(7);
            return PressHardKey(kHardKeys[which], kHardKeyCodes[which]);
        }
        // Returns false, so StepHook draws again, up to its limit of tries.
        Trace("Hobgobs: No event...");
        Wakeup();
        return false;
    }
    // A 10 in 100 chance, and only with an editable field, types a text. Otherwise a weighted key
    // is pressed, including when r is below 10 and no field exists.
    if (Random(100) <= 9 && room >= 0) {
        if (!PrepareText(room)) return false;
        TypeNextCharacter();
        return true;
    }
    return WeightedKey();
}

// Exposes the whole configured window so the painter shows the new state and the display-off
// setting.
void Redraw() {
    PrvHALDisplayOnExposeEvent(0, 0, static_cast<int16_t>(gKez.config.windowWidth),
                               static_cast<int16_t>(gKez.config.windowHeight));
}

void StepHook();
uint8_t AppAllowedHook(uint32_t dbID);
void StopHook();

// Each hook is stored in gKez.afterConfig as a 32-bit address, and 0 removes it.
void SetHooks(bool step, bool allowed, bool stop) {
    auto address = [](auto f) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(f)); };
    gKez.afterConfig[0] = step ? address(&StepHook) : 0;
    gKez.afterConfig[1] = allowed ? address(&AppAllowedHook) : 0;
    gKez.afterConfig[2] = stop ? address(&StopHook) : 0;
}

// Runs with the lock held, so the remote calls cannot change the state in the middle of a step.
void StepHook() {
    TesterLock lock(gTesterLock);
    if (gTester.state != 1) return;
    // A bounded number of tries: a step that can never produce an event does not hang the loop,
    // and counts no event.
    bool produced = false;
    for (int tries = 0; tries < 1000 && !produced; ++tries) produced = OneEvent();
    if (!produced) return;
    // count goes up once per step, however many tries it took. A single step, or reaching a
    // nonzero limit, pauses the run through the recursive lock.
    ++gTester.count;
    if (gTester.singleStep || (gTester.limit != 0 && gTester.count >= gTester.limit)) {
        gTester.singleStep = 0;
        HobgobPause();
    }
}

// Returns 1 only for database IDs in the list, so an empty list allows none.
uint8_t AppAllowedHook(uint32_t dbID) {
    TesterLock lock(gTesterLock);
    for (uint16_t i = 0; i < gTester.appCount; ++i)
        if (gTester.apps[i].dbID == dbID) return 1;
    return 0;
}

// The stop hook pauses the run rather than stopping it, so the count and the elapsed time are
// kept.
void StopHook() {
    TesterLock lock(gTesterLock);
    HobgobPause();
}

// The newest application of type 'appl' with that creator, or 0.
uint32_t FindApp(uint32_t creator) {
    // Returns 0 when the search fails. The found database is closed before its ID is returned.
    SysDmSearchState search{};
    uint32_t dbID = 0;
    if (sys::DmFindNewestDatabase(1, FourCC("appl"), creator, 1, &search, &dbID) != 0) return 0;
    sys::DmCloseDatabase(dbID);
    return dbID;
}

}  // namespace

// Only a stopped tester starts. The generator is reseeded and the per-run pen, key and text state
// cleared. The switch to the first application happens before the state becomes running, and
// Wakeup makes the loop call the step hook.
void HobgobStart(uint32_t seed, uint32_t limit) {
    TesterLock lock(gTesterLock);
    if (gTester.state != 0) return;
    gTester.seed = seed;
    gTester.limit = limit;
    gTester.generator = seed;
    gTester.count = 0;
    gTester.stopTime = 0;
    gTester.startTime = Now();
    gTester.singleStep = gTester.penDown = gTester.penJustReleased = 0;
    gTester.keyReleasePending = 0;
    gTester.text = nullptr;
    if (gTester.firstApp) SwitchTo(gTester.firstApp);
    gTester.state = 1;
    SetHooks(true, true, true);
    Wakeup();
    Redraw();
}

void HobgobPause() {
    TesterLock lock(gTesterLock);
    // Keeps only the application check installed, so switches stay limited to the list while
    // paused.
    if (gTester.state != 1) return;
    gTester.stopTime = Now();
    SetHooks(false, true, false);
    gTester.state = 2;
    Redraw();
}

void HobgobResume() {
    TesterLock lock(gTesterLock);
    if (gTester.state != 2) return;
    // Moves the start forward by the pause. For example, started at 100, paused at 160 and resumed
    // at 200 gives a start of 140, so elapsed at 210 reads 70.
    gTester.startTime += Now() - gTester.stopTime;
    SetHooks(true, true, true);
    gTester.state = 1;
    Wakeup();
    Redraw();
}

// When paused, one more produced step then pauses again. When already running, the next produced
// step pauses.
void HobgobStep() {
    TesterLock lock(gTesterLock);
    gTester.singleStep = 1;
    HobgobResume();
}

void HobgobStop() {
    TesterLock lock(gTesterLock);
    // All hooks are removed, and stopTime fixes the elapsed time that the status reports.
    if (gTester.state == 0) return;
    SetHooks(false, false, false);
    gTester.state = 0;
    gTester.stopTime = Now();
    Redraw();
}

void HobgobSetDisplayOff(uint8_t off) {
    TesterLock lock(gTesterLock);
    // Redraws at once so the painter picks up the new value.
    gTester.displayOff = off ? 1 : 0;
    Redraw();
}

void HobgobGetStatus(HobgobStatus* status) {
    TesterLock lock(gTesterLock);
    // A null status is ignored.
    if (!status) return;
    status->state = gTester.state;
    status->count = gTester.count;
    // Running reads the time so far, and paused or stopped reads the time up to the last stop.
    status->elapsed = gTester.state == 1 ? Now() - gTester.startTime : gTester.stopTime - gTester.startTime;
    status->seed = gTester.seed;
    status->limit = gTester.limit;
}

void HobgobSetAppList(uint16_t count, const uint32_t* creators, uint32_t firstCreator) {
    TesterLock lock(gTesterLock);
    // The old list is freed first, so a failed allocation leaves an empty list rather than the old
    // one.
    std::free(gTester.apps);
    gTester.apps = nullptr;
    gTester.appCount = 0;
    if (count > 0 && creators) {
        gTester.apps = static_cast<AppEntry*>(std::calloc(count, sizeof(AppEntry)));
        if (gTester.apps) {
            gTester.appCount = count;
            // Each creator is resolved to its newest application now; entries not found keep dbID
            // 0.
            for (uint16_t i = 0; i < count; ++i) gTester.apps[i] = {FindApp(creators[i]), creators[i]};
        }
    }
    // The first application is resolved on its own and need not be in the list.
    gTester.firstApp = firstCreator ? FindApp(firstCreator) : 0;
}

// The caller owns *list and frees it with free. When list is null the copy is freed here. first
// reports the creator of the list's first entry. Returns false with an empty list or when
// allocation fails.
bool HobgobGetAppList(uint16_t* count, uint32_t** list, uint32_t* first) {
    TesterLock lock(gTesterLock);
    if (gTester.appCount == 0) return false;
    auto* creators = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * gTester.appCount));
    if (!creators) return false;
    for (uint16_t i = 0; i < gTester.appCount; ++i) creators[i] = gTester.apps[i].creator;
    if (count) *count = gTester.appCount;
    if (list) *list = creators;
    else std::free(creators);
    if (first) *first = gTester.apps[0].creator;
    return true;
}

// Lock-free, for the painter: true only while running with the display off.
bool PrvHALTesterDisplayOff() { return gTester.state == 1 && gTester.displayOff; }
// Writes the atomics without the tester's lock.
void PrvHALTesterSetDisplayOff(bool off) { gTester.displayOff = off ? 1 : 0; }
void PrvHALTesterSetState(uint8_t state) { gTester.state = state; }

// Leaves the tester stopped with no hooks installed; the other fields keep their static zero
// values.
void PrvHALTesterInitialize() {
    TesterLock lock(gTesterLock);
    gTester.state = 0;
    SetHooks(false, false, false);
}
void PrvHALTesterDispose() {}

}  // namespace kez
