// Script files.
#include "quillwatch/engine/debugger/Scripts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

namespace {

// "::scripts:init" names "../scripts/init".
std::string PrvScriptPath(const char* name) {
    std::string path;
    const char* p = name;
    if (*p == ':') {
        ++p;
        while (*p == ':') {
            path += "../";
            ++p;
        }
    }
    for (; *p; ++p) path += *p == ':' ? '/' : *p;
    return path;
}

// Opens a script for reading: only a regular file, never waited for (a FIFO would block the
// program until a writer comes; a device or a folder never ends or has no lines). Null with a
// message when the file cannot be used.
FILE* PrvOpenScript(DbgContextType* ctx, const std::string& path) {
    HostFileFault fault;
    FILE* file = HostFileOpenRead(path.c_str(), &fault);
    if (!file)
        DbgPrintf(ctx, "CmdRunScript: error opening file %s%s\n", path.c_str(), HostFileFaultText(fault));
    return file;
}

bool PrvIsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

enum class ScriptLine { Text, TooLong, Stopped, End };

// Reads one line, up to its line feed or the end of the file, within the line runner's bound:
// leading blanks are dropped and at most kDbgLineChars characters kept. A line whose text goes on
// past that (trailing blanks aside) is read to its end without being kept and is too long; a zero
// byte ends the text, as it ends a C string. While a long line is read, messages are pumped now
// and then, and a stop asked meanwhile ends the reading.
ScriptLine PrvReadLine(DbgContextType* ctx, FILE* file, char (&text)[kDbgLineChars + 1]) {
    size_t kept = 0;
    bool tooLong = false, cut = false;
    uint64_t length = 0;
    int c;
    // The file is this run's alone: no lock is taken for each character.
    while ((c = getc_unlocked(file)) != EOF && c != '\n') {
        if ((++length & 0xFFFFF) == 0) {  // every MB of one line
            HostPumpMessages(0);
            if (HostStopRequested() || ctx->runStop != 0) return ScriptLine::Stopped;
        }
        if (cut || tooLong || (kept == 0 && PrvIsBlank(c))) continue;
        if (c == 0)
            cut = true;
        else if (kept < kDbgLineChars)
            text[kept++] = static_cast<char>(c);
        else if (!PrvIsBlank(c))
            tooLong = true;
    }
    text[kept] = '\0';
    if (c == EOF && length == 0) return ScriptLine::End;
    return tooLong ? ScriptLine::TooLong : ScriptLine::Text;
}

}  // namespace

void DbgRunBegin(DbgContextType* ctx) {
    if (ctx->runDepth++ == 0) ctx->runStop = 0;
}

void DbgRunEnd(DbgContextType* ctx) {
    if (ctx->runDepth > 0) --ctx->runDepth;
}

void DbgRunAbort(DbgContextType* ctx) {
    if (ctx->runDepth > 0 && ctx->runStop == 0) ctx->runStop = 1;
}

bool DbgRunStops(DbgContextType* ctx, const char* who, unsigned line, const char* name) {
    // Every 16 lines, counted over all the runs, the window takes a message, so that Esc is heard
    // however the lines are spread over nested scripts.
    if (++ctx->runLines % 16 == 0) HostPumpMessages(0);
    if (HostStopRequested()) DbgRunAbort(ctx);
    if (ctx->runStop == 0) return false;
    if (ctx->runStop == 1) {
        DbgPrintf(ctx, "%s: stopped before line %u of %s\n", who, line, name);
        ctx->runStop = 2;
    }
    return true;
}

uint16_t CmdRunScript(DbgContextType* ctx, const char* name) {
    std::string path = PrvScriptPath(name);
    // A script that runs itself, directly or through other scripts or aliases, would nest until
    // the stack runs out: a run this deep is refused, and the scripts around it go on.
    if (ctx->scriptDepth >= kScriptNestingLimit) {
        DbgPrintf(ctx, "CmdRunScript: scripts nest more than %u deep, %s is not run\n",
                  unsigned{kScriptNestingLimit}, path.c_str());
        return 1;
    }
    DbgRunBegin(ctx);
    FILE* file = PrvOpenScript(ctx, path);
    if (!file) {
        DbgRunEnd(ctx);
        return 1;
    }
    ++ctx->scriptDepth;
    HostWaitCursor();
    uint16_t status = 0;
    char line[kDbgLineChars + 1];
    for (unsigned count = 1;; ++count) {
        if (DbgRunStops(ctx, "CmdRunScript", count, path.c_str())) {
            status |= 1;
            break;
        }
        const ScriptLine kind = PrvReadLine(ctx, file, line);
        if (kind == ScriptLine::End) break;
        if (kind == ScriptLine::Stopped) {
            DbgRunStops(ctx, "CmdRunScript", count, path.c_str());
            status |= 1;
            break;
        }
        // A line over the bound is refused whole: running its pieces would run text that nobody
        // wrote as a command.
        if (kind == ScriptLine::TooLong) {
            DbgPrintf(ctx, "CmdRunScript: line %u of %s is longer than %d characters, not run\n", count,
                      path.c_str(), kDbgLineChars);
            status |= 1;
        } else if (line[0] != '\0') {
            status |= DbgExecuteLine(ctx, line, 0);
        }
    }
    std::fclose(file);
    --ctx->scriptDepth;
    DbgRunEnd(ctx);
    HostArrowCursor();
    return status;
}

}  // namespace quillwatch
