// The system structure table and its labels (see SysLabels.h).
#include "quillwatch/engine/shell/SysLabels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/BigEndian.h"

#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"

namespace quillwatch {

namespace {

// A low-memory word and the label of the chunk it points to.
struct SysWord {
    uint16_t offset;
    uint8_t form;  // how the word becomes an address (below)
    const char* label;
};

enum : uint8_t {
    kWord,       // the 32-bit word as it is
    kClearBit31  // the word with bit 31 cleared (a handle-style pointer)
};

// The system library table: its address at 320, the number of entries in the high half of the
// word at 324; entry n (from 1) of 16 bytes holds the library's dispatch table (+0) and globals
// (+4); the library's name lies at the dispatch table plus the offset in its first word.
constexpr uint32_t kLibraryTable = 320, kLibraryCount = 324;
constexpr uint32_t kLibraryEntrySize = 16, kMaxLibraries = 40, kLibraryNameSize = 32;
constexpr char kFileSystemLibrary[] = "MS FileSystem Library";

// The low-memory rows are compared first, then the further words, in this order.
constexpr SysWord kSysWords[] = {
    {352, kWord, "Serial Globals (SerGlobalsType or SrmGlobalsType)"},
    {356, kWord, "Screen Driver Globals (ScrGlobalsType)"},
    {360, kWord, "Floating Point Globals (FplGlobalsType)"},
    {364, kWord, "Pen Manager Globals (PenGlobalsType)"},
    {368, kWord, "System Event Manager Globals (SysEvtMgrGlobalsType)"},
    {372, kWord, "Sound Manager Globals (SndGlobalsType)"},
    {376, kWord, "Time Manager Globals (TimGlobalsType)"},
    {380, kWord, "Alarm Manager Globals (AlmGlobalsType)"},
    {384, kWord, "Feature Table"},
    {388, kWord, "Scrivel Glue Globals (ScvGlobalsType)"},
    {392, kWord, "Key Manager Globals (KeyGlobalsType)"},
    {688, kWord, "Int'l Mgr Globals (Variable - IntlGlobalsType)"},
    {698, kWord, "FEP (Input Method) Global Status (TsmFepStatusType)"},
    // Further words of the OS, each the pointer the OS keeps for one structure.
    {320, kWord, "System Library Table"},
    {268, kWord, "Notify Manager Globals (SysNotifyGlobalsType)"},
    {286, kWord, "Notify Manager Notify List (array of SysNotifyListEntryType)"},
    {298, kWord, "Kernel Globals"},
    {326, kWord, "IRQ 2 Globals (??? Type)"},
    {330, kWord, "IRQ 6 Globals (??? Type)"},
    {404, kWord, "RAM Mobitex Globals (Mobitex PrvGlobalsType)"},
    {408, kWord, "Battery Globals (PrvBatteryGlobalsPtr)"},
    {428, kWord, "Battery Data (SysBatteryDataStruct)"},
    {440, kWord, "SysAppInfoPtr: AMX"},
    {452, kWord, "SysAppInfoPtr: Current UI App"},
    {474, kWord, "SysAppInfoPtr: UI Shell"},
    {478, kWord, "Serial Buffer"},
    {516, kClearBit31, "Keyboard Queue (KeyQueueType)"},
    {534, kClearBit31, "Pen Queue (PenQueueType)"},
    {548, kClearBit31, "DataMgr Protect List (DmProtectEntryPtr*)"},
    {576, kClearBit31, "Scrivel Private"},
    {650, kClearBit31, "Alarm Table"},
    {734, kClearBit31, "Expansion Mgr Globals (3.5)"},
    {668, kWord, "ExpansionMgr: slotListH"},
    {676, kWord, "VFSMgr: fsLibInfoH"},
    {680, kWord, "VFSMgr: defaultDirsH"},
    {684, kWord, "VFSMgr: volumeInfoH"},
    {706, kWord, "Ir Lib Globals (IrLibGlobalsType)"},
    {738, kWord, "Attention Mgr Globals"},
    {742, kWord, "Shared Expansion & VFSMgr Globals"},
    {754, kWord, "Interrupt Handler Notifications Queue"},
    {758, kWord, "PowerMgr globals"},
    {828, kWord, "Application defined sub-font list"},
    {832, kWord, "IRQ 1 Globals (??? Type)"},
    {852, kWord, "UI: Event Queue"},
    {856, kWord, "Screen Buffer"},
    {868, kWord, "Screen Driver: row pattern buffer"},
};
constexpr int kSysWordCount = sizeof kSysWords / sizeof kSysWords[0];

// The table: the address each word gave, in the order of kSysWords (0: none), then the chunks
// found through the structures those words point to, in the order they were found.
struct ShellSysTableType {
    uint32_t address[kSysWordCount];
    std::vector<std::pair<uint32_t, std::string>> derived;  // chunk address and its label
};

// Where the structures behind the words keep their pointers (big-endian fields of the device's
// records; offsets in bytes).
constexpr uint32_t kSerialGlobals = 352, kScreenGlobals = 356;
constexpr uint32_t kAmxAppInfo = 440, kUIAppInfo = 452, kShellAppInfo = 474;
constexpr uint32_t kAppInfoStack = 20, kAppInfoGlobals = 24;  // of an application information record
// The UI globals in low memory: the first window of the window list, then one word per structure.
constexpr uint32_t kUIFirstWindow = 764;
constexpr struct {
    uint16_t offset;
    const char* label;
} kUIWords[] = {{768, "UI: Undo buffer"},    {772, "UI: Current menu"},      {776, "UI: SysFontTable"},
                {780, "UI: AppFontTable"},   {784, "UI: Draw state stack"}, {788, "UI: Color table stack"},
                {792, "UI: Clipboard"},      {796, "UI: Field word wrapping"}};
// A window record: i16 width (+0) and height (+2), u16 flags (+4; 0x8000: the window is a form),
// its bitmap (+6), the next window (+10), a form's id (+14) and title text (+16). A bitmap: i16
// width (+0) and height (+2), depth in bits (byte +8).
constexpr uint32_t kWindowFlags = 4, kWindowBitmap = 6, kWindowNext = 10, kFormId = 14, kFormTitle = 16;
constexpr uint16_t kWindowIsForm = 0x8000;
constexpr uint32_t kBitmapDepth = 8;
constexpr int kMaxWindows = 64, kMaxChain = 16, kMaxWindowSide = 4096;
// Screen driver globals: the colour translation table (+0) and its depth in bits (u16 +4), the
// expanded scan line (+6).
constexpr uint32_t kScreenTable = 0, kScreenTableDepth = 4, kScreenScanLine = 6;
// Serial manager globals: the chain of port descriptions (+0; each: next +0, name +4) and the chain
// of open ports (+4; each: next +0, driver data +4, receive buffer +8); the driver data holds the
// driver's receive queue (+0).
constexpr uint32_t kSerialDescriptions = 0, kSerialOpenPorts = 4, kPortName = 4, kPortDriver = 4, kPortBuffer = 8;
constexpr uint32_t kDriverQueue = 0;

std::unique_ptr<ShellSysTableType> gSysTable;

uint32_t PrvAddressOf(const SysWord& w, uint32_t word) {
    return w.form == kClearBit31 ? word & 0x7FFFFFFF : word;
}

// Reads behind a pointer the OS keeps: a null or unreadable one gives nothing, so one stale
// structure leaves the other labels in place.
bool PrvLong(uint32_t address, uint32_t* value) {
    uint8_t b[4];
    if (address == 0 || RemoteReadCached(b, address, 4) != 0) return false;
    *value = vantor::ReadBE32(b);
    return true;
}

bool PrvWord(uint32_t address, uint16_t* value) {
    uint8_t b[2];
    if (address == 0 || RemoteReadCached(b, address, 2) != 0) return false;
    *value = vantor::ReadBE16(b);
    return true;
}

// A NUL-terminated text of at most `size` bytes; "" when it cannot be read.
std::string PrvText(uint32_t address, size_t size) {
    std::vector<char> text(size, '\0');
    for (size_t n = 0; n < size; ++n) {
        if (address == 0 || RemoteReadCached(&text[n], address + static_cast<uint32_t>(n), 1) != 0) return "";
        if (!text[n]) break;
    }
    return std::string(text.data(), strnlen(text.data(), size));
}

template <typename... Args>
std::string PrvFormat(const char* format, Args... args) {
    char label[kShellSysLabelSize];
    std::snprintf(label, sizeof label, format, args...);
    return label;
}

void PrvAdd(ShellSysTableType* table, uint32_t chunk, std::string label) {
    if (chunk) table->derived.emplace_back(chunk, std::move(label));
}

// The chunk that a field of a structure (0: none) points to.
void PrvAddField(ShellSysTableType* table, uint32_t structure, uint32_t field, const char* label) {
    uint32_t chunk;
    if (structure && PrvLong(structure + field, &chunk)) PrvAdd(table, chunk, label);
}

// The stacks and globals of the tasks whose application information the OS keeps.
void PrvReadTasks(ShellSysTableType* table) {
    uint32_t info = 0;
    if (PrvLong(kAmxAppInfo, &info)) PrvAddField(table, info, kAppInfoStack, "Stack: Console Task");
    if (PrvLong(kShellAppInfo, &info)) {
        PrvAddField(table, info, kAppInfoStack, "Stack: UI Shell");
        PrvAddField(table, info, kAppInfoGlobals, "App Globals: UI Shell");
    }
    if (PrvLong(kUIAppInfo, &info)) {
        PrvAddField(table, info, kAppInfoStack, "Stack: Current UI App");
        PrvAddField(table, info, kAppInfoGlobals, "App Globals: Current UI App");
    }
}

// The UI's own structures, and every window of the window list with its bitmap: a form by its
// title or id, another window by its size ("corrupt" when the size is impossible).
void PrvReadUI(ShellSysTableType* table) {
    for (const auto& w : kUIWords) {
        uint32_t chunk;
        if (PrvLong(w.offset, &chunk)) PrvAdd(table, chunk, w.label);
    }
    uint32_t window = 0;
    if (!PrvLong(kUIFirstWindow, &window)) return;
    for (int n = 0; window && n < kMaxWindows; ++n) {
        uint16_t width = 0, height = 0, flags = 0, id = 0;
        uint32_t bitmap = 0, next = 0, title = 0;
        if (!PrvWord(window, &width) || !PrvWord(window + 2, &height) || !PrvWord(window + kWindowFlags, &flags))
            return;
        PrvLong(window + kWindowBitmap, &bitmap);
        PrvLong(window + kWindowNext, &next);
        if (flags & kWindowIsForm) {
            PrvWord(window + kFormId, &id);
            PrvLong(window + kFormTitle, &title);
            const std::string text = PrvText(title, kShellSysLabelSize);
            PrvAdd(table, window, text.empty() ? PrvFormat("Form %ud", id) : PrvFormat("Form \"%s\"", text.c_str()));
        } else if (width == 0 || height == 0 || width > kMaxWindowSide || height > kMaxWindowSide) {
            PrvAdd(table, window, "UI: Window (corrupt)");
        } else {
            PrvAdd(table, window, PrvFormat("UI: Window (%ux%u)", width, height));
        }
        uint16_t bitmapWidth = 0, bitmapHeight = 0;
        uint8_t depth = 0;
        if (PrvWord(bitmap, &bitmapWidth) && PrvWord(bitmap + 2, &bitmapHeight) &&
            RemoteReadCached(&depth, bitmap + kBitmapDepth, 1) == 0)
            PrvAdd(table, bitmap,
                   PrvFormat("UI: Bitmap (%hdx%hdx%hu) for window %lX", static_cast<int16_t>(bitmapWidth),
                             static_cast<int16_t>(bitmapHeight), static_cast<uint16_t>(depth),
                             static_cast<unsigned long>(window)));
        if (next == window) break;
        window = next;
    }
}

// The screen driver's colour translation table and expanded scan line.
void PrvReadScreen(ShellSysTableType* table) {
    uint32_t globals = 0, chunk = 0;
    uint16_t depth = 0;
    if (!PrvLong(kScreenGlobals, &globals) || !globals) return;
    if (PrvLong(globals + kScreenTable, &chunk) && PrvWord(globals + kScreenTableDepth, &depth))
        PrvAdd(table, chunk, PrvFormat("Screen Driver: color translation table (%d-bit)", depth));
    PrvAddField(table, globals, kScreenScanLine, "Screen Driver: expanded scan line");
}

// The serial manager's port descriptions and open ports with their drivers' data.
void PrvReadSerial(ShellSysTableType* table) {
    uint32_t globals = 0, at = 0;
    if (!PrvLong(kSerialGlobals, &globals) || !globals) return;
    PrvLong(globals + kSerialDescriptions, &at);
    for (int n = 0; at && n < kMaxChain; ++n) {
        PrvAdd(table, at,
               PrvFormat("Serial Manager port description: \"%s\"", PrvText(at + kPortName, kShellSysLabelSize).c_str()));
        if (!PrvLong(at, &at)) break;
    }
    at = 0;
    PrvLong(globals + kSerialOpenPorts, &at);
    for (int n = 0; at && n < kMaxChain; ++n) {
        PrvAdd(table, at, "Serial Manager open port (SrmOpenPortType)");
        uint32_t driver = 0;
        if (PrvLong(at + kPortDriver, &driver) && driver) {
            PrvAdd(table, driver, "Serial Manager driver data (DrvrPrivateGlobs)");
            PrvAddField(table, driver, kDriverQueue, "Serial Manager drvr receive queue (DrvrRcvQType)");
        }
        PrvAddField(table, at, kPortBuffer, "Serial Manager receive buffer");
        if (!PrvLong(at, &at)) break;
    }
}

// The globals of every installed library, labelled with the library's name.
void PrvReadLibraries(ShellSysTableType* table) {
    const uint32_t base = RemoteReadLong(kLibraryTable);
    const uint32_t count = std::min<uint32_t>(RemoteReadLong(kLibraryCount) >> 16, kMaxLibraries);
    for (uint32_t n = 1; base && n < count; ++n) {
        const uint32_t dispatch = RemoteReadLong(base + n * kLibraryEntrySize);
        const uint32_t globals = RemoteReadLong(base + n * kLibraryEntrySize + 4);
        if (!dispatch || !globals) continue;
        uint8_t offset[2];
        char name[kLibraryNameSize + 1] = {};
        if (RemoteReadCached(offset, dispatch, 2) != 0 ||
            RemoteReadCached(name, dispatch + vantor::ReadBE16(offset), kLibraryNameSize) != 0)
            continue;
        const std::string library(name, strnlen(name, kLibraryNameSize));
        table->derived.emplace_back(globals, library == kFileSystemLibrary ? "FileSystem Globals (3.5)"
                                                                             : library + " globals");
    }
}

}  // namespace

void ShellSysTableBuild() {
    if (gSysTable) return;
    auto table = std::make_unique<ShellSysTableType>();
    const uint32_t thrown = ErrTry([&] {
        for (int i = 0; i < kSysWordCount; ++i)
            table->address[i] = PrvAddressOf(kSysWords[i], RemoteReadLong(kSysWords[i].offset));
        PrvReadLibraries(table.get());
        PrvReadTasks(table.get());
        PrvReadUI(table.get());
        PrvReadScreen(table.get());
        PrvReadSerial(table.get());
    });
    if (thrown == 0) gSysTable = std::move(table);
}

void ShellSysTableFree() { gSysTable.reset(); }

void ShellSysLabel(uint32_t chunk, char label[kShellSysLabelSize]) {
    label[0] = '\0';
    if (!gSysTable || chunk == 0) return;
    for (int i = 0; i < kSysWordCount; ++i) {
        if (gSysTable->address[i] == chunk) {
            std::snprintf(label, kShellSysLabelSize, "%s", kSysWords[i].label);
            return;
        }
    }
    for (const auto& [address, text] : gSysTable->derived) {
        if (address == chunk) {
            std::snprintf(label, kShellSysLabelSize, "%s", text.c_str());
            return;
        }
    }
}

}  // namespace quillwatch
