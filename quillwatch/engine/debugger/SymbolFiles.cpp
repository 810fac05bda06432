// Symbol files: loading (every offset, count and string of the file is checked against its size),
// source lookup, line addresses, local variables and the dump.
#include "quillwatch/engine/debugger/SymbolFiles.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/BigEndian.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

// The head of the singly linked list of loaded files, chained through next. Files are added at the
// front, and each is deleted only by PrvUnlink.
SymFile* gSymFiles = nullptr;
void (*gSymLocalsHook)(const std::vector<SymLocal>& rows) = nullptr;

namespace {

constexpr const char* kPrefix = "Error: SymFileAdd: ";
constexpr uint16_t kMagic = 0x0150;
constexpr size_t kHeaderSize = 20;
// Section headers start at byte 48 and are 40 bytes each. The file must hold at least the three
// that PrvHeadFault checks, 168 bytes in all.
constexpr size_t kSectionsAt = 48;
constexpr size_t kSectionSize = 40;
// Each symbol table entry is 18 bytes. Each line entry is 6 bytes: a 32-bit address or symbol
// index, then a 16-bit line.
constexpr size_t kSymbolSize = 18;
constexpr size_t kLineSize = 6;
// A record with kClassFile takes its source file name from its first auxiliary entry.
constexpr uint8_t kClassFile = 103;
constexpr uint8_t kClassExternal = 2;
constexpr uint8_t kClassStatic = 3;
// While attached, each file's code bytes on the device are rechecked at most once every 10
// seconds.
constexpr uint32_t kCodeCheckMs = 10000;
// Names from the string table are cut to this many characters.
constexpr size_t kMaxName = 2047;

// Holds, per breakpoint slot, the source found for the address last seen in that slot, so
// SymBreakpointSource needs no search while the address stays the same. It is cleared whenever a
// file leaves the list.
struct BreakpointCache {
    bool valid;
    uint32_t address;
    std::string file, path;
    uint32_t line;
};
BreakpointCache gBreakpointCache[6];

// Milliseconds kept to 32 bits. Differences taken as unsigned stay right across a wrap.
uint32_t NowMs() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void PrvClearBreakpointCache() {
    for (auto& c : gBreakpointCache) c = BreakpointCache{};
}

// A NUL-terminated name that lies inside [p, end); false when it runs past the end.
bool PrvBoundedName(const uint8_t* p, const uint8_t* end, size_t limit, std::string* out) {
    // A name that reaches limit characters with no NUL is cut there and still accepted, as long as
    // the cut is before end. A 3000-byte string with limit 2047 gives its first 2047 bytes.
    const uint8_t* q = p;
    while (q < end && *q && static_cast<size_t>(q - p) < limit) ++q;
    if (q >= end) return false;
    out->assign(reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
    return true;
}

// The function test used by the look-up, the locals and the dump: bits 4 and 5 of type equal 2,
// and the class is external or static.
bool IsFunction(const SymRecord& r) {
    return ((r.type >> 4) & 3) == 2 && (r.storageClass == kClassExternal || r.storageClass == kClassStatic);
}

// Why the file's header and section headers are not those of a symbol file, or none.
const char* PrvHeadFault(const uint8_t* b, size_t size) {
    // SymFileAdd calls this on the first 168 bytes alone, before reading the rest of the file. A
    // shorter buffer, or a first word other than kMagic, fails.
    if (size < kSectionsAt + 3 * kSectionSize || vantor::ReadBE16(b) != kMagic) return "Bad signature";
    static const char* const kNames[3] = {".text", ".data", ".bss"};
    // Each name is compared as 8 bytes with a terminator added, so ".text" padded with NULs
    // matches.
    for (int i = 0; i < 3; ++i) {
        char name[9] = {};
        std::memcpy(name, b + kSectionsAt + i * kSectionSize, 8);
        if (std::strcmp(name, kNames[i]) != 0) return "Bad section header";
    }
    return nullptr;
}

// Turns one in-memory file image into a new SymFile. It keeps pointers into the bytes, so they
// must stay valid for the call.
class Parser {
  public:
    Parser(DbgContextType* ctx, const char* path, const uint8_t* bytes, size_t size)
        : ctx_(ctx), path_(path), b_(bytes), size_(size) {}

    SymFile* Parse(uint32_t codeLoad, uint32_t dataLoad) {
        if (const char* fault = PrvHeadFault(b_, size_)) return Bad(fault);
        auto* f = new SymFile{};
        f->path = path_;
        // SymFindSrc compares modTime with the file's current time to notice the file changing on
        // disk.
        f->modTime = HostFileModTime(path_);
        f->sectionCount = vantor::ReadBE16(b_ + 2);
        const uint32_t symOffset = vantor::ReadBE32(b_ + 8);
        const uint32_t symCount = vantor::ReadBE32(b_ + 12);
        uint32_t lineOffset = 0, lineCount = 0;
        for (int i = 0; i < 3; ++i) {
            const uint8_t* s = b_ + kSectionsAt + i * kSectionSize;
            char name[9] = {};
            std::memcpy(name, s, 8);
            SymSection& sec = f->sections[i];
            std::memcpy(sec.name, name, sizeof sec.name);
            sec.oldAddress = vantor::ReadBE32(s + 8);
            // Only .text and .data get the given load addresses; .bss is left at 0.
            sec.loadAddress = i == 0 ? codeLoad : i == 1 ? dataLoad : 0;
            sec.size = vantor::ReadBE32(s + 16);
            if (i == 0) {
                // The line table's offset and count are taken from the .text header only.
                lineOffset = vantor::ReadBE32(s + 28);
                lineCount = vantor::ReadBE16(s + 34);
            }
        }
        // The line table ends where the symbol table begins; both lie inside the file.
        if (symOffset < lineOffset || (symOffset - lineOffset) / kLineSize != lineCount || symOffset > size_)
            return Bad("Bad line count", f);
        // The division form keeps symCount * 18 from overflowing. The string table starts right
        // after the symbol table.
        if (symCount > (size_ - symOffset) / kSymbolSize) return Bad("Bad symbol table", f);
        const uint8_t* strings = b_ + symOffset + symCount * kSymbolSize;
        const uint8_t* end = b_ + size_;

        f->lines.reserve(lineCount);
        for (uint32_t i = 0; i < lineCount; ++i) {
            const uint8_t* l = b_ + lineOffset + i * kLineSize;
            f->lines.push_back({vantor::ReadBE32(l), vantor::ReadBE16(l + 4)});
        }

        f->symbols.reserve(symCount);
        // i also advances in the inner loop, over each entry's aux entries. An aux count that runs
        // past the table stops at symCount.
        for (uint32_t i = 0; i < symCount;) {
            const uint8_t* e = b_ + symOffset + i * kSymbolSize;
            SymRecord r{};
            if (!PrvEntryName(e, strings, end, &r.name)) return Bad("Bad string table", f);
            r.value = vantor::ReadBE32(e + 8);
            r.section = vantor::ReadBE16(e + 12);
            r.type = vantor::ReadBE16(e + 14);
            r.storageClass = e[16];
            const uint8_t aux = e[17];
            f->symbols.push_back(r);
            ++i;
            // Every aux entry becomes its own SymRecord with aux set. This keeps vector indexes
            // equal to the file's entry indexes, which the line table and endIndex use.
            for (uint8_t a = 0; a < aux && i < symCount; ++a, ++i) {
                const uint8_t* x = b_ + symOffset + i * kSymbolSize;
                SymRecord ar{};
                ar.aux = true;
                if (r.storageClass == kClassFile && a == 0) {
                    // The file symbol's name is the source file of its auxiliary entry.
                    std::string file;
                    // The name is inline (up to 18 bytes) unless the first byte is zero. Then
                    // bytes 4 to 7 give its string table offset.
                    if (x[0] == 0) {
                        if (!PrvStringAt(vantor::ReadBE32(x + 4), strings, end, &file)) return Bad("Bad string table", f);
                    } else {
                        file.assign(reinterpret_cast<const char*>(x), strnlen(reinterpret_cast<const char*>(x), kSymbolSize));
                    }
                    // The file record takes the name; the aux record pushed after it stays empty.
                    f->symbols[f->symbols.size() - 1].name = file;
                } else {
                    ar.tagIndex = vantor::ReadBE32(x);
                    ar.lineNumber = vantor::ReadBE16(x + 4);
                    ar.size = vantor::ReadBE16(x + 6);
                    const uint32_t lnno = vantor::ReadBE32(x + 8);
                    // Turns a file offset into the line table into a 1-based entry index, or 0
                    // when the offset lies outside the table. With lineOffset 200, offset 212
                    // gives 12/6 + 1 = 3.
                    ar.lineIndex = lnno >= lineOffset && lnno < symOffset ? (lnno - lineOffset) / kLineSize + 1 : 0;
                    ar.endIndex = vantor::ReadBE32(x + 12);
                }
                f->symbols.push_back(ar);
            }
        }

        // Line numbers within a function count from its starting line.
        uint32_t base = 0;
        for (SymLine& l : f->lines) {
            if (l.line == 0) {
                const uint32_t fn = l.addressOrIndex;
                base = fn + 1 < f->symbols.size() && f->symbols[fn + 1].aux && f->symbols[fn + 1].lineNumber
                           ? f->symbols[fn + 1].lineNumber - 1u
                           : 0;
            } else {
                l.line += base;
            }
        }
        return f;
    }

  private:
    // Deletes any partly built file and prints the path with the reason. It returns null so that
    // Parse can return its result directly.
    SymFile* Bad(const char* reason, SymFile* partial = nullptr) {
        delete partial;
        DbgPrintf(ctx_, "%sInvalid symbol file: %s. %s\n", kPrefix, path_, reason);
        return nullptr;
    }
    bool PrvStringAt(uint32_t offset, const uint8_t* strings, const uint8_t* end, std::string* out) {
        // The offset is checked against the string table size first, so PrvBoundedName starts
        // inside the file.
        if (offset >= static_cast<size_t>(end - strings)) return false;
        return PrvBoundedName(strings + offset, end, kMaxName, out);
    }
    bool PrvEntryName(const uint8_t* e, const uint8_t* strings, const uint8_t* end, std::string* out) {
        // If the first four bytes are all zero, bytes 4 to 7 are a string table offset. Otherwise
        // the name is inline, up to 8 bytes, with no terminator needed.
        if (e[0] == 0 && (e[1] | e[2] | e[3]) == 0) return PrvStringAt(vantor::ReadBE32(e + 4), strings, end, out);
        out->assign(reinterpret_cast<const char*>(e), strnlen(reinterpret_cast<const char*>(e), 8));
        return true;
    }

    DbgContextType* ctx_;
    const char* path_;
    const uint8_t* b_;
    size_t size_;
};

// Walks pointers to next so the head and inner links unlink the same way, then deletes f. The
// breakpoint cache is cleared because its entries may come from this file.
void PrvUnlink(SymFile* f) {
    for (SymFile** p = &gSymFiles; *p; p = &(*p)->next) {
        if (*p == f) {
            *p = f->next;
            break;
        }
    }
    delete f;
    PrvClearBreakpointCache();
}

// Relocates a .text file address to the device, the same way the sym command's function names are.
uint32_t DeviceAddress(const SymFile* f, uint32_t offset) {
    return f->sections[0].loadAddress - f->sections[0].oldAddress + offset;
}

}  // namespace

// Returns null after printing the reason when the image is not a valid symbol file.
SymFile* SymFileParse(DbgContextType* ctx, const char* path, const uint8_t* bytes, size_t size, uint32_t codeLoad,
                      uint32_t dataLoad) {
    return Parser(ctx, path, bytes, size).Parse(codeLoad, dataLoad);
}

int SymFileAdd(DbgContextType* ctx, const char* path, uint32_t codeLoad, uint32_t dataLoad) {
    // Removing first makes a reload replace the entry for the same path, even when the new file
    // then proves invalid. The function returns 0 in every case; failures show only as messages.
    SymFileRemove(path);
    // Only a regular file is read. Its headers come first: a file that is none is refused from
    // them alone, and one larger than a symbol file can be is not read; then the file is read
    // whole, as long as it was when opened.
    HostFileFault fault;
    std::FILE* in = HostFileOpenRead(path, &fault);
    if (!in) {
        DbgPrintf(ctx, "%sCan't open %s%s\n", kPrefix, path, HostFileFaultText(fault));
        return 0;
    }
    uint8_t head[kSectionsAt + 3 * kSectionSize];
    const size_t got = std::fread(head, 1, sizeof head, in);
    // After a read error the header check is skipped, and the error is reported as a failed read
    // below.
    const bool readError = std::ferror(in) != 0;
    if (const char* reason = readError ? nullptr : PrvHeadFault(head, got)) {
        std::fclose(in);
        DbgPrintf(ctx, "%sInvalid symbol file: %s. %s\n", kPrefix, path, reason);
        return 0;
    }
    std::vector<uint8_t> bytes;
    // At most kSymFileLimit bytes are accepted; a larger file gives hostFileTooLarge.
    fault = readError ? hostFileReadError : HostFileReadAll(in, kSymFileLimit, &bytes);
    std::fclose(in);
    if (fault == hostFileTooLarge) {
        DbgPrintf(ctx, "%sInvalid symbol file: %s. Larger than %u MB, too large to be a symbol file\n", kPrefix,
                  path, static_cast<unsigned>(kSymFileLimit >> 20));
        return 0;
    }
    if (fault == hostFileNoMemory) {
        DbgPrintf(ctx, "%sOut of memory\n", kPrefix);
        return 0;
    }
    if (fault != hostFileOk) {
        DbgPrintf(ctx, "%sWhile reading symbol file %s\n", kPrefix, path);
        return 0;
    }
    // A parsed file goes to the head of the list, which the sym command's name definitions rely
    // on.
    if (SymFile* f = SymFileParse(ctx, path, bytes.data(), bytes.size(), codeLoad, dataLoad)) {
        f->next = gSymFiles;
        gSymFiles = f;
    }
    return 0;
}

// Removes the first file whose path matches. Returns 0 if one was found, -1 if none.
int SymFileRemove(const char* path) {
    for (SymFile* f = gSymFiles; f; f = f->next) {
        if (f->path == path) {
            PrvUnlink(f);
            return 0;
        }
    }
    return -1;
}

// Unlinks the head until the list is empty, which also clears the breakpoint cache.
void SymFileRemoveAll(DbgContextType* /*ctx*/) {
    while (gSymFiles) PrvUnlink(gSymFiles);
}

namespace {

// Drops the file, then tells the Source windows why (they may look up sources again while told,
// so the list is consistent by then).
void PrvDrop(SymFile* f, SymDropReason reason) {
    // The path is copied because PrvUnlink deletes f before the hook is called.
    const std::string path = f->path;
    PrvUnlink(f);
    if (gDbgSourceHooks.symbolFileDropped) gDbgSourceHooks.symbolFileDropped(path.c_str(), reason);
}

}  // namespace

int SymFindSrc(DbgContextType* ctx, uint32_t address, SymSource* out) {
    // next is saved before any check, because the current file may be dropped. After a drop the
    // walk restarts from the head.
    for (SymFile* f = gSymFiles; f;) {
        SymFile* next = f->next;
        // A file changed on disk, or code changed on the device, is dropped.
        if (const uint32_t now = HostFileModTime(f->path.c_str()); now != f->modTime) {
            PrvDrop(f, now == 0 ? SymDropReason::Removed : SymDropReason::Modified);
            f = gSymFiles;  // the Source window's look-ups may have changed the list
            continue;
        }
        // The first successful read only records the first 32 code bytes. A later read that
        // differs means the code changed on the device, and the file is dropped. A failed read
        // leaves lastCheck unchanged, so the next look-up tries again.
        if (ctx->attached && (!f->codeKnown || NowMs() - f->lastCheck >= kCodeCheckMs)) {
            uint8_t code[32];
            if (CmdReadRemoteMemCached(ctx, code, f->sections[0].loadAddress, sizeof code, false) == 0) {
                f->lastCheck = NowMs();
                if (f->codeKnown && std::memcmp(code, f->codeBytes, sizeof code) != 0) {
                    PrvDrop(f, SymDropReason::CodeMoved);
                    f = gSymFiles;
                    continue;
                }
                std::memcpy(f->codeBytes, code, sizeof code);
                f->codeKnown = true;
            }
        }
        const SymSection& text = f->sections[0];
        // The range runs from loadAddress to loadAddress + size, both ends included. The 64-bit
        // sum cannot wrap.
        if (address < text.loadAddress || uint64_t{address} > uint64_t{text.loadAddress} + text.size) {
            f = next;
            continue;
        }
        int64_t function = -1, bestFunction = -1;
        uint32_t bestLine = 0;
        bool found = false;
        for (const SymLine& l : f->lines) {
            if (l.line == 0) {
                // A line-0 entry that does not name a function ends the whole look-up with -1, and
                // no further files are tried.
                if (l.addressOrIndex >= f->symbols.size() || !IsFunction(f->symbols[l.addressOrIndex])) {
                    DbgPrint(ctx, "\nError: SymFindSrc: Unexpected symbol table format");
                    return -1;
                }
                function = l.addressOrIndex;
                continue;
            }
            const uint32_t at = DeviceAddress(f, l.addressOrIndex);
            if (at == address) {
                bestLine = l.line;
                bestFunction = function;
                found = true;
                break;
            }
            if (at > address) {
                if (bestFunction >= 0) found = true;
                break;
            }
            bestLine = l.line;
            bestFunction = function;
        }
        // Running out of entries still finds the last function's line, when some entry before
        // address belonged to a function.
        if (!found && bestFunction >= 0) found = true;
        if (!found || bestFunction < 0) {
            f = next;
            continue;
        }
        const SymRecord& fn = f->symbols[bestFunction];
        out->line = bestLine;
        out->symbolIndex = static_cast<uint32_t>(bestFunction);
        // The function name is cut to 63 characters.
        out->function = fn.name.substr(0, 63);
        out->offset = address - DeviceAddress(f, fn.value);
        out->path = f->path;
        out->record = f;
        out->file.clear();
        // The source file is the nearest file record at or before the function's symbol index.
        for (int64_t i = bestFunction; i >= 0; --i) {
            if (!f->symbols[i].aux && f->symbols[i].storageClass == kClassFile) {
                out->file = f->symbols[i].name;
                break;
            }
        }
        return 0;
    }
    return -1;
}

// Returns the address of the first line entry, in table order, that belongs to sourceFile with a
// line at or after the one asked. In table order 40, 43, asking for 41 gives the address of 43.
// Files are searched in list order, or only the file at symbolPath.
int SymFindAddrOfLine(DbgContextType* /*ctx*/, uint32_t* address, uint32_t line, const char* sourceFile,
                      const char* symbolPath) {
    for (const SymFile* f = gSymFiles; f; f = f->next) {
        if (symbolPath && f->path != symbolPath) continue;
        // The functions of the source file are those between its file symbol and the next one.
        std::string file;
        for (size_t li = 0; li < f->lines.size(); ++li) {
            const SymLine& l = f->lines[li];
            if (l.line == 0) {
                file.clear();
                // The source file is looked up backwards from the function's index. Both bounds
                // are checked because the index comes from the file.
                for (int64_t i = l.addressOrIndex; i >= 0 && i < static_cast<int64_t>(f->symbols.size()); --i) {
                    if (!f->symbols[i].aux && f->symbols[i].storageClass == kClassFile) {
                        file = f->symbols[i].name;
                        break;
                    }
                }
                continue;
            }
            if (file == sourceFile && l.line >= line) {
                *address = DeviceAddress(f, l.addressOrIndex);
                return 0;
            }
        }
    }
    return -1;
}

// n counts file records from 0. The name is cut to 2047 characters.
int SymSourceFileAt(DbgContextType* /*ctx*/, const char* symbolPath, uint32_t n, std::string* name) {
    for (const SymFile* f = gSymFiles; f; f = f->next) {
        if (f->path != symbolPath) continue;
        uint32_t k = 0;
        for (const SymRecord& r : f->symbols) {
            if (!r.aux && r.storageClass == kClassFile && k++ == n) {
                *name = r.name.substr(0, 2047);
                return 0;
            }
        }
    }
    return -1;
}

int SymBreakpointSource(DbgContextType* ctx, uint32_t slot, std::string* file, std::string* path, uint32_t* line) {
    // There are six slots, matching the size of gBreakpointCache.
    if (slot >= 6) return -1;
    BreakpointCache& c = gBreakpointCache[slot];
    const uint32_t address = ctx->breakpoints[slot].address;
    // The search runs again only when the slot's address has changed. Address 0 means an empty
    // slot: the cache entry is cleared and -1 returned.
    if (!c.valid || c.address != address) {
        SymSource s;
        if (!address || SymFindSrc(ctx, address, &s) != 0) {
            c = BreakpointCache{};
            return -1;
        }
        c = BreakpointCache{true, address, s.file, s.path, s.line};
    }
    *file = c.file;
    *path = c.path;
    *line = c.line;
    return 0;
}

// A negative symbolIndex means the function containing address. rows gets one name and text pair
// per local.
int SymDrawLocalVars(DbgContextType* ctx, uint32_t address, uint32_t framePointer, int64_t symbolIndex,
                     std::vector<SymLocal>* rows) {
    SymSource s;
    if (SymFindSrc(ctx, address, &s) != 0) return -1;
    if (symbolIndex < 0) symbolIndex = s.symbolIndex;
    const SymFile* f = s.record;
    const size_t fn = static_cast<size_t>(symbolIndex);
    if (fn + 1 >= f->symbols.size() || !IsFunction(f->symbols[fn]) || !f->symbols[fn + 1].aux) {
        DbgPrint(ctx, "\nError: SymDrawLocalVars: Unexpected symbol table format");
        return -1;
    }
    // The function's aux endIndex bounds its records, clamped to the table size.
    const size_t end = std::min<size_t>(f->symbols[fn + 1].endIndex, f->symbols.size());
    rows->clear();
    // Locals start after the function record and its first aux record.
    for (size_t i = fn + 2; i < end; ++i) {
        const SymRecord& r = f->symbols[i];
        if (r.aux) continue;
        uint32_t raw = 0;
        bool readError = false;
        const uint32_t where = framePointer + r.value;
        // Classes 1 and 9 read 4 bytes at framePointer + value. Class 4 takes register number
        // value. Every other class is skipped.
        if (r.storageClass == 1 || r.storageClass == 9) {
            uint8_t bytes[4];
            if (CmdReadRemoteMemCached(ctx, bytes, where, 4, true) != 0) {
                readError = true;
            } else {
                raw = vantor::ReadBE32(bytes);
            }
        } else if (r.storageClass == 4) {
            if (r.value >= 16) continue;
            // Registers 0 to 7 are d0 to d7 and 8 to 14 are a0 to a6; 15 is the current A7 from
            // CmdCurrentA7. Values of 16 or more were skipped just above.
            const uint32_t reg = r.value < 8 ? ctx->regs.d[r.value] : r.value < 15 ? ctx->regs.a[r.value - 8]
                                                                                    : CmdCurrentA7(ctx, &ctx->regs);
            // A register holds the value in its low bits; place it as memory would hold it.
            const uint16_t base = r.type & 0xF;
            const bool derived = r.type > 15;
            // Register values are shifted to the top as memory would hold them. With d0 =
            // 0x12345678, a type whose low bits are 2 gives raw 0x78000000, printed below as 0x78.
            raw = derived || base == 5 || base == 15 ? reg
                  : base == 2 || base == 12         ? (reg & 0xFF) << 24
                  : base == 3 || base == 4 || base == 13 || base == 14 ? (reg & 0xFFFF) << 16
                                                                      : reg;
        } else {
            continue;
        }
        char text[32];
        const uint16_t base = r.type & 0xF;
        if (readError) {
            std::snprintf(text, sizeof text, "[read err]");
        } else if (r.type > 15 || base == 5 || base == 15) {
            std::snprintf(text, sizeof text, "0x%08X", raw);
        } else if (base == 2 || base == 12) {
            std::snprintf(text, sizeof text, "0x%02X", raw >> 24);
        } else if (base == 3 || base == 4 || base == 13 || base == 14) {
            std::snprintf(text, sizeof text, "0x%04X", raw >> 16);
        } else {
            // Types not shown as a number print their address, marked with a star.
            std::snprintf(text, sizeof text, "*0x%08X", where);
        }
        rows->push_back({r.name, text});
    }
    return 0;
}

// all selects aux records and every symbol; otherwise only functions and file records are printed.
void SymDumpFiles(DbgContextType* ctx, bool all) {
    for (const SymFile* f = gSymFiles; f; f = f->next) {
        DbgPrintf(ctx, "\nName: %s\nNumber of sections: %d\nNumber of symbols: %d\n\nSections:", f->path.c_str(),
                  f->sectionCount, static_cast<int>(f->symbols.size()));
        DbgPrintf(ctx, "\n %3s %16s %8s %8s %8s", "Idx", "Name", "OldVMA", "VMA", "Size");
        for (int i = 0; i < 3; ++i) {
            const SymSection& s = f->sections[i];
            DbgPrintf(ctx, "\n %3d %16s %08X %08X %08X", i, s.name, s.oldAddress, s.loadAddress, s.size);
        }
        DbgPrintf(ctx, "\n\nSymbol Table:\n %-4s %-4s %-8s %-8s   %-8s                  %s", "Idx", "Sec", "Type",
                  "Class", "Value", "Name");
        for (size_t i = 0; i < f->symbols.size(); ++i) {
            const SymRecord& r = f->symbols[i];
            if (r.aux) {
                if (!all) continue;
                DbgPrintf(ctx, "\n %-4d tagidx=%d, lineNo=%d, size=%d, lineNoIdx=%d, endIdx=%d", static_cast<int>(i),
                          r.tagIndex, r.lineNumber, r.size, r.lineIndex, r.endIndex);
                // The function's line entries follow its auxiliary record.
                if (r.lineIndex && i > 0 && IsFunction(f->symbols[i - 1])) {
                    // The function's line entries run from its aux lineIndex up to the next line-0
                    // entry, which starts another function.
                    for (size_t l = r.lineIndex; l < f->lines.size() && f->lines[l].line != 0; ++l) {
                        DbgPrintf(ctx, "\n       %4d : 0x%X", f->lines[l].line, f->lines[l].addressOrIndex);
                    }
                }
                continue;
            }
            if (!all && !IsFunction(r) && r.storageClass != kClassFile) continue;
            DbgPrintf(ctx, "\n %-4d %-4d 0x%-6X 0x%-6X 0x%08X                  %s", static_cast<int>(i), r.section,
                      r.type, r.storageClass, r.value, r.name.c_str());
        }
        DbgPrint(ctx, "\n\n\n");
    }
}

}  // namespace quillwatch
