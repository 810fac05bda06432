// Type templates: definitions, layout by the 68K rules, and the display of device memory.
#include "quillwatch/engine/debugger/Templates.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "quillwatch/engine/debugger/HandlerSupport.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/engine/lang/SymbolTable.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/HostShims.h"

namespace quillwatch {

namespace {

// The record part shared by templates and fields.
struct TmtPart {
    // Part class, as the walk treats it: tmtPrimitive, tmtPlainAlias, tmtPointerAlias,
    // tmtArrayAlias or tmtStruct.
    uint8_t cls;
    // Pointer depth. Each level adds one '@' to the displayed name, so 2 levels over Int16 shows
    // as "Int16@@".
    uint8_t levels;        // pointer aliases
    // For primitives this is a code from 1 to 7 that indexes kPrimitiveNames. For array aliases it
    // is the element count, at most 0xFFFF.
    uint16_t countOrCode;  // array count, or the primitive type code
    // The low four bits hold the format chosen by TmtParseFlags; 0x10 collapses the display and
    // '>' sets 0x20.
    uint16_t displayFlags;
    // Identity of the referenced template, as a key of TmtStore::records. A struct's own part
    // keeps 0 here.
    uint32_t baseRef;  // aliases and fields
};

// A struct member. TmtAddField sets its part's class from the member's count and levels.
struct TmtField {
    std::string name;
    TmtPart part;
};

struct TmtRecord {
    std::string name;
    TmtPart part;
    // Filled only through TmtAddField while the struct is the one being defined.
    std::vector<TmtField> fields;  // structs
};

// Formats 1 to 5 come from the flag characters s, c, $, # and %.
constexpr uint16_t kFlagFormatMask = 0x000F;
// Collapsed items show "{-}" instead of a value. The members of collapsed structs and arrays are
// not printed, but the walk still sizes them.
constexpr uint16_t kFlagCollapse = 0x0010;
// The '%' flag: values print bit by bit instead of in hex.
constexpr uint16_t kFormatBinary = 5;
// Bounds an alias chain, so a cycle of aliases ends in an error instead of looping forever.
constexpr int kMaxResolveSteps = 64;
// Bounds the nesting of structs and arrays during a walk.
constexpr int kMaxDepth = 32;

}  // namespace

// Templates of one context. PrvStore creates the store on first need, and TmtForget deletes it
// once its last record is erased.
struct TmtStore {
    // Keyed by TmtIdentity(module, id). Pointers into a std::map stay valid when other records are
    // added, so callers may hold a TmtRecord* across inserts.
    std::map<uint32_t, TmtRecord> records;  // by identity
    // Set by TmtBeginDef and cleared by TmtEndDef, by a nested begin, and by TmtForget of that
    // identity. TmtAddField appends to this record.
    uint32_t defining = 0;                  // identity of the struct being defined (0: none)
    // Ids for user templates of module 1, starting at 1. A name that is already a module-1
    // template reuses its id instead.
    uint16_t nextUserId = 1;
};

namespace {

// Allocates the store lazily, so a context with no templates holds nothing.
TmtStore* PrvStore(DbgContextType* ctx) {
    if (!ctx->templates) ctx->templates = new TmtStore;
    return ctx->templates;
}

// Does not create the store. It returns nullptr both when no store exists and when the identity is
// unknown.
TmtRecord* PrvFind(DbgContextType* ctx, uint32_t identity) {
    if (!ctx->templates) return nullptr;
    auto it = ctx->templates->records.find(identity);
    return it == ctx->templates->records.end() ? nullptr : &it->second;
}

// Indexed by primitive code. Slot 0 stays empty because codes start at 1.
const char* const kPrimitiveNames[8] = {nullptr, "Char", "UInt8", "Int8", "UInt16", "Int16", "UInt32", "Int32"};

// Codes 1-3 are 8 bits, 4-5 are 16 and 6-7 are 32; for example, code 4 (UInt16) gives 16. Codes
// outside 1-7 are rejected by Item before this size matters.
int PrimitiveBits(uint16_t code) {
    return code <= 3 ? 8 : code <= 5 ? 16 : 32;
}

// Installs a TEMPLATE symbol for the record (replacing a template of that name).
int PrvInstall(DbgContextType* ctx, const char* name, uint16_t module, uint16_t id, TmtRecord record,
               const char* failure) {
    // Only another template may be replaced. Any other kind of symbol with this name makes the
    // call fail before the store is touched.
    if (SymEntryType* old = SymFindByName(ctx, name)) {
        if (old->kind != tok::TEMPLATE) {
            DbgPrint(ctx, "ERROR: illegal attempt to redefine symbol type.\n");
            return 1;
        }
        SymRemove(ctx, old);
    }
    // The record is renamed from the argument, so a caller's name in the record is ignored.
    record.name = name;
    const uint32_t identity = TmtIdentity(module, id);
    // The record goes into the store before the symbol is installed. Assignment replaces any
    // record that already has this identity, fields included.
    PrvStore(ctx)->records[identity] = std::move(record);
    // The symbol's value is the identity, which is how later command tokens find the record.
    if (SymInstallSymbol(ctx, name, tok::TEMPLATE, module, id, 0, identity, nullptr, nullptr) != 0) {
        // Rolls back the store insert, so a failed install leaves no record without a symbol.
        ctx->templates->records.erase(identity);
        DbgPrint(ctx, failure);
        return 1;
    }
    return 0;
}

// The existing user template of that name keeps its id; a new one takes the next id.
bool PrvUserId(DbgContextType* ctx, const char* name, uint16_t* id) {
    // Reusing the id means a redefined user template lands on the same identity and so replaces
    // its old record. The result is always true.
    if (SymEntryType* old = SymFindByName(ctx, name)) {
        if (old->kind == tok::TEMPLATE && old->module == 1) {
            *id = old->id;
            return true;
        }
    }
    *id = PrvStore(ctx)->nextUserId++;
    return true;
}

// True only when the name is a template whose record has the primitive class; an unknown name
// gives false.
bool PrvIsPrimitive(DbgContextType* ctx, const char* name) {
    SymEntryType* e = SymFindByName(ctx, name);
    if (!e || e->kind != tok::TEMPLATE) return false;
    TmtRecord* r = PrvFind(ctx, TmtIdentity(e->module, e->id));
    return r && r->part.cls == tmtPrimitive;
}

// The walk over a template that lists it, displays device memory through it, or only sizes it.
class Walker {
  public:
    // lines_ selects whether lines are printed and values_ whether device memory is read; base_ is
    // the device address of offset 0.
    Walker(DbgContextType* ctx, bool lines, bool values, uint32_t base)
        : ctx_(ctx), lines_(lines), values_(values), base_(base) {}

    // 0, or 1 (or a read's status) after a message.
    uint16_t Run(const TmtPart& part, const std::string& typeName) {
        // The top item has depth 0, no array index (-1) and no field name.
        Item(part, typeName, "", 0, -1, lines_);
        return status_;
    }
    // bits_ is a multiple of 8 after a walk, so the division is exact. The result includes any
    // padding added after an even-aligned struct.
    uint32_t Size() const { return bits_ / 8; }

  private:
    bool Failed() const { return status_ != 0; }
    // Only the first failure prints its message. A later failure still overwrites the status.
    void Fail(const std::string& message, uint16_t status = 1) {
        if (!Failed()) DbgPrint(ctx_, message.c_str());
        status_ = status;
    }

    // Follows plain aliases until a primitive, struct, pointer or array; the original flags stay.
    bool Resolve(TmtPart* part, std::string* typeName) {
        // Each step copies the base part but restores the referencing part's display flags. As a
        // result, a field's format and collapse flags override those of the alias it uses.
        for (int steps = 0; part->cls == tmtPlainAlias; ++steps) {
            TmtRecord* base = PrvFind(ctx_, part->baseRef);
            if (!base) {
                Fail("ERROR in PrvPrettyPrintTemplate: unknown template.\n");
                return false;
            }
            // Checked after the lookup, so it fails on step 64 and names the template where the
            // cycle was noticed.
            if (steps >= kMaxResolveSteps) {
                Fail("ERROR: circular template definition: " + base->name + "\n");
                return false;
            }
            const uint16_t flags = part->displayFlags;
            const uint32_t ref = part->baseRef;
            *part = base->part;
            part->displayFlags = flags;
            *typeName = base->name;
            // A struct's own part has baseRef 0, so its record can only be found through the ref
            // of the last alias. That ref is kept here for Item.
            if (part->cls == tmtStruct) structIdentity_ = ref;
        }
        return true;
    }
    // 2 when the template starts at an even byte, 1 when any byte will do.
    int Alignment(TmtPart part, int depth) {
        // Past the depth limit the answer is even, the stricter choice.
        if (depth > kMaxDepth) return 2;
        std::string name;
        uint32_t identity = 0;
        // This loop is bounded silently; Resolve reports a circular alias chain when the item is
        // walked.
        for (int steps = 0; part.cls == tmtPlainAlias && steps < kMaxResolveSteps; ++steps) {
            TmtRecord* base = PrvFind(ctx_, part.baseRef);
            if (!base) return 2;
            identity = part.baseRef;
            part = base->part;
        }
        switch (part.cls) {
            case tmtPrimitive:
                // Only 8-bit primitives may sit at an odd byte; 16- and 32-bit primitives need an
                // even one.
                return PrimitiveBits(part.countOrCode) == 8 ? 1 : 2;
            case tmtPointerAlias:
                return 2;
            case tmtArrayAlias:
                // An array aligns like its element type.
                return Alignment(TmtPart{tmtPlainAlias, 0, 0, 0, part.baseRef}, depth + 1);
            // A struct is even-aligned if any field is. A struct with only byte-sized members,
            // such as s3's char a1[2], aligns to 1, as does an empty struct.
            case tmtStruct: {
                // identity stays 0 when the struct part was not reached through an alias. The
                // lookup then fails and the struct counts as even.
                TmtRecord* r = PrvFind(ctx_, identity);
                if (!r) return 2;
                for (const TmtField& f : r->fields) {
                    if (Alignment(f.part, depth + 1) == 2) return 2;
                }
                return 1;
            }
            default:
                return 2;
        }
    }

    // The offset first rounds up to a whole byte, then to 16 bits if needed. For example, bits_ 8
    // with alignment 2 becomes 16, while 24 with alignment 1 stays 24.
    void AlignTo(int alignment) {
        bits_ = (bits_ + 7) & ~7u;
        if (alignment == 2) bits_ = (bits_ + 15) & ~15u;
    }

    // The address column shows base_ plus the current byte offset, or 8 spaces for brace lines.
    // Indentation is 2 + 2*depth spaces, capped at depth 10. The type name is padded to 10 columns
    // when a field name follows.
    void Line(int depth, int index, const std::string& typeName, const std::string& fieldName,
              const std::string& value, bool print, bool withAddress = true) {
        if (!print) return;
        char address[16];
        std::snprintf(address, sizeof address, "%08X", base_ + bits_ / 8);
        std::string text = withAddress ? address : std::string(8, ' ');
        text += std::string(2 + std::min(depth, 10) * 2, ' ');
        if (index >= 0) text += "[" + std::to_string(index) + "] ";
        std::string type = typeName;
        if (!fieldName.empty()) {
            if (type.size() < 10) type.resize(10, ' ');
            type += " " + fieldName;
        }
        text += type;
        if (!value.empty()) text += " = " + value;
        DbgPrintf(ctx_, "%s\n", text.c_str());
    }

    // Reads 1, 2 or 4 bytes at the current offset and assembles them big-endian. A read error is
    // stored in status_ without a message and yields an empty string.
    std::string PrimitiveValue(uint16_t code, uint16_t flags) {
        const int bytes = PrimitiveBits(code) / 8;
        uint8_t data[4] = {};
        if (uint16_t err = CmdReadRemoteMemCached(ctx_, data, base_ + bits_ / 8, bytes, true)) {
            status_ = err;
            return "";
        }
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | data[i];
        char text[64];
        // Binary output puts a space between nibbles and between bytes. For example, 0x01FF as
        // UInt16 gives "%0000 0001 1111 1111". Format codes other than binary fall through to the
        // display by type code.
        if ((flags & kFlagFormatMask) == kFormatBinary) {
            std::string bin = "%";
            for (int i = 0; i < bytes; ++i) {
                for (int bit = 7; bit >= 0; --bit) {
                    bin += (data[i] >> bit) & 1 ? '1' : '0';
                    if (bit == 4) bin += ' ';
                }
                if (i + 1 < bytes) bin += ' ';
            }
            return bin;
        }
        switch (code) {
            // Char: codes 7-13 print as C escapes, and quote and backslash are escaped. Other
            // printable ASCII prints as is; anything else prints as 3-digit octal, so 0x80 shows
            // '\200'.
            case 1: {
                const auto c = static_cast<unsigned char>(v);
                static const char* const escapes[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
                if (c >= 7 && c <= 13) {
                    std::snprintf(text, sizeof text, "'%s'", escapes[c - 7]);
                } else if (c == '\'') {
                    std::snprintf(text, sizeof text, "'\\''");
                } else if (c == '\\') {
                    std::snprintf(text, sizeof text, "'\\\\'");
                } else if (c >= 0x20 && c < 0x7F) {
                    std::snprintf(text, sizeof text, "'%c'", c);
                } else {
                    std::snprintf(text, sizeof text, "'\\%03o'", c);
                }
                return text;
            }
            // Signed codes print a negative value as "$-" followed by its magnitude. For example,
            // Int16 0xFFFE has sign bit 0x8000 set and magnitude 0x10000-0xFFFE = 2, giving "$-2".
            case 3:
            case 5:
            case 7: {
                const uint32_t signBit = 1u << (bytes * 8 - 1);
                if (v & signBit) {
                    // For 4 bytes, 0u - v wraps modulo 2^32, so 0xFFFFFFFF gives magnitude 1.
                    const uint32_t magnitude = (bytes == 4 ? 0u : (1u << (bytes * 8))) - v;
                    std::snprintf(text, sizeof text, "$-%X", magnitude);
                    return text;
                }
                break;
            }
            default:
                break;
        }
        // Unsigned codes and non-negative signed values print as plain hex, such as "$2A".
        std::snprintf(text, sizeof text, "$%X", v);
        return text;
    }

    // Handles one item: it aligns the offset, prints its line if asked, and advances bits_ by the
    // item's size. Structs and arrays recurse here for each member.
    void Item(TmtPart part, std::string typeName, const std::string& fieldName, int depth, int index,
              bool print) {
        if (Failed()) return;
        if (depth > kMaxDepth) {
            Fail("ERROR: template nesting is too deep: " + typeName + "\n");
            return;
        }
        // Nested arrays can make a walk of billions of items: let the window take Esc now and then.
        if ((++items_ & 0xFF) == 0) {
            HostPumpMessages(0);
            if (DbgUserAbort()) {
                Fail("\nTemplate walk aborted by user!\n");
                return;
            }
        }
        // Cleared so that a value left by an earlier item cannot be taken for this one. It is
        // copied to a local because the nested Item calls overwrite the member.
        structIdentity_ = 0;
        if (!Resolve(&part, &typeName)) return;
        const uint32_t structIdentity = structIdentity_;
        const bool collapse = part.displayFlags & kFlagCollapse;
        switch (part.cls) {
            case tmtPrimitive: {
                const uint16_t code = part.countOrCode;
                if (code < 1 || code > 7) {
                    Fail("ERROR in PrvPrettyPrintPrimitive: unknown primitive type.\n");
                    return;
                }
                AlignTo(PrimitiveBits(code) == 8 ? 1 : 2);
                std::string value;
                // Memory is read only when values are wanted and the line is printed. A collapsed
                // item shows "{-}" without reading.
                if (values_ && print) value = collapse ? "{-}" : PrimitiveValue(code, part.displayFlags);
                // A failed read stops the item before its line is printed or its size is counted.
                if (Failed()) return;
                Line(depth, index, typeName, fieldName, value, print);
                bits_ += PrimitiveBits(code);
                return;
            }
            // Pointers are 4 bytes at an even offset whatever their level count. Their value
            // always shows as 8 hex digits, ignoring the format flags.
            case tmtPointerAlias: {
                AlignTo(2);
                TmtRecord* base = PrvFind(ctx_, part.baseRef);
                std::string name = (base ? base->name : "?") + std::string(part.levels, '@');
                std::string value;
                if (values_ && print) {
                    uint8_t data[4];
                    if (uint16_t err = CmdReadRemoteMemCached(ctx_, data, base_ + bits_ / 8, 4, true)) {
                        status_ = err;
                        return;
                    }
                    char text[16];
                    std::snprintf(text, sizeof text, "$%08X", vantor::ReadBE32(data));
                    value = collapse ? "{-}" : text;
                }
                Line(depth, index, name, fieldName, value, print);
                bits_ += 32;
                return;
            }
            case tmtStruct: {
                TmtRecord* record = PrvFind(ctx_, structIdentity);
                if (!record) {
                    Fail("ERROR in PrvPrettyPrintTemplate: unknown template.\n");
                    return;
                }
                // open_ holds the structs being walked on the current path. A struct that contains
                // itself by value is stopped here; the sizing walk in PrvWalk meets it first,
                // before any line is printed.
                if (std::find(open_.begin(), open_.end(), structIdentity) != open_.end()) {
                    Fail("ERROR: circular template definition: " + record->name + "\n");
                    return;
                }
                // The struct starts at its alignment. If it is even-aligned, its end is padded to
                // even as well: a UInt16 followed by a char takes 4 bytes, not 3.
                const int alignment = Alignment(TmtPart{tmtPlainAlias, 0, 0, 0, structIdentity}, 0);
                AlignTo(alignment);
                Line(depth, index, typeName.empty() ? "struct" : typeName, fieldName, collapse ? "{-}" : "", print);
                open_.push_back(structIdentity);
                // A collapsed struct still walks its fields so that its size is counted; only
                // their lines and braces are hidden.
                const bool inner = print && !collapse;
                Line(depth + 1, -1, "{", "", "", inner, false);
                for (const TmtField& f : record->fields) {
                    Item(f.part, "", f.name, depth + 1, -1, inner);
                    // A failure returns without popping open_; the walk is over anyway.
                    if (Failed()) return;
                }
                Line(depth + 1, -1, "}", "", "", inner, false);
                open_.pop_back();
                if (alignment == 2) AlignTo(2);
                return;
            }
            case tmtArrayAlias: {
                // Each element is a plain alias to the base carrying the array's flags, so the
                // array's format and collapse apply to every element.
                TmtPart element{tmtPlainAlias, 0, 0, part.displayFlags, part.baseRef};
                TmtRecord* base = PrvFind(ctx_, part.baseRef);
                // The first element aligns as its type. Elements follow each other with no padding
                // between them beyond what their own items add, so char a1[2] after a char sits at
                // offset 1 and ends at 3.
                AlignTo(Alignment(element, 0));
                Line(depth, index, base ? base->name : "?",
                     fieldName + "[" + std::to_string(part.countOrCode) + "]", collapse ? "{-}" : "", print);
                // A count of 0 prints only the header and takes no space.
                for (int i = 0; i < part.countOrCode && !Failed(); ++i) {
                    Item(element, "", "", depth + 1, i, print && !collapse);
                }
                return;
            }
            default:
                Fail("ERROR in PrvPrettyPrintTemplate: unhandled alias class.\n");
                return;
        }
    }

    DbgContextType* ctx_;
    bool lines_, values_;
    uint32_t base_;
    // Bit offset from base_; it is a multiple of 8 between items.
    uint32_t bits_ = 0;
    // 0 while the walk succeeds; otherwise 1 or the status of a failed read.
    uint16_t status_ = 0;
    // Output of Resolve: the identity of the struct reached, or 0.
    uint32_t structIdentity_ = 0;
    // Counts visited items for the periodic event check.
    uint32_t items_ = 0;
    std::vector<uint32_t> open_;  // structs being walked, to stop a struct that contains itself
};

// Walks twice. The first walk only sizes, so a bad or circular definition is reported before
// anything is printed. The printing walk runs only if the first one succeeded and lines are
// wanted.
int PrvWalk(DbgContextType* ctx, uint16_t module, uint16_t id, bool lines, bool values, uint32_t address,
            uint32_t* size, const char* unknown) {
    const uint32_t identity = TmtIdentity(module, id);
    TmtRecord* r = PrvFind(ctx, identity);
    if (!r) {
        DbgPrint(ctx, unknown);
        return 1;
    }
    TmtPart top = r->part;
    // A struct's own part has no baseRef, so the walk starts from an alias to the struct's
    // identity; Resolve can then find its record.
    if (top.cls == tmtStruct) top = TmtPart{tmtPlainAlias, 0, 0, 0, identity};
    // A walk that only sizes the template finds a circular definition before anything is printed.
    Walker sizing(ctx, false, false, address);
    uint16_t status = sizing.Run(top, r->name);
    if (status == 0 && lines) {
        Walker w(ctx, lines, values, address);
        status = w.Run(top, r->name);
    }
    // The size comes from the sizing walk and is stored even when a walk failed.
    if (size) *size = sizing.Size();
    return status;
}



// Primitives live in module 0 with their code as the id, so Char has identity TmtIdentity(0, 1).
int PrvDefinePrimitive(DbgContextType* ctx, const char* name, uint16_t code) {
    TmtRecord r{};
    r.part = TmtPart{tmtPrimitive, 0, code, 0, 0};
    return PrvInstall(ctx, name, 0, code, std::move(r),
                      "ERROR in PrvDefinePrimitive: could not create template structures.\n");
}

}  // namespace

// Installs Char through Int32 as codes 1-7 and stops at the first failure.
int TmtPrimitivesInit(DbgContextType* ctx) {
    for (uint16_t code = 1; code <= 7; ++code) {
        if (PrvDefinePrimitive(ctx, kPrimitiveNames[code], code) != 0) return 1;
    }
    return 0;
}

// Installs the struct with no fields right away, so fields added later find it by identity through
// defining. Redefining a struct therefore drops its old fields.
int TmtBeginDef(DbgContextType* ctx, const char* name, uint16_t module, uint16_t id, uint8_t cls) {
    if (cls != tmtStruct) {
        DbgPrint(ctx, "ERROR in TmtBeginDef: invalid aggregate class.\n");
        return 1;
    }
    TmtStore* store = PrvStore(ctx);
    // A begin while another definition is open cancels that definition too.
    if (store->defining) {
        store->defining = 0;
        DbgPrint(ctx, "ERROR: nested template definition.\n");
        return 1;
    }
    if (PrvIsPrimitive(ctx, name)) {
        DbgPrint(ctx, "ERROR: illegal attempt to redefine a primitive template.\n");
        return 1;
    }
    TmtRecord r{};
    r.part = TmtPart{tmtStruct, 0, 0, 0, 0};
    if (PrvInstall(ctx, name, module, id, std::move(r), "TmtBeginDef error: could not create template structures.\n"))
        return 1;
    // Set only after a successful install, so a failed begin leaves no definition open.
    store->defining = TmtIdentity(module, id);
    return 0;
}

int TmtAddField(DbgContextType* ctx, const char* fieldName, uint8_t levels, uint16_t count, uint32_t baseRef,
                uint16_t flags) {
    // Fields go to the record whose identity is in defining; with no open definition the lookup
    // fails.
    TmtRecord* s = ctx->templates ? PrvFind(ctx, ctx->templates->defining) : nullptr;
    if (!s) {
        DbgPrint(ctx, "ERROR: field definition outside template block.\n");
        return 1;
    }
    // Names are compared with KwdNamesEqual, so a duplicate is refused even if it differs only as
    // that comparison allows.
    for (const TmtField& f : s->fields) {
        if (KwdNamesEqual(f.name.c_str(), fieldName)) {
            DbgPrintf(ctx, "ERROR: field name is not unique: %s\n", fieldName);
            return 1;
        }
    }
    TmtRecord* base = PrvFind(ctx, baseRef);
    if (!base) {
        DbgPrint(ctx, "TmtAddField error: unknown field base type.\n");
        return 1;
    }
    // By-value and array fields of a struct with no fields are refused. A struct that refers to
    // itself by value passes here once it has a field; the walk's open_ check stops it.
    if (levels == 0 && base->part.cls == tmtStruct && base->fields.empty()) {
        DbgPrintf(ctx, "ERROR: empty base type for: %s\n", fieldName);
        return 1;
    }
    TmtField f;
    f.name = fieldName;
    // A nonzero count makes an array even if levels is also set; otherwise levels decides between
    // pointer and plain alias.
    const uint8_t cls = count ? tmtArrayAlias : levels ? tmtPointerAlias : tmtPlainAlias;
    f.part = TmtPart{cls, levels, count, flags, baseRef};
    s->fields.push_back(std::move(f));
    return 0;
}

// Only clears the marker; the fields added so far stay in the record.
int TmtEndDef(DbgContextType* ctx) {
    if (!ctx->templates || !ctx->templates->defining) {
        DbgPrint(ctx, "ERROR: mismatched end of structure.\n");
        return 1;
    }
    ctx->templates->defining = 0;
    return 0;
}

// The identity is split into the module (low 16 bits) and the id (high 16 bits), which PrvInstall
// recombines with TmtIdentity.
int TmtDefineIndirect(DbgContextType* ctx, const char* name, uint32_t identity, uint8_t levels, uint16_t count,
                      uint32_t baseRef) {
    if (PrvIsPrimitive(ctx, name)) {
        DbgPrint(ctx, "ERROR: illegal attempt to redefine a primitive template.\n");
        return 1;
    }
    // The base must exist, but its class is not checked.
    if (!PrvFind(ctx, baseRef)) {
        DbgPrint(ctx, "ERROR in TmtDefineIndirect: could not create template structures.\n");
        return 1;
    }
    TmtRecord r{};
    const uint8_t cls = count ? tmtArrayAlias : levels ? tmtPointerAlias : tmtPlainAlias;
    r.part = TmtPart{cls, levels, count, 0, baseRef};
    return PrvInstall(ctx, name, static_cast<uint16_t>(identity & 0xFFFF), static_cast<uint16_t>(identity >> 16),
                      std::move(r), "ERROR in TmtDefineIndirect: could not create template structures.\n");
}

// Lists at address 0, so the address column shows field offsets. For example, s7 lists c1 at
// 00000000 and w1 at 00000002, then "Size = 4 byte(s)".
int TmtListTemplate(DbgContextType* ctx, uint16_t module, uint16_t id) {
    uint32_t size = 0;
    if (PrvWalk(ctx, module, id, true, false, 0, &size, "TmtListTemplate error: unknown template.\n")) return 1;
    DbgPrintf(ctx, "Size = %u byte(s)\n", size);
    return 0;
}

// Same walk as the listing, with each value read from device memory at address.
int TmtDisplayData(DbgContextType* ctx, uint16_t module, uint16_t id, uint32_t address, uint32_t* size) {
    return PrvWalk(ctx, module, id, true, true, address, size, "ERROR in TmtDisplayData: unknown template.\n");
}

// Only the sizing walk runs, and nothing is printed unless an error occurs.
int TmtGetSize(DbgContextType* ctx, uint16_t module, uint16_t id, uint32_t* size) {
    return PrvWalk(ctx, module, id, false, false, 0, size, "ERROR in TmtGetSize: unknown template.\n");
}

// Erases the record only. Once the store is empty it is deleted, so nextUserId starts again at 1.
void TmtForget(DbgContextType* ctx, uint16_t module, uint16_t id) {
    TmtStore* store = ctx->templates;
    if (!store) return;
    const uint32_t identity = TmtIdentity(module, id);
    store->records.erase(identity);
    if (store->defining == identity) store->defining = 0;
    if (store->records.empty()) {
        delete store;
        ctx->templates = nullptr;
    }
}

// A null text gives 0. A later format character replaces an earlier one, so "$%" gives format 5.
// '-' and '>' add their bits. An unknown character fails and leaves *flags unchanged.
int TmtParseFlags(DbgContextType* ctx, const char* text, uint16_t* flags) {
    uint16_t f = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        uint16_t format = 0;
        switch (*p) {
            case 's':
            case 'S':
                format = 1;
                break;
            case 'c':
            case 'C':
                format = 2;
                break;
            case '$':
                format = 3;
                break;
            case '#':
                format = 4;
                break;
            case '%':
                format = 5;
                break;
            case '-':
                f |= 0x10;
                continue;
            case '>':
                f |= 0x20;
                continue;
            default:
                DbgPrintf(ctx, "ERROR: illegal field flag: '%c'\n", *p);
                return 1;
        }
        f = static_cast<uint16_t>((f & ~kFlagFormatMask) | format);
    }
    *flags = f;
    return 0;
}

// ---- command handlers ----

uint16_t CmdDoBeginStructCmd(DbgContextType* ctx) {
    // User structs go in module 1 with an id from PrvUserId.
    const char* name = CmdArgString(DbgEvalArg(ctx, 1));
    if (!name) {
        DbgPrint(ctx, "ERROR in CmdDoBeginStructCmd: struct name expected.\n");
        return 1;
    }
    uint16_t id;
    PrvUserId(ctx, name, &id);
    return TmtBeginDef(ctx, name, 1, id, tmtStruct) ? 1 : 0;
}

namespace {

// The arguments of a field or typedef line: template, deref count, name, element count, flags.
struct FieldArgs {
    uint32_t baseRef;
    uint32_t levels;
    const char* name;
    uint32_t count;
    uint16_t flags;
};

// Arguments in order: template, deref count, name, element count and flags. Counts are
// range-checked because they are stored in 8 and 16 bits.
bool PrvFieldArgs(DbgContextType* ctx, const char* routine, bool typedefLine, FieldArgs* out) {
    const LexToken* t = DbgEvalArg(ctx, 1);
    auto fail = [&](const char* what) {
        DbgPrintf(ctx, "ERROR in %s: %s expected.\n", routine, what);
        return false;
    };
    if (!t || t->kind != tok::TEMPLATE) return fail(typedefLine ? "template name" : "template");
    out->baseRef = TmtIdentity(t->module, t->id);
    if (!CmdArgNumber(DbgEvalArg(ctx, 2), &out->levels)) return fail("deref count");
    out->name = CmdArgString(DbgEvalArg(ctx, 3));
    if (!out->name) return fail(typedefLine ? "template name" : "field name");
    if (!CmdArgNumber(DbgEvalArg(ctx, 4), &out->count)) return fail("element count");
    const LexToken* flags = DbgEvalArg(ctx, 5);
    if (!flags || flags->kind != tok::FLAGS) return fail("flags");
    if (out->levels > 255 || out->count > 0xFFFF) {
        DbgPrintf(ctx, "ERROR in %s: count out of range.\n", routine);
        return false;
    }
    if (TmtParseFlags(ctx, flags->str, &out->flags)) return false;
    return true;
}

}  // namespace

uint16_t CmdDoDefineFieldCmd(DbgContextType* ctx) {
    FieldArgs a;
    if (!PrvFieldArgs(ctx, "CmdDoDefineFieldCmd", false, &a)) return 1;
    // The casts keep every value, since PrvFieldArgs refused levels above 255 and counts above
    // 0xFFFF.
    return TmtAddField(ctx, a.name, static_cast<uint8_t>(a.levels), static_cast<uint16_t>(a.count), a.baseRef,
                       a.flags)
               ? 1
               : 0;
}

uint16_t CmdDoTypedefIndirectCmd(DbgContextType* ctx) {
    FieldArgs a;
    if (!PrvFieldArgs(ctx, "CmdDoTypedefIndirectCmd", true, &a)) return 1;
    // Checked before PrvUserId so that a primitive name does not take a user id.
    if (PrvIsPrimitive(ctx, a.name)) {
        DbgPrint(ctx, "ERROR: illegal attempt to redefine a primitive template.\n");
        return 1;
    }
    uint16_t id;
    PrvUserId(ctx, a.name, &id);
    return TmtDefineIndirect(ctx, a.name, TmtIdentity(1, id), static_cast<uint8_t>(a.levels),
                             static_cast<uint16_t>(a.count), a.baseRef)
               ? 1
               : 0;
}

uint16_t CmdDoTypeEndCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"End structure definition block.", "Syntax: %s"};
    // A nonzero result from CmdHandlerStart makes the handler return 0 without ending the block.
    if (CmdHandlerStart(ctx, kText)) return 0;
    return TmtEndDef(ctx) ? 1 : 0;
}

uint16_t CmdDoSizeofCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Display template size in bytes.", "Syntax: %s <template>"};
    if (CmdHandlerStart(ctx, kText)) return 0;
    const LexToken* t = DbgEvalArg(ctx, 1);
    // Exactly one argument, which must be a template. The command lists the template with offsets
    // and then its size.
    if (!t || t->kind != tok::TEMPLATE || DbgEvalArg(ctx, 2)) {
        CmdPrintSyntax(ctx, CmdCommandId(ctx), kText);
        return 1;
    }
    return TmtListTemplate(ctx, t->module, t->id) ? 1 : 0;
}

uint16_t CmdDoAlignCmd(DbgContextType* ctx) {
    // Fixed text showing field offsets and sizes of sample structs; nothing here is computed from
    // templates.
    static const char* const kListing[] = {
        "s1", "char\tc1: 0", "char\tc2: 1", "size = 2", "",
        "s2", "char\tc1: 0", "char\ta1[1]: 1", "size = 2", "",
        "s3", "char\tc1: 0", "char\ta1[2]: 1", "size = 3", "",
        "s4", "char\tc1: 0", "struct {", "char\tc1: 0", "} sf1: 1", "size = 2", "",
        "s5", "char\tc1: 0", "struct {", "char\ta1[1]: 0", "} sf1: 1", "size = 2", "",
        "s6", "char\tc1: 0", "struct {", "char\ta1[2]: 0", "} sf1: 1", "size = 3", "",
        "s7", "char\tc1: 0", "UInt16\tw1: 2", "size = 4", "",
        "s8", "char\tc1: 0", "UInt32\tdw1: 2", "size = 6", "",
        "s9", "char\tc1: 0", "ac\t\taac[2]: 1", "size = 7", "",
    };
    for (const char* line : kListing) DbgPrintf(ctx, "%s\n", line);
    return 0;
}

}  // namespace quillwatch
