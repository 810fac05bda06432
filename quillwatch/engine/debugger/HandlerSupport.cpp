// What every command handler shares.
#include "quillwatch/engine/debugger/HandlerSupport.h"

#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/SymbolTable.h"

namespace quillwatch {

// Entry 0 of the eval stack is the command keyword itself; when the stack is empty the id comes
// back as 0.
uint16_t CmdCommandId(DbgContextType* ctx) {
    const LexToken* command = DbgEvalArg(ctx, 0);
    return command ? command->id : 0;
}

void CmdPrintSyntax(DbgContextType* ctx, uint16_t id, const CommandText& text) {
    // The keyword is looked up among module 0 command names and fills the "%s" in the syntax
    // format.
    const char* keyword = SymNameById(ctx, tok::CMD, 0, id);
    DbgPrintf(ctx, text.syntax, keyword ? keyword : "*UNKNOWN*");
    DbgPrint(ctx, "\n");
}

bool CmdAnswerHelp(DbgContextType* ctx, uint16_t id, const CommandText& text) {
    const LexToken* first = DbgEvalArg(ctx, 1);
    // A help request is recognised only when entry 1 is a CMD token with the help id; a missing
    // argument or any other argument leaves the handler to run normally.
    if (!first || first->kind != tok::CMD || first->id != dbgCmdHelp) return false;
    DbgPrintf(ctx, "%s\n", text.description);
    CmdPrintSyntax(ctx, id, text);
    return true;
}

bool CmdHandlerStart(DbgContextType* ctx, const CommandText& text) {
    // The command id is read from eval entry 0, so a handler needs no id of its own to answer
    // help.
    return CmdAnswerHelp(ctx, CmdCommandId(ctx), text);
}

bool CmdRequireAttached(DbgContextType* ctx) {
    if (ctx->attached) return true;
    DbgPrint(ctx, "Error: not attached to remote.\n");
    return false;
}

bool CmdArgNumber(const LexToken* entry, uint32_t* value) {
    // VAL and ADDR are accepted alike; on any other kind, or no token, *value is left untouched,
    // so callers can preset a default.
    if (!entry || (entry->kind != tok::VAL && entry->kind != tok::ADDR)) return false;
    *value = entry->value;
    return true;
}

const char* CmdArgString(const LexToken* entry) {
    // Null for a missing token, a token of another kind, or a STR token without text, so callers
    // treat all three as "not a string".
    return entry && entry->kind == tok::STR && entry->str ? entry->str : nullptr;
}

const char* CmdArgFlags(const LexToken* entry) {
    return entry && entry->kind == tok::FLAGS && entry->str ? entry->str : nullptr;
}

void CmdClearRoutine(DbgContextType* ctx) {
    // Start, end and name are reset together, so no stale name survives with a zero range.
    ctx->routineStart = 0;
    ctx->routineEnd = 0;
    ctx->routineName[0] = '\0';
}

uint16_t CmdUserSymbolId(DbgContextType* ctx, const char* name, uint16_t kind) {
    SymEntryType* old = SymFindByName(ctx, name);
    // A name already defined with the same kind in module 1 keeps its id.
    if (old && old->kind == kind && old->module == 1) return old->id;
    // Otherwise the id is one past the highest id of this kind in module 1; for example, existing
    // ids 1 and 3 give 4, and none gives 1.
    uint16_t next = 1;
    // With no symbol table the loop is skipped and the result is 1; unnamed entries never count.
    for (int32_t i = 0; ctx->symbols && i < ctx->symbols->count; ++i) {
        const SymEntryType& e = ctx->symbols->entries[i];
        if (e.name && e.kind == kind && e.module == 1 && e.id >= next) next = static_cast<uint16_t>(e.id + 1);
    }
    return next;
}

}  // namespace quillwatch
