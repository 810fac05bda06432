// The shell's command table, the dispatcher, help, scripts and the text output utilities.
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quillwatch/engine/shell/ShellInternal.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/RemoteCall.h"
#include "quillwatch/link/RemoteStubs.h"

namespace quillwatch {

// Starts cleared; only the debugger variable Attached changes it, as the header says.
uint8_t ShellAttached = 0;

namespace {

// PrvSplit stops at this many words, and the last word is never cut at a blank, so a 25-word line
// gives 20 words, the 20th holding the rest of the line.
constexpr int kMaxWords = 20;
constexpr size_t kLineBuffer = 1000;
// Shared output buffer used by both ShellPrintEscaped and ShellPrintf.
char gLine[kLineBuffer];

void ShellCmdHelp(int argc, char** argv);
void ShellCmdHobgobHelp(int argc, char** argv);

// Entries with a null handler are section headings: the dispatcher skips them, and Help prints
// their leading newline as a separator. Aliases of "" never match, and the first matching entry
// wins.
const ShellCmdEntryType kShellCmdTable[] = {
    {"\n= Heap Utilities ==============", "", nullptr},
    {"HeapList", "HL", ShellCmdHeapList},
    {"HeapDump", "HD", ShellCmdHeapDump},
    {"HT", "", ShellCmdHeapTotal},
    {"HC", "", ShellCmdHeapCompact},
    {"HChk", "", ShellCmdHeapCheck},
    {"HS", "", ShellCmdHeapScramble},
    {"HF", "", ShellCmdHeapFill},
    {"\n= Chunk Utilities =============", "", nullptr},
    {"New", "", ShellCmdNew},
    {"Free", "", ShellCmdFree},
    {"Lock", "", ShellCmdLock},
    {"Unlock", "", ShellCmdUnlock},
    {"Info", "", ShellCmdInfo},
    {"Resize", "", ShellCmdResize},
    {"SetOwner", "", ShellCmdSetOwner},
    {"\n= Database Utilities ==========", "", nullptr},
    {"Import", "", ShellCmdImport},
    {"Importall", "", ShellCmdImportAll},
    {"Export", "", ShellCmdExport},
    {"Exportall", "", ShellCmdExportAll},
    {"Create", "", ShellCmdCreate},
    {"Del", "", ShellCmdDelete},
    {"Dir", "", ShellCmdDir},
    {"Open", "", ShellCmdOpen},
    {"Close", "", ShellCmdClose},
    {"Opened", "", ShellCmdOpened},
    {"SetInfo", "", ShellCmdSetInfo},
    {"\n= Record Utilities ============", "", nullptr},
    {"AttachRecord", "", ShellCmdAttachRecord},
    {"DetachRecord", "", ShellCmdDetachRecord},
    {"AddRecord", "", ShellCmdAddRecord},
    {"DelRecord", "", ShellCmdDelRecord},
    {"ChangeRecord", "", ShellCmdChangeRecord},
    {"ListRecords", "", ShellCmdListRecords},
    {"SetRecordInfo", "", ShellCmdSetRecordInfo},
    {"MoveRecord", "", ShellCmdMoveRecord},
    {"FindRecord", "", ShellCmdFindRecord},
    {"\n= Resource  Utilities =========", "", nullptr},
    {"GetResource", "", ShellCmdGetResource},
    {"ListResources", "", ShellCmdListResources},
    {"SetResourceInfo", "", ShellCmdSetResourceInfo},
    {"AddResource", "", ShellCmdAddResource},
    {"DelResource", "", ShellCmdDelResource},
    {"ChangeResource", "", ShellCmdChangeResource},
    {"\n= Card Info ===================", "", nullptr},
    {"CardInfo", "", ShellCmdCardInfo},
    {"StoreInfo", "", ShellCmdStoreInfo},
    {"\n= System ======================", "", nullptr},
    {"Reset", "", ShellCmdReset},
    {"Ping", "", ShellCmdPing},
    {"Feature", "", ShellCmdFeature},
    {"KInfo", "", ShellCmdKernelInfo},
    {"\n= Debugging  Utilities ========", "", nullptr},
    {"DM", "", ShellCmdDisplayMem},
    {"SB", "", ShellCmdSetByte},
    {"MDebug", "", ShellCmdMemDebug},
    {"GDB", "", ShellCmdGdb},
    {"\n= Miscellaneous Utilities =====", "", nullptr},
    {"SimSync", "", ShellCmdSimSync},
    {"SysAlarmDump", "sad", ShellCmdAlarmDump},
    {"\n= Host Control=================", "", nullptr},
    {"Log", "", ShellCmdLog},
    {"Help", "", ShellCmdHelp},
};
// Adding or removing a command means changing this count too.
static_assert(sizeof kShellCmdTable / sizeof kShellCmdTable[0] == 64);

// Consulted only after kShellCmdTable, whose "Help" already matches "help" in any case. So this
// table's Help entry is reached only through ShellCmdHelp's call to HobgobCmdExecute.
const ShellCmdEntryType kHobgobCmdTable[] = {
    {"Hobgob", "hg", ShellCmdHobgob},
    {"HobgobOff", "hgo", ShellCmdHobgobOff},
    {"Help", "help", ShellCmdHobgobHelp},
};

// Case is folded by subtracting 32 from every byte from 97 up, as the device's own compare does.
bool PrvWordEquals(const char* a, const char* b) {
    // The *b test keeps an empty alias from matching an empty word.
    return *b && ShellStrCaseCompare(a, b) == 0;
}

// Splits in place by writing NULs over blanks and closing quotes. A quoted word starts after its
// quote, and text right after the closing quote starts a new word: "a b"c gives two words, a b and
// c. The count returned is at most kMaxWords.
int PrvSplit(char* line, char** words) {
    int count = 0;
    char* p = line;
    while (count < kMaxWords) {
        while (*p == ' ' || *p == '\t') *p++ = '\0';
        if (!*p) break;
        if (*p == '"') {
            words[count++] = ++p;
            char* close = std::strchr(p, '"');
            if (!close) break;  // the word ran to the end of the line
            *close = '\0';
            p = close + 1;
            continue;
        }
        words[count++] = p;
        while (*p && *p != ' ' && *p != '\t') ++p;
        // Without this, the loop would step past the line's terminating NUL.
        if (!*p) break;
    }
    return count;
}

// Returns 0 when a handler ran, 1 when the word names no Hobgob command.
int HobgobCmdExecute(int argc, char** argv) {
    for (const ShellCmdEntryType& e : kHobgobCmdTable) {
        if (PrvWordEquals(argv[0], e.name) || PrvWordEquals(argv[0], e.alias)) {
            e.handler(argc, argv);
            return 0;
        }
    }
    return 1;
}

// "Help X" reruns as the line "X ?", which commands answer through ShellWantsHelp. An X that names
// no command is tried as a script name with the word "?".
void ShellCmdHelp(int argc, char** argv) {
    if (argc > 1) {
        char line[300];
        std::snprintf(line, sizeof line, "%s ?", argv[1]);
        ShellCmdExecute(line);
        return;
    }
    // Only names are listed, never aliases, and the headings print as blank-line separators.
    for (const ShellCmdEntryType& e : kShellCmdTable) ShellPrintf("%s\n", e.name);
    // argv[0] is the word Help itself, so this matches the Hobgob table's Help entry and appends
    // its section.
    HobgobCmdExecute(argc, argv);
}

void ShellCmdHobgobHelp(int /*argc*/, char** /*argv*/) {
    ShellPrintf("\n= Hobgobs Commands =================\n");
    for (const ShellCmdEntryType& e : kHobgobCmdTable) ShellPrintf("%s\n", e.name);
}

// Runs a host text file of command lines; options -e (echo), -h <heapID> (check after each line), -c.
void ShellRunScript(char** words, int count) {
    bool echo = false, check = false, contents = false, bad = false;
    uint32_t heap = 0;
    for (int i = 1; i < count; ++i) {
        // A -h whose next word is not hex falls through to the syntax message. -c has no effect
        // without -h, since contents is only passed to the heap check.
        if (std::strcmp(words[i], "-h") == 0 && i + 1 < count && ShellHex(words[i + 1], &heap)) {
            check = true;
            ++i;
        } else if (std::strcmp(words[i], "-c") == 0) {
            contents = true;
        } else if (std::strcmp(words[i], "-e") == 0) {
            echo = true;
        } else {
            bad = true;
        }
    }
    if (bad) {
        ShellPrintf("Syntax: <script>  [options...] ");
        ShellPrintf("\n         -e              : Echo lines ");
        ShellPrintf("\n         -h <heapID>     : Check this heap after every line");
        ShellPrintf("\n         -c              : Check contents of every chunk  \n");
        return;
    }
    // Only a regular file is a script: a folder reads nothing, a FIFO would hold the window thread
    // until something wrote to it, and a device may never end.
    FILE* f = HostFileOpenRead(ShellHostPath(words[0]).c_str(), nullptr);
    if (!f) {
        ShellPrintf("\nUnknown script: %s\n", words[0]);
        return;
    }
    // Shared by every nested ShellRunScript call, so it counts the depth across scripts that run
    // others.
    static int depth = 0;
    // A script that runs itself, directly or through others, would never end.
    if (depth >= 16) {
        std::fclose(f);
        ShellPrintf("\n#ERROR: scripts nested too deeply: %s\n", words[0]);
        return;
    }
    ++depth;
    // fgets reads at most 254 characters, so a 300-character line runs as two commands: its first
    // 254 characters, then the remaining 46.
    char buffer[255];
    while (std::fgets(buffer, sizeof buffer, f)) {
        // Stripping CR as well as LF keeps lines with CRLF endings from carrying a stray CR into
        // the last word.
        buffer[std::strcspn(buffer, "\r\n")] = '\0';
        if (!buffer[0]) continue;
        if (echo) ShellPrintf("%s\n", buffer);
        // Errors are reported inside ShellCmdExecute and the script goes on. An "Exit" line's
        // 32767 is ignored here, so it does not end the script.
        ShellCmdExecute(buffer);
        // Walks the whole heap, from address 0 to 0xFFFFFFFF; the first failed check ends the
        // script.
        if (check && !ShellHeapDump(static_cast<uint16_t>(heap), 0, 0xFFFFFFFF, contents, false)) {
            ShellPrintf("\n#ERROR: Heap invalid");
            break;
        }
    }
    --depth;
    std::fclose(f);
}

}  // namespace

// Splits the line, then runs the first table match, else the first Hobgob match, else a script by
// that name, all under one ErrTry. An abort and any other thrown error are printed differently and
// returned.
uint32_t ShellCmdExecute(char* line) {
    if (!line || !*line) return 0;
    char* words[kMaxWords];
    const int count = PrvSplit(line, words);
    if (count == 0) return 0;
    // Checked before HostClearUserAbort and the error frame, so the caller can end its loop on
    // 32767.
    if (PrvWordEquals(words[0], "Exit")) return 32767;
    HostClearUserAbort();  // an Esc pressed before the command does not stop it

    // PowerOn and ColdBoot run outside the error frame: what they throw goes to the caller's
    // outermost frame, not to the "### Error" report.
    if (PrvWordEquals(words[0], "PowerOn")) {
        ShellCmdPowerOn(count, words);
        return 0;
    }
    if (PrvWordEquals(words[0], "ColdBoot")) {
        ShellCmdColdBoot(count, words);
        return 0;
    }
    uint32_t thrown = ErrTry([&] {
        for (const ShellCmdEntryType& e : kShellCmdTable) {
            if (!e.handler) continue;
            if (PrvWordEquals(words[0], e.name) || PrvWordEquals(words[0], e.alias)) {
                e.handler(count, words);
                return;
            }
        }
        if (HobgobCmdExecute(count, words) == 0) return;
        ShellRunScript(words, count);
    });
    // A user abort prints its own message instead of the error code.
    if (thrown == rpcErrUserAbort) {
        ShellPrintf("\n### Aborted by user\n");
        return thrown;
    }
    if (thrown) {
        ShellPrintf("\n### Error $%08X occurred\n", thrown);
        return thrown;
    }
    return 0;
}

// ---- shared helpers ----

bool ShellWantsHelp(int argc, char** argv) {
    return argc > 1 && std::strcmp(argv[1], "?") == 0;
}

// Throws after printing when the device reports a size above 24 bits: 0x00FFFFFF passes, while
// 0x01000000 throws 0xFFFFFFFF.
uint32_t ShellChunkSize(uint32_t size) {
    if (size > 0xFFFFFF) {
        ShellPrintf("\n##ERROR Chunk size $%08X from the device is beyond 24 bits\n", size);
        ErrThrow(0xFFFFFFFF);
    }
    return size;
}

bool ShellRefuseAttached() {
    if (!DbgIsAttached()) return false;
    ShellPrintf("Sorry, this command may not be executed while the debugger is attached.\n");
    return true;
}

// The whole word must be a base-10 number: "12x" and out-of-range values return false.
bool ShellDecimal(const char* word, long* value) {
    if (!word || !*word) return false;
    char* end;
    errno = 0;
    *value = std::strtol(word, &end, 10);
    return *end == '\0' && errno == 0;
}

bool ShellHex(const char* word, uint32_t* value) {
    // The first character must be a hex digit, so "-1" and "+1" fail. A 0x prefix is still
    // accepted by strtoul: "0x10" gives 16.
    if (!word || !isxdigit(static_cast<unsigned char>(word[0]))) return false;
    char* end;
    errno = 0;
    unsigned long v = std::strtoul(word, &end, 16);
    // The range test matters only where unsigned long is wider than 32 bits.
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

// Packs up to four characters, first character in the high byte, and pads with spaces: "abc"
// becomes the bytes a, b, c and a space.
bool ShellFourCC(const char* word, uint32_t* value) {
    if (!word || !*word || std::strlen(word) > 4) return false;
    const size_t length = std::strlen(word);
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(i < length ? word[i] : ' ');
    *value = v;
    return true;
}

void ShellCheck(uint16_t err) {
    if (err) ErrThrow(err);
}

// Only backslashes change; drive letters and other characters are kept.
std::string ShellHostPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// ---- text output ----

void ShellTypeToText(char out[5], uint32_t code) {
    // High byte first, matching ShellFourCC. A zero byte inside the code ends the text early.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(code >> (24 - 8 * i));
    out[4] = '\0';
}

// Returns only 0 (equal) or 1, never an ordering. Any byte from 97 up is folded, so '{' (123)
// equals '[' (91), and bytes from 128 up are shifted too.
int ShellStrCaseCompare(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 97) x = static_cast<unsigned char>(x - 32);
        if (y >= 97) y = static_cast<unsigned char>(y - 32);
        if (x != y) return 1;
        if (!x) return 0;
    }
}

// Backslashes are doubled and any byte that is not plain printable ASCII becomes \xHH. The buffer
// is flushed once 990 bytes are used; since used is below 990 before each piece of at most 4
// characters plus NUL, it never passes 994 of the 1000 bytes.
void ShellPrintEscaped(const uint8_t* bytes, size_t count) {
    gLine[0] = '\0';
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t c = bytes[i];
        char piece[8];
        if (c == '\\') {
            std::strcpy(piece, "\\\\");
        } else if (c >= 0x80 || !std::isprint(c) || std::iscntrl(c)) {
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
        } else {
            piece[0] = static_cast<char>(c);
            piece[1] = '\0';
        }
        const size_t n = std::strlen(piece);
        std::memcpy(gLine + used, piece, n + 1);
        used += n;
        if (used >= 990) {
            HostPrint(gLine);
            used = 0;
            gLine[0] = '\0';
        }
    }
    if (used) HostPrint(gLine);
}

void ShellPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Bounded: a longer text is cut at the end of the line buffer.
    std::vsnprintf(gLine, sizeof gLine, format, args);
    va_end(args);
    HostPrint(gLine);
}

// Passes the device's result through unchanged.
uint16_t ShellEnqueueKey(uint16_t character, uint16_t keyCode, uint16_t modifiers) {
    return EvtEnqueueKey(character, keyCode, modifiers);
}

}  // namespace quillwatch
