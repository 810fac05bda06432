/*
 * Builds and checks the 48-byte journal entries. A writer fills bytes 4 to 47 with
 * JournalEntryBody, computes JournalSeal over that same buffer and stores the seal last.
 * JournalEntryRead accepts an entry only when the stored seal equals a fresh hash and the name and
 * offset pass their checks.
 */
#include "common/BreakpointJournal.h"

#include <cstring>

#include "common/BigEndian.h"

namespace vantor {

uint32_t JournalSeal(const uint8_t* entry) {
    // FNV-1a over the bytes after the seal; 0 stays the mark of an empty entry.
    uint32_t hash = 2166136261u;
    for (uint32_t i = 4; i < kJournalEntrySize; ++i) hash = (hash ^ entry[i]) * 16777619u;
    return hash ? hash : 1;
}

void JournalEntryBody(const JournalEntry& entry, uint8_t* out) {
    std::memcpy(out + 4, entry.name, 32);
    // Forces a terminator into the name's last byte, so even a 32-character name reads back with
    // the terminator JournalEntryRead requires.
    out[4 + 31] = 0;
    WriteBE32(out + 36, entry.type);
    WriteBE32(out + 40, entry.offset);
    WriteBE16(out + 44, entry.id);
    WriteBE16(out + 46, entry.original);
}

JournalEntryState JournalEntryRead(const uint8_t* bytes, JournalEntry* entry) {
    const uint32_t seal = ReadBE32(bytes + kJournalSealOffset);
    if (seal == 0) return JournalEntryState::kEmpty;
    if (seal != JournalSeal(bytes)) return JournalEntryState::kDamaged;
    const uint8_t* name = bytes + 4;
    if (name[0] == 0 || !std::memchr(name, 0, 32)) return JournalEntryState::kDamaged;
    std::memcpy(entry->name, name, 32);
    entry->type = ReadBE32(bytes + 36);
    entry->offset = ReadBE32(bytes + 40);
    entry->id = ReadBE16(bytes + 44);
    entry->original = ReadBE16(bytes + 46);
    // The offset is checked only after every field is copied, so `entry` is filled even when this
    // returns damaged.
    if (entry->offset & 1) return JournalEntryState::kDamaged;
    return JournalEntryState::kPlanted;
}

}  // namespace vantor
