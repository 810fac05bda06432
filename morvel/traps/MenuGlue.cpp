/*
 * Runs the menu-bar traps for 68K code on top of the UI library's native menu bars. Each native
 * bar gets a shadow whose big-endian image holds a header, one 34-byte record per pull-down menu
 * and one 8-byte record per item. The shadows form a doubly linked list per context, with a
 * one-entry cache that FindBy consults first and refreshes. MenuShadowBuild creates or reuses a
 * shadow, Unlink frees one, and disposal removes a bar's shadow from every nested context. Traps
 * that load resources prepare them before the UI call and release them after it.
 */
#include "morvel/traps/MenuGlue.h"

#include <cstring>
#include <vector>

#include "common/FourCC.h"
#include "morvel/glue/MorvelOs.h"
#include "morvel/traps/ResourceTranslate.h"
#include "morvel/traps/TrapGlue.h"

namespace morvel {
namespace {

using namespace trapglue;
using vantor::NativeMenuBar;

// UI library slot numbers handed to Ui.
constexpr uint16_t kMenuCmdBarAddButton = 235, kMenuCmdBarDisplay = 236, kMenuCmdBarGetButtonData = 237,
                   kMenuDispose = 238, kMenuGetActiveMenu = 242, kMenuInit = 245, kMenuSetActiveMenu = 246,
                   kMenuSetActiveMenuRscID = 247;
constexpr uint16_t kMenuKind = 0xFFFE;
constexpr uint32_t kButtonNameBytes = 20;  // a command-bar button's name with its terminator
constexpr uint16_t kErrStorageFull = 0x0201;
const uint32_t kMenuBar68K = vantor::FourCC("MBAR"), kBitmap68K = vantor::FourCC("Tbmp");
// For example, a bar with two menus of 3 and 4 items needs 48 + 2*34 + 7*8 = 172 bytes.
constexpr uint32_t kMenuRecordBytes = 34, kItemRecordBytes = 8, kShadowHeaderBytes = 48;

template <typename Sig, typename... A>
auto Ui(uint16_t slotNumber, A... args) {
    return UiImport().Call<Sig>(slotNumber, args...);
}

// The list head and the cache share the context's menuShadows array, in slots 0 and 1.
MenuShadow*& Head(EmulState* s) { return *reinterpret_cast<MenuShadow**>(&Lists(s).menuShadows[0]); }
MenuShadow*& Cache(EmulState* s) { return *reinterpret_cast<MenuShadow**>(&Lists(s).menuShadows[1]); }

// On a hit in the list, the found shadow becomes the cache, so repeated lookups of the same bar
// skip the walk.
template <typename Match>
MenuShadow* FindBy(EmulState* s, Match match) {
    if (MenuShadow* c = Cache(s); c && match(c)) return c;
    for (MenuShadow* m = Head(s); m; m = m->next)
        if (match(m)) return Cache(s) = m;
    return nullptr;
}

// The cache is cleared before the shadow is freed, so it never points at freed memory.
void Unlink(EmulState* s, MenuShadow* m) {
    if (m->prev)
        m->prev->next = m->next;
    else
        Head(s) = m->next;
    if (m->next) m->next->prev = m->prev;
    if (Cache(s) == m) Cache(s) = nullptr;
    ShadowFree(m);
}

// A native rectangle as four big-endian words x, y, width, height, each truncated to 16 bits.
void WriteRect(uint32_t at, const vantor::NativeUiRect& r) {
    Write68KUInt16(at, 0, static_cast<uint16_t>(r.x));
    Write68KUInt16(at, 2, static_cast<uint16_t>(r.y));
    Write68KUInt16(at, 4, static_cast<uint16_t>(r.width));
    Write68KUInt16(at, 6, static_cast<uint16_t>(r.height));
}

// The image's attribute word at 16 carries only the visible flag, as its top bit.
void RefreshAttr(MenuShadow* m) {
    Write68KUInt16(Addr(m->image), 16, (m->native->attr & vantor::kMenuBarVisible) ? 0x8000 : 0);
}

// With reuse, an existing shadow of the bar is returned unchanged; otherwise it is rebuilt.
void ResultBar(EmulState* s, NativeMenuBar* bar, bool reuse) {
    MenuShadow* m = bar ? MenuShadowBuild(s, bar, reuse) : nullptr;
    SetResultA0(s, m ? Addr(m->image) : 0);
}

// MenuInit and ResLoadMenu (resource ID): a new bar with a fresh shadow, built by the UI library
// from the native translation of the 'MBAR' resource.
void TrapMenuInit(EmulState* s, uint16_t) {
    const uint16_t id = U16(s, 0);
    // A full store ends the trap with A0 = 0 before the UI is asked; any other result carries on.
    if (RsrcPrepare(s, kMenuBar68K, id, false) == kErrStorageFull) {
        SetResultA0(s, 0);
        return;
    }
    NativeMenuBar* bar = Ui<NativeMenuBar*(uint16_t)>(kMenuInit, id);
    MenuShadow* m = bar ? MenuShadowBuild(s, bar, false) : nullptr;
    // A bar whose shadow could not be built is disposed of again, since 68K code would have no
    // image to refer to it by.
    if (bar && !m) Ui<void(NativeMenuBar*)>(kMenuDispose, bar);
    RsrcRelease(s, kMenuBar68K, id);
    SetResultA0(s, m ? Addr(m->image) : 0);
}
void TrapMenuDispose(EmulState* s, uint16_t) {
    const uint32_t image = GetArgPtr(s, 0);
    MenuShadow* m = image ? FindBy(s, [image](const MenuShadow* x) { return Addr(x->image) == image; }) : nullptr;
    NativeMenuBar* const bar = m ? m->native : nullptr;
    Ui<void(NativeMenuBar*)>(kMenuDispose, bar);
    // Every context on the thread lets go of its shadow of the bar, whichever instance disposed of it.
    for (EmulState* c : bar ? NestedContexts() : std::vector<EmulState*>{})
        if (MenuShadow* held = FindBy(c, [bar](const MenuShadow* x) { return x->native == bar; })) Unlink(c, held);
}
// Reuse keeps the image address stable across calls; only the visible bit is refreshed, not
// curMenu or curItem.
void TrapMenuGetActiveMenu(EmulState* s, uint16_t) {
    NativeMenuBar* bar = Ui<NativeMenuBar*()>(kMenuGetActiveMenu);
    MenuShadow* m = bar ? MenuShadowBuild(s, bar, true) : nullptr;
    if (m) RefreshAttr(m);
    SetResultA0(s, m ? Addr(m->image) : 0);
}
// The previous bar is looked up or shadowed so its image can be returned; an unknown image
// argument becomes null.
void TrapMenuSetActiveMenu(EmulState* s, uint16_t) {
    NativeMenuBar* previous = Ui<NativeMenuBar*(NativeMenuBar*)>(kMenuSetActiveMenu, MenuNativeOf(s, GetArgPtr(s, 0)));
    ResultBar(s, previous, true);
}
// The resource is only held for the duration of the UI call; no result is set.
void TrapMenuSetActiveMenuRscID(EmulState* s, uint16_t) {
    const uint16_t id = U16(s, 0);
    RsrcPrepare(s, kMenuBar68K, id, false);
    Ui<void(uint16_t)>(kMenuSetActiveMenuRscID, id);
    RsrcRelease(s, kMenuBar68K, id);
}

// MenuCmdBarAddButton (where, bitmap ID, result type, result, name): the button's bitmap is
// translated for the UI call.
void TrapMenuCmdBarAddButton(EmulState* s, uint16_t) {
    // Stack layout: where byte at 0, bitmap id at 2, result-type byte at 4, result long at 6, name
    // at 10.
    const uint16_t bitmap = U16(s, 2);
    char* name = TextArg(s, 10);
    RsrcPrepare(s, kBitmap68K, bitmap, false);
    SetResultD0UInt16(s, Ui<uint16_t(uint8_t, uint16_t, uint8_t, uint32_t, const char*)>(
                             kMenuCmdBarAddButton, U8(s, 0), bitmap, U8(s, 4), U32(s, 6), name));
    RsrcRelease(s, kBitmap68K, bitmap);
}
// Button index at 0, out-pointers at 2, 6 and 10, and a 20-byte writable name buffer at 14. The
// out-pointers are written only when the button is found.
void TrapMenuCmdBarGetButtonData(EmulState* s, uint16_t) {
    uint16_t bitmap = 0;
    uint8_t type = 0;
    uint32_t result = 0;
    const uint8_t found = Ui<uint8_t(int16_t, uint16_t*, uint8_t*, uint32_t*, char*)>(
        kMenuCmdBarGetButtonData, I16(s, 0), &bitmap, &type, &result,
        static_cast<char*>(BytesArg(s, 14, kButtonNameBytes, Access::kWrite)));
    if (found) {
        if (uint32_t p = GetArgPtr(s, 2)) Write68KUInt16(p, 0, bitmap);
        if (uint32_t p = GetArgPtr(s, 6)) Write68KInt8(p, 0, type);
        if (uint32_t p = GetArgPtr(s, 10)) Write68KUInt32(p, 0, result);
    }
    SetResultD0UInt8(s, found);
}
void TrapMenuCmdBarDisplay(EmulState*, uint16_t) { Ui<void()>(kMenuCmdBarDisplay); }

}  // namespace

// Without reuse, an existing shadow is freed and rebuilt, so the image matches the bar's current
// menus and items. The whole size must fit the shadow's 16-bit size field, so larger bars fail
// with null.
MenuShadow* MenuShadowBuild(EmulState* s, NativeMenuBar* bar, bool reuse) {
    if (MenuShadow* old = FindBy(s, [bar](const MenuShadow* m) { return m->native == bar; })) {
        if (reuse) return old;
        Unlink(s, old);
    }
    // A non-positive count or a null menu array counts as no menus; a menu with a null item array
    // contributes no items.
    const uint32_t menus = bar->numMenus > 0 && bar->menus ? static_cast<uint32_t>(bar->numMenus) : 0;
    uint32_t items = 0;
    for (uint32_t i = 0; i < menus; ++i) items += bar->menus[i].items ? bar->menus[i].numItems : 0;
    const uint32_t size = kShadowHeaderBytes + kMenuRecordBytes * menus + kItemRecordBytes * items;
    if (size > 0xFFFF) return nullptr;
    auto* m = static_cast<MenuShadow*>(ShadowNew(size, size - kShadowHeader));
    if (!m) return nullptr;
    m->kind = kMenuKind;
    m->size = static_cast<uint16_t>(size);
    m->native = bar;
    const uint32_t image = Addr(m->image);
    // This zeroes bytes 16-19; the attribute and curMenu words that follow overwrite them.
    Write68KUInt32(image, 16, 0);
    RefreshAttr(m);
    Write68KUInt16(image, 18, static_cast<uint16_t>(bar->curMenu));
    Write68KUInt16(image, 20, static_cast<uint16_t>(bar->curItem));
    Write68KUInt16(image, 26, static_cast<uint16_t>(menus));
    // Menu records start 32 bytes into the image, and their address is stored at 28. Items follow
    // straight after the last menu record.
    const uint32_t first = image + 32;
    Write68KUInt32(image, 28, first);
    uint32_t item = first + kMenuRecordBytes * menus;
    for (uint32_t i = 0; i < menus; ++i) {
        const vantor::NativeMenuPull& pull = bar->menus[i];
        const uint32_t rec = first + kMenuRecordBytes * i;
        const uint32_t count = pull.items ? pull.numItems : 0;
        Write68KUInt32(rec, 0, 0);
        WriteRect(rec + 4, pull.bounds);
        Write68KUInt32(rec, 12, 0);
        WriteRect(rec + 16, pull.titleBounds);
        Write68KUInt32(rec, 24, Addr(pull.title));
        // The item count goes in the low 15 bits, and the hidden flag in the top bit.
        Write68KUInt16(rec, 28, static_cast<uint16_t>(count | ((pull.attr & vantor::kMenuHidden) ? 0x8000 : 0)));
        // `item` runs on across menus, so each menu's pointer lands on its own slice of the shared
        // item area.
        Write68KUInt32(rec, 30, item);
        for (uint32_t k = 0; k < count; ++k, item += kItemRecordBytes) {
            const vantor::NativeMenuItem& it = pull.items[k];
            // Item record layout: id word at 0, command byte at 2, hidden flag 0x80 at 3, text
            // address at 4.
            Write68KUInt16(item, 0, it.itemId);
            Write68KInt8(item, 2, static_cast<uint8_t>(it.command));
            Write68KInt8(item, 3, (it.attr & vantor::kMenuItemHidden) ? 0x80 : 0);
            Write68KUInt32(item, 4, Addr(it.text));
        }
    }
    // The new shadow goes to the head of the list and becomes the cache.
    m->prev = nullptr;
    m->next = Head(s);
    if (Head(s)) Head(s)->prev = m;
    Head(s) = m;
    Cache(s) = m;
    return m;
}

// Null for image 0 or an image with no shadow in this context.
NativeMenuBar* MenuNativeOf(EmulState* s, uint32_t image) {
    if (!image) return nullptr;
    MenuShadow* m = FindBy(s, [image](const MenuShadow* x) { return Addr(x->image) == image; });
    return m ? m->native : nullptr;
}

// Unlink advances the head each time, so the loop ends with an empty list and a cleared cache.
void MenuShadowsFreeAll(EmulState* s) {
    while (Head(s)) Unlink(s, Head(s));
}

void MenuGlueInstall(TrapHandler* t) {
    // Trap numbers 0x1BD and 0x278 share one handler, since both take an 'MBAR' resource ID as
    // their only argument.
    t[0x1BD] = TrapMenuInit;
    t[0x278] = TrapMenuInit;
    t[0x1BE] = TrapMenuDispose;
    t[0x1C2] = TrapMenuGetActiveMenu;
    t[0x1C3] = TrapMenuSetActiveMenu;
    t[0x2FA] = TrapMenuSetActiveMenuRscID;
    t[0x3C7] = TrapMenuCmdBarAddButton;
    t[0x3C8] = TrapMenuCmdBarGetButtonData;
    t[0x3C9] = TrapMenuCmdBarDisplay;
}

}  // namespace morvel
