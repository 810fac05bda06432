// The stand-in UI library's menu bars (UI slots 234-248): a bar is built from its native menu-bar
// resource ('amnu', as the resource translation writes it: offsets within the resource where the
// bar holds pointers). One bar is the active one; a pen on the top line of the screen (or the menu
// key) pulls its menus down, drawn over the form; a pen on an item posts a menu event with the
// item's ID, a pen anywhere else closes the bar. Closing posts a form update so that the
// application draws what the menu covered. Items are added to the active bar, hidden and shown by
// their IDs. The command bar holds up to eight buttons until it is shown and closed.
#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiForm.h"

namespace vantor::os::ui {
namespace {

namespace slot = uislot;

constexpr uint16_t kMenuEvent = 21, kFrmUpdate = 26, kMenuKey = 0x0105;
constexpr uint16_t kMenuErrNoMenu = 0x2601, kMenuErrNotFound = 0x2602, kMenuErrSameId = 0x2603,
                   kMenuErrTooManyItems = 0x2604;
constexpr uint8_t kCmdResultChar = 0, kCmdResultMenuItem = 1, kCmdOnLeft = 0xFF;
constexpr int16_t kBarHeight = 13;

struct Bar {
    NativeMenuBar native{};
    std::vector<NativeMenuPull> pulls;
    std::vector<NativeMenuItem> items;
    std::vector<char> bytes;  // the resource; titles and item texts point into it
    std::list<std::string> added;  // the texts of items added later
};

// A button of the command bar: what a tap on it gives, and its name.
struct CmdButton {
    uint16_t bitmapID = 0;
    uint8_t resultType = 0;
    uint32_t result = 0;
    std::string name;
};
constexpr size_t kCmdBarMaxButtons = 8, kCmdBarNameBytes = 20;

struct Menus {
    std::list<std::unique_ptr<Bar>> bars;
    Bar* active = nullptr;
    bool open = false;
    std::vector<CmdButton> buttons;
    bool cmdBarShown = false;
};
Menus& M() {
    static Menus m;
    return m;
}

Bar* Find(const void* native) {
    for (auto& b : M().bars)
        if (&b->native == native) return b.get();
    return nullptr;
}

Rect ToRect(const NativeUiRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

template <typename T>
T At(const std::vector<char>& b, uint32_t offset) {
    T v{};
    std::memcpy(&v, b.data() + offset, sizeof v);
    return v;
}
// A text at `offset` of the resource, terminated within it; null otherwise.
char* Text(std::vector<char>& b, uint32_t offset) {
    if (offset >= b.size() || !std::memchr(b.data() + offset, 0, b.size() - offset)) return nullptr;
    return b.data() + offset;
}
size_t Length(const char* text) { return text ? std::strlen(text) : 0; }

// Reads the resource and lays the bar out: titles side by side on the top line, each menu below
// its title, as wide as its longest item.
std::unique_ptr<Bar> Parse(const char* p, uint32_t size) {
    auto bar = std::make_unique<Bar>();
    bar->bytes.assign(p, p + size);
    std::vector<char>& b = bar->bytes;
    if (size < 32) return nullptr;
    const uint16_t count = At<uint16_t>(b, 22);
    if (32 + 36u * count > size) return nullptr;
    uint32_t itemTotal = 0;
    for (uint16_t m = 0; m < count; ++m) {
        const uint32_t rec = 32 + 36u * m;
        const uint32_t items = At<uint32_t>(b, rec + 32), n = At<uint16_t>(b, rec + 30);
        if (items > size || 8u * n > size - items) return nullptr;
        itemTotal += n;
    }
    bar->pulls.resize(count);
    bar->items.resize(itemTotal);
    int16_t x = 0;
    size_t next = 0;
    for (uint16_t m = 0; m < count; ++m) {
        const uint32_t rec = 32 + 36u * m;
        NativeMenuPull& pull = bar->pulls[m];
        pull.title = Text(b, At<uint32_t>(b, rec + 24));
        pull.numItems = At<uint16_t>(b, rec + 30);
        pull.items = pull.numItems ? &bar->items[next] : nullptr;
        const uint32_t items = At<uint32_t>(b, rec + 32);
        int16_t widest = 40;
        for (uint16_t i = 0; i < pull.numItems; ++i) {
            NativeMenuItem& item = bar->items[next++];
            const uint32_t at = items + 8u * i;
            item.itemId = At<uint16_t>(b, at);
            item.command = b[at + 2];
            item.attr = static_cast<uint8_t>(b[at + 3]);
            item.text = Text(b, At<uint32_t>(b, at + 4));
            widest = std::max<int16_t>(widest, static_cast<int16_t>(TextWidth(item.text, Length(item.text)) + 12));
        }
        const int16_t titleWidth = static_cast<int16_t>(TextWidth(pull.title, Length(pull.title)) + 8);
        pull.titleBounds = NativeUiRect{x, 0, titleWidth, kBarHeight};
        const int16_t left = static_cast<int16_t>(std::min<int>(x, 160 - widest));
        pull.bounds = NativeUiRect{static_cast<int16_t>(std::max<int>(left, 0)), kBarHeight, widest,
                                   static_cast<int16_t>(pull.numItems * kLineHeight + 4)};
        x = static_cast<int16_t>(x + titleWidth);
    }
    bar->native.numMenus = static_cast<int16_t>(count);
    bar->native.menus = count ? bar->pulls.data() : nullptr;
    bar->native.curMenu = 0;
    bar->native.curItem = -1;
    return bar;
}

void Draw(Bar* bar) {
    const Rect line{0, 0, 160, kBarHeight};
    FillRect(line, kWhite);
    DrawLine(0, kBarHeight - 1, 159, kBarHeight - 1, kBlack);
    const int16_t current = bar->native.curMenu;
    for (int16_t m = 0; m < bar->native.numMenus; ++m) {
        const NativeMenuPull& pull = bar->pulls[static_cast<size_t>(m)];
        const bool pulled = m == current;
        const Rect title = ToRect(pull.titleBounds);
        if (pulled) FillRect(title, kBlack);
        DrawText(static_cast<int16_t>(title.x + 4), 3, pull.title, Length(pull.title), pulled ? kWhite : kBlack,
                 pulled ? kBlack : kWhite);
        if (!pulled) continue;
        const Rect box = ToRect(pull.bounds);
        FillRect(box, kWhite);
        FrameRect(box, kBlack);
        int16_t row = 0;
        for (uint16_t i = 0; i < pull.numItems; ++i) {
            const NativeMenuItem& item = pull.items[i];
            if (item.attr & kMenuItemHidden) continue;
            DrawText(static_cast<int16_t>(box.x + 6), static_cast<int16_t>(box.y + 2 + row++ * kLineHeight), item.text,
                     Length(item.text), kBlack, kWhite);
        }
    }
}

void Post(uint16_t type, uint16_t word) {
    SysEventType e{};
    e.eType = type;
    std::memcpy(e.data, &word, 2);
    PostEvent(e);
}

void Close(Bar* bar) {
    M().open = false;
    bar->native.attr = static_cast<uint16_t>(bar->native.attr & ~kMenuBarVisible);
    if (Form* form = ActiveForm()) Post(kFrmUpdate, form->id);
}

// The item under (x, y) of the pulled-down menu; null when none.
const NativeMenuItem* ItemAt(Bar* bar, int16_t x, int16_t y) {
    const int16_t m = bar->native.curMenu;
    if (m < 0 || m >= bar->native.numMenus) return nullptr;
    const NativeMenuPull& pull = bar->pulls[static_cast<size_t>(m)];
    const Rect box = ToRect(pull.bounds);
    if (!box.Contains(x, y) || y < box.y + 2) return nullptr;
    int16_t row = static_cast<int16_t>((y - box.y - 2) / kLineHeight);
    for (uint16_t i = 0; i < pull.numItems; ++i) {
        if (pull.items[i].attr & kMenuItemHidden) continue;
        if (row-- == 0) return &pull.items[i];
    }
    return nullptr;
}

void CmdBarPen(const SysEventType* event);

// ---- slots ----

NativeMenuBar* StandinMenuInit(uint16_t id) {
    void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("amnu"), id);
    if (!handle) return nullptr;
    auto* p = static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, handle));
    const uint32_t size = OsCall<uint32_t(void*)>(sysslot::MemHandleSize, handle);
    std::unique_ptr<Bar> bar = p ? Parse(p, size) : nullptr;
    if (p) OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
    if (!bar) return nullptr;
    NativeMenuBar* made = &bar->native;
    M().bars.push_front(std::move(bar));
    return made;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry245, StandinMenuInit)

void StandinMenuDispose(NativeMenuBar* native) {
    Bar* bar = Find(native);
    if (!bar) return;
    if (M().active == bar) M().active = nullptr, M().open = false;
    M().bars.remove_if([bar](const std::unique_ptr<Bar>& b) { return b.get() == bar; });
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuDispose, StandinMenuDispose)

NativeMenuBar* StandinMenuGetActiveMenu() {
    return M().active ? &M().active->native : nullptr;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuGetActiveMenu, StandinMenuGetActiveMenu)

NativeMenuBar* StandinMenuSetActiveMenu(NativeMenuBar* native) {
    NativeMenuBar* previous = StandinMenuGetActiveMenu();
    M().active = Find(native);
    M().open = false;
    return previous;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry246, StandinMenuSetActiveMenu)

void StandinMenuDrawMenu(void* native) {
    Bar* bar = native ? Find(native) : M().active;
    if (!bar) return;
    M().active = bar;
    M().open = true;
    bar->native.attr |= kMenuBarVisible;
    Draw(bar);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuDrawMenu, StandinMenuDrawMenu)

void StandinMenuEraseStatus(void*) {}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuEraseStatus, StandinMenuEraseStatus)

uint8_t StandinMenuHandleEvent(void* native, const SysEventType* event, uint16_t* error) {
    if (error) *error = 0;
    if (event && M().cmdBarShown && (event->eType == kPenDown || event->eType == kKeyDown)) {
        CmdBarPen(event);
        if (event->eType == kPenDown) return 1;  // a key closes the bar and goes on
    }
    Bar* bar = native ? Find(native) : M().active;
    if (!bar || !event) return 0;
    const int16_t x = ScreenToUi(event->screenX), y = ScreenToUi(event->screenY);
    uint16_t character = 0;
    std::memcpy(&character, event->data, 2);
    if (!M().open || M().active != bar) {
        if ((event->eType == kPenDown && y >= 0 && y < kBarHeight) || (event->eType == kKeyDown && character == kMenuKey)) {
            StandinMenuDrawMenu(&bar->native);
            return 1;
        }
        return 0;
    }
    if (event->eType == kKeyDown) {
        if (character == kMenuKey) Close(bar);
        return 1;
    }
    if (event->eType == kPenUp || event->eType == 3) return 1;
    if (event->eType != kPenDown) return 0;
    if (y >= 0 && y < kBarHeight) {
        for (int16_t m = 0; m < bar->native.numMenus; ++m)
            if (ToRect(bar->pulls[static_cast<size_t>(m)].titleBounds).Contains(x, y)) {
                bar->native.curMenu = m;
                bar->native.curItem = -1;
                Draw(bar);
                return 1;
            }
    }
    const NativeMenuItem* item = ItemAt(bar, x, y);
    // The menu closes first: the form's update that erases it is queued ahead of the command, so
    // that what the command opens (an alert, a dialog) is not drawn over a menu still showing.
    Close(bar);
    if (item) {
        bar->native.curItem = static_cast<int16_t>(item - bar->pulls[static_cast<size_t>(bar->native.curMenu)].items);
        Post(kMenuEvent, item->itemId);
    }
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry243, StandinMenuHandleEvent)


// The item `id` of the bar: its menu's index and its own; false when no menu holds it.
bool FindItem(Bar* bar, uint16_t id, size_t* menu, size_t* item) {
    for (size_t m = 0; m < bar->pulls.size(); ++m)
        for (size_t i = 0; i < bar->pulls[m].numItems; ++i)
            if (bar->pulls[m].items[i].itemId == id) {
                *menu = m;
                *item = i;
                return true;
            }
    return false;
}

// Points each menu at its items again after the item array changed.
void Relink(Bar* bar) {
    size_t next = 0;
    for (NativeMenuPull& pull : bar->pulls) {
        pull.items = pull.numItems ? &bar->items[next] : nullptr;
        next += pull.numItems;
    }
}

// Adds an item to the active bar after the item `positionID` (in the same menu); its text is
// kept by the library. The menu grows to show it.
uint16_t StandinMenuAddItem(uint16_t positionID, uint16_t id, uint8_t command, const char* text) {
    Bar* bar = M().active;
    if (!bar) return kMenuErrNoMenu;
    if (!text) return kMenuErrNotFound;
    size_t menu = 0, item = 0;
    if (FindItem(bar, id, &menu, &item)) return kMenuErrSameId;
    if (!FindItem(bar, positionID, &menu, &item)) return kMenuErrNotFound;
    NativeMenuPull& pull = bar->pulls[menu];
    if (pull.numItems >= 0x7FFF) return kMenuErrTooManyItems;
    size_t at = item + 1;
    for (size_t m = 0; m < menu; ++m) at += bar->pulls[m].numItems;
    bar->added.emplace_back(text, strnlen(text, 255));
    NativeMenuItem added{};
    added.itemId = id;
    added.command = static_cast<char>(command);
    added.text = bar->added.back().data();
    bar->items.insert(bar->items.begin() + static_cast<std::ptrdiff_t>(at), added);
    ++pull.numItems;
    Relink(bar);
    const int16_t width = static_cast<int16_t>(TextWidth(added.text, Length(added.text)) + 12);
    pull.bounds.width = std::max(pull.bounds.width, width);
    pull.bounds.height = static_cast<int16_t>(pull.bounds.height + kLineHeight);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuAddItem, StandinMenuAddItem)

// Hides or shows an item of the active bar; false when it has none of that ID.
uint8_t SetItemHidden(uint16_t id, bool hidden) {
    Bar* bar = M().active;
    size_t menu = 0, item = 0;
    if (!bar || !FindItem(bar, id, &menu, &item)) return 0;
    NativeMenuItem& it = bar->pulls[menu].items[item];
    it.attr = static_cast<uint8_t>(hidden ? it.attr | kMenuItemHidden : it.attr & ~kMenuItemHidden);
    return 1;
}
uint8_t StandinMenuHideItem(uint16_t id) { return SetItemHidden(id, true); }
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuHideItem, StandinMenuHideItem)
uint8_t StandinMenuShowItem(uint16_t id) { return SetItemHidden(id, false); }
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuShowItem, StandinMenuShowItem)

// The bar of resource `id` becomes the active one (it stays the library's until disposed).
void StandinMenuSetActiveMenuRscID(uint16_t id) {
    if (NativeMenuBar* bar = StandinMenuInit(id)) StandinMenuSetActiveMenu(bar);
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry247, StandinMenuSetActiveMenuRscID)

// ---- the command bar ----

// Adds a button: at the left end (`where` 0xFF) or at position `where` (1 = the leftmost).
uint16_t StandinMenuCmdBarAddButton(uint8_t where, uint16_t bitmapID, uint8_t resultType, uint32_t result,
                                    const char* name) {
    std::vector<CmdButton>& buttons = M().buttons;
    if (buttons.size() >= kCmdBarMaxButtons) return kMenuErrTooManyItems;
    if (where != kCmdOnLeft && (where == 0 || where > buttons.size() + 1)) return kMenuErrNotFound;
    CmdButton b{bitmapID, resultType, result, name ? std::string(name, strnlen(name, kCmdBarNameBytes - 1)) : ""};
    const size_t at = where == kCmdOnLeft ? 0 : where - 1u;
    buttons.insert(buttons.begin() + static_cast<std::ptrdiff_t>(at), b);
    return 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::UiEntry235, StandinMenuCmdBarAddButton)

// The button at `index` (1 = the leftmost); its name into the caller's buffer (at most 20
// bytes with the terminator). False when there is no such button.
uint8_t StandinMenuCmdBarGetButtonData(int16_t index, uint16_t* bitmapID, uint8_t* resultType, uint32_t* result,
                                       char* name) {
    const std::vector<CmdButton>& buttons = M().buttons;
    if (index < 1 || static_cast<size_t>(index) > buttons.size()) return 0;
    const CmdButton& b = buttons[static_cast<size_t>(index - 1)];
    if (bitmapID) *bitmapID = b.bitmapID;
    if (resultType) *resultType = b.resultType;
    if (result) *result = b.result;
    if (name) std::memcpy(name, b.name.c_str(), b.name.size() + 1);
    return 1;
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuCmdBarGetButtonData, StandinMenuCmdBarGetButtonData)

constexpr Rect kCmdBar{0, 146, 160, 14};
Rect CmdButtonRect(size_t i) {
    return Rect{static_cast<int16_t>(kCmdBar.x + 2 + 18 * static_cast<int16_t>(i)), static_cast<int16_t>(kCmdBar.y + 1),
                16, 12};
}

// Shows the bar along the bottom of the screen: each button a framed box with its name's first
// letter (its bitmap where the resource is there). A tap on a button gives its result; any pen or
// key closes the bar, which forgets its buttons.
void StandinMenuCmdBarDisplay() {
    M().cmdBarShown = true;
    FillRect(kCmdBar, kWhite);
    DrawLine(kCmdBar.x, kCmdBar.y, static_cast<int16_t>(kCmdBar.x + kCmdBar.w - 1), kCmdBar.y, kBlack);
    for (size_t i = 0; i < M().buttons.size(); ++i) {
        const Rect r = CmdButtonRect(i);
        FrameRect(r, kBlack);
        const std::string& name = M().buttons[i].name;
        if (!name.empty()) DrawText(static_cast<int16_t>(r.x + 5), static_cast<int16_t>(r.y + 1), name.data(), 1, kBlack, kWhite);
    }
}
VANTOR_OS_LIBRARY_SLOT(Ui, slot::MenuCmdBarDisplay, StandinMenuCmdBarDisplay)

void CmdBarPen(const SysEventType* event) {
    const int16_t x = ScreenToUi(event->screenX), y = ScreenToUi(event->screenY);
    const std::vector<CmdButton> buttons = std::move(M().buttons);
    M().buttons.clear();
    M().cmdBarShown = false;
    FillRect(kCmdBar, kWhite);
    if (Form* form = ActiveForm()) Post(kFrmUpdate, form->id);
    if (event->eType != kPenDown) return;
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (!CmdButtonRect(i).Contains(x, y)) continue;
        const CmdButton& b = buttons[i];
        if (b.resultType == kCmdResultChar) {
            Post(kKeyDown, static_cast<uint16_t>(b.result));
        } else if (b.resultType == kCmdResultMenuItem) {
            Post(kMenuEvent, static_cast<uint16_t>(b.result));
        }
        return;
    }
}

}  // namespace
}  // namespace vantor::os::ui

namespace vantor::os {

void ResetMenus() {
    ui::Menus& m = ui::M();
    m.bars.clear();
    m.active = nullptr;
    m.open = false;
    m.buttons.clear();
    m.cmdBarShown = false;
}

}  // namespace vantor::os
