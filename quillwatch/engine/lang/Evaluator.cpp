// Expression evaluator and line execution.
#include "quillwatch/engine/lang/Evaluator.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "quillwatch/engine/lang/CmdFormat.h"
#include "quillwatch/engine/lang/LangServices.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/lang/Lexer.h"
#include "quillwatch/engine/lang/Parser.h"
#include "quillwatch/engine/lang/SymbolTable.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

namespace {

// The register a REG code names in the context's register block, or none.
uint32_t* RegisterSlot(DbgContextType* ctx, uint16_t code) {
    // D0–D7 and A0–A6 are found by their offset from the base code, so 0x83 gives d[3] and 0x802
    // gives a[2]; the block holds seven address registers, so A7 is reached only through dbgRegSP.
    // SR is 16 bits wide and has no 32-bit slot, so it falls to the default and yields none.
    DbgRegisterBlock& r = ctx->regs;
    if (code >= dbgRegD0 && code < dbgRegD0 + 8) return &r.d[code - dbgRegD0];
    if (code >= dbgRegA0 && code < dbgRegA0 + 7) return &r.a[code - dbgRegA0];
    switch (code) {
        case dbgRegUSP:
            return &r.usp;
        case dbgRegSSP:
            return &r.ssp;
        case dbgRegPC:
            return &r.pc;
        case dbgRegSP:
            // The S bit of SR picks the stack pointer. An SR of 0x2704 has 0x2000 set and gives
            // the SSP, while an SR of 0x0004 gives the USP.
            return (r.sr & kSRSupervisor) ? &r.ssp : &r.usp;
        default:
            return nullptr;
    }
}

bool ReadRegister(DbgContextType* ctx, uint16_t code, uint32_t* value) {
    // SR is handled here because RegisterSlot has no slot for it; its 16-bit value is widened into
    // the 32-bit result.
    if (code == dbgRegSR) {
        *value = ctx->regs.sr;
        return true;
    }
    uint32_t* slot = RegisterSlot(ctx, code);
    if (!slot) return false;
    *value = *slot;
    return true;
}

int PrvGetValue(DbgContextType* ctx, LexToken* dest, const LexToken* src);

// A variable's value: its value entry, keeping the variable's column, resolved again.
int PrvGetVarValue(DbgContextType* ctx, LexToken* dest, const LexToken* src) {
    // The variable's token carries in its value the index of its value entry in the symbol table,
    // not the value itself.
    if (src->kind != tok::VAR) {
        EvalReportError(ctx, "eval_getVarValue error: VAR entry expected.", nullptr, src);
        return 1;
    }
    SymEntryType* value = SymEntryIndexToPtr(ctx, static_cast<int32_t>(src->value));
    LexToken token{};
    // A value entry that is itself a VAR is refused. Because of that, the call to PrvGetValue
    // below never comes back here, and the recursion ends after one step.
    if (!value || value->kind == tok::VAR || lex_getValuePtr(ctx, value, &token) != 0) {
        LexTokenClear(&token);
        EvalReportError(ctx, "eval_getVarValue error: VAR entry expected.", nullptr, src);
        return 1;
    }
    // The resolved token takes the variable's column, so an error in it points at the variable's
    // place on the line.
    token.column = src->column;
    int err = PrvGetValue(ctx, dest, &token);
    // The temporary token is cleared on both paths, which frees its text once PrvGetValue has made
    // its own copy.
    LexTokenClear(&token);
    return err;
}

int PrvGetRegValue(DbgContextType* ctx, LexToken* dest, const LexToken* src) {
    if (src->kind != tok::REG) {
        EvalReportError(ctx, "eval_getRegValue error: invalid entry: ", nullptr, src);
        return 1;
    }
    // Registers are what the device last reported, so reading them is refused until the debugger
    // is attached.
    if (!ctx->attached) {
        EvalReportError(ctx, "eval_getRegValue ", "error: not attached to remote.", src);
        return 1;
    }
    uint32_t value;
    // ReadRegister returns false for codes that name no register, and that is reported as an
    // invalid entry.
    if (!ReadRegister(ctx, src->id, &value)) {
        EvalReportError(ctx, "eval_getRegValue error: invalid entry: ", nullptr, src);
        return 1;
    }
    *dest = LexToken{tok::VAL, src->size, 0, 0, src->column, value, nullptr};
    return 0;
}

// The value of an entry: variables and registers are read, values stay as they are.
int PrvGetValue(DbgContextType* ctx, LexToken* dest, const LexToken* src) {
    switch (src->kind) {
        case tok::VAR:
            return PrvGetVarValue(ctx, dest, src);
        case tok::REG:
            return PrvGetRegValue(ctx, dest, src);
        case tok::VAL:
        case tok::STR:
        case tok::ADDR:
        case tok::FLAGS:
        case tok::TEMPLATE:
        case tok::ALIAS:
            // Plain kinds are duplicated with their own copy of any text, so dest and src can each
            // be cleared on their own.
            return eval_dupEntry(src, ctx, dest);
        default:
            EvalReportError(ctx, "GetValue error: unhandled src entry type: ", nullptr, src);
            return 1;
    }
}

// Resolves the eval-stack entries from `first` to the top in place; CMD entries stay.
int PrvEvalEntries(DbgContextType* ctx, uint16_t first) {
    // Entries are resolved in place from first up to the top. CMD entries are skipped so that
    // exec_line still finds the command token first.
    for (uint16_t i = first; i < ctx->evalStack.count; ++i) {
        LexToken* entry = &ctx->evalStack.entries[i];
        if (entry->kind == tok::CMD) continue;
        LexToken value{};
        // On failure the entry is left as it was, and the caller's later EvalStackClear frees it.
        if (PrvGetValue(ctx, &value, entry) != 0) {
            // A variable or register that cannot be read has said why; one message is enough.
            if (entry->kind != tok::REG && entry->kind != tok::VAR)
                EvalReportError(ctx, "eval_evalEntries ", "error: unhandled entry on eval stack:", entry);
            return 1;
        }
        // The old entry is cleared before it is overwritten, so its text is freed rather than
        // lost.
        LexTokenClear(entry);
        *entry = value;
    }
    return 0;
}

// Address arithmetic keeps the high half and wraps the low half within 64 KB.
uint32_t OffsetAddress(uint32_t address, uint32_t delta) {
    // Only the low 16 bits move. 0x0001FFF0 plus 0x20 gives 0x00010010, and 0x00010000 minus 1 (a
    // delta of 0xFFFFFFFF) gives 0x0001FFFF.
    return (address & 0xFFFF0000u) | ((address + delta) & 0xFFFFu);
}

// The operand pairs taken are VAL±VAL, ADDR±VAL and VAL+ADDR. Any other pairing, ADDR−ADDR among
// them, is reported as invalid operands.
int PrvAddSub(DbgContextType* ctx, const LexToken* op, const LexToken& l, const LexToken& r, LexToken* out) {
    const bool add = op->id == dbgOpAdd;
    const char* prefix = add ? "eval_add " : "eval_sub ";
    uint16_t size;
    // The sizes are combined before the kinds are checked, so a size mismatch is reported even for
    // operands that would be refused anyway.
    if (EvalCombineSizes(l.size, r.size, &size) != 0) {
        EvalReportError(ctx, prefix, "error: invalid token size: ", op);
        return 1;
    }
    if (l.kind == tok::VAL && r.kind == tok::VAL) {
        *out = LexToken{tok::VAL, size, 0, 0, l.column, add ? l.value + r.value : l.value - r.value, nullptr};
        return 0;
    }
    // Subtracting from an address passes the two's complement of the number as the delta, so the
    // result wraps within the same 64 KB half.
    if (l.kind == tok::ADDR && r.kind == tok::VAL) {
        *out = LexToken{tok::ADDR, 4, 0, 0, l.column, OffsetAddress(l.value, add ? r.value : 0u - r.value),
                        nullptr};
        return 0;
    }
    // A number plus an address only: VAL minus ADDR falls through to the error below.
    if (add && l.kind == tok::VAL && r.kind == tok::ADDR) {
        *out = LexToken{tok::ADDR, 4, 0, 0, l.column, OffsetAddress(r.value, l.value), nullptr};
        return 0;
    }
    EvalReportError(ctx, prefix,
                    add ? "error: invalid operand(s) for: " : "error: invalid operand(s) for:", op);
    return 1;
}

// Multiply, divide and the bitwise operators take only numbers. An ADDR operand is refused, so
// address arithmetic is limited to + and −.
int PrvBinArith(DbgContextType* ctx, const LexToken* op, const LexToken& l, const LexToken& r,
                LexToken* out) {
    if (l.kind != tok::VAL || r.kind != tok::VAL) {
        EvalReportError(ctx, "eval_binArithOp ", "error: invalid operand(s) for:", op);
        return 1;
    }
    uint16_t size;
    if (EvalCombineSizes(l.size, r.size, &size) != 0) {
        EvalReportError(ctx, "eval_binArithOp ", "error: invalid token size: ", op);
        return 1;
    }
    uint32_t v;
    switch (op->id) {
        case dbgOpMul:
            // The product wraps at 32 bits.
            v = l.value * r.value;
            break;
        case dbgOpDiv:
            // A zero divisor is reported, not trapped. Division is unsigned, so 0xFFFFFFFF / 2
            // gives 0x7FFFFFFF.
            if (r.value == 0) {
                EvalReportError(ctx, "eval_binArithOp ", "error: division by zero attempted:", op);
                return 1;
            }
            v = l.value / r.value;
            break;
        case dbgOpBAnd:
            v = l.value & r.value;
            break;
        case dbgOpBOr:
            v = l.value | r.value;
            break;
        case dbgOpBXor:
            v = l.value ^ r.value;
            break;
        default:
            EvalReportError(ctx, "eval_binArithOp ", "error: unknown operator: ", op);
            return 1;
    }
    *out = LexToken{tok::VAL, size, 0, 0, l.column, v, nullptr};
    return 0;
}

int PrvSignAndNot(DbgContextType* ctx, const LexToken* op, const LexToken& a, LexToken* out) {
    if (a.kind != tok::VAL) {
        EvalReportError(ctx, "eval_signAndNot error: invalid operand for: ", nullptr, op);
        return 1;
    }
    uint32_t v;
    // The result keeps the operand's size, but its value is not masked to that size. Negating a
    // 1-byte 1 stores 0xFFFFFFFF.
    switch (op->id) {
        case dbgOpUPlus:
            v = a.value;
            break;
        case dbgOpUMinus:
            v = 0u - a.value;
            break;
        case dbgOpBNot:
            v = ~a.value;
            break;
        default:
            EvalReportError(ctx, "eval_signAndNot error: unknown operator: ", nullptr, op);
            return 1;
    }
    *out = LexToken{tok::VAL, a.size, 0, 0, a.column, v, nullptr};
    return 0;
}

// The target size of the cast lives in the operator's size field. An ADDR operand becomes a VAL
// unless the cast is to an address.
int PrvCast(DbgContextType* ctx, const LexToken* op, const LexToken& a, LexToken* out) {
    if (a.kind != tok::VAL && a.kind != tok::ADDR) {
        EvalReportError(ctx, "eval_cast error: invalid operand for cast: ", nullptr, op);
        return 1;
    }
    *out = LexToken{tok::VAL, a.size, 0, 0, a.column, a.value, nullptr};
    switch (op->size) {
        case sizeAddress:
            // Address casts are defined only for processor type 0, the 68K.
            if (ctx->processorType != 0) {
                EvalReportError(ctx, "eval_cast error: unknown processor type.", nullptr, op);
                return 1;
            }
            // A 4-byte number keeps its value as a full address. A 2-byte 0x0001 becomes
            // 0x00010000.
            out->kind = tok::ADDR;
            out->size = 4;
            // A 1- or 2-byte number names the high half of a segmented address.
            if (a.kind == tok::VAL && a.size != 4) out->value = a.value << 16;
            return 0;
        case 1:
        case 2:
        case 4:
            out->size = op->size;
            // The value is masked to the target width: 0x1234 cast to 1 byte gives 0x34. The
            // 4-byte case skips the mask because the shift there would be 32 bits wide.
            out->value = op->size == 4 ? a.value : a.value & ((1u << (8 * op->size)) - 1);
            return 0;
        // A 2-byte value is sign-extended: 0xFFFE becomes 0xFFFFFFFE. A 4-byte value passes
        // through unchanged, and the result keeps the operand's size.
        case sizeSigned:
            if (a.size == 2) {
                out->value =
                    static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a.value & 0xFFFF)));
            } else if (a.size == 1) {
                out->value = a.value & 0xFF;
            } else if (a.size != 4) {
                EvalReportError(ctx, "eval_cast error: invalid cast size(1): ", nullptr, op);
                return 1;
            }
            return 0;
        default:
            EvalReportError(ctx, "eval_cast error: invalid cast size(2): ", nullptr, op);
            return 1;
    }
}

// "@": bytes of device memory at the operand, taken big-endian.
int PrvDeref(DbgContextType* ctx, const LexToken* op, const LexToken& a, LexToken* out) {
    // Memory is read from the device, so dereferencing needs an attached debugger.
    if (!ctx->attached) {
        EvalReportError(ctx, "eval_deref ", "error: not attached to remote.", op);
        return 1;
    }
    if (a.kind != tok::VAL && a.kind != tok::ADDR) {
        EvalReportError(ctx, "eval_deref ", "error: illegal operand for: ", op);
        return 1;
    }
    uint16_t bytes;
    // The operator's size says how many bytes to read; an address-sized dereference reads 4.
    switch (op->size) {
        case 1:
        case 2:
        case 4:
            bytes = op->size;
            break;
        case sizeAddress:
            bytes = 4;
            break;
        default:
            EvalReportError(ctx, "eval_deref error: invalid cast size: ", nullptr, op);
            return 1;
    }
    uint8_t data[4] = {};
    // A read error is returned as the service reported it, with no message added here.
    if (uint16_t err = LangGetServices().readRemoteMem(a.value, data, ctx, bytes)) return err;
    uint32_t v = 0;
    // Bytes are assembled most significant first. 4E 56 at the address gives 0x4E56.
    for (uint16_t i = 0; i < bytes; ++i) v = (v << 8) | data[i];
    // An address-sized read is a 4-byte value, which arithmetic accepts.
    *out = LexToken{tok::VAL, bytes, 0, 0, a.column, v, nullptr};
    return 0;
}

int PrvRegAssign(DbgContextType* ctx, const LexToken* op, const LexToken& reg, const LexToken& r,
                 LexToken* out) {
    if (r.kind != tok::VAL) {
        EvalReportError(ctx, "eval_regAssign ", "error: illegal right operand for: ", op);
        return 1;
    }
    // The whole register block is saved, so a write the device refuses can be undone.
    DbgRegisterBlock saved = ctx->regs;
    if (reg.id == dbgRegSR) {
        // SR keeps only the low 16 bits of the value: assigning 0x12345 stores 0x2345.
        ctx->regs.sr = static_cast<uint16_t>(r.value);
    } else if (uint32_t* slot = RegisterSlot(ctx, reg.id)) {
        *slot = r.value;
    } else {
        EvalReportError(ctx, "eval_regAssign ", "error: unknown reg for: ", op);
        return 1;
    }
    const LangServices& services = LangGetServices();
    // The register window shows the new value before the write is sent. On failure it is refreshed
    // again with the restored block.
    services.refreshRegisterWindow(ctx);
    if (uint16_t err = services.writeRemoteRegisters(ctx, &ctx->regs)) {
        // The device kept its registers: so does the display.
        ctx->regs = saved;
        services.refreshRegisterWindow(ctx);
        return err;
    }
    uint32_t value = 0;
    // The result is read back from the block, not taken from the right operand. An SR assignment
    // therefore yields the truncated value, and SP yields whichever stack pointer it wrote.
    ReadRegister(ctx, reg.id, &value);
    *out = LexToken{tok::VAL, reg.size, 0, 0, reg.column, value, nullptr};
    return 0;
}

int PrvAssign(DbgContextType* ctx, const LexToken* op, const LexToken& l, LexToken& r, LexToken* out) {
    // A register target is handed to PrvRegAssign, which accepts only a VAL on the right.
    if (l.kind == tok::REG) return PrvRegAssign(ctx, op, l, r, out);
    if (l.kind != tok::VAR) {
        EvalReportError(ctx, "eval_assign ", "error: invalid left operand for:", op);
        return 1;
    }
    if (r.kind != tok::VAL && r.kind != tok::ADDR && r.kind != tok::STR && r.kind != tok::FLAGS) {
        EvalReportError(ctx, "eval_varAssign ", "error: invalid right operand for:", op);
        return 1;
    }
    // The variable token's value is the index of its value entry. An index that finds no entry
    // fails without a message of its own.
    SymEntryType* value = SymEntryIndexToPtr(ctx, static_cast<int32_t>(l.value));
    if (!value) return 1;
    if (int err = lex_setVarValuePtr(ctx, value, r.kind, r.size, r.value, r.str)) return err;
    *out = r;
    // The result now holds the text pointer. Clearing it out of r keeps the caller's clear of
    // right from freeing text the result still uses.
    r.str = nullptr;  // the result takes over the text
    return 0;
}

bool IsBinary(uint16_t op) {
    return op == dbgOpAdd || op == dbgOpSubtract || (op >= dbgOpMul && op <= dbgOpBXor) || op == dbgOpAssign;
}
bool IsUnary(uint16_t op) {
    return op == dbgOpUPlus || op == dbgOpUMinus || op == dbgOpBNot || op == dbgOpDeref || op == dbgOpCast;
}

// Unary operators find their operand in right, because PrvEvalOp leaves left empty for them.
// Operators not listed, such as multiply and the bitwise ones, go to PrvBinArith.
int PrvApply(DbgContextType* ctx, const LexToken* op, LexToken& left, LexToken& right, LexToken* out) {
    switch (op->id) {
        case dbgOpAdd:
        case dbgOpSubtract:
            return PrvAddSub(ctx, op, left, right, out);
        case dbgOpAssign:
            return PrvAssign(ctx, op, left, right, out);
        case dbgOpUPlus:
        case dbgOpUMinus:
        case dbgOpBNot:
            return PrvSignAndNot(ctx, op, right, out);
        case dbgOpCast:
            return PrvCast(ctx, op, right, out);
        case dbgOpDeref:
            return PrvDeref(ctx, op, right, out);
        default:
            return PrvBinArith(ctx, op, left, right, out);
    }
}

// Operands are popped from the eval stack, which is the right one first for binary operators,
// since the top holds the last operand pushed.
int PrvEvalOp(DbgContextType* ctx, const LexToken* op) {
    LexToken left{}, right{}, popped{}, result{};
    int err = 1;
    if (IsBinary(op->id)) {
        // An empty stack returns at once, because nothing has been taken that needs freeing.
        if (EvalStackPop(&ctx->evalStack, &popped) != 0) {
            EvalReportError(ctx, "eval_op error: expected 2 operands, but got none for: ", nullptr, op);
            return 1;
        }
        if (PrvGetValue(ctx, &right, &popped) != 0) {
            EvalReportError(ctx, "eval_op: error in GetValue(right) for: ", nullptr, op);
            goto done;
        }
        LexTokenClear(&popped);
        if (EvalStackPop(&ctx->evalStack, &popped) != 0) {
            EvalReportError(ctx, "eval_op error: expected 2 operands, but got only 1 for: ", nullptr, op);
            goto done;
        }
        // An assignment target is kept unresolved. Resolving it would turn a VAR or REG into its
        // value, and PrvAssign would then have nothing to assign to.
        if (op->id == dbgOpAssign) {
            left = popped;  // the target stays a VAR or REG
            // popped is emptied because left now owns its text, so the cleanup at done does not
            // free it twice.
            popped = LexToken{};
        } else if (PrvGetValue(ctx, &left, &popped) != 0) {
            EvalReportError(ctx, "eval_op: error in GetValue(left) for: ", nullptr, op);
            goto done;
        }
    } else if (IsUnary(op->id)) {
        if (EvalStackPop(&ctx->evalStack, &popped) != 0) {
            EvalReportError(ctx, "eval_op error: expected 1 operand, but got none for: ", nullptr, op);
            return 1;
        }
        if (PrvGetValue(ctx, &right, &popped) != 0) {
            EvalReportError(ctx, "eval_op: error in GetValue(unary) for: ", nullptr, op);
            goto done;
        }
    } else {
        EvalReportError(ctx, "eval_op error: unknown operator(1): ", nullptr, op);
        return 1;
    }
    err = PrvApply(ctx, op, left, right, &result);
    // eval_push clears the result on overflow and takes its text on success, so result needs no
    // clearing at done.
    if (err == 0 && !eval_push(&result, ctx)) {
        EvalReportError(ctx, "eval_op: eval_push failed: ", nullptr, op);
        err = 1;
    }
// Every path that has popped an entry comes here, so all temporaries are freed whether the
// operation worked or not.
done:
    LexTokenClear(&popped);
    LexTokenClear(&left);
    LexTokenClear(&right);
    return err;
}

// Verbose printing puts this kind prefix before an entry and a closing parenthesis with its size
// after it, as in VAL(...).l.
const char* KindPrefix(uint16_t kind) {
    switch (kind) {
        case tok::OP:
            return "OP(";
        case tok::CMD:
            return "CMD(";
        case tok::VAR:
            return "VAR(";
        case tok::VAL:
            return "VAL(";
        case tok::REG:
            return "REG(";
        case tok::STR:
            return "STR(";
        case tok::ADDR:
            return "ADDR(";
        case tok::FLAGS:
            return "FLAGS(";
        case tok::DELIM:
            return "DELIM(";
        case tok::TEMPLATE:
            return "TEMPLATE(";
        case tok::ALIAS:
            return "ALIAS(";
        default:
            return "";
    }
}

const char* OperatorName(uint16_t op) {
    static const char* const names[] = {
        nullptr,     "dbgOpAdd", "dbgOpSubtract", "dbgOpUPlus", "dbgOpUMinus", "dbgOpMul",    "dbgOpDiv",
        "dbgOpBAnd", "dbgOpBOr", "dbgOpBXor",     "dbgOpBNot",  "dbgOpDeref",  "dbgOpAssign", "dbgOpCast"};
    // Operator ids outside 1–13 have no name, and PrintEntry prints them in hex instead.
    return op >= 1 && op <= 13 ? names[op] : nullptr;
}

}  // namespace

LexToken* DbgEvalArg(DbgContextType* ctx, uint16_t index) {
    return EvalStackEntry(&ctx->evalStack, index);
}

void EvalStackClear(DbgContextType* ctx) {
    EvalStackClearAll(&ctx->evalStack);
}

// The message goes out first, then the optional second part and a newline. After that the
// offending entry is printed verbosely and its column is marked on the line.
void EvalReportError(DbgContextType* ctx, const char* message, const char* second, const LexToken* entry) {
    DbgPrint(ctx, message);
    if (second) DbgPrint(ctx, second);
    DbgPrint(ctx, "\n");
    if (entry) {
        PrintEntry(ctx, entry, true);
        lex_showColumn(ctx, entry->column);
    }
}

int eval_init(DbgContextType* ctx) {
    DbgPrint(ctx, "Initializing eval...\n");
    auto* entries = static_cast<LexToken*>(DbgAllocBuffer(sizeof(LexToken) * kEvalStackEntries));
    // The stack is initialised even when allocation fails, so that it holds a null buffer of its
    // given size rather than stale state.
    EvalStackInit(&ctx->evalStack, entries, kEvalStackEntries);
    if (!entries) {
        DbgPrint(ctx, "eval_init error: DbgAllocBuffer failed.\n");
        return 1;
    }
    return 0;
}

void eval_close(DbgContextType* ctx) {
    // The entries are cleared first to free their texts, then the buffer is freed. Re-initialising
    // last leaves no pointer to the freed buffer.
    EvalStackClear(ctx);
    DbgFreeBuffer(ctx->evalStack.entries);
    EvalStackInit(&ctx->evalStack, nullptr, 0);
}

void exec_init(DbgContextType* ctx) {
    DbgPrint(ctx, "Initializing exec...\n");
}

int eval_dupEntry(const LexToken* entry, DbgContextType* ctx, LexToken* copy) {
    // Only kinds from OP to ALIAS can be copied; any other kind is refused with a message.
    if (entry->kind < tok::OP || entry->kind > tok::ALIAS) {
        EvalReportError(ctx, "eval_dupEntry ", "error: unhandled entry type: ", entry);
        return 1;
    }
    *copy = *entry;
    // The copy's text pointer is nulled before duplicating. If the duplicate fails, the copy then
    // shares no text with the original.
    copy->str = nullptr;
    if (entry->str) {
        copy->str = HostStrDup(entry->str);
        if (!copy->str) {
            DbgPrint(ctx, "ERROR in eval_dupEntry: StrAllocCopy failed. \n");
            return 1;
        }
    }
    return 0;
}

LexToken* eval_push(LexToken* entry, DbgContextType* ctx) {
    LexToken* pushed = EvalStackPush(&ctx->evalStack, entry);
    // On overflow the entry is cleared here, so the caller must not free it again.
    if (!pushed) {
        EvalReportError(ctx, "eval_push error: eval stack overflow.", nullptr, entry);
        LexTokenClear(entry);
        return nullptr;
    }
    // Nulling the caller's pointer hands the text to the stack, so clearing the caller's token
    // later frees nothing.
    entry->str = nullptr;  // the stack owns the text now
    return pushed;
}

int eval_line(DbgContextType* ctx) {
    uint16_t resolveFrom = 0;
    // The parse stack is walked in order, with operands before their operator. For "1+1", two VAL
    // 1 entries are pushed, then the OP pops both and pushes VAL 2.
    for (uint16_t i = 0; i < ctx->parseStack.count; ++i) {
        const LexToken* entry = &ctx->parseStack.entries[i];
        switch (entry->kind) {
            case tok::OP:
                if (int err = PrvEvalOp(ctx, entry)) return err;
                break;
            case tok::CMD:
            case tok::VAR:
            case tok::VAL:
            case tok::REG:
            case tok::STR:
            case tok::ADDR:
            case tok::FLAGS:
            case tok::TEMPLATE:
            case tok::ALIAS: {
                LexToken copy{};
                if (eval_dupEntry(entry, ctx, &copy) != 0) return 1;
                if (!eval_push(&copy, ctx)) return 1;
                break;
            }
            case tok::DELIM:
                // A delimiter resolves variables and registers pushed since the last delimiter.
                // The next group starts from the current top.
                if (int err = PrvEvalEntries(ctx, resolveFrom)) return err;
                resolveFrom = ctx->evalStack.count;
                break;
            default:
                EvalReportError(ctx, "eval error: unhandled entry type: ", nullptr, entry);
                return 1;
        }
    }
    // Whatever follows the last delimiter is resolved here, so every non-CMD entry holds a value
    // when exec_line runs.
    return PrvEvalEntries(ctx, resolveFrom);
}

// An empty eval stack, as from a blank line with nothing to run, succeeds with no output.
uint16_t exec_line(DbgContextType* ctx) {
    const LexToken* first = DbgEvalArg(ctx, 0);
    if (!first) return 0;
    // A line that starts with a command is dispatched to the module that owns that command; its
    // arguments stay on the eval stack for it.
    if (first->kind == tok::CMD) return module_executeCommand(ctx, first->module);
    for (uint16_t i = 0; i < ctx->evalStack.count; ++i)
        PrintEntry(ctx, &ctx->evalStack.entries[i], ctx->debOut != 0);
    return 0;
}

int PrintEntry(DbgContextType* ctx, const LexToken* entry, bool verbose) {
    if (entry->kind < tok::OP || entry->kind > tok::ALIAS) {
        DbgPrint(ctx, verbose ? "PrintEntry error: unhandled entry(1):\n"
                              : "PrintEntry error: unexpected entry(2):\n");
        DbgPrint(ctx, "I don't do raw entries, yet!\n");
        return 1;
    }
    std::string text;
    if (verbose) text = KindPrefix(entry->kind);
    // The buffer has room for a whole command line plus the formatting around it.
    char buffer[kDbgLineChars + 64];
    switch (entry->kind) {
        case tok::OP:
            if (const char* name = OperatorName(entry->id)) {
                text += name;
            } else {
                std::snprintf(buffer, sizeof buffer, "$%08lx  ", static_cast<unsigned long>(entry->id));
                text += buffer;
            }
            break;
        case tok::CMD:
        case tok::VAR:
        case tok::REG:
        case tok::TEMPLATE:
        case tok::ALIAS: {
            const char* name = SymNameById(ctx, entry->kind, entry->module, entry->id);
            if (!name) {
                DbgPrint(ctx, "PrintEntry error: keyword not found:\n");
                return 1;
            }
            text += name;
            break;
        }
        case tok::VAL:
            CmdFormatValue(buffer, entry->value, entry->size, verbose);
            text += buffer;
            break;
        case tok::STR:
            text += '"';
            // Each character of a string passes through CmdPrintableChar before it is added, and a
            // null text prints as an empty string.
            for (const char* p = entry->str ? entry->str : ""; *p; ++p) text += CmdPrintableChar(*p);
            text += '"';
            break;
        case tok::ADDR:
            // An address is printed as its two halves: 0x00010080 gives 0001:0080.
            std::snprintf(buffer, sizeof buffer, "%04hx:%04hx",
                          static_cast<unsigned short>(entry->value >> 16),
                          static_cast<unsigned short>(entry->value & 0xFFFF));
            text += buffer;
            break;
        case tok::FLAGS:
            text += '\\';
            text += entry->str ? entry->str : "";
            break;
        default:
            break;  // DELIM: nothing
    }
    // The size suffix is added only in verbose form. A size outside the known ones stops the entry
    // from printing and yields an error.
    if (verbose) {
        text += ')';
        switch (entry->size) {
            case 0:
                break;
            case 1:
                text += ".b";
                break;
            case 2:
                text += ".w";
                break;
            case 4:
                text += ".l";
                break;
            case sizeAddress:
                text += ".a";
                break;
            case sizeSigned:
                text += ".s";
                break;
            default:
                DbgPrint(ctx, "PrintEntry error: unexpected entry size:\n");
                return 1;
        }
    }
    text += '\n';
    DbgPrint(ctx, text.c_str());
    return 0;
}

uint16_t DbgExecuteLine(DbgContextType* ctx, const char* line, uint8_t aliasLine) {
    // If loading the line fails, the call returns before either stack is touched.
    if (lex_loadLine(ctx, line, aliasLine) != 0) return 1;
    EvalStackClear(ctx);
    parse_clear(ctx);
    // Scanning starts again at the start of the newly loaded line.
    ctx->readPos = 0;
    uint16_t status = static_cast<uint16_t>(parse_line(ctx));
    // Each stage runs only if the one before it succeeded, and the first non-zero status is
    // returned.
    if (status == 0) status = static_cast<uint16_t>(eval_line(ctx));
    if (status == 0) status = exec_line(ctx);
    // Both stacks are cleared whatever the status, which frees every text they hold. The
    // user-abort state is also cleared, so it cannot stop the next line.
    EvalStackClear(ctx);
    parse_clear(ctx);
    HostClearUserAbort();
    return status;
}

}  // namespace quillwatch
