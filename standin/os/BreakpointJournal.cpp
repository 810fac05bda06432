// The OS's side of the debugger nub's breakpoint journal (common/BreakpointJournal.h): at a boot,
// before any database is imported or any application runs, every word that the journal still
// names as planted is put back, and the journal goes. An entry is put back only where its
// database's resource still holds TRAP #0 at its offset; an entry that is damaged, or that names
// what the storage no longer holds, is reported and changes nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/BreakpointJournal.h"
#include "common/module/SystemCalls.h"
#include "standin/os/BreakpointJournal.h"
#include "standin/os/DatabaseStore.h"
#include "standin/os/StandinOs.h"
#include "standin/os/StorageHeap.h"

namespace vantor::os {
namespace {

template <typename... Args>
void Report(const char* format, Args... args) {
    reinterpret_cast<syssig::SysTrace*>(SystemTable()[sysslot::SysTrace])(0x0100, format, args...);
}

std::string TypeText(uint32_t type) {
    char text[5];
    WriteBE32(text, type);
    for (char& c : text)
        if (c < 32 || c > 126) c = '?';
    text[4] = 0;
    return text;
}

// The bytes of a handle of the storage heap.
std::vector<uint8_t> HandleBytes(void* h) {
    const uint32_t size = OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, h);
    auto* p = static_cast<const uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, h));
    std::vector<uint8_t> bytes;
    if (p) bytes.assign(p, p + size);
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, h);
    return bytes;
}

// Puts back one planted word: true when it was put back, false (with the reason) when the entry
// names nothing that holds the breakpoint.
bool PutBack(const JournalEntry& e, const char** why) {
    const std::string name(e.name);
    const uint32_t db = FindDatabaseID([&](const DatabaseEntry& d) { return d.name == name; });
    void* handle = nullptr;
    ReadDatabase(db, [&](const DatabaseEntry& d) {
        for (const ResourceEntry& r : d.resources)
            if (r.type == e.type && r.id == e.id) handle = r.handle;
    });
    if (!handle) {
        *why = "no such resource";
        return false;
    }
    const uint32_t size = OsCall<syssig::MemHandleSize>(sysslot::MemHandleSize, handle);
    auto* p = static_cast<uint8_t*>(OsCall<syssig::MemHandleLock>(sysslot::MemHandleLock, handle));
    bool done = false;
    if (!p || size < 2 || e.offset > size - 2) {
        *why = "past the resource's end";
    } else if (ReadBE16(p + e.offset) != kJournalTrapWord) {
        *why = "the breakpoint is not there";
    } else {
        uint8_t word[2];
        WriteBE16(word, e.original);
        StorageWrite(p, e.offset, word, 2);
        done = true;
    }
    OsCall<syssig::MemHandleUnlock>(sysslot::MemHandleUnlock, handle);
    return done;
}

}  // namespace

uint32_t PutBackPlantedWords() {
    const uint32_t journal = FindDatabaseID([](const DatabaseEntry& d) {
        return d.name == kBreakpointJournalName && d.type == kBreakpointJournalType &&
               d.creator == kBreakpointJournalCreator;
    });
    if (!journal) return 0;
    uint32_t putBack = 0;
    for (void* h : RecordHandlesOf(journal)) {
        if (!h) continue;
        const std::vector<uint8_t> record = HandleBytes(h);
        if (record.size() % kJournalEntrySize != 0) {
            Report("breakpoint journal: a record of %u bytes is no list of entries; it is left out",
                   static_cast<unsigned>(record.size()));
            continue;
        }
        for (size_t at = 0; at < record.size(); at += kJournalEntrySize) {
            JournalEntry e{};
            const JournalEntryState state = JournalEntryRead(&record[at], &e);
            if (state == JournalEntryState::kEmpty) continue;
            if (state == JournalEntryState::kDamaged) {
                Report("breakpoint journal: a damaged entry is left out");
                continue;
            }
            const char* why = "";
            if (PutBack(e, &why)) {
                ++putBack;
                Report("breakpoint journal: put back the word at offset 0x%X of '%s' %u of \"%s\"", e.offset,
                       TypeText(e.type).c_str(), e.id, e.name);
            } else {
                Report("breakpoint journal: nothing put back at offset 0x%X of '%s' %u of \"%s\": %s", e.offset,
                       TypeText(e.type).c_str(), e.id, e.name, why);
            }
        }
    }
    RemoveDatabase(journal);
    return putBack;
}

}  // namespace vantor::os
