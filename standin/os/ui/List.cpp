// The stand-in UI library's list slots over native list records: items, selection, scrolling and
// drawing (a framed box of rows, the chosen row inverted, or the list's own draw callback per row).
#include <algorithm>
#include <cstring>

#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiForm.h"
#include "standin/os/ui/UiList.h"

namespace vantor::os::ui {
namespace {

// The event numbers the queue carries: the selection a tap on a row posts, and the stop event,
// which a popped-up list puts back in the queue before closing.
constexpr uint16_t kLstSelectEvent = 12, kAppStopEvent = 22;

Rect RectOf(const NativeUiRect& r) { return Rect{r.x, r.y, r.width, r.height}; }

// Row `row` of the visible rows, inside the one-pixel frame: with the box at y 20 and a line
// height of 11, row 2 starts at 20 + 1 + 22 = 43 and is two pixels narrower than the box.
Rect RowBounds(const NativeList* l, int16_t row) {
    return Rect{static_cast<int16_t>(l->bounds.x + 1), static_cast<int16_t>(l->bounds.y + 1 + row * kLineHeight),
                static_cast<int16_t>(l->bounds.width - 2), kLineHeight};
}

// Null for a list without texts or for an item outside 0..numItems-1, so callers may pass -1, the
// value for no selection.
const char* ItemText(const NativeList* l, int16_t item) {
    if (!l->itemsText || item < 0 || item >= l->numItems) return nullptr;
    return l->itemsText[item];
}

// Items scrolled out of view, past the end or negative (a selection of -1) draw nothing. With a
// draw callback, the library fills the row (black when chosen) and the callback draws its
// contents.
void DrawRow(NativeList* l, int16_t item) {
    const int16_t row = static_cast<int16_t>(item - l->topItem);
    if (row < 0 || row >= ListVisibleItems(l) || item >= l->numItems) return;
    Rect r = RowBounds(l, row);
    const bool chosen = item == l->currentItem;
    FillRect(r, chosen ? kBlack : kWhite);
    if (l->drawItemsCallback) {
        NativeUiRect b{r.x, r.y, r.w, r.h};
        l->drawItemsCallback(item, &b, l->itemsText, l);
        return;
    }
    if (const char* text = ItemText(l, item))
        DrawText(static_cast<int16_t>(r.x + 2), static_cast<int16_t>(r.y + 1), text, std::strlen(text),
                 chosen ? kWhite : kBlack, chosen ? kBlack : kWhite);
}

// Keeps the top item where the visible rows show items.
void ClampTop(NativeList* l) {
    // The top item stays within 0..numItems-visible: 10 items with 4 visible rows allow 0..6, and
    // fewer items than rows force 0.
    const int16_t visible = ListVisibleItems(l);
    const int16_t most = static_cast<int16_t>(std::max(0, l->numItems - visible));
    l->topItem = std::clamp<int16_t>(l->topItem, 0, most);
}

// Scrolling and selecting redraw the list only when both bits are set.
bool Shown(const NativeList* l) { return (l->attr & kListUsable) && (l->attr & kListVisible); }

// ---- slots ----

void StandinLstDrawList(NativeList* l) {
    if (l) ListDraw(l);
}
void StandinLstEraseList(NativeList* l) {
    if (!l) return;
    // The visible bit is cleared as well, so later scrolls and selections leave the erased area
    // alone until the list is drawn again.
    FillRect(RectOf(l->bounds), kWhite);
    l->attr = static_cast<uint16_t>(l->attr & ~kListVisible);
}
int16_t StandinLstGetNumberOfItems(const NativeList* l) { return l ? l->numItems : 0; }
int16_t StandinLstGetSelection(const NativeList* l) { return l ? l->currentItem : -1; }
char* StandinLstGetSelectionText(const NativeList* l, int16_t item) {
    return l ? const_cast<char*>(ItemText(l, item)) : nullptr;
}
int16_t StandinLstGetTopItem(const NativeList* l) { return l ? l->topItem : 0; }
int16_t StandinLstGetVisibleItems(const NativeList* l) { return l ? ListVisibleItems(l) : 0; }
uint8_t StandinLstHandleEvent(NativeList* l, const SysEventType* event) {
    // Only a pen down is handled; ListPen decides whether it hits a row and posts the selection.
    if (!l || !event || event->eType != kPenDown) return 0;
    return ListPen(l, ScreenToUi(event->screenX), ScreenToUi(event->screenY)) ? 1 : 0;
}
void StandinLstMakeItemVisible(NativeList* l, int16_t item) {
    if (!l || item < 0 || item >= l->numItems) return;
    const int16_t visible = ListVisibleItems(l);
    // A top item of 0 with 4 visible rows and item 6 moves the top to 3, which makes item 6 the
    // last row shown.
    if (item < l->topItem) l->topItem = item;
    if (item >= l->topItem + visible) l->topItem = static_cast<int16_t>(item - visible + 1);
    ClampTop(l);
}
// The list popped up until the pen goes down: the item tapped becomes its selection and the
// answer; a tap beside it answers -1 and leaves the selection.
int16_t StandinLstPopupList(NativeList* l) {
    if (!l) return -1;
    const int16_t chosen = ListPopUp(l);
    if (chosen >= 0) l->currentItem = chosen;
    // The popup's box is whited out when it closes, so a drawn form is redrawn through the UI
    // library's FrmDrawForm slot.
    if (Form* f = ActiveForm(); f && f->drawn)
        reinterpret_cast<void (*)(void*)>(LibraryTable(Library::Ui)[uislot::FrmDrawForm])(f);
    return chosen;
}
uint8_t StandinLstScrollList(NativeList* l, uint8_t direction, int16_t count) {
    // A nonzero `direction` moves toward later items. The answer is 1 only when the top item
    // actually moved, so a list already at its end gives 0 and is not redrawn.
    if (!l || count <= 0) return 0;
    const int16_t before = l->topItem;
    l->topItem = static_cast<int16_t>(direction ? l->topItem + count : l->topItem - count);
    ClampTop(l);
    if (l->topItem == before) return 0;
    if (Shown(l)) ListDraw(l);
    return 1;
}
void StandinLstSetDrawFunction(NativeList* l, NativeListDrawFunc f) {
    if (l) l->drawItemsCallback = f;
}
void StandinLstSetHeight(NativeList* l, int16_t visibleItems) {
    if (!l || visibleItems < 0) return;
    // Two pixels go to the frame; ListVisibleItems reverses this as (height - 2) / kLineHeight.
    l->bounds.height = static_cast<int16_t>(visibleItems * kLineHeight + 2);
    ClampTop(l);
}
void StandinLstSetListChoices(NativeList* l, char** items, int16_t count) {
    if (!l) return;
    // Only the caller's array pointer is stored. A null array or a count below 1 gives an empty
    // list, and the selection goes back to the first item, or -1 when there is none.
    l->itemsText = items;
    l->numItems = items && count > 0 ? count : 0;
    l->currentItem = l->numItems ? 0 : -1;
    l->topItem = 0;
}
void StandinLstSetPosition(NativeList* l, int16_t x, int16_t y) {
    if (!l) return;
    l->bounds.x = x;
    l->bounds.y = y;
}
void StandinLstSetSelection(NativeList* l, int16_t item) {
    if (!l) return;
    // An item out of range clears the selection instead of being refused.
    l->currentItem = item >= 0 && item < l->numItems ? item : -1;
    if (l->currentItem >= 0) StandinLstMakeItemVisible(l, item);
    if (Shown(l)) ListDraw(l);
}
void StandinLstSetTopItem(NativeList* l, int16_t item) {
    if (!l) return;
    l->topItem = item;
    ClampTop(l);
}

VANTOR_OS_LIBRARY_SLOT(Ui, 216, StandinLstDrawList)
VANTOR_OS_LIBRARY_SLOT(Ui, 217, StandinLstEraseList)
VANTOR_OS_LIBRARY_SLOT(Ui, 218, StandinLstGetNumberOfItems)
VANTOR_OS_LIBRARY_SLOT(Ui, 219, StandinLstGetSelection)
VANTOR_OS_LIBRARY_SLOT(Ui, 220, StandinLstGetSelectionText)
VANTOR_OS_LIBRARY_SLOT(Ui, 221, StandinLstGetTopItem)
VANTOR_OS_LIBRARY_SLOT(Ui, 222, StandinLstGetVisibleItems)
VANTOR_OS_LIBRARY_SLOT(Ui, 223, StandinLstHandleEvent)
VANTOR_OS_LIBRARY_SLOT(Ui, 224, StandinLstMakeItemVisible)
VANTOR_OS_LIBRARY_SLOT(Ui, 226, StandinLstPopupList)
VANTOR_OS_LIBRARY_SLOT(Ui, 227, StandinLstScrollList)
VANTOR_OS_LIBRARY_SLOT(Ui, 228, StandinLstSetDrawFunction)
VANTOR_OS_LIBRARY_SLOT(Ui, 229, StandinLstSetHeight)
VANTOR_OS_LIBRARY_SLOT(Ui, 230, StandinLstSetListChoices)
VANTOR_OS_LIBRARY_SLOT(Ui, 231, StandinLstSetPosition)
VANTOR_OS_LIBRARY_SLOT(Ui, 232, StandinLstSetSelection)
VANTOR_OS_LIBRARY_SLOT(Ui, 233, StandinLstSetTopItem)

}  // namespace

int16_t ListVisibleItems(const NativeList* l) {
    // A height of 46 with a line height of 11 gives 4 rows; a height smaller than the frame gives
    // 0.
    return static_cast<int16_t>(std::max(0, (l->bounds.height - 2) / kLineHeight));
}

// The form that holds a list (null for a list of no form, as the 68K environment's own): its
// items' draw callback may delete it, and drawing then stops.
namespace {
Form* FormOf(const NativeList* l) {
    // Only lists this library built from a record carry a form; a bare native list gives null.
    return IsList(l) ? static_cast<const List*>(l)->form : nullptr;
}
}  // namespace

void ListDraw(NativeList* l) {
    if (!(l->attr & kListUsable)) return;
    FormHold hold(FormOf(l));
    // The visible bit is set even when a callback later deletes the form and ends the row loop.
    l->attr |= kListVisible;
    const Rect box = RectOf(l->bounds);
    FillRect(box, kWhite);
    FrameRect(box, kBlack);
    for (int16_t row = 0; row < ListVisibleItems(l) && !hold.Gone(); ++row)
        DrawRow(l, static_cast<int16_t>(l->topItem + row));
}

bool ListPen(NativeList* l, int16_t x, int16_t y) {
    if (!(l->attr & kListUsable) || !RectOf(l->bounds).Contains(x, y)) return false;
    // The frame's top line lies above the first row: a tap there chooses nothing.
    const int offset = y - l->bounds.y - 1;
    if (offset < 0) return false;
    // With bounds at y 20 and a line height of 11, a tap at y 44 gives offset 23, which is row 2.
    const int16_t row = static_cast<int16_t>(offset / kLineHeight);
    const int16_t item = static_cast<int16_t>(l->topItem + row);
    if (row < 0 || row >= ListVisibleItems(l) || item >= l->numItems) return false;
    const int16_t previous = l->currentItem;
    l->currentItem = item;
    FormHold hold(FormOf(l));
    // Only a changed selection redraws both rows. A previous selection of -1 draws nothing, and a
    // callback that deletes the form stops the second row.
    if (previous != item) {
        DrawRow(l, previous);
        if (!hold.Gone()) DrawRow(l, item);
    }
    // The event holds the list's id in bytes 0-1, the list pointer in bytes 4-7 and the item in
    // bytes 8-9. It is posted even when the same item is tapped again.
    SysEventType select{};
    select.eType = kLstSelectEvent;
    std::memcpy(select.data, &l->id, 2);
    std::memcpy(select.data + 4, &l, 4);
    std::memcpy(select.data + 8, &item, 2);
    PostEvent(select);
    return true;
}

// The record's header is copied and its pointers are cleared. The item strings start after 4 bytes
// per item, and numItems becomes the number of complete strings found before the record ends.
List* ListFromRecord(const uint8_t* p, uint32_t size, Form* form) {
    if (size < sizeof(NativeList)) return nullptr;
    auto* l = new List;
    NativeList& n = *l;
    std::memcpy(&n, p, sizeof n);
    n.itemsText = nullptr;
    n.popupWin = nullptr;
    n.drawItemsCallback = nullptr;
    l->form = form;
    // A negative item count reads no strings.
    const uint32_t count = n.numItems > 0 ? static_cast<uint16_t>(n.numItems) : 0;
    uint32_t at = sizeof(NativeList) + 4 * count;
    for (uint32_t i = 0; i < count && at < size; ++i) {
        const void* end = std::memchr(p + at, 0, size - at);
        if (!end) break;
        const size_t length = static_cast<const uint8_t*>(end) - (p + at);
        l->texts.emplace_back(reinterpret_cast<const char*>(p + at), length);
        at += static_cast<uint32_t>(length) + 1;
    }
    // Pointers are taken only after every text is stored, since growing `texts` may move the
    // strings and their data.
    for (std::string& t : l->texts) l->pointers.push_back(t.data());
    n.numItems = static_cast<int16_t>(l->texts.size());
    n.itemsText = l->pointers.empty() ? nullptr : l->pointers.data();
    // The stored selection is clamped into -1..numItems-1, and an empty list has none.
    n.currentItem = n.numItems ? std::clamp<int16_t>(n.currentItem, -1, static_cast<int16_t>(n.numItems - 1)) : -1;
    ClampTop(&n);
    return l;
}

void ListFree(List* l) { delete l; }

// The attributes are saved and then forced to usable, visible and popped up for the drawing, and
// are restored on return.
int16_t ListPopUp(NativeList* list) {
    FormHold hold(FormOf(list));
    const uint16_t attributes = list->attr;
    list->attr |= kListUsable | kListVisible | kListPoppedUp;
    ListDraw(list);
    int16_t chosen = -1;
    for (;;) {
        SysEventType e{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &e, int32_t{-1});
        if (e.eType == kAppStopEvent) {
            PostEvent(e);
            break;
        }
        if (e.eType != kPenDown) continue;
        const int16_t x = ScreenToUi(e.screenX), y = ScreenToUi(e.screenY);
        const NativeUiRect& b = list->bounds;
        const int offset = y - b.y - 1;
        // The x must lie within the box and the offset within the visible rows. A tap below the
        // last item leaves -1.
        if (x >= b.x && x < b.x + b.width && offset >= 0 && offset < ListVisibleItems(list) * kLineHeight) {
            const int item = list->topItem + offset / kLineHeight;
            if (item < list->numItems) chosen = static_cast<int16_t>(item);
        }
        // The first pen down anywhere closes the popup, whether or not it chose an item.
        break;
    }
    // Only the list's own box is cleared; the caller redraws what it covered.
    FillRect(Rect{list->bounds.x, list->bounds.y, list->bounds.width, list->bounds.height}, kWhite);
    list->attr = attributes;
    return chosen;
}

}  // namespace vantor::os::ui
