// The stand-in UI library's on-screen keyboard: a keyboard status (UI slots 205-215) holds a
// layout (letters, numbers and punctuation, or accented letters), where the keyboard stands and
// its shift state; drawn, it is a grid of keys, and a pen on a key posts the key's character (a
// shift turns the next letter upper case, caps lock all of them). The keyboard dialog (275) shows
// the keyboard with the active field's text above it: the keys tapped go into that field until
// "Done" is tapped; the events that come meanwhile (the field's changes among them) are queued
// again after it.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

namespace slot = uislot;

constexpr uint16_t kErrParam = 0x0502, kAppStop = 22;
constexpr uint16_t kLayoutAlpha = 0, kLayoutNumbers = 1, kLayoutAccent = 2, kLayouts = 3;
constexpr uint16_t kShift = 0x0001, kCapsLock = 0x0002;
constexpr uint16_t kBackspace = 0x08, kLinefeed = 0x0A;
constexpr int16_t kKey = 12;

// The position slots take the common point record.
using Point = NativePoint;

struct KeyboardStatus {
    uint16_t layout = kLayoutAlpha;
    int16_t x = 16, y = 100;
    uint16_t shift = 0;
    bool shown = false;
};

struct Keyboards {
    std::mutex mutex;
    std::set<KeyboardStatus*> statuses;
};
// Lives as long as the process, like the other registries of objects handed to applications.
Keyboards& K() {
    static auto* k = new Keyboards;
    return *k;
}
// Only the statuses this library made are statuses.
KeyboardStatus* Valid(void* p) {
    auto* status = static_cast<KeyboardStatus*>(p);
    std::lock_guard lock(K().mutex);
    return K().statuses.count(status) ? status : nullptr;
}

// The character rows of each layout (Latin-1).
const char* const kRows[kLayouts][3] = {
    {"qwertyuiop", "asdfghjkl", "zxcvbnm"},
    {"1234567890", "-+*/=.,;:", "()!?'\"#$%"},
    {"\xE0\xE1\xE2\xE4\xE5\xE6\xE7\xE8\xE9\xEA", "\xEC\xED\xEE\xEF\xF1\xF2\xF3\xF4\xF6", "\xF8\xF9\xFA\xFB\xFC\xFD\xDF"},
};

// A key: where it stands (relative to the keyboard) and what it gives.
struct Key {
    Rect r;
    uint16_t character;  // 0 for shift and caps lock
    const char* label;
    uint16_t modifier;
};

std::vector<Key> KeysOf(uint16_t layout) {
    std::vector<Key> keys;
    for (int16_t row = 0; row < 3; ++row) {
        const char* chars = kRows[layout][row];
        for (int16_t i = 0; chars[i]; ++i)
            keys.push_back(Key{Rect{static_cast<int16_t>(row * 6 + i * kKey), static_cast<int16_t>(row * kKey), kKey, kKey},
                               static_cast<uint8_t>(chars[i]), nullptr, 0});
    }
    keys.push_back(Key{Rect{108, 2 * kKey, 18, kKey}, kBackspace, "<", 0});
    keys.push_back(Key{Rect{0, 3 * kKey, 24, kKey}, 0, "shift", kShift});
    keys.push_back(Key{Rect{24, 3 * kKey, 24, kKey}, 0, "caps", kCapsLock});
    keys.push_back(Key{Rect{48, 3 * kKey, 48, kKey}, ' ', "", 0});
    keys.push_back(Key{Rect{96, 3 * kKey, 30, kKey}, kLinefeed, "ret", 0});
    return keys;
}
constexpr int16_t kKeyboardWidth = 126, kKeyboardHeight = 4 * kKey;

Rect At(const KeyboardStatus& k, const Rect& r) {
    return Rect{static_cast<int16_t>(k.x + r.x), static_cast<int16_t>(k.y + r.y), r.w, r.h};
}

uint16_t Shifted(uint16_t c, uint16_t shift) {
    if (!(shift & (kShift | kCapsLock))) return c;
    if (c >= 'a' && c <= 'z') return static_cast<uint16_t>(c - 'a' + 'A');
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint16_t>(c - 0x20);
    return c;
}

void Draw(const KeyboardStatus& k) {
    FillRect(Rect{k.x, k.y, kKeyboardWidth, kKeyboardHeight}, kWhite);
    for (const Key& key : KeysOf(k.layout)) {
        const Rect r = At(k, key.r);
        const bool on = key.modifier && (k.shift & key.modifier);
        FillRect(r, on ? kBlack : kWhite);
        FrameRect(r, kBlack);
        const Rgb fore = on ? kWhite : kBlack, back = on ? kBlack : kWhite;
        if (key.label) {
            const size_t length = std::strlen(key.label);
            DrawText(static_cast<int16_t>(r.x + std::max(1, (r.w - TextWidth(key.label, length)) / 2)),
                     static_cast<int16_t>(r.y + 2), key.label, length, fore, back);
        } else {
            const char c = static_cast<char>(Shifted(key.character, k.shift));
            DrawText(static_cast<int16_t>(r.x + 3), static_cast<int16_t>(r.y + 2), &c, 1, fore, back);
        }
    }
}

// The key under (x, y) in UI coordinates; its character (shifted) or, for shift and caps lock, the
// new shift state. False when the point is on no key.
bool Press(KeyboardStatus& k, int16_t x, int16_t y, uint16_t* character) {
    for (const Key& key : KeysOf(k.layout)) {
        if (!At(k, key.r).Contains(x, y)) continue;
        *character = 0;
        if (key.modifier) {
            k.shift = static_cast<uint16_t>(k.shift ^ key.modifier);
        } else {
            *character = Shifted(key.character, k.shift);
            k.shift = static_cast<uint16_t>(k.shift & ~kShift);  // a shift lasts one key
        }
        return true;
    }
    return false;
}

// ---- slots ----

void* StandinKeyboardStatusNew(uint16_t layout) {
    auto* status = new KeyboardStatus;
    if (layout < kLayouts) status->layout = layout;
    std::lock_guard lock(K().mutex);
    K().statuses.insert(status);
    return status;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KeyboardStatusNew, StandinKeyboardStatusNew)

void StandinKeyboardStatusFree(void* p) {
    std::lock_guard lock(K().mutex);
    auto* status = static_cast<KeyboardStatus*>(p);
    if (K().statuses.erase(status)) delete status;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KeyboardStatusFree, StandinKeyboardStatusFree)

uint16_t StandinKbdSetLayout(void* p, uint16_t layout) {
    KeyboardStatus* k = Valid(p);
    if (!k || layout >= kLayouts) return kErrParam;
    k->layout = layout;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdSetLayout, StandinKbdSetLayout)

uint16_t StandinKbdGetLayout(void* p) {
    KeyboardStatus* k = Valid(p);
    return k ? k->layout : kLayoutAlpha;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdGetLayout, StandinKbdGetLayout)

uint16_t StandinKbdSetPosition(void* p, const Point* point) {
    KeyboardStatus* k = Valid(p);
    if (!k || !point) return kErrParam;
    k->x = point->x;
    k->y = point->y;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdSetPosition, StandinKbdSetPosition)

uint16_t StandinKbdGetPosition(void* p, Point* point) {
    KeyboardStatus* k = Valid(p);
    if (!k || !point) return kErrParam;
    point->x = k->x;
    point->y = k->y;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdGetPosition, StandinKbdGetPosition)

uint16_t StandinKbdSetShiftState(void* p, uint16_t shift) {
    KeyboardStatus* k = Valid(p);
    if (!k) return kErrParam;
    k->shift = static_cast<uint16_t>(shift & (kShift | kCapsLock));
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdSetShiftState, StandinKbdSetShiftState)

uint16_t StandinKbdGetShiftState(void* p) {
    KeyboardStatus* k = Valid(p);
    return k ? k->shift : 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdGetShiftState, StandinKbdGetShiftState)

uint16_t StandinKbdDraw(void* p, uint8_t /*keyTopsOnly*/, uint8_t /*ignoreModifiers*/) {
    KeyboardStatus* k = Valid(p);
    if (!k) return kErrParam;
    k->shown = true;
    Draw(*k);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdDraw, StandinKbdDraw)

uint16_t StandinKbdErase(void* p) {
    KeyboardStatus* k = Valid(p);
    if (!k) return kErrParam;
    if (k->shown) FillRect(Rect{k->x, k->y, kKeyboardWidth, kKeyboardHeight}, kWhite);
    k->shown = false;
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::KbdErase, StandinKbdErase)

// A pen on a key of the shown keyboard: a key's character is posted as a key event; shift and
// caps lock change the shift state. True when the keyboard took the pen.
uint8_t StandinKbdHandleEvent(void* p, const SysEventType* event) {
    KeyboardStatus* k = Valid(p);
    if (!k || !event || !k->shown || event->eType != kPenDown) return 0;
    uint16_t character = 0;
    if (!Press(*k, ScreenToUi(event->screenX), ScreenToUi(event->screenY), &character)) return 0;
    if (character) {
        SysEventType key{};
        key.eType = kKeyDown;
        std::memcpy(key.data, &character, 2);
        PostEvent(key);
    }
    Draw(*k);
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry210, StandinKbdHandleEvent)

// The field that has the active form's focus, or null.
Field* FocusedField() {
    Form* form = ActiveForm();
    if (!form || form->focus >= form->objects.size() || form->objects[form->focus].kind != kFieldObject) return nullptr;
    return static_cast<Field*>(form->objects[form->focus].native);
}

constexpr Rect kKeyboardBox{0, 60, 160, 100};

void DrawFieldLine(Field* field) {
    const Rect line{4, static_cast<int16_t>(kKeyboardBox.y + 16), 152, 10};
    FillRect(line, kWhite);
    const char* text = reinterpret_cast<char* (*)(void*)>(LibraryTable(Library::Ui)[slot::FldGetTextPtr])(field);
    const std::string t = text ? std::string(text, strnlen(text, 0xFFFF)) : std::string();
    const size_t shown = static_cast<size_t>(line.w / kCharWidth) - 1;
    const std::string tail = t.size() > shown ? t.substr(t.size() - shown) : t;
    DrawText(line.x, line.y, tail.data(), tail.size(), kBlack, kWhite);
    const int16_t caret = static_cast<int16_t>(line.x + TextWidth(tail.data(), tail.size()));
    DrawLine(caret, line.y, caret, static_cast<int16_t>(line.y + kFontHeight), kBlack);
}

// The keyboard dialog over the active field (the layout by `kind`: 0 letters, 1 numbers, 2
// accented letters, others letters); without a field to type into, nothing is shown.
void StandinSysKeyboardDialog(uint8_t kind) {
    Field* field = FocusedField();
    if (!field || !field->Editable()) {
        OsCall<syssig::SysTrace>(sysslot::SysTrace, uint32_t{0}, "standin/os: keyboard dialog without a field");
        return;
    }
    KeyboardStatus k;
    k.layout = kind < kLayouts ? kind : kLayoutAlpha;
    k.x = 17;
    k.y = static_cast<int16_t>(kKeyboardBox.y + 30);
    static constexpr char kTitle[] = "Keyboard";
    DialogDraw(kKeyboardBox, kTitle, sizeof kTitle - 1);
    const Rect done = DialogButton(static_cast<int16_t>(kKeyboardBox.x + 6),
                                   static_cast<int16_t>(kKeyboardBox.y + kKeyboardBox.h - 14), "Done", 4);
    k.shown = true;
    Draw(k);
    DrawFieldLine(field);
    std::vector<SysEventType> others;  // what the field posts (its changes) and the rest, kept
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStop) {
            PostEvent(e);
            break;
        }
        if (e.eType == kKeyDown) {  // a key typed meanwhile goes to the field too
            uint16_t c;
            std::memcpy(&c, e.data, 2);
            FieldKey(field, c);
            DrawFieldLine(field);
            continue;
        }
        if (e.eType != kPenDown) {
            if (e.eType != kPenUp && e.eType != kPenMove && e.eType != 0) others.push_back(e);
            continue;
        }
        const int16_t x = ScreenToUi(e.screenX), y = ScreenToUi(e.screenY);
        if (done.Contains(x, y)) break;
        uint16_t character = 0;
        if (!Press(k, x, y, &character)) continue;
        if (character) FieldKey(field, character);
        Draw(k);
        DrawFieldLine(field);
    }
    for (const SysEventType& e : others) PostEvent(e);
    PostFormUpdate();
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::SysKeyboardDialogV10, StandinSysKeyboardDialog)

}  // namespace
}  // namespace vantor::os::ui
