// Script files: files of debugger command lines.
#pragma once

#include <cstdint>

#include "quillwatch/engine/lang/DbgContext.h"

namespace quillwatch {

// Scripts run from the lines of other scripts nest at most this deep.
constexpr uint8_t kScriptNestingLimit = 32;

// Runs every line of the script that is not all blanks; the OR of the line results, 1 when the file
// cannot be opened, is not a regular file, or the script would nest deeper than
// kScriptNestingLimit. Colons in the name separate folders: a leading one is dropped, each further
// leading one goes up a folder. A line longer than kDbgLineChars characters (leading and trailing
// blanks aside) is not run and counts as a failed line. The script stops before its next line
// when a stop is asked (see DbgRunStops), and then returns 1 or'ed in.
uint16_t CmdRunScript(DbgContextType* ctx, const char* name);

// The lines of a script or an alias text run between DbgRunBegin and DbgRunEnd, each after a call
// of DbgRunStops; an outermost run starts with no stop asked.
void DbgRunBegin(DbgContextType* ctx);
void DbgRunEnd(DbgContextType* ctx);
// Called when the user-abort flag is set (Esc, or the program asked to end): the scripts and alias
// texts being run stop.
void DbgRunAbort(DbgContextType* ctx);
// Called before each line of a run: pumps messages once every 16 lines of all runs together, and
// answers whether the runs stop before their next line, as they do once Esc was pressed while they
// ran or the program is asked to end. Every run then stops at once, the innermost first; the first
// to stop says so: "<who>: stopped before line <line> of <name>". ctx->runStop stays set after the
// outermost run, until the next one begins.
bool DbgRunStops(DbgContextType* ctx, const char* who, unsigned line, const char* name);

}  // namespace quillwatch
