// The evaluator and the line runner: printed values, error texts with their carets, variables,
// registers and aliases, all through DbgExecuteLine.
#include <string>

#include "quillwatch/engine/lang/Lexer.h"
#include "quillwatch/engine/lang/SymbolTable.h"
#include "quillwatch/engine/lang/tests/LangTestSupport.h"

namespace quillwatch {
namespace {

// Adds nothing to LangTest; the tests below use its ctx, Run, status, Console and ClearConsole.
class EvaluatorTest : public LangTest {};

// One input line and the exact text Run must return for it, so each table below is a list of these
// pairs.
struct LineCase {
    const char* line;
    const char* output;
};

// Each value prints as hex sized to the value, unsigned decimal, signed decimal and its bytes as
// characters, with a dot for each unprintable byte. For example, "12345678.w" keeps the low word
// 0x5678, which is #22136, and prints as 'Vx'. "-1" prints #4294967295 and #-1, so the sign shows
// only in the third column.
TEST_F(EvaluatorTest, ExpressionValues) {
    const LineCase cases[] = {
        {"1+2", "$03  #3  #3  '.'\n"},
        {"FF+1", "$100  #256  #256  '.'\n"},  // the result keeps the larger size, unmasked
        {"41", "$41  #65  #65  'A'\n"},
        {"'AB'", "$4142  #16706  #16706  'AB'\n"},
        {"#1094861636", "$41424344  #1094861636  #1094861636  'ABCD'\n"},
        {"-1", "$ffffffff  #4294967295  #-1  '.'\n"},
        {"FFFF.s", "$ffffffff  #4294967295  #-1  '..'\n"},
        {"FF.s", "$ff  #255  #255  '.'\n"},
        {"12345678.w", "$5678  #22136  #22136  'Vx'\n"},
        {"1234.b", "$34  #52  #52  '4'\n"},
        {"1.l", "$00000001  #1  #1  '....'\n"},
        {"1.w+#70000", "$00011171  #70001  #70001  '...q'\n"},
        {"7*6", "$2a  #42  #42  '*'\n"},
        {"7/2", "$03  #3  #3  '.'\n"},
        {"F0&3C", "$30  #48  #48  '0'\n"},
        {"F0|F", "$ff  #255  #255  '.'\n"},
        {"F0^FF", "$0f  #15  #15  '.'\n"},
        {"~0.w", "$ffffffff  #4294967295  #-1  '..'\n"},
        {"2*(3+4)", "$0e  #14  #14  '.'\n"},
        {"true", "$01  #1  #1  '.'\n"},
        {"srSMask", "$2000  #8192  #8192  ' .'\n"},
        {"1 2", "$01  #1  #1  '.'\n$02  #2  #2  '.'\n"},
        {"\"hi\\n\"", "\"hi.\"\n"},
        {"\\opt", "\\opt\n"},
        // Segmented addresses: a short number is the high half; arithmetic wraps the low half.
        {"1000.a+10", "1000:0010\n"},
        {"10+1000.a", "1000:0010\n"},
        {"0000FFFF.a+1", "0000:0000\n"},
        {"1.a-1", "0001:ffff\n"},
        {"12345678.a", "1234:5678\n"},
        {"1000.a.w", "$0000  #0  #0  '..'\n"},
    };
    // Streaming the line into each expectation names the failing case; every case here must also
    // leave status at 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.line), c.output) << c.line;
        EXPECT_EQ(status, 0) << c.line;
    }
}

// With debOut set, each entry prints in its verbose form. A VAL shows the full 32-bit value first
// and its size suffix after, so "1+2" ends in .b while "FFFF.s" keeps .w.
TEST_F(EvaluatorTest, VerboseEntriesWithDebOut) {
    ctx->debOut = 1;
    const LineCase cases[] = {
        {"1+2", "VAL($00000003  $03  #3  #3  '.').b\n"},
        {"FFFF.s", "VAL($ffffffff  $ffffffff  #4294967295  #-1  '..').w\n"},
        {"1000.a", "ADDR(1000:0000).l\n"},
        {"\"s\"", "STR(\"s\")\n"},
        {"\\f", "FLAGS(\\f)\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.line), c.output) << c.line;
}

// Errors print the operation's prefix and message, the entry in verbose form, and the line with a
// caret under the entry; nothing of the line runs after them.
TEST_F(EvaluatorTest, ErrorTexts) {
    // In "1000.a-1000.a" the caret sits at column 6, under the '-', because the error belongs to
    // the operator entry. In "1 PC" the 1 is not printed either, so a failing line prints only its
    // error.
    const LineCase cases[] = {
        {"10/0", "eval_binArithOp error: division by zero attempted:\nOP(dbgOpDiv)\n10/0\n  ^\n"},
        {"1000.a-1000.a",
         "eval_sub error: invalid operand(s) for:\nOP(dbgOpSubtract)\n1000.a-1000.a\n      ^\n"},
        {"1-1000.a", "eval_sub error: invalid operand(s) for:\nOP(dbgOpSubtract)\n1-1000.a\n ^\n"},
        {"\"a\"+1", "eval_add error: invalid operand(s) for: \nOP(dbgOpAdd)\n\"a\"+1\n   ^\n"},
        {"\"a\"*2", "eval_binArithOp error: invalid operand(s) for:\nOP(dbgOpMul)\n\"a\"*2\n   ^\n"},
        {"-\"s\"", "eval_signAndNot error: invalid operand for: \nOP(dbgOpUMinus)\n-\"s\"\n^\n"},
        {"\"s\".w", "eval_cast error: invalid operand for cast: \nOP(dbgOpCast).w\n\"s\".w\n   ^\n"},
        {"1=2", "eval_assign error: invalid left operand for:\nOP(dbgOpAssign)\n1=2\n ^\n"},
        {"@1000", "eval_deref error: not attached to remote.\nOP(dbgOpDeref).l\n@1000\n^\n"},
        {"1 PC",
         "eval_getRegValue error: not attached to remote.\nREG(PC).l\n1 PC\n  ^\n"},
    };
    // Every case must leave a nonzero status as well as the error text.
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.line), c.output) << c.line;
        EXPECT_NE(status, 0) << c.line;
    }
}

// 257 characters give status 1 and no value. Exactly 256 are still accepted, and the 248 leading
// zeros do not widen the result: 11111111 prints as a 32-bit value.
TEST_F(EvaluatorTest, LinesOver256CharactersAreRefused) {
    EXPECT_EQ(Run(std::string(257, '1')), "ERROR: command line is too long.\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Run(std::string(248, '0') + "11111111"), "$11111111  #286331153  #286331153  '....'\n");
}

// SR 0x2704 has bit 0x2000 set (the srSMask value in ExpressionValues), so SP and A7 read the SSP.
// Attached must be set first, since a register read otherwise fails as in ErrorTexts.
TEST_F(EvaluatorTest, RegistersFollowTheStatusRegister) {
    ctx->regs.pc = 0x10C0;
    ctx->regs.usp = 0x100;
    ctx->regs.ssp = 0x200;
    ctx->regs.d[3] = 0x41424344;
    ctx->regs.a[6] = 0x7FF0;
    ctx->regs.sr = 0x2704;
    EXPECT_EQ(Run("Attached=1"), "$01  #1  #1  '.'\n");
    EXPECT_EQ(ctx->attached, 1);
    EXPECT_EQ(Run("PC"), "$000010c0  #4288  #4288  '....'\n");
    EXPECT_EQ(Run("SP"), "$00000200  #512  #512  '....'\n");  // supervisor: the SSP
    EXPECT_EQ(Run("SR"), "$2704  #9988  #9988  ''.'\n");
    // D3 0x41424344 shows as 'ABCD'; A6 0x7FF0 plus 2 gives 0x7ff2, printed as a long.
    EXPECT_EQ(Run("D3 A6+2"),
              "$41424344  #1094861636  #1094861636  'ABCD'\n$00007ff2  #32754  #32754  '....'\n");
    // Clearing the supervisor bit switches A7 to the USP, 0x100.
    ctx->regs.sr = 0x0004;
    EXPECT_EQ(Run("A7"), "$00000100  #256  #256  '....'\n");  // user mode: the USP
}

TEST_F(EvaluatorTest, UserVariables) {
    ASSERT_EQ(lex_defineVar(ctx, "x", 1, 1, nullptr), 0);
    EXPECT_EQ(Run("x"), "$00000000  #0  #0  '....'\n");
    EXPECT_EQ(Run("x=5"), "$05  #5  #5  '.'\n");
    EXPECT_EQ(Run("x*2"), "$0a  #10  #10  '.'\n");
    EXPECT_EQ(Run("x=1000.a"), "1000:0000\n");
    EXPECT_EQ(Run("x+2"), "1000:0002\n");
    EXPECT_EQ(Run("x=\"text\""), "\"text\"\n");
    EXPECT_EQ(Run("x"), "\"text\"\n");

    ASSERT_EQ(lex_defineVar(ctx, "y", 1, 2, nullptr), 0);
    // Assignment yields the assigned value, so x=y=3 sets both to 3.
    EXPECT_EQ(Run("x=y=3"), "$03  #3  #3  '.'\n");
    EXPECT_EQ(Run("x y"), "$03  #3  #3  '.'\n$03  #3  #3  '.'\n");

    // Redefining an existing variable warns and resets it to zero.
    ClearConsole();
    EXPECT_EQ(lex_defineVar(ctx, "x", 1, 1, nullptr), 0);
    EXPECT_EQ(Console(), "WARNING: redefining variable: x\n");
    EXPECT_EQ(Run("x"), "$00000000  #0  #0  '....'\n");

    // A debugger variable, a command name or a register cannot become a user variable; each
    // refusal returns 1 and prints its own message.
    const LineCase refused[] = {
        {"DebOut", "ERROR: illegal attempt to redefine a debugger variable.\n"},
        {"dm", "ERROR: illegal attempt to redefine symbol type.\n"},
        {"PC", "ERROR: illegal attempt to redefine symbol type.\n"},
    };
    for (const auto& c : refused) {
        ClearConsole();
        EXPECT_EQ(lex_defineVar(ctx, c.line, 1, 9, nullptr), 1);
        EXPECT_EQ(Console(), c.output) << c.line;
    }
    ClearConsole();
    // The id 99 was given to no variable above, so setting it fails with 1 and an error.
    EXPECT_EQ(lex_setVar(ctx, 1, 99, tok::VAL, 1, 0, nullptr), 1);
    EXPECT_EQ(Console(), "lex_setVar error: variable not found\n");
}

// Debugger variables print as bytes. Assigning any value stores only a 0/1 flag: StepRegs=5 leaves
// stepRegs at 1, and a string sets ReadMemHack to 1.
TEST_F(EvaluatorTest, DebuggerVariablesSetTheirFlags) {
    EXPECT_EQ(Run("DebOut SymbolsOn Attached"), "$00  #0  #0  '.'\n$01  #1  #1  '.'\n$00  #0  #0  '.'\n");
    EXPECT_EQ(Run("StepRegs=5"), "$05  #5  #5  '.'\n");
    EXPECT_EQ(ctx->stepRegs, 1);
    EXPECT_EQ(Run("ReadMemHack=\"yes\""), "\"yes\"\n");
    EXPECT_EQ(ctx->readMemHack, 1);
    Run("SymbolsOn=false");
    EXPECT_EQ(ctx->symbolsOn, 0);
    // The new DebOut value already applies to the line that sets it, so its own result prints
    // verbose.
    EXPECT_EQ(Run("DebOut=1"), "VAL($00000001  $01  #1  #1  '.').b\n");  // printed verbose at once
    EXPECT_EQ(ctx->debOut, 1);
    // Setting the debugger variable directly through lex_setVar, without the line runner, clears
    // the flag just the same.
    EXPECT_EQ(lex_setVar(ctx, 0, dbgVarDebOut, tok::VAL, 1, 0, nullptr), 0);
    EXPECT_EQ(ctx->debOut, 0);
}

// Redefining a variable frees both of its entries, and defining one whose value entry makes the
// table grow keeps the two joined.
TEST_F(EvaluatorTest, VariableEntriesAcrossRedefinitionAndGrowth) {
    // Counts the table entries that have a name, that is, those in use.
    auto used = [&] {
        int n = 0;
        for (int32_t i = 0; i < ctx->symbols->count; ++i) n += ctx->symbols->entries[i].name != nullptr;
        return n;
    };
    ASSERT_EQ(lex_defineVar(ctx, "x", 1, 1, nullptr), 0);
    int before = used();
    // If each redefinition leaked its two entries, 300 of them would change the count.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(lex_defineVar(ctx, "x", 1, 1, nullptr), 0);
    EXPECT_EQ(used(), before);

    // Leave exactly one free entry: the variable takes it and its value entry grows the table.
    for (int i = 0; used() < ctx->symbols->count - 1; ++i) {
        // Fills the table until one entry is left free.
        ASSERT_EQ(SymInstallSymbol(ctx, ("filler" + std::to_string(i)).c_str(), tok::VAL, 1, 0, 1, 0, nullptr,
                                   nullptr),
                  0);
    }
    // The variable takes the last free entry, and its value entry makes the table grow by 20. z=7
    // reading back afterwards shows that the name still reaches its value entry after the growth.
    int32_t count = ctx->symbols->count;
    ASSERT_EQ(lex_defineVar(ctx, "z", 1, 2, nullptr), 0);
    EXPECT_EQ(ctx->symbols->count, count + 20);
    EXPECT_EQ(Run("z=7"), "$07  #7  #7  '.'\n");
    EXPECT_EQ(Run("z"), "$07  #7  #7  '.'\n");
}

TEST_F(EvaluatorTest, Aliases) {
    // The alias text holds several lines. The blank middle line prints nothing, and the name
    // matches without regard to case (TWO).
    ASSERT_EQ(lex_defineAlias(ctx, "two", "1+1\n  \n2+2", 1, 1), 0);
    EXPECT_EQ(Run("two"), "$02  #2  #2  '.'\n$04  #4  #4  '.'\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Run("TWO"), "$02  #2  #2  '.'\n$04  #4  #4  '.'\n");

    // Every line runs; the statuses are ORed. An alias inside an alias is refused.
    ASSERT_EQ(lex_defineAlias(ctx, "outer", "two\n1/0\n5", 1, 2), 0);
    // Running outer, the nested "two" is refused and 1/0 fails, yet 5 still runs and prints.
    // Unlike a single line, an alias keeps going past a failing line.
    EXPECT_EQ(Run("outer"),
              "ERROR: alias nesting is not allowed.\n"
              "eval_binArithOp error: division by zero attempted:\nOP(dbgOpDiv)\n1/0\n ^\n"
              "$05  #5  #5  '.'\n");
    EXPECT_NE(status, 0);
    // Run with the second argument 1, even a top-level alias is refused as nested.
    EXPECT_EQ(Run("two", 1), "ERROR: alias nesting is not allowed.\n");

    // Redefinition replaces the text; other kinds of symbol cannot become aliases.
    ASSERT_EQ(lex_defineAlias(ctx, "two", "2", 1, 1), 0);
    EXPECT_EQ(Run("two"), "$02  #2  #2  '.'\n");
    // lex_showAlias prints the alias text, or an error for a name that is another kind of symbol
    // or no symbol at all.
    const LineCase shown[] = {
        {"two", "2\n"},
        {"dm", "ERROR: not an alias.\n"},
        {"nothing", "ERROR: alias not found.\n"},
    };
    for (const auto& c : shown) {
        ClearConsole();
        lex_showAlias(ctx, c.line);
        EXPECT_EQ(Console(), c.output) << c.line;
    }
    ClearConsole();
    // Turning a command name into an alias returns 1 and leaves the command as it was.
    EXPECT_EQ(lex_defineAlias(ctx, "dm", "1", 1, 3), 1);
    EXPECT_EQ(Console(), "ERROR: illegal attempt to redefine symbol type.\n");
}

}  // namespace
}  // namespace quillwatch
