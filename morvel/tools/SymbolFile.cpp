// The symbol file of a 68K application, from its linked ELF file: libelf reads the sections and
// the symbol table, libdw the functions and line tables of the DWARF information.
//
// Layout written: the 20-byte file header, a 28-byte optional header (zeros), the section headers
// of .text, .data and .bss, the line table of .text, the symbol table and the string table. Per
// source file a file symbol (class 103) with the file's name in its auxiliary entry, then each of
// its functions (class 2 or 3, type "function") with an auxiliary entry: starting line, size,
// file offset of its first line entry and the index after it. The line table holds per function
// an entry with line 0 naming its symbol, then (address, line counted from the starting line)
// entries in address order, functions in address order.
#include "morvel/tools/SymbolFile.h"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "common/BigEndian.h"

namespace morvel {

namespace {

using vantor::WriteBE16;
using vantor::WriteBE32;

constexpr size_t kFileHeaderSize = 20;
constexpr size_t kOptionalHeaderSize = 28;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kLineSize = 6;
constexpr size_t kSymbolSize = 18;
constexpr uint32_t kLinesAt = kFileHeaderSize + kOptionalHeaderSize + 3 * kSectionHeaderSize;
constexpr uint8_t kClassExternal = 2, kClassStatic = 3, kClassFile = 103;
constexpr uint16_t kTypeFunction = 0x20;
constexpr uint16_t kSectionDebug = 0xFFFE;

struct Row {
    uint32_t address;
    uint32_t line;
};

struct Function {
    std::string name, file;
    uint32_t low, high;
    uint8_t storageClass;
    uint32_t firstLine;
    std::vector<Row> rows;
};

struct SectionInfo {
    uint32_t address = 0, size = 0;
};

struct ElfCloser {
    void operator()(Elf* e) const { elf_end(e); }
};
struct DwarfCloser {
    void operator()(Dwarf* d) const { dwarf_end(d); }
};

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The functions of .text that the symbol table holds: address -> (name, storage class).
bool ReadElf(Elf* elf, SectionInfo sections[3], size_t* textIndex,
             std::multimap<uint32_t, std::pair<std::string, uint8_t>>* symbols, std::string* error) {
    GElf_Ehdr header;
    if (elf_kind(elf) != ELF_K_ELF || !gelf_getehdr(elf, &header) || header.e_ident[EI_CLASS] != ELFCLASS32 ||
        header.e_machine != EM_68K) {
        *error = "not a 68K ELF file";
        return false;
    }
    size_t names;
    if (elf_getshdrstrndx(elf, &names) != 0) {
        *error = "no section names";
        return false;
    }
    static const char* const kNames[3] = {".text", ".data", ".bss"};
    bool haveText = false;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr s;
        if (!gelf_getshdr(scn, &s)) continue;
        const char* name = elf_strptr(elf, names, s.sh_name);
        for (int i = 0; name && i < 3; ++i) {
            if (std::string(name) != kNames[i]) continue;
            sections[i] = {static_cast<uint32_t>(s.sh_addr), static_cast<uint32_t>(s.sh_size)};
            if (i == 0) {
                haveText = true;
                *textIndex = elf_ndxscn(scn);
            }
        }
    }
    if (!haveText) {
        *error = "no .text section";
        return false;
    }
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr s;
        if (!gelf_getshdr(scn, &s) || s.sh_type != SHT_SYMTAB || s.sh_entsize == 0) continue;
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (!data) continue;
        const size_t count = data->d_size / s.sh_entsize;
        for (size_t i = 0; i < count; ++i) {
            GElf_Sym sym;
            if (!gelf_getsym(data, static_cast<int>(i), &sym) || GELF_ST_TYPE(sym.st_info) != STT_FUNC ||
                sym.st_shndx != *textIndex)
                continue;
            const char* name = elf_strptr(elf, s.sh_link, sym.st_name);
            if (!name || !*name) continue;
            const uint8_t storage = GELF_ST_BIND(sym.st_info) == STB_LOCAL ? kClassStatic : kClassExternal;
            symbols->emplace(static_cast<uint32_t>(sym.st_value), std::make_pair(std::string(name), storage));
        }
    }
    return true;
}

// The compilation unit's functions that the link kept (the symbol table names them at their
// address), each with the unit's line rows inside it that belong to the function's own file.
void ReadUnit(Dwarf_Die* unit, const std::multimap<uint32_t, std::pair<std::string, uint8_t>>& symbols,
              std::vector<Function>* functions) {
    Dwarf_Lines* lines = nullptr;
    size_t lineCount = 0;
    if (dwarf_getsrclines(unit, &lines, &lineCount) != 0) lineCount = 0;
    Dwarf_Die die;
    if (dwarf_child(unit, &die) != 0) return;
    do {
        if (dwarf_tag(&die) != DW_TAG_subprogram) continue;
        Dwarf_Addr low, high;
        const char* name = dwarf_diename(&die);
        const char* file = dwarf_decl_file(&die);
        int declLine = 0;
        if (!name || !file || dwarf_lowpc(&die, &low) != 0 || dwarf_highpc(&die, &high) != 0 || high <= low ||
            high > 0xFFFFFFFFu || dwarf_decl_line(&die, &declLine) != 0 || declLine <= 0)
            continue;
        uint8_t storage = 0;
        for (auto [at, end] = symbols.equal_range(static_cast<uint32_t>(low)); at != end; ++at)
            if (at->second.first == name) storage = at->second.second;
        if (!storage) continue;  // removed by the link
        Function f{name,
                   file,
                   static_cast<uint32_t>(low),
                   static_cast<uint32_t>(high),
                   storage,
                   static_cast<uint32_t>(declLine),
                   {}};
        for (size_t i = 0; i < lineCount; ++i) {
            Dwarf_Line* l = dwarf_onesrcline(lines, i);
            Dwarf_Addr address;
            int line;
            bool end;
            const char* source = l ? dwarf_linesrc(l, nullptr, nullptr) : nullptr;
            if (!source || dwarf_lineaddr(l, &address) != 0 || dwarf_lineno(l, &line) != 0 ||
                dwarf_lineendsequence(l, &end) != 0 || end || line <= 0 || address < low || address >= high ||
                std::string(source) != f.file)
                continue;
            f.rows.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(line)});
        }
        // In address order; of several rows at one address the last is the instruction's line
        // (the ones before it are views of lines that produced no code), and a row repeating
        // the line before it says nothing new.
        std::stable_sort(f.rows.begin(), f.rows.end(),
                         [](const Row& a, const Row& b) { return a.address < b.address; });
        std::vector<Row> kept;
        for (const Row& r : f.rows) {
            if (!kept.empty() && kept.back().address == r.address) kept.pop_back();
            if (!kept.empty() && kept.back().line == r.line) continue;
            kept.push_back(r);
        }
        f.rows = std::move(kept);
        for (const Row& r : f.rows) f.firstLine = std::min(f.firstLine, r.line);
        functions->push_back(std::move(f));
    } while (dwarf_siblingof(&die, &die) == 0);
}

class Writer {
  public:
    // A symbol entry's 8-byte name: inline when it fits, else an offset into the string table.
    void Name(uint8_t* at, const std::string& name) {
        if (name.size() <= 8) {
            std::memcpy(at, name.data(), name.size());
        } else {
            WriteBE32(at + 4, StringOffset(name));
        }
    }
    uint32_t StringOffset(const std::string& name) {
        const uint32_t offset = static_cast<uint32_t>(strings_.size());
        strings_.insert(strings_.end(), name.begin(), name.end());
        strings_.push_back(0);
        return offset;
    }
    uint8_t* NewSymbol() {
        symbols_.resize(symbols_.size() + kSymbolSize);
        return symbols_.data() + symbols_.size() - kSymbolSize;
    }
    uint32_t SymbolCount() const { return static_cast<uint32_t>(symbols_.size() / kSymbolSize); }
    void Line(uint32_t addressOrIndex, uint16_t line) {
        uint8_t e[kLineSize];
        WriteBE32(e, addressOrIndex);
        WriteBE16(e + 4, line);
        lines_.insert(lines_.end(), e, e + kLineSize);
    }
    uint32_t LineCount() const { return static_cast<uint32_t>(lines_.size() / kLineSize); }

    std::vector<uint8_t> Finish(const SectionInfo sections[3]) {
        std::vector<uint8_t> out(kLinesAt, 0);
        const uint32_t symbolsAt = kLinesAt + static_cast<uint32_t>(lines_.size());
        WriteBE16(&out[0], 0x0150);
        WriteBE16(&out[2], 3);
        WriteBE32(&out[8], symbolsAt);
        WriteBE32(&out[12], SymbolCount());
        WriteBE16(&out[16], kOptionalHeaderSize);
        static const char* const kNames[3] = {".text", ".data", ".bss"};
        static const uint32_t kFlags[3] = {0x20, 0x40, 0x80};
        for (int i = 0; i < 3; ++i) {
            uint8_t* s = &out[kFileHeaderSize + kOptionalHeaderSize + i * kSectionHeaderSize];
            std::memcpy(s, kNames[i], std::strlen(kNames[i]));
            WriteBE32(s + 8, sections[i].address);
            WriteBE32(s + 12, sections[i].address);
            WriteBE32(s + 16, sections[i].size);
            if (i == 0) {
                WriteBE32(s + 28, kLinesAt);
                WriteBE16(s + 34, static_cast<uint16_t>(LineCount()));
            }
            WriteBE32(s + 36, kFlags[i]);
        }
        out.insert(out.end(), lines_.begin(), lines_.end());
        out.insert(out.end(), symbols_.begin(), symbols_.end());
        WriteBE32(strings_.data(), static_cast<uint32_t>(strings_.size()));
        out.insert(out.end(), strings_.begin(), strings_.end());
        return out;
    }

  private:
    std::vector<uint8_t> lines_, symbols_;
    std::vector<uint8_t> strings_ = std::vector<uint8_t>(4, 0);  // its size comes first
};

}  // namespace

bool MakeSymbolFile(const uint8_t* image, size_t size, std::vector<uint8_t>* out, std::string* error) {
    elf_version(EV_CURRENT);
    // libelf may write into the image it reads (it converts byte order in place): it gets a copy.
    std::vector<char> copy(image, image + size);
    std::unique_ptr<Elf, ElfCloser> elf(elf_memory(copy.data(), copy.size()));
    if (!elf) {
        *error = "not an ELF file";
        return false;
    }
    SectionInfo sections[3];
    size_t textIndex = 0;
    std::multimap<uint32_t, std::pair<std::string, uint8_t>> symbols;
    if (!ReadElf(elf.get(), sections, &textIndex, &symbols, error)) return false;
    std::unique_ptr<Dwarf, DwarfCloser> dwarf(dwarf_begin_elf(elf.get(), DWARF_C_READ, nullptr));
    if (!dwarf) {
        *error = "no debugging information (compile with -g)";
        return false;
    }
    std::vector<Function> functions;
    Dwarf_CU* unit = nullptr;
    Dwarf_Half version;
    uint8_t unitType;
    Dwarf_Die unitDie;
    while (dwarf_get_units(dwarf.get(), unit, &unit, &version, &unitType, &unitDie, nullptr) == 0)
        ReadUnit(&unitDie, symbols, &functions);
    std::stable_sort(functions.begin(), functions.end(),
                     [](const Function& a, const Function& b) { return a.low < b.low; });

    Writer w;
    std::string file;
    uint32_t lastEnd = 0;
    for (const Function& f : functions) {
        if (f.low < lastEnd) continue;  // overlaps the one before: the line table must rise
        lastEnd = f.high;
        if (f.file != file) {
            file = f.file;
            uint8_t* s = w.NewSymbol();
            w.Name(s, ".file");
            WriteBE16(s + 12, kSectionDebug);
            s[16] = kClassFile;
            s[17] = 1;
            const std::string name = BaseName(file);
            uint8_t* aux = w.NewSymbol();
            if (name.size() <= kSymbolSize) {
                std::memcpy(aux, name.data(), name.size());
            } else {
                WriteBE32(aux + 4, w.StringOffset(name));
            }
        }
        const uint32_t index = w.SymbolCount();
        const uint32_t lineOffset = kLinesAt + w.LineCount() * static_cast<uint32_t>(kLineSize);
        w.Line(index, 0);
        if (f.firstLine > 0xFFFF) {
            *error = "function " + f.name + " starts past line 65535";
            return false;
        }
        for (const Row& r : f.rows) {
            const uint32_t relative = r.line - f.firstLine + 1;
            if (relative > 0xFFFF) {
                *error = "function " + f.name + " spans more than 65535 lines";
                return false;
            }
            w.Line(r.address, static_cast<uint16_t>(relative));
        }
        uint8_t* s = w.NewSymbol();
        w.Name(s, f.name);
        WriteBE32(s + 8, f.low);
        WriteBE16(s + 12, 1);
        WriteBE16(s + 14, kTypeFunction);
        s[16] = f.storageClass;
        s[17] = 1;
        uint8_t* aux = w.NewSymbol();
        WriteBE16(aux + 4, static_cast<uint16_t>(f.firstLine));
        WriteBE16(aux + 6, static_cast<uint16_t>(std::min<uint32_t>(f.high - f.low, 0xFFFF)));
        WriteBE32(aux + 8, lineOffset);
        WriteBE32(aux + 12, index + 2);
        if (w.LineCount() > 0xFFFF) {
            *error = "more than 65535 line entries";
            return false;
        }
    }
    *out = w.Finish(sections);
    return true;
}

}  // namespace morvel
