// The stand-in UI library's categories (UI slots 22, 24, 27, 28, 30, 31, 33, 35-37): a list is filled with the
// category names of a database, "All" first when the caller asks for it, and the current
// category chosen. The names are those of the database's application-info block (16 names of 16
// bytes after its first word; empty ones are unused categories); a database without one has the
// one category a record without another belongs to, "Unfiled" (category 0). The texts are the
// library's until the list is freed. Categories are found by name, named, renamed and cut to fit a
// width; a trigger's label is set to a category's name; an application-info block gets its
// category names from a string resource. The category editor (24) names, renames and deletes
// categories in a dialog.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "common/module/NativeUi.h"
#include "common/module/SystemCalls.h"
#include "common/module/UiSlots.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/SlotRegistration.h"
#include "standin/os/ui/UiDialog.h"
#include "standin/os/ui/UiDraw.h"
#include "standin/os/ui/UiForm.h"
#include "standin/os/ui/UiList.h"

namespace vantor::os::ui {
namespace {

constexpr uint16_t kAllCategories = 0xFFFF;
constexpr size_t kCategoryCount = 16, kNameBytes = 16, kNamesAt = 2;

// The categories of the database `db` (its reference is its id): (index, name) of each one used.
std::vector<std::pair<uint16_t, std::string>> DatabaseCategories(const void* db) {
    std::vector<std::pair<uint16_t, std::string>> out;
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(db));
    // The block as it is now: an application may have written its handle since it was stored.
    const std::vector<uint8_t> block = id ? AppInfoBytes(id) : std::vector<uint8_t>{};
    if (block.size() >= kNamesAt + kCategoryCount * kNameBytes)
        for (uint16_t i = 0; i < kCategoryCount; ++i) {
            const auto* name = reinterpret_cast<const char*>(block.data() + kNamesAt + i * kNameBytes);
            const size_t length = strnlen(name, kNameBytes);
            if (length) out.emplace_back(i, std::string(name, length));
        }
    if (out.empty()) out.emplace_back(0, "Unfiled");
    return out;
}

struct Names {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};
struct Categories {
    std::mutex mutex;
    std::map<const NativeList*, Names> lists;
};
Categories& C() {
    static Categories c;
    return c;
}

void StandinCategoryCreateList(void* db, NativeList* list, uint16_t current, uint8_t showAll,
                               uint8_t /*showUneditables*/, uint8_t /*uneditables*/, uint32_t /*editID*/,
                               uint8_t /*resize*/) {
    if (!list) return;
    const auto categories = DatabaseCategories(db);
    std::lock_guard lock(C().mutex);
    Names& names = C().lists[list];
    names.texts.clear();
    if (showAll) names.texts.emplace_back("All");
    // The current category's row; the first category's when it is none of them.
    int16_t chosen = showAll && current == kAllCategories ? 0 : static_cast<int16_t>(names.texts.size());
    for (const auto& [index, name] : categories) {
        if (index == current) chosen = static_cast<int16_t>(names.texts.size());
        names.texts.push_back(name);
    }
    names.pointers.clear();
    for (std::string& t : names.texts) names.pointers.push_back(t.data());
    list->itemsText = names.pointers.data();
    list->numItems = static_cast<int16_t>(names.texts.size());
    list->currentItem = chosen;
    list->topItem = 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, 22, StandinCategoryCreateList)

void StandinCategoryFreeList(void* /*db*/, NativeList* list, uint8_t /*showAll*/, uint32_t /*editID*/) {
    if (!list) return;
    std::lock_guard lock(C().mutex);
    auto found = C().lists.find(list);
    if (found == C().lists.end()) return;
    if (list->itemsText == found->second.pointers.data()) {
        list->itemsText = nullptr;
        list->numItems = 0;
        list->currentItem = -1;
        list->topItem = 0;
    }
    C().lists.erase(found);
}
VANTOR_OS_LIBRARY_SLOT(Ui, 28, StandinCategoryFreeList)

// The index of the used category of that name, or "all categories" when there is none.
uint16_t StandinCategoryFind(void* db, const char* name) {
    if (!name) return kAllCategories;
    for (const auto& [index, text] : DatabaseCategories(db))
        if (text == std::string(name, strnlen(name, kNameBytes))) return index;
    return kAllCategories;
}
VANTOR_OS_LIBRARY_SLOT(Ui, 27, StandinCategoryFind)

// The name of category `index` into the caller's 16 bytes; empty for an unused one.
void StandinCategoryGetName(void* db, uint16_t index, char* name) {
    if (!name) return;
    name[0] = 0;
    for (const auto& [i, text] : DatabaseCategories(db)) {
        if (i != index) continue;
        const size_t n = std::min(text.size(), kNameBytes - 1);
        std::memcpy(name, text.data(), n);
        name[n] = 0;
    }
}
VANTOR_OS_LIBRARY_SLOT(Ui, 30, StandinCategoryGetName)

// The first used category after `index` (after none for "all categories"), or "all categories".
uint16_t StandinCategoryGetNext(void* db, int16_t index) {
    const int after = index < 0 ? -1 : index;
    for (const auto& [i, text] : DatabaseCategories(db))
        if (static_cast<int>(i) > after) return i;
    return kAllCategories;
}
VANTOR_OS_LIBRARY_SLOT(Ui, 31, StandinCategoryGetNext)

// Names category `index` of the database (null or empty: the category is no longer used). A
// database without its categories' block gets one.
void StandinCategorySetName(void* db, uint16_t index, const char* name) {
    const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(db));
    if (!id || index >= kCategoryCount) return;
    uint8_t text[kNameBytes] = {};
    if (name) std::memcpy(text, name, strnlen(name, kNameBytes - 1));
    const uint32_t at = static_cast<uint32_t>(kNamesAt + index * kNameBytes);
    uint32_t handleID = 0;
    ChangeDatabase(id, [&](DatabaseEntry& e) {
        handleID = e.appInfoID;
        if (handleID) return;
        constexpr size_t kBlockBytes = kNamesAt + kCategoryCount * kNameBytes + kCategoryCount + 2;
        if (e.appInfo.size() < kNamesAt + kCategoryCount * kNameBytes) e.appInfo.resize(kBlockBytes, 0);
        std::memcpy(e.appInfo.data() + at, text, kNameBytes);
    });
    if (!handleID) return;
    // A handle holds the block: the name goes into it, where the application and exports read it.
    void* h = OsCall<syssig::MemLocalIDToGlobal>(sysslot::MemLocalIDToGlobal, handleID, uint16_t{0});
    if (!h || OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h) < kNamesAt + kCategoryCount * kNameBytes) return;
    void* p = OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h);
    if (p) OsCall<syssig::DmWrite>(sysslot::DmWrite, p, at, static_cast<const void*>(text), uint32_t{kNameBytes});
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
}
VANTOR_OS_LIBRARY_SLOT(Ui, 35, StandinCategorySetName)

// Cuts a name so that it fits `maxWidth` (in the UI's units), ending it with "..." when cut.
void StandinCategoryTruncateName(char* name, uint16_t maxWidth) {
    if (!name) return;
    size_t length = strnlen(name, kNameBytes - 1);
    name[length] = 0;
    if (TextWidth(name, length) <= static_cast<int16_t>(maxWidth)) return;
    static constexpr char kDots[] = "...";
    const int16_t dots = TextWidth(kDots, 3);
    length = std::min(length, kNameBytes - sizeof kDots);  // the dots stay within the name's 16 bytes
    while (length > 0 && TextWidth(name, length) + dots > static_cast<int16_t>(maxWidth)) --length;
    if (TextWidth(kDots, 3) > static_cast<int16_t>(maxWidth)) {
        name[length] = 0;
        return;
    }
    std::memcpy(name + length, kDots, sizeof kDots);
}
VANTOR_OS_LIBRARY_SLOT(Ui, 37, StandinCategoryTruncateName)

// Sets a trigger's label to the name, cut to the trigger's width.
void StandinCategorySetTriggerLabel(void* control, char* name) {
    if (!control || !name || !IsControl(static_cast<Control*>(control))) return;
    auto* c = static_cast<Control*>(control);
    StandinCategoryTruncateName(name, static_cast<uint16_t>(std::max<int16_t>(c->bounds.w, 0)));
    using SetLabel = void(Control*, char*);
    reinterpret_cast<SetLabel*>(LibraryTable(Library::Ui)[55])(c, name);
}
VANTOR_OS_LIBRARY_SLOT(Ui, 36, StandinCategorySetTriggerLabel)

constexpr uint16_t kAppStopEvent = 22;

template <typename Sig, typename... A>
auto Ui(uint16_t number, A... args) {
    return reinterpret_cast<Sig*>(LibraryTable(Library::Ui)[number])(args...);
}

// The category's name as a trigger shows it: "All" for all categories.
void NameOf(void* db, uint16_t category, char* name) {
    if (category == kAllCategories) {
        std::memcpy(name, "All", 4);
        return;
    }
    StandinCategoryGetName(db, category, name);
}

// The form's list `listID` is filled with the database's categories ("All" first when the trigger
// is a title) and popped up over the trigger; the category chosen becomes the current one. The
// name buffer (16 bytes) gets the current category's name and the trigger shows it. True when the
// category changed.
uint8_t StandinCategorySelect(void* db, void* form, uint16_t triggerID, uint16_t listID, uint8_t title,
                              uint16_t* category, char* name, uint8_t uneditables, uint32_t editID) {
    if (!form || !category) return 0;
    auto object = [&](uint16_t id) {
        const uint16_t index = Ui<uint16_t(void*, uint16_t)>(uislot::FrmGetObjectIndex, form, id);
        return Ui<void*(void*, uint16_t)>(uislot::UiEntry154, form, index);
    };
    auto* list = static_cast<NativeList*>(object(listID));
    if (!list || !IsList(list)) return 0;
    void* trigger = triggerID ? object(triggerID) : nullptr;
    if (trigger && !IsControl(static_cast<Control*>(trigger))) trigger = nullptr;

    StandinCategoryCreateList(db, list, *category, title, 1, uneditables, editID, 1);
    const bool all = title != 0;
    const auto categories = DatabaseCategories(db);
    // The list stands over the trigger, as tall as its items (at most ten rows).
    if (trigger) {
        const Rect& t = static_cast<Control*>(trigger)->bounds;
        list->bounds.x = t.x;
        list->bounds.y = t.y;
    }
    list->bounds.height = static_cast<int16_t>(std::min<int16_t>(list->numItems, 10) * kLineHeight + 2);
    const int16_t chosen = ListPopUp(list);
    uint16_t now = *category;
    const size_t row = static_cast<size_t>(std::max<int>(chosen - (all ? 1 : 0), 0));
    if (chosen >= 0 && all && chosen == 0)
        now = kAllCategories;
    else if (chosen >= 0 && row < categories.size())
        now = categories[row].first;
    const bool changed = now != *category;
    *category = now;
    StandinCategoryFreeList(db, list, title, editID);
    if (name) {
        NameOf(db, now, name);
        if (trigger) StandinCategorySetTriggerLabel(trigger, name);
    }
    if (Form* f = ActiveForm(); f && f == form && f->drawn) Ui<void(void*)>(uislot::FrmDrawForm, form);
    return changed ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, 33, StandinCategorySelect)

// An application-info block's categories from the string resource `stringsID` ('tAIS': the names
// one after the other, each ending in a zero byte; an empty one is an unused category): the
// names, a unique ID for each used category (its index) and the last ID given; nothing renamed.
// The block is written as a record is (it may lie in storage); one that is no chunk, or shorter
// than the block, is left as it is.
void StandinCategoryInitialize(uint8_t* appInfo, uint16_t stringsID) {
    if (!appInfo) return;
    void* handle = OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("tAIS"), stringsID);
    if (!handle) return;
    const auto* p = static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, handle));
    const uint32_t size = p ? OsCall<uint32_t(void*)>(sysslot::MemHandleSize, handle) : 0;
    constexpr size_t kIDsAt = kNamesAt + kCategoryCount * kNameBytes, kBlockBytes = kIDsAt + kCategoryCount + 2;
    uint8_t block[kBlockBytes] = {};
    uint8_t last = 0;
    uint32_t at = 0;
    for (uint16_t i = 0; i < kCategoryCount && at < size; ++i) {
        const size_t length = strnlen(p + at, size - at);
        std::memcpy(block + kNamesAt + i * kNameBytes, p + at, std::min(length, kNameBytes - 1));
        if (length) block[kIDsAt + i] = last = static_cast<uint8_t>(i);
        at += static_cast<uint32_t>(length) + 1;
    }
    block[kIDsAt + kCategoryCount] = last;
    if (p) OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, handle);
    OsCall<uint16_t(void*, uint32_t, const void*, uint32_t)>(sysslot::DmWrite, appInfo, uint32_t{0}, block,
                                                             static_cast<uint32_t>(kBlockBytes));
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::CategoryInitialize, StandinCategoryInitialize)


// ---- the category editor ----

struct Editor {
    std::string names[kCategoryCount];
    int selected = -1;
    std::string entry;
};

constexpr Rect kEditBox{0, 14, 160, 146};
constexpr int16_t kRowsTop = kEditBox.y + 16, kColumnWidth = 78, kRowsPerColumn = 8;
constexpr size_t kShownChars = 12;

Rect RowRect(int index) {
    return Rect{static_cast<int16_t>(kEditBox.x + 2 + (index / kRowsPerColumn) * kColumnWidth),
                static_cast<int16_t>(kRowsTop + (index % kRowsPerColumn) * kLineHeight),
                static_cast<int16_t>(kColumnWidth - 2), kLineHeight};
}
constexpr Rect kEntryLine{4, kRowsTop + kRowsPerColumn * kLineHeight + 2, 152, 10};

// The names in two columns, by category index (an unused index is an empty row), the selected one
// inverted; the entry line under them.
void DrawEditor(const Editor& e) {
    FillRect(Rect{kEditBox.x, kRowsTop, kEditBox.w, static_cast<int16_t>(kRowsPerColumn * kLineHeight)}, kWhite);
    for (int i = 0; i < static_cast<int>(kCategoryCount); ++i) {
        const Rect r = RowRect(i);
        const bool chosen = i == e.selected;
        if (chosen) FillRect(r, kBlack);
        const std::string& n = e.names[i];
        DrawText(static_cast<int16_t>(r.x + 2), static_cast<int16_t>(r.y + 1), n.data(), std::min(n.size(), kShownChars),
                 chosen ? kWhite : kBlack, chosen ? kBlack : kWhite);
    }
    FillRect(kEntryLine, kWhite);
    DrawText(kEntryLine.x, kEntryLine.y, e.entry.data(), e.entry.size(), kBlack, kWhite);
    DrawLine(kEntryLine.x, static_cast<int16_t>(kEntryLine.y + kEntryLine.h - 1),
             static_cast<int16_t>(kEntryLine.x + kEntryLine.w - 1), static_cast<int16_t>(kEntryLine.y + kEntryLine.h - 1),
             kBlack);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
// Whether `name` can name category `index`: not empty and no other category's name.
bool NameFree(const Editor& e, const std::string& name, int index) {
    if (name.empty()) return false;
    for (int i = 0; i < static_cast<int>(kCategoryCount); ++i)
        if (i != index && SameName(e.names[i], name)) return false;
    return true;
}

// Moves the records of category `from` to category 0 ("Unfiled").
void MoveRecordsToUnfiled(void* db, uint16_t from) {
    const auto ref = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(db));
    const uint16_t count = OsCall<uint16_t(uint32_t)>(sysslot::DmNumRecords, ref);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t attributes = 0;
        if (OsCall<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*, uint32_t*)>(sysslot::DmRecordInfo, ref, i,
                                                                                 &attributes, nullptr, nullptr) ||
            (attributes & 0x0F) != from)
            continue;
        attributes = static_cast<uint16_t>(attributes & ~0x0F);
        OsCall<uint16_t(uint32_t, uint16_t, uint16_t*, uint32_t*)>(sysslot::DmSetRecordInfo, ref, i, &attributes,
                                                                   nullptr);
    }
}

// The category editor: the database's categories by index; a tap on one chooses it and puts its
// name in the entry line, which takes the keys typed. "New" names the first unused category with
// the entry, "Rename" renames the chosen one, "Delete" removes it (its records go to "Unfiled"),
// "OK" keeps the changes; the first `uneditables` categories cannot be renamed or deleted, and a
// name must differ from the others. The caller's current category follows its category (a deleted
// one becomes "Unfiled"). True when any category changed. The title is the string resource
// `titleID` ("Edit Categories" without one). An application told to stop keeps its categories
// unchanged (the stop event stays queued).
uint8_t StandinCategoryEdit(void* db, uint16_t* category, uint32_t titleID, uint8_t uneditables) {
    if (!db) return 0;
    Editor e;
    bool hasBlock = false;
    {
        const auto id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(db));
        hasBlock = AppInfoBytes(id).size() >= kNamesAt + kCategoryCount * kNameBytes;
    }
    for (const auto& [index, name] : DatabaseCategories(db)) e.names[index] = name;
    const std::vector<std::string> before(std::begin(e.names), std::end(e.names));
    if (category && *category < kCategoryCount && !e.names[*category].empty()) {
        e.selected = *category;
        e.entry = e.names[*category];
    }
    std::string title = "Edit Categories";
    if (void* h = titleID <= 0xFFFF ? OsCall<syssig::DmGetResource>(sysslot::DmGetResource, FourCC("tSTR"),
                                                                    static_cast<uint16_t>(titleID))
                                    : nullptr) {
        const auto* p = static_cast<const char*>(OsCall<void*(void*)>(sysslot::MemHandleLock, h));
        if (p) title.assign(p, strnlen(p, std::min<uint32_t>(OsCall<uint32_t(void*)>(sysslot::MemHandleSize, h), 31)));
        if (p) OsCall<uint16_t(void*)>(sysslot::MemHandleUnlock, h);
    }
    DialogDraw(kEditBox, title.data(), title.size());
    static const char* const kLabels[] = {"OK", "New", "Rename", "Delete"};
    Rect buttons[4];
    int16_t x = static_cast<int16_t>(kEditBox.x + 2);  // four buttons fill the width
    for (int i = 0; i < 4; ++i) {
        buttons[i] = DialogButton(x, static_cast<int16_t>(kEditBox.y + kEditBox.h - 16), kLabels[i], std::strlen(kLabels[i]));
        x = static_cast<int16_t>(x + buttons[i].w + 1);
    }
    DrawEditor(e);
    const int editable = std::max<int>(uneditables, 0);
    std::vector<uint16_t> deleted;
    bool stopped = false;
    for (bool running = true; running;) {
        SysEventType ev{};
        OsCall<syssig::EvtGetEvent>(sysslot::EvtGetEvent, &ev, int32_t{-1});
        if (ev.eType == kAppStopEvent) {
            PostEvent(ev);
            stopped = true;
            break;
        }
        if (ev.eType == kKeyDown) {
            uint16_t c;
            std::memcpy(&c, ev.data, 2);
            if (c == 8 && !e.entry.empty()) e.entry.pop_back();
            else if (c >= 0x20 && c < 0x7F && e.entry.size() < kNameBytes - 1) e.entry.push_back(static_cast<char>(c));
            DrawEditor(e);
            continue;
        }
        if (ev.eType != kPenDown) continue;
        const int16_t px = ScreenToUi(ev.screenX), py = ScreenToUi(ev.screenY);
        for (int i = 0; i < static_cast<int>(kCategoryCount); ++i)
            if (RowRect(i).Contains(px, py) && !e.names[i].empty()) {
                e.selected = i;
                e.entry = e.names[i];
            }
        int button = -1;
        for (int i = 0; i < 4; ++i)
            if (buttons[i].Contains(px, py)) button = i;
        if (button == 0) running = false;
        if (button == 1 && NameFree(e, e.entry, -1)) {
            for (int i = editable; i < static_cast<int>(kCategoryCount); ++i)
                if (e.names[i].empty()) {
                    e.names[i] = e.entry;
                    e.selected = i;
                    break;
                }
        }
        if (button == 2 && e.selected >= editable && NameFree(e, e.entry, e.selected)) e.names[e.selected] = e.entry;
        if (button == 3 && e.selected >= editable) {
            e.names[e.selected].clear();
            deleted.push_back(static_cast<uint16_t>(e.selected));
            e.selected = -1;
            e.entry.clear();
        }
        if (running) DrawEditor(e);
    }
    PostFormUpdate();
    if (stopped) return 0;
    bool changed = false;
    for (uint16_t i = 0; i < kCategoryCount; ++i) {
        if (e.names[i] == before[i]) continue;
        StandinCategorySetName(db, i, e.names[i].c_str());
        changed = true;
    }
    // A database without its block showed "Unfiled" as category 0: the new block names it so.
    if (changed && !hasBlock) StandinCategorySetName(db, 0, e.names[0].c_str());
    // A deleted category's records go to "Unfiled", even where a new category took its index.
    for (uint16_t index : deleted) MoveRecordsToUnfiled(db, index);
    if (category && std::find(deleted.begin(), deleted.end(), *category) != deleted.end()) *category = 0;
    return changed ? 1 : 0;
}
VANTOR_OS_LIBRARY_SLOT(Ui, uislot::UiEntry24, StandinCategoryEdit)

}  // namespace
}  // namespace vantor::os::ui
