// The scanner of the command language, variables and aliases.
#include "quillwatch/engine/lang/Lexer.h"

#include <cstdio>
#include <cstring>

#include "quillwatch/engine/lang/LangServices.h"
#include "quillwatch/engine/lang/CommandModules.h"
#include "quillwatch/engine/lang/SymbolTable.h"

namespace quillwatch {

namespace {

// Every buffer sized from this adds one byte for the terminating zero, so a scanned string or
// flags word holds at most 256 characters.
constexpr int kMaxText = 256;  // longest string, flags word or name

// Matches the six ASCII white-space characters directly, so the result does not depend on the
// locale.
bool IsBlank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(int c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool IsOctDigit(int c) {
    return c >= '0' && c <= '7';
}
bool IsNameChar(int c) {
    return IsLetter(c) || IsDigit(c) || c == '_';
}
// Only ASCII capitals are changed; any other value, including bytes above 127, comes back as it
// was.
int ToLower(int c) {
    return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
}

// The next character of the line, or 0 at its end (the read position then stays).
int PrvReadChar(DbgContextType* ctx) {
    // The cast keeps bytes above 127 positive, so they never collide with the 0 end marker or with
    // negative values. Because the position does not move at the end, repeated reads there keep
    // returning 0.
    if (ctx->readPos >= kDbgLineChars || ctx->line[ctx->readPos] == '\0') return 0;
    return static_cast<unsigned char>(ctx->line[ctx->readPos++]);
}

// A 0 came from the end of the line without advancing, so it is not stepped back over; this keeps
// every read/unread pair balanced even at the end.
void PrvUnreadChar(DbgContextType* ctx, int c) {
    if (c != 0 && ctx->readPos > 0) --ctx->readPos;
}

// Reports a lexical error the one way all are reported and turns the token into TERROR.
void PrvLexError(DbgContextType* ctx, LexToken* token, const char* routine, const char* message) {
    // The column is taken before the line is skipped, so the caret points where the error was
    // found rather than at the end of the line.
    uint16_t column = ctx->readPos;
    lex_skipLine(ctx);
    if (ctx->debOut) DbgPrint(ctx, routine);
    DbgPrintf(ctx, "%s\n", message);
    lex_showColumn(ctx, column);
    // The token's starting column survives the clear, so callers can still tell where the failed
    // token began.
    uint16_t tokenColumn = token->column;
    LexTokenClear(token);
    token->kind = tok::TERROR;
    token->column = tokenColumn;
}

// Describes one number base: its error texts, its digit test and the digit counts that choose the
// value's size in bytes.
struct Radix {
    int base;
    const char* routine;
    const char* noDigits;
    bool (*isDigit)(int);
    int sizeBytes1;  // most digits that give size 1
    int sizeBytes2;  // most digits that give size 2 (0: always size 4)
};

// Hex: 1 or 2 digits give size 1, 3 or 4 give size 2, and more give size 4; $FF is size 1, $1234
// size 2, $12345 size 4.
constexpr Radix kHex{16, "lex_gethex ", "error: hex digits expected.", IsHexDigit, 2, 4};
// Binary: up to 8 digits give size 1, and up to 16 give size 2.
constexpr Radix kBin{
    2, "lex_getbin ", "error: binary digits expected.", [](int c) { return c == '0' || c == '1'; }, 8, 16};
// Decimal has sizeBytes1 of 0, so every decimal number gets size 4.
constexpr Radix kDec{10, "lex_getdec ", "error: decimal digits expected.", IsDigit, 0, 0};
// Octal: up to 2 digits give size 1, and up to 5 give size 2.
constexpr Radix kOct{8, "lex_getoct ", "error: octal digits expected.", IsOctDigit, 2, 5};

// Only valid after a digit test has passed: a letter maps through its lower case minus 87, so 'a'
// (97) gives 10 and 'F' gives 15.
int DigitValue(int c) {
    return IsDigit(c) ? c - '0' : ToLower(c) - 87;
}

// Scans a number after its radix character: a run of signs, then digits (at most `limit` when
// non-zero), accumulated in 32 bits; a number that needs more is an error. The size follows the
// number of digits written.
bool PrvGetNumber(DbgContextType* ctx, LexToken* token, const Radix& radix, int limit, uint32_t* value,
                  uint16_t* size) {
    // Each '-' flips the sign and each '+' is skipped, so "-+-3" ends positive and "--5" is 5.
    bool negative = false;
    for (int c = PrvReadChar(ctx);; c = PrvReadChar(ctx)) {
        if (c == '-') {
            negative = !negative;
        } else if (c != '+') {
            PrvUnreadChar(ctx, c);
            break;
        }
    }
    uint32_t v = 0;
    int digits = 0;
    // A limit of 0 means no limit; the string escapes pass 2 for \x and 3 for octal.
    while (limit == 0 || digits < limit) {
        int c = PrvReadChar(ctx);
        if (!radix.isDigit(c)) {
            PrvUnreadChar(ctx, c);
            break;
        }
        // Computed in 64 bits, so the overflow is seen before it is stored. For example, $FFFFFFFF
        // followed by one more hex digit gives 0xFFFFFFFF0 plus that digit, which is refused.
        const uint64_t next =
            uint64_t{v} * static_cast<uint32_t>(radix.base) + static_cast<uint32_t>(DigitValue(c));
        if (next > 0xFFFFFFFFu) {
            // A number that does not fit in 32 bits is refused rather than cut to its low bits.
            PrvLexError(ctx, token, radix.routine, "error: number too large.");
            return false;
        }
        v = static_cast<uint32_t>(next);
        ++digits;
    }
    // A sign with no digit after it, such as "$-", lands here too.
    if (digits == 0) {
        PrvLexError(ctx, token, radix.routine, radix.noDigits);
        return false;
    }
    *value = negative ? 0u - v : v;
    // The size follows the number of digits written, not the value. So "$-1" is size 1 even though
    // its value is 0xFFFFFFFF, and "$0001" is size 2.
    if (radix.sizeBytes1 == 0 || digits > radix.sizeBytes2)
        *size = 4;
    else
        *size = digits <= radix.sizeBytes1 ? 1 : 2;
    return true;
}

// Collects the characters up to the closing delimiter with their escapes into `out` (which holds
// kMaxText + 1 bytes). False after reporting an error.
bool PrvGetString(DbgContextType* ctx, LexToken* token, int delimiter, const char* routine, char* out,
                  int* length) {
    // n counts the stored bytes; it never passes kMaxText, so out[n] always has room for the
    // terminator.
    int n = 0;
    for (;;) {
        int c = PrvReadChar(ctx);
        if (c == delimiter) break;
        if (c == 0) {
            PrvLexError(ctx, token, routine, "error: unexpected end of line.");
            return false;
        }
        if (c == '\\') {
            // If the backslash is the last character, e is 0. That 0 falls through to the default
            // case and is caught as an end of line by the check further down.
            int e = PrvReadChar(ctx);
            switch (e) {
                case 'a':
                    c = 7;
                    break;
                case 'b':
                    c = 8;
                    break;
                case 'f':
                    c = 12;
                    break;
                case 'n':
                    c = 10;
                    break;
                case 'r':
                    c = 13;
                    break;
                case 't':
                    c = 9;
                    break;
                case 'v':
                    c = 11;
                    break;
                // At most two hex digits are taken, so "\x414" is 'A' followed by '4'; the mask
                // keeps the result to one byte.
                case 'x': {
                    uint32_t v;
                    uint16_t size;
                    if (!PrvGetNumber(ctx, token, kHex, 2, &v, &size)) return false;
                    c = static_cast<int>(v & 0xFF);
                    break;
                }
                default:
                    // The digit is pushed back so the number scan sees it. Up to three octal
                    // digits are read, so "\101" is 'A' and "\1012" is 'A' followed by '2'.
                    if (IsOctDigit(e)) {
                        PrvUnreadChar(ctx, e);
                        uint32_t v;
                        uint16_t size;
                        if (!PrvGetNumber(ctx, token, kOct, 3, &v, &size)) return false;
                        c = static_cast<int>(v & 0xFF);
                    } else {
                        c = e;  // the quotes, '?', the backslash and any other character stand for themselves
                    }
                    break;
            }
            // Any escape that yields byte zero, such as \0 or \400 after masking, is refused along
            // with a bare trailing backslash, since the text is kept zero-terminated.
            if (c == 0) {
                PrvLexError(ctx, token, routine, "error: unexpected end of line.");
                return false;
            }
        }
        // The length is checked before storing, so the 257th character is refused.
        if (n >= kMaxText) {
            PrvLexError(ctx, token, routine, "error: string is too long.");
            return false;
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    *length = n;
    return true;
}

// The token gets a heap copy of the text. If that copy fails, the token becomes TERROR rather than
// a STR with a null pointer.
void PrvScanString(DbgContextType* ctx, LexToken* token) {
    char text[kMaxText + 1];
    int length;
    if (!PrvGetString(ctx, token, '"', "lex_gets ", text, &length)) return;
    token->str = HostStrDup(text);
    if (!token->str) {
        PrvLexError(ctx, token, "lex_gets ", "error: DbgAllocBuffer failed.");
        return;
    }
    token->kind = tok::STR;
}

// Escapes apply here as in strings. An empty pair of quotes is an error.
void PrvScanCharConstant(DbgContextType* ctx, LexToken* token) {
    char text[kMaxText + 1];
    int length;
    if (!PrvGetString(ctx, token, '\'', "lex_getCharConstant ", text, &length)) return;
    if (length == 0) {
        PrvLexError(ctx, token, "lex_getCharConstant ", "error: character constant expected.");
        return;
    }
    // Bytes are packed with the first character most significant, so 'AB' is 0x4142 with size 2.
    // Three characters get size 4 with a zero top byte. Characters past the fourth are dropped.
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    token->kind = tok::VAL;
    if (length == 1) {
        token->size = 1;
        token->value = b[0];
    } else if (length == 2) {
        token->size = 2;
        token->value = (uint32_t{b[0]} << 8) | b[1];
    } else if (length == 3) {
        token->size = 4;
        token->value = (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
    } else {
        token->size = 4;
        token->value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    }
}

// The word runs until a blank or the end of the line, with no escapes; a ';' inside it is kept as
// text. A lone backslash gives an empty FLAGS string.
void PrvScanFlags(DbgContextType* ctx, LexToken* token) {
    char text[kMaxText + 1];
    int n = 0;
    for (int c = PrvReadChar(ctx); c != 0; c = PrvReadChar(ctx)) {
        if (IsBlank(c)) {
            PrvUnreadChar(ctx, c);
            break;
        }
        if (n >= kMaxText) {
            PrvLexError(ctx, token, "lex_getFlags ", "error: flags string is too long.");
            return;
        }
        text[n++] = static_cast<char>(c);
    }
    text[n] = '\0';
    token->str = HostStrDup(text);
    if (!token->str) {
        PrvLexError(ctx, token, "lex_getFlags ", "error: DbgAllocBuffer failed.");
        return;
    }
    token->kind = tok::FLAGS;
}

// No digit limit is passed, so the 32-bit overflow check is the only bound on length.
void PrvScanNumber(DbgContextType* ctx, LexToken* token, const Radix& radix) {
    uint32_t value;
    uint16_t size;
    if (!PrvGetNumber(ctx, token, radix, 0, &value, &size)) return;
    token->kind = tok::VAL;
    token->size = size;
    token->value = value;
}

// Size of a cast suffix letter, or 0.
uint16_t CastSize(int c) {
    switch (ToLower(c)) {
        case 'a':
            return sizeAddress;
        case 'b':
            return 1;
        case 'l':
            return 4;
        case 's':
            return sizeSigned;
        case 'w':
            return 2;
        default:
            return 0;
    }
}

// ":" : the start of the routine that holds the program counter.
void PrvScanRoutineStart(DbgContextType* ctx, LexToken* token) {
    // This token reads the program counter from the saved registers, so it needs a remote to be
    // attached.
    if (!ctx->attached) {
        PrvLexError(ctx, token, "lex_scan ", "Error: not attached to remote.");
        return;
    }
    uint32_t pc = ctx->regs.pc;
    // The cached routine bounds are reused while pc lies in [routineStart, routineEnd). Otherwise
    // updateRoutine is asked to refresh them, and a negative result is reported as failure.
    if (!(pc >= ctx->routineStart && pc < ctx->routineEnd) && LangGetServices().updateRoutine(ctx, pc) < 0) {
        PrvLexError(ctx, token, "lex_scan ", "Error: unable to find start of routine.");
        return;
    }
    token->kind = tok::VAL;
    token->size = 4;
    token->value = ctx->routineStart;
}

// '@' alone dereferences with size 4; ".b", ".w", ".l" and ".a" pick the size, and ".s" is refused
// here even though it is a valid cast.
void PrvScanDeref(DbgContextType* ctx, LexToken* token) {
    token->kind = tok::TAT;
    token->size = 4;
    int c1 = PrvReadChar(ctx);
    if (c1 == '.') {
        int c2 = PrvReadChar(ctx);
        switch (ToLower(c2)) {
            case 'b':
                token->size = 1;
                return;
            case 'w':
                token->size = 2;
                return;
            case 'l':
                token->size = 4;
                return;
            case 'a':
                token->size = sizeAddress;
                return;
            case 's':
                PrvLexError(ctx, token, "lex_scan ", "Error: invalid deref size specifier.");
                return;
            // c2 and then c1 are pushed back in reverse order, so "@.x" leaves ".x" to be scanned
            // next.
            default:
                PrvUnreadChar(ctx, c2);
                break;
        }
    }
    PrvUnreadChar(ctx, c1);
}

}  // namespace

// Resets the read position, creates the symbol table, then installs the keywords. The first
// non-zero error is returned and stops the rest.
int lex_init(DbgContextType* ctx) {
    DbgPrint(ctx, "Initializing lex...\n");
    ctx->readPos = 0;
    if (int err = SymCreateTable(ctx)) return err;
    return KeywordInstallList(ctx);
}

// Leading and trailing blanks are trimmed before the length check, so surrounding white space
// never makes a line too long. The terminator is written at index length, which can be
// kDbgLineChars.
int lex_loadLine(DbgContextType* ctx, const char* text, uint8_t aliasLine) {
    while (IsBlank(static_cast<unsigned char>(*text))) ++text;
    size_t length = std::strlen(text);
    while (length > 0 && IsBlank(static_cast<unsigned char>(text[length - 1]))) --length;
    if (length > kDbgLineChars) {
        DbgPrint(ctx, "ERROR: command line is too long.\n");
        return 1;
    }
    std::memcpy(ctx->line, text, length);
    ctx->line[length] = '\0';
    ctx->readPos = 0;
    ctx->aliasLine = aliasLine;
    return 0;
}

// Consumes the rest of the line, so the next lex_scan returns TEOL.
void lex_skipLine(DbgContextType* ctx) {
    while (PrvReadChar(ctx) != 0) {
    }
}

// Tabs in the line are copied into the padding so the caret lines up under tabbed text. The buffer
// leaves room for the caret, the newline and the terminator past kDbgLineChars padding characters.
void lex_showColumn(DbgContextType* ctx, uint16_t column) {
    char caret[kDbgLineChars + 3];
    int n = 0;
    for (; n < column && n < kDbgLineChars; ++n) caret[n] = ctx->line[n] == '\t' ? '\t' : ' ';
    caret[n++] = '^';
    caret[n++] = '\n';
    caret[n] = '\0';
    DbgPrintf(ctx, "%s\n", ctx->line);
    DbgPrint(ctx, caret);
}

// buffer must hold 16 bytes. A kind with no name here is printed as '$' and eight hex digits.
const char* lex_tokenName(char* buffer, uint16_t kind) {
    const char* name = nullptr;
    switch (kind) {
        case tok::TEOL:
            name = "TEOL";
            break;
        case tok::OP:
            name = "OP";
            break;
        case tok::CMD:
            name = "CMD";
            break;
        case tok::VAR:
            name = "VAR";
            break;
        case tok::VAL:
            name = "VAL";
            break;
        case tok::REG:
            name = "REG";
            break;
        case tok::STR:
            name = "STR";
            break;
        case tok::ADDR:
            name = "ADDR";
            break;
        case tok::FLAGS:
            name = "FLAGS";
            break;
        case tok::TEMPLATE:
            name = "TEMPLATE";
            break;
        case tok::ALIAS:
            name = "ALIAS";
            break;
        case tok::TBLANK:
            name = "TBLANK";
            break;
        case tok::TLPAREN:
            name = "TLPAREN";
            break;
        case tok::TRPAREN:
            name = "TRPAREN";
            break;
        case tok::TPLUS:
            name = "TPLUS";
            break;
        case tok::TMINUS:
            name = "TMINUS";
            break;
        case tok::TEQUALS:
            name = "TEQUALS";
            break;
        case tok::TAMP:
            name = "TAMP";
            break;
        case tok::TVBAR:
            name = "TVBAR";
            break;
        case tok::TTILDE:
            name = "TTILDE";
            break;
        case tok::TAST:
            name = "TAST";
            break;
        case tok::TFSLASH:
            name = "TFSLASH";
            break;
        case tok::TAT:
            name = "TAT";
            break;
        case tok::TCOLON:
            name = "TCOLON";
            break;
        case tok::TCARET:
            name = "TCARET";
            break;
        case tok::TCAST:
            name = "TCAST";
            break;
        case tok::TTYPEDEF:
            name = "TTYPEDEF";
            break;
        case tok::TSTRUCT:
            name = "TSTRUCT";
            break;
        case tok::TERROR:
            name = "TERROR";
            break;
        default:
            break;
    }
    if (name) {
        std::snprintf(buffer, 16, "%s", name);
    } else {
        std::snprintf(buffer, 16, "$%08lx  ", static_cast<unsigned long>(kind));
    }
    return buffer;
}

// Copies the symbol's data into the token. For kinds that own text, the token gets its own copy,
// with a null entry string copied as empty, so freeing the token leaves the symbol untouched.
// Returns 1 if that copy fails.
int lex_getValuePtr(DbgContextType* ctx, const SymEntryType* entry, LexToken* token) {
    token->kind = entry->kind;
    token->size = entry->size;
    token->id = entry->id;
    token->module = entry->module;
    token->value = entry->value;
    token->str = nullptr;
    if (LexKindOwnsText(entry->kind)) {
        token->str = HostStrDup(entry->str ? entry->str : "");
        if (!token->str) {
            DbgPrint(ctx, "ERROR in lex_getValuePtr: StrAllocCopy failed.\n");
            return 1;
        }
    }
    return 0;
}

// Checks run in this order: end of line, ';' comment, a run of blanks, a name, a cast suffix, then
// a single leading character.
LexToken* lex_scan(LexToken* token, DbgContextType* ctx) {
    LexTokenClear(token);
    // The column is recorded before reading, so it marks the first character of the token.
    token->column = ctx->readPos;

    int c = PrvReadChar(ctx);
    if (c == 0) {
        token->kind = tok::TEOL;
        return token;
    }
    if (c == ';') {
        lex_skipLine(ctx);
        token->kind = tok::TEOL;
        return token;
    }
    if (IsBlank(c)) {
        do {
            c = PrvReadChar(ctx);
        } while (IsBlank(c));
        // Trailing blanks or blanks before a comment give TEOL, so TBLANK only ever separates two
        // tokens.
        if (c == 0 || c == ';') {
            lex_skipLine(ctx);
            token->kind = tok::TEOL;
        } else {
            PrvUnreadChar(ctx, c);
            token->kind = tok::TBLANK;
        }
        return token;
    }
    // The character is pushed back so the name and suffix scans below can read it again from the
    // start.
    PrvUnreadChar(ctx, c);

    // A name: a known one is its symbol's token; an unknown one is read again as what follows.
    if (IsLetter(c) || c == '_') {
        // A name cannot be longer than the line, so kDbgLineChars + 1 bytes always hold it.
        char name[kDbgLineChars + 1];
        int n = 0;
        for (int d = PrvReadChar(ctx); d != 0; d = PrvReadChar(ctx)) {
            if (!IsNameChar(d)) {
                PrvUnreadChar(ctx, d);
                break;
            }
            name[n++] = static_cast<char>(d);
        }
        name[n] = '\0';
        if (const SymEntryType* sym = SymFindByName(ctx, name)) {
            if (lex_getValuePtr(ctx, sym, token) != 0) {
                uint16_t column = token->column;
                LexTokenClear(token);
                token->kind = tok::TERROR;
                token->column = column;
            }
            return token;
        }
        // An unknown name is rewound to its first character, so "ab12" is read by the default case
        // as the hex number 0xAB12, while "xyz" ends as an unknown lexeme because 'x' is not a hex
        // digit.
        ctx->readPos = static_cast<uint16_t>(ctx->readPos - n);
    }

    // A size suffix.
    int c1 = PrvReadChar(ctx);
    if (c1 == '.') {
        int c2 = PrvReadChar(ctx);
        if (uint16_t size = CastSize(c2)) {
            token->kind = tok::TCAST;
            token->size = size;
            return token;
        }
        PrvUnreadChar(ctx, c2);
    }
    PrvUnreadChar(ctx, c1);

    // Each case reads the rest of its token from the character after c.
    c = PrvReadChar(ctx);
    switch (c) {
        case '"':
            PrvScanString(ctx, token);
            break;
        case '#':
            PrvScanNumber(ctx, token, kDec);
            break;
        case '$':
            PrvScanNumber(ctx, token, kHex);
            break;
        case '%':
            PrvScanNumber(ctx, token, kBin);
            break;
        case '\'':
            PrvScanCharConstant(ctx, token);
            break;
        case '&':
            token->kind = tok::TAMP;
            break;
        case '(':
            token->kind = tok::TLPAREN;
            break;
        case ')':
            token->kind = tok::TRPAREN;
            break;
        case '*':
            token->kind = tok::TAST;
            break;
        case '+':
            token->kind = tok::TPLUS;
            break;
        case '-':
            token->kind = tok::TMINUS;
            break;
        case '/':
            token->kind = tok::TFSLASH;
            break;
        case '=':
            token->kind = tok::TEQUALS;
            break;
        case '>':
            // '>' is the field token.
            token->kind = tok::TFIELD;
            break;
        case '[':
            token->kind = tok::TLBRACKET;
            break;
        case ']':
            token->kind = tok::TRBRACKET;
            break;
        case '^':
            token->kind = tok::TCARET;
            break;
        case '|':
            token->kind = tok::TVBAR;
            break;
        case '~':
            token->kind = tok::TTILDE;
            break;
        case '.':
            token->kind = tok::VAL;
            token->size = 4;
            token->value = ctx->dotAddress;
            break;
        case ':':
            PrvScanRoutineStart(ctx, token);
            break;
        // '?' is the help command of module 0 and needs no name lookup.
        case '?':
            token->kind = tok::CMD;
            token->id = dbgCmdHelp;
            token->module = 0;
            break;
        case '@':
            PrvScanDeref(ctx, token);
            break;
        case '\\':
            PrvScanFlags(ctx, token);
            break;
        // Digits without a radix character are hex, so "10" is 16; use '#' for decimal.
        default:
            PrvUnreadChar(ctx, c);
            if (IsHexDigit(c)) {
                PrvScanNumber(ctx, token, kHex);
            } else {
                PrvLexError(ctx, token, "lex_scan ", "error: unknown lexeme.");
            }
            break;
    }
    return token;
}

// A variable's value field holds the index of its value entry, not a pointer, because installing
// symbols can move the table.
SymEntryType* lex_varValueEntry(DbgContextType* ctx, const SymEntryType* var) {
    return SymEntryIndexToPtr(ctx, static_cast<int32_t>(var->value));
}

// A variable is two entries: the named VAR and a nameless VAL that holds its current value.
// Redefining is refused for non-variables and for debugger variables; any other variable is
// replaced after a warning.
int lex_defineVar(DbgContextType* ctx, const char* name, uint16_t module, uint16_t id,
                  SymEntryType** valueEntry) {
    if (valueEntry) *valueEntry = nullptr;
    if (SymEntryType* old = SymFindByName(ctx, name)) {
        if (old->kind != tok::VAR) {
            DbgPrint(ctx, "ERROR: illegal attempt to redefine symbol type.\n");
            return 1;
        }
        if (old->module == kModuleDebugger) {
            DbgPrint(ctx, "ERROR: illegal attempt to redefine a debugger variable.\n");
            return 1;
        }
        DbgPrintf(ctx, "WARNING: redefining variable: %s\n", name);
        // The old value entry goes with its variable, so that redefinitions do not leak slots.
        SymEntryType* oldValue = SymEntryIndexToPtr(ctx, static_cast<int32_t>(old->value));
        // The old value entry is removed only if it is nameless, so a named symbol found at that
        // index is left in place.
        if (oldValue && oldValue->name && oldValue->name->name[0] == '\0') SymRemove(ctx, oldValue);
        SymRemove(ctx, old);
    }
    // Installing may grow (move) the table: hold entries by index between installs.
    SymEntryType* var;
    if (SymInstallSymbol(ctx, name, tok::VAR, module, id, 0, 0, nullptr, &var) != 0) {
        DbgPrint(ctx, "ERROR in lex_defineVar: SymInstallSymbol failed(1).\n");
        return 1;
    }
    int32_t varIndex = SymEntryPtrToIndex(ctx, var);
    SymEntryType* value;
    // The value entry starts as a 4-byte zero until lex_setVarValuePtr sets it.
    if (SymInstallSymbol(ctx, "", tok::VAL, module, id, 4, 0, nullptr, &value) != 0) {
        DbgPrint(ctx, "ERROR in lex_defineVar: SymInstallSymbol failed(2).\n");
        SymRemove(ctx, SymEntryIndexToPtr(ctx, varIndex));
        return 1;
    }
    int32_t valueIndex = SymEntryPtrToIndex(ctx, value);
    // The second install may have moved the table, so the variable pointer is fetched again from
    // its index.
    var = SymEntryIndexToPtr(ctx, varIndex);
    // On failure both new entries are removed, so no half-defined variable is left behind.
    if (valueIndex < 0 || !var) {
        DbgPrint(ctx, "ERROR in lex_defineVar: SymEntryPtrToIndex failed.\n");
        SymRemove(ctx, value);
        if (var) SymRemove(ctx, var);
        return 1;
    }
    var->value = static_cast<uint32_t>(valueIndex);
    if (valueEntry) *valueEntry = value;
    return 0;
}

// Numbers drop any old text. Text is copied before the old text is freed, so a failed copy leaves
// the old value intact. Any other kind is refused with the entry unchanged.
int lex_setVarValuePtr(DbgContextType* ctx, SymEntryType* valueEntry, uint16_t kind, uint16_t size,
                       uint32_t value, const char* str) {
    switch (kind) {
        case tok::VAL:
        case tok::ADDR:
            DbgFreeBuffer(valueEntry->str);
            valueEntry->str = nullptr;
            valueEntry->value = value;
            break;
        case tok::STR:
        case tok::FLAGS: {
            char* copy = HostStrDup(str ? str : "");
            if (!copy) {
                DbgPrint(ctx, "lex_setVarValuePtr error: DbgAllocBuffer failed.\n");
                return 1;
            }
            DbgFreeBuffer(valueEntry->str);
            valueEntry->str = copy;
            valueEntry->value = 0;
            break;
        }
        default:
            DbgPrint(ctx, "lex_setVarValuePtr error: passed invalid value type.\n");
            return 1;
    }
    valueEntry->kind = kind;
    valueEntry->size = size;

    // Tell the module that owns the variable.
    int32_t index = SymEntryPtrToIndex(ctx, valueEntry);
    for (int32_t i = 0; index >= 0 && i < ctx->symbols->count; ++i) {
        const SymEntryType& var = ctx->symbols->entries[i];
        if (var.name && var.kind == tok::VAR && var.value == static_cast<uint32_t>(index)) {
            return module_varChanged(ctx, var.module, var.id, valueEntry);
        }
    }
    return 0;
}

int lex_setVar(DbgContextType* ctx, uint16_t module, uint16_t id, uint16_t kind, uint16_t size,
               uint32_t value, const char* str) {
    // Looks up the variable by module and id rather than by name, then follows its index to the
    // value entry.
    SymEntryType* var = SymFindById(ctx, tok::VAR, module, id);
    SymEntryType* valueEntry = var ? lex_varValueEntry(ctx, var) : nullptr;
    if (!valueEntry) {
        DbgPrint(ctx, "lex_setVar error: variable not found\n");
        return 1;
    }
    return lex_setVarValuePtr(ctx, valueEntry, kind, size, value, str);
}

// Unlike variables, an alias is replaced without a warning. Replacing one with a different kind of
// symbol is refused.
int lex_defineAlias(DbgContextType* ctx, const char* name, const char* text, uint16_t module, uint16_t id) {
    if (SymEntryType* old = SymFindByName(ctx, name)) {
        if (old->kind != tok::ALIAS) {
            DbgPrint(ctx, "ERROR: illegal attempt to redefine symbol type.\n");
            return 1;
        }
        SymRemove(ctx, old);
    }
    char* copy = HostStrDup(text);
    if (!copy) {
        DbgPrint(ctx, "ERROR in lex_defineAlias: could not allocate a copy of the alias.\n");
        return 1;
    }
    // On success the copy stays with the new entry; on failure it is freed here so it does not
    // leak.
    if (SymInstallSymbol(ctx, name, tok::ALIAS, module, id, 0, 0, copy, nullptr) != 0) {
        DbgFreeBuffer(copy);
        return 1;
    }
    return 0;
}

int lex_showAlias(DbgContextType* ctx, const char* name) {
    const SymEntryType* e = SymFindByName(ctx, name);
    if (!e) {
        DbgPrint(ctx, "ERROR: alias not found.\n");
        return 1;
    }
    if (e->kind != tok::ALIAS) {
        DbgPrint(ctx, "ERROR: not an alias.\n");
        return 1;
    }
    // A null alias text prints as an empty line.
    DbgPrintf(ctx, "%s\n", e->str ? e->str : "");
    return 0;
}

}  // namespace quillwatch
