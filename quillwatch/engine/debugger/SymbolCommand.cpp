// The sym command: symbol files assigned to code on the device, their dump, and source-level steps.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/engine/debugger/FileCommands.h"
#include "quillwatch/engine/debugger/HandlerSupport.h"
#include "quillwatch/engine/debugger/RunControl.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/Lexer.h"
#include "quillwatch/engine/lang/SymbolTable.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

namespace {

// Printed by the addvrx option while ctx->attached is set; the other options do not check it.
constexpr const char* kRefuseAttached = "\nSorry, this command may not be executed while the debugger is attached.\n\n";

// Accepts only names that can become user variables: 1 to 63 characters, all letters, digits or
// underscores, not starting with a digit. For example "Save_2" passes, while "2Save" and
// "Save.Button" fail.
bool PrvIsName(const std::string& name) {
    if (name.empty() || name.size() > 63 || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// The functions of a symbol file just loaded become user variables holding their addresses on the
// device, so that commands take them by name (`br SaveButtonPressed`). A name the debugger uses for
// anything but a user variable keeps its meaning; a variable of the same name takes the new address.
void PrvDefineFunctionNames(DbgContextType* ctx, const std::string& hostPath) {
    // Only the head of gSymFiles is checked, because SymFileAdd pushes a parsed file at the front.
    // If the parse failed, the head is another file or null, and no names are defined.
    const SymFile* f = gSymFiles;
    if (!f || f->path != hostPath) return;  // not loaded
    // The .text load address minus its file address relocates file values. With .text at 0x1000 in
    // the file loaded at 0x20400, base is 0x1F400 and a value of 0x1080 becomes 0x20480. Unsigned
    // wrap-around keeps this right when the load address is the lower one.
    const uint32_t base = f->sections[0].loadAddress - f->sections[0].oldAddress;
    for (const SymRecord& r : f->symbols) {
        // Auxiliary records and non-functions are skipped, by the same test IsFunction makes in
        // the symbol file code, and so are names PrvIsName refuses.
        if (r.aux || ((r.type >> 4) & 3) != 2 || (r.storageClass != 2 && r.storageClass != 3) ||
            !PrvIsName(r.name))
            continue;
        SymEntryType* value = nullptr;
        // An existing entry is reused only when it is a variable of module 1, the module
        // lex_defineVar is given below. Any other entry keeps its meaning and the function is
        // skipped.
        if (SymEntryType* old = SymFindByName(ctx, r.name.c_str())) {
            if (old->kind != tok::VAR || old->module != 1) continue;
            value = lex_varValueEntry(ctx, old);
        } else if (lex_defineVar(ctx, r.name.c_str(), 1, CmdUserSymbolId(ctx, r.name.c_str(), tok::VAR),
                                 &value) != 0) {
            // A definition that fails leaves out only this function; the loop goes on with the
            // next record.
            continue;
        }
        // The device address is stored as a 4-byte value of kind VAL. Nothing is stored if no
        // value entry was obtained.
        if (value) lex_setVarValuePtr(ctx, value, tok::VAL, 4, base + r.value, nullptr);
    }
}

void PrvUseSymbolFile(DbgContextType* ctx, const std::string& path, uint32_t code, uint32_t data) {
    DbgPrintf(ctx, "\nUsing symbol file: %s\n", path.c_str());
    // The host path is what SymFileAdd records as the file's path. PrvDefineFunctionNames must
    // compare against the same string to find the file just loaded.
    const std::string hostPath = CmdHostPath(path);
    SymFileAdd(ctx, hostPath.c_str(), code, data);
    PrvDefineFunctionNames(ctx, hostPath);
    if (ctx->attached) {
        SymSource s;
        if (SymFindSrc(ctx, ctx->regs.pc, &s) == 0 && gDbgSourceHooks.showLine)
            gDbgSourceHooks.showLine(s.file.c_str(), s.line);
    }
}

// <dbName>.<resType>.<resID>.sym, read from the end.
bool PrvParseSymbolFileName(const std::string& path, std::string* db, std::string* type, uint16_t* id) {
    // Either slash ends the folder part, so paths with either separator parse.
    const size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For example, "x/Phone.code.1.sym" gives "Phone.code.1" once ".sym" is dropped. From the end,
    // the id is 1, the type "code" and the database "Phone".
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".sym") != 0) return false;
    name.resize(name.size() - 4);
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size()) return false;
    const std::string idText = name.substr(dot + 1);
    // At most five digits, so std::stoul cannot overflow. "70000" passes here and is refused just
    // below as above 0xFFFF.
    if (idText.find_first_not_of("0123456789") != std::string::npos || idText.size() > 5) return false;
    const unsigned long value = std::stoul(idText);
    if (value > 0xFFFF) return false;
    *id = static_cast<uint16_t>(value);
    name.resize(dot);
    dot = name.rfind('.');
    // The type must be 1 to 4 characters, the width the callers pad and read as a big-endian
    // 32-bit value.
    if (dot == std::string::npos || name.size() - dot - 1 > 4 || name.size() - dot - 1 == 0) return false;
    *type = name.substr(dot + 1);
    name.resize(dot);
    // The database name must be 1 to 31 characters.
    if (name.empty() || name.size() >= 32) return false;
    *db = name;
    return true;
}

uint16_t PrvSymAdd(DbgContextType* ctx) {
    uint32_t pc = 0;
    bool withPC = false;
    // next is the argument index of the file name. It moves past the address when an address is
    // given.
    uint16_t next = 2;
    if (CmdArgNumber(DbgEvalArg(ctx, 2), &pc)) {
        withPC = true;
        next = 3;
    } else if (ctx->attached) {
        pc = ctx->regs.pc;
        withPC = true;
    }
    const char* fileArg = CmdArgString(DbgEvalArg(ctx, next));
    std::string file = fileArg ? fileArg : "";
    if (withPC) {
        DbgPrintf(ctx, "\nLocating database and code resource that contains\n address (0x%08X)...", pc);
        ShellChunkOwner owner;
        // owner describes the memory chunk holding pc. The note below reports pc - owner.chunk: pc
        // 0x20480 in a chunk at 0x20400 is 0x80 bytes in.
        const uint32_t err = PrvFindResourceTry(pc, &owner);
        if (err || !owner.chunkFound) {
            DbgPrintf(ctx, "\nERROR: 0x%02X: Could not identify the memory chunk \nthat contains the code at: %08X\n",
                      err, pc);
            return 1;
        }
        if (owner.kind == ShellChunkOwner::None) {
            DbgPrintf(ctx, "\nERROR: Could not identify database that owns\n the chunk at %08X where the code is",
                      owner.chunk);
            return 1;
        }
        if (owner.kind != ShellChunkOwner::Resource) {
            DbgPrintf(ctx,
                      "\nERROR: Could not identify resource in \n \"%s\" that contains the chunk at %08X where the "
                      "\ncode is",
                      owner.database, owner.chunk);
            return 1;
        }
        char type[5];
        ShellTypeToText(type, owner.resType);
        DbgPrintf(ctx,
                  "\nNOTE: The given code address is 0x%X bytes\ninto the '%s' #%d resource of the \"%s\" database "
                  "at 0x%x\nSelect symbol file for this resource....\n",
                  pc - owner.chunk, type, owner.resId, owner.database, owner.chunk);
        if (file.empty()) {
            char title[128], path[1024] = {};
            std::snprintf(title, sizeof title, "Select symbol file for \"%s.%s.%d\"...", owner.database, type,
                          owner.resId);
            if (HostSelectSymbolFile(ctx->console, title, path, sizeof path) != 0) return 1;
            file = path;
        }
        // The chunk start is used as the code load address and register a[4] as the data load
        // address.
        PrvUseSymbolFile(ctx, file, owner.chunk, ctx->regs.a[4]);
        return 0;
    }
    if (file.empty()) {
        char path[1024] = {};
        if (HostSelectSymbolFile(ctx->console, "Select symbol file to use...", path, sizeof path) != 0) return 1;
        file = path;
    }
    std::string db, type;
    uint16_t id;
    if (!PrvParseSymbolFileName(file, &db, &type, &id)) {
        DbgPrint(ctx,
                 "Error: Symbol files must have names formatted like this:\n   <dbName>.<resType>.<resID>.sym (Ex. "
                 "\"Phone.code.1.sym\")\n");
        return 1;
    }
    // Short types are padded with spaces, so "cod" is read as "cod ". The type is at most 4
    // characters by PrvParseSymbolFileName, so the copy stays within the buffer.
    char typeText[5] = "    ";
    std::memcpy(typeText, type.data(), type.size());
    uint32_t resource = 0;
    const uint32_t err = ShellLocateResourceTry(db.c_str(), vantor::ReadBE32(typeText), id, &resource);
    if (err) {
        DbgPrintf(ctx, "\nERROR: 0x%02X: Could not locate resource %s=%d \nof database '%s'", err, type.c_str(), id,
                  db.c_str());
        return 1;
    }
    // Found by name, the resource gets 0 as the data load address.
    PrvUseSymbolFile(ctx, file, resource, 0);
    return 0;
}

// Builds the symbol file name from the database header of a VRX file, in the same folder. An
// application named Phone gives "Phone.code.1.sym".
uint16_t PrvSymAddVrx(DbgContextType* ctx) {
    const char* arg = CmdArgString(DbgEvalArg(ctx, 2));
    std::string file = arg ? arg : "";
    if (file.empty()) {
        char path[1024] = {};
        if (HostSelectDatabaseFile(ctx->console, "Select VRX file...", path, sizeof path) != 0) return 1;
        file = path;
    }
    // Only the fixed-size header is read; a shorter file counts as unreadable.
    uint8_t header[78];
    HostFileFault fault;
    FILE* f = HostFileOpenRead(CmdHostPath(file).c_str(), &fault);
    const bool ok = f && std::fread(header, 1, sizeof header, f) == sizeof header;
    if (f) std::fclose(f);
    if (!ok) {
        DbgPrintf(ctx, "Error: Can't read VRX file: %s%s\n", file.c_str(), HostFileFaultText(fault));
        return 1;
    }
    // The header's byte order is swapped before the name (bytes 0 to 31) and the type (bytes 60 to
    // 63) are taken from it.
    vantor::SwapDatabaseHeader(header);
    char name[33] = {};
    // name has room for a terminator, so a full 32-byte name still ends.
    std::memcpy(name, header, 32);
    if (!name[0]) {
        DbgPrintf(ctx, "Error: The database in VRX file %s has no name\n", file.c_str());
        return 1;
    }
    uint32_t type;
    std::memcpy(&type, header + 60, 4);
    const char* pattern = type == 0x6170706C ? "%s.code.1.sym"    // 'appl'
                          : type == 0x6578746E ? "%s.extn.0.sym"  // 'extn'
                          : type == 0x6C696272 ? "%s.libr.0.sym"  // 'libr'
                                               : "%s.code.1.sym";
    char symName[64];
    // 64 bytes hold a 32-character name plus the longest pattern suffix.
    std::snprintf(symName, sizeof symName, pattern, name);
    const size_t slash = file.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : file.substr(0, slash + 1);
    const std::string symPath = folder + symName;
    std::string db, typeText;
    uint16_t id;
    // Returns 1 with no message when the built name does not parse, as for a 32-character database
    // name: the database part is limited to 31.
    if (!PrvParseSymbolFileName(symPath, &db, &typeText, &id)) return 1;
    char code[5] = "    ";
    std::memcpy(code, typeText.data(), typeText.size());
    uint32_t resource = 0;
    const uint32_t err = ShellLocateResourceTry(db.c_str(), vantor::ReadBE32(code), id, &resource);
    if (err) {
        DbgPrintf(ctx, "\nERROR: 0x%02X: Could not locate resource %s=%d \nof database '%s'", err, typeText.c_str(), id,
                  db.c_str());
        return 1;
    }
    PrvUseSymbolFile(ctx, symPath, resource, 0);
    return 0;
}

}  // namespace

// Each option returns 0 on success and 1 on failure or bad syntax. With no option, or an unknown
// one, the syntax is printed.
uint16_t CmdDoSymbolsCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Set/Display source level debugging symbol info", "Syntax: %s [options...]"};
    const uint16_t id = CmdCommandId(ctx);
    if (CmdAnswerHelp(ctx, id, kText)) return 0;
    const char* option = CmdArgFlags(DbgEvalArg(ctx, 1));
    if (!option) {
        CmdPrintSyntax(ctx, id, kText);
        return 1;
    }
    const std::string o = option;
    if (o == "add") return PrvSymAdd(ctx);
    if (o == "addf") {
        uint32_t code, data;
        // The code address, data address and file are taken from arguments 2, 3 and 4 and used as
        // given, with no lookup on the device.
        const char* file = CmdArgString(DbgEvalArg(ctx, 4));
        if (!CmdArgNumber(DbgEvalArg(ctx, 2), &code) || !CmdArgNumber(DbgEvalArg(ctx, 3), &data) || !file) {
            CmdPrintSyntax(ctx, id, kText);
            return 1;
        }
        PrvUseSymbolFile(ctx, file, code, data);
        return 0;
    }
    if (o == "addvrx") {
        if (ctx->attached) {
            DbgPrint(ctx, kRefuseAttached);
            return 1;
        }
        return PrvSymAddVrx(ctx);
    }
    if (o == "reset") {
        SymFileRemoveAll(ctx);
        return 0;
    }
    if (o == "dump" || o == "dumpCode") {
        // "dump" lists every record, aux ones included, with their line entries. "dumpCode" lists
        // only functions and file symbols.
        SymDumpFiles(ctx, o == "dump");
        return 0;
    }
    if (o == "i") {
        uint32_t pc;
        if (!CmdArgNumber(DbgEvalArg(ctx, 2), &pc)) {
            CmdPrintSyntax(ctx, id, kText);
            return 1;
        }
        SymSource s;
        if (SymFindSrc(ctx, pc, &s) != 0) {
            DbgPrint(ctx, "Error: not found\n");
            return 1;
        }
        // Prints the source file, the function, the byte offset of the address into that function,
        // and the absolute source line.
        DbgPrintf(ctx, "%s : %s() + %08X : %d\n", s.file.c_str(), s.function.c_str(), s.offset, s.line);
        return 0;
    }
    if (o == "si" || o == "so") {
        if (!CmdRequireAttached(ctx)) return 1;
        SymSource s;
        if (SymFindSrc(ctx, ctx->regs.pc, &s) == 0) {
            // The line and mode are stored in ctx before stepping. When pc has no source, these
            // fields keep their earlier values.
            ctx->sourceStepLine = s.line;
            ctx->sourceStepOver = o == "so" ? 1 : 0;
        }
        return o == "so" ? CmdStepOver(ctx, true) : CmdStepInto(ctx, true);
    }
    if (o == "line") {
        uint32_t address = 0;
        // The address comes from the selected source line through a hook. Without the hook, or
        // with no selected line, the option fails.
        if (!gDbgSourceHooks.selectedLineAddress || !gDbgSourceHooks.selectedLineAddress(&address)) {
            DbgPrint(ctx, "Error: not found\n");
            return 1;
        }
        const char* how = CmdArgFlags(DbgEvalArg(ctx, 2));
        char line[64];
        // "gt" and "il" build those commands for the address; any other flag, or none, toggles a
        // breakpoint there. The built text runs through DbgExecuteLine like a typed line.
        if (how && std::strcmp(how, "gt") == 0) {
            std::snprintf(line, sizeof line, "gt %08X", address);
        } else if (how && std::strcmp(how, "il") == 0) {
            std::snprintf(line, sizeof line, "il %08X", address);
        } else {
            std::snprintf(line, sizeof line, "br %08X \\toggle", address);
        }
        return DbgExecuteLine(ctx, line, 0);
    }
    CmdPrintSyntax(ctx, id, kText);
    return 1;
}

}  // namespace quillwatch
