// The journal of the breakpoints that the 68K debugger nub has planted in stored code.
//
// The nub plants a breakpoint by writing TRAP #0 over an instruction word of the code it runs,
// and code runs in place in the storage heap, which outlives the process (kez-host's storage
// file). So before the nub plants a word into a database's resource it notes where (the
// database's name, the resource's type and id, the offset in it) and the word it replaces in an
// entry of the journal, and it empties the entry only after the word is back. The journal is a
// record database of the storage heap: one record per debugger session, one entry per breakpoint.
// The OS puts back at its next boot, before anything runs, every word that an entry still names
// (a process killed with breakpoints planted).
//
// An entry is 48 bytes, big-endian: a seal (u32, 0 for an empty entry) over the rest, the
// database's name (32 bytes, zero-terminated), the resource's type (u32), the offset (u32, even),
// the resource's id (u16) and the word replaced (u16). The seal is written last and cleared
// first, each by one aligned store, so an entry cut short by a kill reads as empty or as damaged,
// never as an entry whose word was planted.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantor {

constexpr char kBreakpointJournalName[] = "Tolv Breakpoints";
constexpr uint32_t kBreakpointJournalType = 0x626B7074;     // 'bkpt'
constexpr uint32_t kBreakpointJournalCreator = 0x6136386B;  // 'a68k'
constexpr uint32_t kJournalEntrySize = 48;
constexpr uint32_t kJournalSealOffset = 0;
constexpr uint16_t kJournalTrapWord = 0x4E40;  // TRAP #0, the word the nub plants

struct JournalEntry {
    char name[32];  // zero-terminated
    uint32_t type;
    uint32_t offset;
    uint16_t id;
    uint16_t original;
};

enum class JournalEntryState { kEmpty, kPlanted, kDamaged };

// The seal of an entry's bytes after the seal: never 0.
uint32_t JournalSeal(const uint8_t* entry);
// Writes the entry's bytes after the seal (bytes 4 to 47); the seal is the caller's, last.
void JournalEntryBody(const JournalEntry& entry, uint8_t* out);
// Reads an entry of kJournalEntrySize bytes: empty, planted (with `entry` filled), or damaged (a
// seal that does not match, a name without its terminator, an odd offset).
JournalEntryState JournalEntryRead(const uint8_t* bytes, JournalEntry* entry);

}  // namespace vantor
