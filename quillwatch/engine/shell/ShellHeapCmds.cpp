// Heap and chunk commands of the shell.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "common/BigEndian.h"
#include "quillwatch/engine/shell/HeapWalk.h"
#include "quillwatch/engine/shell/ShellInternal.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"

namespace quillwatch {

namespace {

// Reads the word as hex and accepts only values that fit 16 bits, so "1F" gives heap 0x001F while
// "10000" fails instead of wrapping to 0.
bool PrvHeapId(const char* word, uint16_t* heap) {
    uint32_t v;
    if (!ShellHex(word, &v) || v > 0xFFFF) return false;
    *heap = static_cast<uint16_t>(v);
    return true;
}

// The chunk argument: a pointer, or with -card a local ID (a handle's chunk is read through it).
bool PrvChunkArgs(int argc, char** argv, int plainWanted, uint32_t* plain, bool* check) {
    // plains counts the hex words already stored in plain, which must have room for plainWanted
    // values; card stays -1 unless "-card" appears, and words may come in any order.
    int plains = 0;
    long card = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-card") == 0) {
            // "-card" must be followed by a non-negative decimal word; a trailing "-card" or
            // "-card x" rejects the whole line.
            if (i + 1 >= argc || !ShellDecimal(argv[i + 1], &card) || card < 0) return false;
            ++i;
        } else if (check && std::strcmp(argv[i], "-c") == 0) {
            *check = true;
        } else if (plains < plainWanted && ShellHex(argv[i], &plain[plains])) {
            ++plains;
        } else {
            // Reached by an unknown option, by "-c" when the caller passed no check flag, and by a
            // hex word beyond plainWanted, so extra numbers are errors rather than ignored.
            return false;
        }
    }
    // Too few plain words also fails, so every caller can rely on all plainWanted entries being
    // set.
    if (plains != plainWanted) return false;
    // Only plain[0] is converted; in Resize the second value, the new size, passes through
    // unchanged.
    if (card >= 0) {
        const uint32_t local = plain[0];
        const uint32_t global = MemLocalIDToGlobal(local, static_cast<uint16_t>(card));
        // A kind-1 local ID becomes a global address holding a pointer, so the long stored there
        // is read and its top bit masked off to give the chunk pointer; any other kind is used as
        // the pointer directly.
        plain[0] = MemLocalIDKind(local) == 1 ? RemoteReadLong(global) & 0x7FFFFFFF : global;
    }
    return true;
}

void PrvCardLines(bool pointer) {
    ShellPrintf("\n         -card <cardNo>  : card number when local ID specified ");
    ShellPrintf(pointer ? "\n                         : instead of chunk ptr \n"
                        : "\n                         : instead of chunk handle \n");
}

// HT, HChk, HeapDump: the heap ID and -c (contents), -l (no labels, HeapDump only).
void PrvWalkCommand(int argc, char** argv, int mode) {
    // mode follows ShellHeapDump: 0 for HeapCheck, 1 for HeapTotal, 2 for HeapDump; the heap ID
    // must be the first argument and options may only follow it.
    uint16_t heap = 0;
    bool contents = false, labels = true, ok = argc >= 2 && PrvHeapId(argv[1], &heap);
    // The loop stops at the first word it does not know; "-l" is unknown outside mode 2, so a
    // HeapTotal line with "-l" prints the syntax.
    for (int i = 2; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "-c") == 0) contents = true;
        else if (mode == 2 && std::strcmp(argv[i], "-l") == 0) labels = false;
        else ok = false;
    }
    // Bad arguments print only the syntax; the longer description and the legend of dump symbols
    // appear only when help was asked for.
    if (ShellWantsHelp(argc, argv) || !ok) {
        if (mode == 2) {
            if (ShellWantsHelp(argc, argv)) {
                ShellPrintf("\nDo a Heap Dump.");
                ShellPrintf("\n\nFirst column symbols:");
                ShellPrintf("\n  '\245' non-movable,   '-' movable,   '*' locked,      ' ' free");
                ShellPrintf("\nFlags column:");
                ShellPrintf("\n  'm' non-movable,   'M' movable,   'f' allocated,   'F' free\n");
            }
            ShellPrintf("\nSyntax: %s <hex heapID> [options]", argv[0]);
            ShellPrintf("\n         -l    : Don't label chunks\n");
        } else {
            if (ShellWantsHelp(argc, argv)) ShellPrintf(mode == 1 ? "\nDo a Heap Total." : "\nDo a Heap Check.");
            ShellPrintf("\nSyntax: %s <hex heapID> ", argv[0]);
            ShellPrintf("\n");
        }
        return;
    }
    const bool sound = ShellHeapDump(heap, mode, 0xFFFFFFFF, contents, labels);
    if (!sound) {
        // Only a check says "Heap OK" on success, since the total and dump modes print their own
        // heading and summary; the dump's error message gets an extra leading newline.
        ShellPrintf(mode == 2 ? "\n#### ERROR: Heap Corrupted!! #####\n" : "#### ERROR: Heap Corrupted!! #####\n");
    } else if (mode == 0) {
        ShellPrintf("Heap OK\n");
    }
}

}  // namespace

void ShellCmdHeapList(int argc, char** argv) {
    long card;
    // The card number must be the only argument and a non-negative decimal.
    if (ShellWantsHelp(argc, argv) || argc != 2 || !ShellDecimal(argv[1], &card) || card < 0) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nList all the heaps on a memory card.");
        ShellPrintf("\nSyntax: %s <cardNo>\n", argv[0]);
        return;
    }
    ShellPrintf("%8s %8s %8s %8s %8s %8s %8s", "index", "heapID", "heapPtr", "size", "free", "maxFree", "flags");
    ShellPrintf("\n------------------------------------------------------------");
    const uint16_t heaps = MemNumHeaps(static_cast<uint16_t>(card));
    for (uint16_t i = 0; i < heaps; ++i) {
        // Each index on the card is mapped to a heap ID before anything else is asked about that
        // heap.
        const uint16_t id = MemHeapID(static_cast<uint16_t>(card), i);
        const uint32_t p = MemHeapPtr(id);
        // A heap without a pointer, or whose free-byte query fails, ends the listing, so later
        // indexes are not shown.
        if (!p) break;
        uint32_t free = 0, max = 0;
        if (MemHeapFreeBytes(id, &free, &max) != 0) break;
        ShellPrintf("\n%8d     %04X %08X %08X %08X %08X     %04X", i, id, p, MemHeapSize(id), free, max,
                    MemHeapFlags(id));
    }
    ShellPrintf("\n");
}

void ShellCmdHeapDump(int argc, char** argv) {
    // HeapDump, HeapTotal and HeapCheck differ only in the mode they hand to the shared walker.
    PrvWalkCommand(argc, argv, 2);
}
void ShellCmdHeapTotal(int argc, char** argv) {
    PrvWalkCommand(argc, argv, 1);
}
void ShellCmdHeapCheck(int argc, char** argv) {
    PrvWalkCommand(argc, argv, 0);
}

void ShellCmdHeapCompact(int argc, char** argv) {
    uint16_t heap;
    if (ShellWantsHelp(argc, argv) || argc != 2 || !PrvHeapId(argv[1], &heap)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nCompact a memory heap.");
        ShellPrintf("\nSyntax: %s <hex heapID>\n", argv[0]);
        return;
    }
    // The refusal follows the argument checks, so syntax help still works while the debugger is
    // attached.
    if (ShellRefuseAttached()) return;
    // ShellCheck throws on a non-zero status, so the confirmation prints only after a successful
    // compaction.
    ShellCheck(MemHeapCompact(heap));
    ShellPrintf("Heap Compacted\n");
}

void ShellCmdHeapScramble(int argc, char** argv) {
    uint16_t heap;
    if (ShellWantsHelp(argc, argv) || argc != 2 || !PrvHeapId(argv[1], &heap)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nDo a Heap Scramble.");
        ShellPrintf("\nSyntax: %s <hex heapID>\n", argv[0]);
        return;
    }
    // The scramble runs with the memory manager's debug mode cleared and the saved mode is
    // restored before the result is printed; because the status is returned rather than thrown,
    // the restore happens on failure too.
    const uint16_t mode = MemDebugMode();
    MemSetDebugMode(0);
    const Status err = MemHeapScramble(heap);
    MemSetDebugMode(mode);
    ShellPrintf(err ? "Error scrambling heap\n" : "Heap Scrambled\n");
}

void ShellCmdHeapFill(int argc, char** argv) {
    uint16_t heap = 0;
    uint32_t keep = 0;
    // The optional second word is the hex count of bytes to leave free; without it keep is 0 and
    // nothing is held back.
    const bool ok = (argc == 2 || argc == 3) && PrvHeapId(argv[1], &heap) && (argc == 2 || ShellHex(argv[2], &keep));
    if (ShellWantsHelp(argc, argv) || !ok) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nAllocate all free byte, except for number of bytes specified.\n");
        ShellPrintf("\nSyntax: %s <hex heapID> [free bytes]\n", argv[0]);
        return;
    }
    if (ShellRefuseAttached()) return;
    // The bytes to leave free are claimed first as one chunk with attributes 0x202 (the 0x200 bit
    // that New sets for -n, with owner 2), so the fill loop cannot take them.
    const uint32_t reserved = keep ? MemChunkNew(heap, keep, 0x202) : 0;
    // The guard caps the loop at 100000 allocations whatever the heap reports.
    for (int guard = 0; guard < 100000; ++guard) {
        const uint32_t largest = ShellHeapLargestFree(heap);
        // The loop ends when no free block remains or an allocation fails.
        if (!largest) break;
        // Each pass takes the largest free block, capped at 65505 bytes: a 0x20000-byte block
        // yields a 65505-byte chunk and its remainder is taken on later passes.
        if (!MemChunkNew(heap, std::min<uint32_t>(largest, 65505), 0x0002)) break;
    }
    // Freeing the reserved chunk last gives its bytes back as free space; if it could not be
    // allocated it is 0 and nothing is freed.
    if (reserved) MemChunkFree(reserved);
}

void ShellCmdNew(int argc, char** argv) {
    auto syntax = [&] {
        ShellPrintf("\nSyntax: %s <hex heapID> <hex chunkSize> [options...] ", argv[0]);
        ShellPrintf("\n         -n           : Non-Movable ");
        ShellPrintf("\n         -c           : Fill Contents ");
        ShellPrintf("\n         -o <ownerID> : set owner (0-14) ");
        ShellPrintf("\n         -near <ptr>  : In same heap as <ptr> ");
        ShellPrintf("\n                      :    so <heapID> ignored ");
        ShellPrintf("\n         -lock        : pre-lock \n");
    };
    if (ShellWantsHelp(argc, argv)) {
        ShellPrintf("\nAllocate a new chunk in a heap.");
        syntax();
        return;
    }
    // Here the refusal comes before the argument checks, so while attached even a malformed line
    // gets no syntax text.
    if (ShellRefuseAttached()) return;
    uint16_t heap;
    uint32_t size;
    if (argc < 3 || !PrvHeapId(argv[1], &heap) || !ShellHex(argv[2], &size)) {
        syntax();
        return;
    }
    uint16_t attr = 0;
    bool fill = false;
    for (int i = 3; i < argc; ++i) {
        long owner;
        uint32_t near;
        // -n adds 0x200 and -lock 0x100, while -o ORs the owner number into the low bits.
        if (std::strcmp(argv[i], "-n") == 0) attr |= 0x200;
        else if (std::strcmp(argv[i], "-lock") == 0) attr |= 0x100;
        else if (std::strcmp(argv[i], "-c") == 0) fill = true;
        else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc && ShellDecimal(argv[i + 1], &owner) && owner >= 0 &&
                 owner < 15) {
            attr = static_cast<uint16_t>(attr | owner);
            ++i;
        } else if (std::strcmp(argv[i], "-near") == 0 && i + 1 < argc && ShellHex(argv[i + 1], &near)) {
            // -near replaces the heap ID with the heap that holds the given pointer, wherever it
            // appears on the line.
            heap = MemPtrHeapID(near);
            ++i;
        } else if (ShellHex(argv[i], &size)) {
            continue;
        } else {
            syntax();
            return;
        }
    }
    const bool nonMovable = attr & 0x200, locked = attr & 0x100;
    ShellPrintf("Allocating $%x byte chunk%s%s", size, nonMovable ? ", NonMovable" : ", Movable",
                locked ? ", Pre-Locked" : "");
    // The result is taken as a handle for a movable, unlocked chunk and as a pointer for a
    // non-movable or pre-locked one.
    const uint32_t result = MemChunkNew(heap, size, attr);
    uint32_t p, h = 0;
    // A movable chunk is locked here only to learn its address; a pre-locked movable chunk instead
    // gets its handle recovered from the pointer, and a non-movable one has no handle.
    if (!nonMovable && !locked) {
        h = result;
        p = h ? MemHandleLock(h) : 0;
    } else {
        p = result;
        if (p && !nonMovable) h = MemPtrRecoverHandle(p);
    }
    // A zero pointer covers both a failed allocation and a failed lock.
    if (!p) {
        ShellPrintf(" => #### Error Occurred!! ####\n");
        return;
    }
    if (fill) ShellFillChunk(p);
    ShellPrintf(" => ptr = %08X", p & 0x7FFFFFFF);
    if (h) {
        ShellPrintf(", Handle = %08X", h & 0x7FFFFFFF);
        // Only the temporary lock taken above is released; a chunk created with -lock stays
        // locked.
        if (!locked) MemHandleUnlock(h);
    }
    ShellPrintf("\n");
}

void ShellCmdFree(int argc, char** argv) {
    uint32_t chunk[1];
    if (ShellWantsHelp(argc, argv) || !PrvChunkArgs(argc, argv, 1, chunk, nullptr)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nDispose of a chunk.");
        ShellPrintf("\nSyntax: %s <hex chunk ptr/ID> [options..] ", argv[0]);
        PrvCardLines(true);
        return;
    }
    if (ShellRefuseAttached()) return;
    // Only a chunk the heap knows is freed.
    if (!MemPtrSize(chunk[0])) {
        ShellPrintf("\n#ERROR: %08x is not an allocated chunk\n", chunk[0]);
        return;
    }
    // ShellCheck throws on failure, so "Freed Chunk" means the free succeeded.
    ShellCheck(MemChunkFree(chunk[0]));
    ShellPrintf("Freed Chunk: %08x\n", chunk[0]);
}

void ShellCmdLock(int argc, char** argv) {
    uint32_t chunk[1];
    // Lock and Unlock share this handler; the command word, compared without regard to case, picks
    // the action.
    const bool unlock = ShellStrCaseCompare(argv[0], "Unlock") == 0;
    if (ShellWantsHelp(argc, argv) || !PrvChunkArgs(argc, argv, 1, chunk, nullptr)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf(unlock ? "\nUnlock a chunk." : "\nLock a chunk.");
        ShellPrintf("\nSyntax: %s <hex chunk handle/ID> [options..] ", argv[0]);
        PrvCardLines(false);
        return;
    }
    if (ShellRefuseAttached()) return;
    if (unlock) {
        ShellCheck(MemHandleUnlock(chunk[0]));
        ShellPrintf("Chunk %08X Unlocked\n", chunk[0]);
    } else {
        // The lock is left in place, so each Lock raises the lock count and needs a matching
        // Unlock.
        ShellPrintf("Pointer = %08x\n", MemHandleLock(chunk[0]));
    }
}

void ShellCmdUnlock(int argc, char** argv) {
    // The typed command word still arrives as argv[0], which ShellCmdLock compares with "Unlock".
    ShellCmdLock(argc, argv);
}

void ShellCmdInfo(int argc, char** argv) {
    uint32_t chunk = 0;
    long card = -1;
    // Exactly two forms are accepted: "<chunk>" or "<chunk> -card <n>", with -card only as the
    // third word.
    bool ok = argc >= 2 && ShellHex(argv[1], &chunk);
    if (ok && argc == 4) ok = std::strcmp(argv[2], "-card") == 0 && ShellDecimal(argv[3], &card) && card >= 0;
    else if (argc != 2) ok = false;
    if (ShellWantsHelp(argc, argv) || !ok) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nGet info on a chunk.");
        ShellPrintf("\nSyntax: %s <hex chunk ptr/ID> [options..] ", argv[0]);
        PrvCardLines(true);
        return;
    }
    if (card < 0) {
        ShellPrintf("Info on Chunk at: %08X", chunk);
        ShellPrintf("\nFlags: %04X", MemPtrFlags(chunk));
        ShellPrintf("\nSize: %04X", MemPtrSize(chunk));
        ShellPrintf("\nOwner: #%d", MemPtrOwner(chunk));
        ShellPrintf("\nHeap ID: %04X\n", MemPtrHeapID(chunk));
        return;
    }
    // With -card the local ID is converted to a global address and treated as a handle, whatever
    // its kind.
    const uint32_t h = MemLocalIDToGlobal(chunk, static_cast<uint16_t>(card));
    const uint16_t flags = MemHandleFlags(h), owner = MemHandleOwner(h), lockCount = MemHandleLockCount(h),
                   heap = MemHandleHeapID(h);
    const uint32_t size = MemHandleSize(h);
    // Locking and at once unlocking only reads the current address; the lock count was read
    // before, so it shows the count without this lock.
    const uint32_t p = MemHandleLock(h);
    MemHandleUnlock(h);
    ShellPrintf("Info on Chunk at: %08X", p);
    ShellPrintf("\nHandle: %08X", h);
    ShellPrintf("\nFlags: %04X", flags);
    ShellPrintf("\nSize: %04X", size);
    ShellPrintf("\nOwner: #%d", owner);
    ShellPrintf("\nLockCount: #%d", lockCount);
    ShellPrintf("\nHeap ID: %04X\n", heap);
}

void ShellCmdResize(int argc, char** argv) {
    uint32_t args[2];
    bool check = false;
    if (ShellWantsHelp(argc, argv) || !PrvChunkArgs(argc, argv, 2, args, &check)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nResize and existing Chunk.");
        ShellPrintf("\nSyntax: %s <hex chunk ptr/ID> <hex newSize> [options..] ", argv[0]);
        ShellPrintf("\n         -c              : check and fill contents");
        PrvCardLines(true);
        return;
    }
    if (ShellRefuseAttached()) return;
    const uint32_t chunk = args[0], newSize = args[1];
    // The handle and old size are taken before the resize, since the check needs both afterward.
    const uint32_t h = MemPtrRecoverHandle(chunk);
    const uint32_t oldSize = MemPtrSize(chunk);
    ShellCheck(MemPtrResize(chunk, newSize));
    if (check) {
        // For a chunk with a handle the pointer is read again through the handle after the resize;
        // otherwise the original pointer is used.
        const uint32_t p = h ? RemoteReadLong(h) & 0x7FFFFFFF : chunk;
        // Only the bytes both sizes share are checked: shrinking 0x40 to 0x20 or growing 0x20 to
        // 0x40 both check 0x20 bytes; then the whole chunk is refilled.
        if (!ShellHeapCheckChunk(p, std::min(oldSize, newSize))) {
            ShellPrintf("\n#ERROR: Chunk contents trashed!\n");
            return;
        }
        ShellFillChunk(p);
    }
    ShellPrintf("Success!\n");
}

void ShellCmdSetOwner(int argc, char** argv) {
    // The first plain word is the chunk (hex), the second the owner (a whole decimal word, an owner
    // ID of 0-15); "-card <cardNo>" may stand anywhere and makes the chunk a local ID.
    std::vector<char*> chunkArgs{argv[0]};
    long owner = -1;
    int plains = 0;
    bool ok = true;
    // Words are sorted in one pass: "-card" and its value go to chunkArgs for PrvChunkArgs, the
    // first other word is the chunk, the second the owner.
    for (int i = 1; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "-card") == 0) {
            chunkArgs.push_back(argv[i]);
            // A "-card" with nothing after it is passed on alone, so PrvChunkArgs rejects it.
            if (i + 1 < argc) chunkArgs.push_back(argv[++i]);
        } else if (plains == 0) {
            chunkArgs.push_back(argv[i]);
            ++plains;
        } else if (plains == 1) {
            // The owner must be 0-15 here, while New accepts only 0-14.
            ok = ShellDecimal(argv[i], &owner) && owner >= 0 && owner <= 15;
            ++plains;
        } else {
            ok = false;
        }
    }
    uint32_t chunk[1];
    // chunkArgs starts with the command word so PrvChunkArgs skips it as argv[0] as usual, and
    // converts the chunk when -card was given.
    if (ShellWantsHelp(argc, argv) || !ok || plains != 2 ||
        !PrvChunkArgs(static_cast<int>(chunkArgs.size()), chunkArgs.data(), 1, chunk, nullptr)) {
        if (ShellWantsHelp(argc, argv)) ShellPrintf("\nSet the owner of a chunk.");
        ShellPrintf("\nSyntax: %s <hex chunk ptr/ID> <owner> [options..] ", argv[0]);
        PrvCardLines(true);
        return;
    }
    if (ShellRefuseAttached()) return;
    ShellCheck(MemPtrSetOwner(chunk[0], static_cast<uint16_t>(owner)));
    ShellPrintf("Success!\n");
}

}  // namespace quillwatch
