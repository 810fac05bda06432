// Database import and export.
#include "quillwatch/engine/shell/ImportExport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/engine/shell/ShellInternal.h"
#include "quillwatch/link/ErrorMgr.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"

namespace quillwatch {

namespace {

// Passed to ErrThrow after this file has already printed its own error text, as opposed to
// rethrowing a status from a call.
constexpr uint32_t kThrowQuiet = 0xFFFFFFFF;
// Database attribute bit that marks a resource database. The parser reads it to choose the entry
// layout, and the exporter reads it to choose the file extension.
constexpr uint16_t kAttrResource = 0x0001;
// Database attribute bit that is cleared before a database is deleted and while an import fills
// it. Import puts the file's full attribute word back only at the very end.
constexpr uint16_t kAttrReadOnly = 0x0002;
// Open mode passed to DmOpenDatabase when importing, because the database must be written.
constexpr uint16_t kModeReadWrite = 3;
// Open mode passed to DmOpenDatabase when exporting, because the database is only read.
constexpr uint16_t kModeReadOnly = 1;

// Base folder for every relative import, export and listing path: HostDeviceFolder passed through
// ShellHostPath.
std::string PrvDeviceFolder() {
    return ShellHostPath(HostDeviceFolder());
}

// Import paths: absolute ones (a leading separator, or a colon that does not lead) stay as they are.
std::string PrvImportPath(const char* path) {
    // An empty path is not absolute: find(':') returns npos, so p[0] is never read, and the result
    // is the device folder alone.
    std::string p = path;
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) return ShellHostPath(p);
    if (p.find(':') != std::string::npos && p[0] != ':') return ShellHostPath(p);
    std::string folder = PrvDeviceFolder();
    // A leading colon means "relative to the device folder". It is dropped, and so is a trailing
    // colon on the folder, so the two are not doubled. Example: ":sub:f" with folder "D:" becomes
    // "D" + ShellHostPath("sub:f").
    if (!p.empty() && p[0] == ':') {
        p.erase(0, 1);
        if (!folder.empty() && folder.back() == ':') folder.pop_back();
    }
    return folder + ShellHostPath(p);
}

// Unlike import paths, a colon here never makes the path absolute. Only a leading slash or
// backslash does; everything else goes under the device folder.
std::string PrvExportPath(const char* path) {
    std::string p = path;
    if (!p.empty() && (p[0] == '\\' || p[0] == '/')) return ShellHostPath(p);
    return PrvDeviceFolder() + ShellHostPath(p);
}

void PrvWriteDevice(uint32_t address, const uint8_t* bytes, uint32_t count) {
    // A zero count skips the remote write entirely, so empty records and resources cost no
    // transfer.
    if (count) RemoteWriteMem(bytes, address, count);
}

// Locks a chunk, writes the bytes into it and unlocks it.
void PrvFill(uint32_t handle, const uint8_t* bytes, uint32_t size) {
    // The write goes to the address the lock returns. The unlock after it balances the lock, so
    // the chunk's lock count ends where it started.
    const uint32_t p = MemHandleLock(handle);
    PrvWriteDevice(p, bytes, size);
    MemHandleUnlock(handle);
}

// Deleter for the unique_ptr file handles below. A null pointer is ignored, so a failed open needs
// no special case.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

// Header fields are big-endian at fixed offsets: name 0-31, attributes 32, version 34, three dates
// 36-44, modNum 48, info offsets 52 and 56, type 60, creator 64, entry count 76. Entries begin at
// kDbHeaderSize. On failure it returns false with a reason, and *out may be partly filled.
bool ShellDbFileParse(const uint8_t* b, size_t size, ShellDbFile* out, std::string* reason) {
    *out = ShellDbFile{};
    if (size < kDbHeaderSize) {
        *reason = "file too short";
        return false;
    }
    // The name must have a zero within its 32 bytes so it can later be used as a C string. The
    // size check above guarantees those 32 bytes exist.
    if (!std::memchr(b, 0, 32)) {
        *reason = "name not terminated";
        return false;
    }
    std::memcpy(out->name, b, 32);
    out->attributes = vantor::ReadBE16(b + 32);
    out->version = vantor::ReadBE16(b + 34);
    out->crDate = vantor::ReadBE32(b + 36);
    out->modDate = vantor::ReadBE32(b + 40);
    out->bckDate = vantor::ReadBE32(b + 44);
    out->modNum = vantor::ReadBE32(b + 48);
    out->appInfoOffset = vantor::ReadBE32(b + 52);
    out->sortInfoOffset = vantor::ReadBE32(b + 56);
    out->type = vantor::ReadBE32(b + 60);
    out->creator = vantor::ReadBE32(b + 64);
    out->resource = out->attributes & kAttrResource;
    const uint16_t n = vantor::ReadBE16(b + 76);
    // Resource entries are type u32, id u16, offset u32 (10 bytes). Record entries are offset u32,
    // attribute byte, and a 24-bit unique ID (8 bytes).
    const size_t entrySize = out->resource ? 10 : 8;
    // size_t arithmetic, so n up to 65535 times 10 cannot wrap before it is compared with the file
    // size.
    if (kDbHeaderSize + size_t{n} * entrySize > size) {
        *reason = "entry table runs past the end of the file";
        return false;
    }
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t* e = b + kDbHeaderSize + i * entrySize;
        ShellDbFile::Entry entry{};
        if (out->resource) {
            entry.type = vantor::ReadBE32(e);
            entry.id = vantor::ReadBE16(e + 4);
            entry.offset = vantor::ReadBE32(e + 6);
        } else {
            entry.offset = vantor::ReadBE32(e);
            entry.attributes = e[4];
            entry.uniqueId = (uint32_t{e[5]} << 16) | (uint32_t{e[6]} << 8) | e[7];
        }
        out->entries.push_back(entry);
    }
    // Sizes: each entry runs to the next one's offset, the last to the end of the file.
    out->soundEntries = n;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t start = out->entries[i].offset;
        // 64-bit so the last entry's end (the file size) and the offsets compare without
        // truncation.
        const uint64_t end = i + 1 < n ? out->entries[i + 1].offset : size;
        if (start > size || end > size || end < start) {
            out->soundEntries = i;
            break;
        }
        out->entries[i].size = static_cast<uint32_t>(end - start);
    }
    // The info blocks run to the next block, the first entry, or the end of the file.
    const uint64_t firstEntry = n ? out->entries[0].offset : size;
    if (out->appInfoOffset) {
        // Without a sort block, the app block runs to the first entry's offset, or to the end of
        // the file when there are no entries. Example: app offset 80, no sort block, first entry
        // at 100 gives a size of 20.
        const uint64_t end = out->sortInfoOffset ? out->sortInfoOffset : firstEntry;
        if (out->appInfoOffset > size || end > size || end < out->appInfoOffset) {
            *reason = "application info block outside the file";
            return false;
        }
        out->appInfoSize = static_cast<uint32_t>(end - out->appInfoOffset);
    }
    if (out->sortInfoOffset) {
        if (out->sortInfoOffset > size || firstEntry > size || firstEntry < out->sortInfoOffset) {
            *reason = "sort info block outside the file";
            return false;
        }
        out->sortInfoSize = static_cast<uint32_t>(firstEntry - out->sortInfoOffset);
    }
    return true;
}

std::string ShellSafeFileName(const char* name) {
    std::string s = name;
    // An empty result means the name cannot be used on the host. "." and ".." are refused so an
    // export cannot name a directory.
    if (s.empty() || s == "." || s == "..") return "";
    for (char& c : s) {
        // Path separators become '_', so the file always lands directly in the device folder.
        // Example: "a/b:c" becomes "a_b_c".
        if (c == '/' || c == '\\' || c == ':') c = '_';
    }
    return s;
}

std::vector<std::string> ShellListDirectory(const char* directory) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives an empty list, not an error.
    const std::string path = PrvDeviceFolder() + ShellHostPath(directory);
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            struct stat st;
            // stat follows symbolic links, so a link to a regular file is listed; directories and
            // other kinds are skipped.
            if (n == "." || n == ".." || stat((path + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            names.push_back(n);
        }
        closedir(d);
    }
    // readdir order is unspecified; sorting makes the listing stable.
    std::sort(names.begin(), names.end());
    return names;
}

bool ShellMakeDirectory(const char* directory) {
    // The device-file folder first, then the folder inside it; existing ones are fine.
    auto make = [](const std::string& path) {
        struct stat st;
        // An empty path, such as an empty device folder, counts as present.
        if (path.empty()) return true;
        if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
        // mkdir is not recursive, so only the last level is made. If mkdir fails but a directory
        // now exists, for example one made concurrently, that still counts as success. An existing
        // non-directory fails.
        return mkdir(path.c_str(), 0777) == 0 || (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    };
    const std::string folder = PrvDeviceFolder();
    if (!make(folder)) return false;
    return !directory || !*directory || make(folder + ShellHostPath(directory));
}

vantor::Status ShellDeleteDatabase(uint16_t card, uint32_t id) {
    uint16_t attributes = 0;
    // Any status from the info read is returned before anything is changed.
    if (Status err = DmDatabaseInfo(card, id, nullptr, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr))
        return err;
    // Clearing the read-only bit first lets DmDeleteDatabase proceed. The result of
    // DmSetDatabaseInfo is ignored, and only the delete's status is returned.
    attributes &= static_cast<uint16_t>(~kAttrReadOnly);
    DmSetDatabaseInfo(card, id, nullptr, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    return DmDeleteDatabase(card, id);
}

void ShellImportDatabase(uint16_t card, const char* path, bool keepUniqueIds, bool keepDates, bool verbose) {
    uint32_t db = 0;
    // The link is checked before any host file is touched, so a dead link fails with the ping
    // message.
    if (Status err = RemoteLinkCheck()) {
        ShellPrintf("\nCommunication problems (could not ping)\n");
        ErrThrow(err);
    }
    const std::string hostPath = PrvImportPath(path);
    HostFileFault fault;
    std::unique_ptr<FILE, FileCloser> in(HostFileOpenRead(hostPath.c_str(), &fault));
    if (!in) {
        ShellPrintf(fault == hostFileNotRegular ? "\n##ERROR file: '%s' is not a regular file\n"
                                                : "\n##ERROR file: '%s' not found\n",
                    hostPath.c_str());
        ErrThrow(kThrowQuiet);
    }
    // Offsets in a database file are 32 bits wide: nothing past 4 GB can belong to it.
    std::vector<uint8_t> image;
    // Offsets in the format are 32-bit, so the read is capped at 0xFFFFFFFF bytes.
    if (HostFileReadAll(in.get(), 0xFFFFFFFFu, &image) != hostFileOk) {
        ShellPrintf("\n##ERROR Could not read in file");
        ErrThrow(kThrowQuiet);
    }
    ShellDbFile file;
    std::string reason;
    if (!ShellDbFileParse(image.data(), image.size(), &file, &reason)) {
        ShellPrintf("\n##ERROR Invalid database file: %s\n", reason.c_str());
        ErrThrow(kThrowQuiet);
    }
    // The whole device side runs under ErrTry so the database opened inside can be closed before
    // any error is rethrown.
    uint32_t thrown = ErrTry([&] {
        // An existing database with the same name is deleted first, even if it is read-only, so
        // the create below can reuse the name.
        if (uint32_t old = DmFindDatabase(card, file.name)) ShellDeleteDatabase(card, old);
        char typeText[5], creatorText[5];
        ShellTypeToText(typeText, file.type);
        ShellTypeToText(creatorText, file.creator);
        if (verbose)
            ShellPrintf("\nCreating Database on card %d\n name: %s\n type %s, creator %s\n", card, file.name, typeText,
                        creatorText);
        ShellCheck(DmCreateDatabase(card, file.name, file.creator, file.type, file.resource ? 1 : 0));
        const uint32_t id = DmFindDatabase(card, file.name);
        // Filled while writable; the file's own attributes are set at the end.
        uint16_t attributes = static_cast<uint16_t>(file.attributes & ~kAttrReadOnly);
        uint16_t version = file.version;
        uint32_t modNum = file.modNum, type = file.type, creator = file.creator;
        uint32_t crDate = file.crDate, modDate = file.modDate, bckDate = file.bckDate;
        ShellCheck(DmSetDatabaseInfo(card, id, nullptr, &attributes, &version, keepDates ? &crDate : nullptr,
                                     keepDates ? &modDate : nullptr, keepDates ? &bckDate : nullptr, &modNum, nullptr,
                                     nullptr, &type, &creator));
        db = DmOpenDatabase(card, id, kModeReadWrite);
        if (!db) ErrThrow(DmGetLastErr());

        if (!file.resource) {
            // Only record databases get app and sort info blocks. Each block is copied into a new
            // chunk whose local ID is then stored as the app or sort info.
            auto infoBlock = [&](uint32_t offset, uint32_t size, bool app) {
                if (!offset || !size) return;
                const uint32_t h = DmNewHandle(db, size);
                if (!h) ErrThrow(DmGetLastErr());
                PrvFill(h, image.data() + offset, size);
                uint32_t local = MemHandleToLocalID(h);
                ShellCheck(DmSetDatabaseInfo(card, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             app ? &local : nullptr, app ? nullptr : &local, nullptr, nullptr));
            };
            infoBlock(file.appInfoOffset, file.appInfoSize, true);
            infoBlock(file.sortInfoOffset, file.sortInfoSize, false);
        }
        uint16_t heap = 0;
        // A one-byte probe chunk reveals which heap this database's chunks come from. The heap is
        // used by the MemChunkNew fallback below and stays 0 if the probe fails.
        if (file.resource) {
            const uint32_t probe = DmNewHandle(db, 1);
            if (probe) {
                heap = MemHandleHeapID(probe);
                MemChunkFree(MemHandleLock(probe));
            }
        }
        for (size_t i = 0; i < file.entries.size(); ++i) {
            if (i >= file.soundEntries) {
                ShellPrintf("\nCorrupt database\n\n");
                return;
            }
            const ShellDbFile::Entry& e = file.entries[i];
            const uint8_t* data = image.data() + e.offset;
            if (!file.resource) {
                ShellPrintf("\nImporting record %d (%u bytes)...", static_cast<int>(i), e.size);
                // at is passed by pointer and may be changed by the call, but the record's info is
                // then set by index i, which takes the record to sit at position i.
                uint16_t at = 0xFFFF;
                if (e.size) {
                    const uint32_t h = DmNewRecord(db, &at, e.size);
                    if (!h) ErrThrow(DmGetLastErr());
                    PrvFill(h, data, e.size);
                } else {
                    // A zero-length record is attached with no chunk instead of a zero-byte
                    // allocation.
                    ShellCheck(DmAttachRecord(db, &at, 0, nullptr));
                }
                uint16_t attr = e.attributes;
                uint32_t unique = e.uniqueId;
                ShellCheck(DmSetRecordInfo(db, static_cast<uint16_t>(i), &attr, keepUniqueIds ? &unique : nullptr));
                DmReleaseRecord(db, static_cast<uint16_t>(i), 0);
            } else {
                char t[5];
                ShellTypeToText(t, e.type);
                if (verbose) ShellPrintf("\nImporting resource '%s'=%d (%u bytes)....", t, e.id, e.size);
                uint32_t h = DmNewResource(db, e.type, e.id, e.size);
                // If DmNewResource fails, a chunk is made directly in the probed heap and
                // attached. Only if that also fails is the last error thrown.
                if (!h) {
                    const uint32_t chunk = MemChunkNew(heap, e.size, 0x1003);
                    if (chunk && DmAttachResource(db, chunk, e.type, e.id) == 0) h = chunk;
                }
                if (!h) ErrThrow(DmGetLastErr());
                PrvFill(h, data, e.size);
                DmReleaseResource(h);
            }
        }
    });
    if (db) {
        // A close failure is caught and dropped, so it cannot hide the error from the import
        // itself.
        uint32_t closeErr = ErrTry([&] { DmCloseDatabase(db); });
        (void)closeErr;
    }
    if (thrown) ErrThrow(thrown);
    // Nothing more is done after a corrupt stop, so the half-imported database keeps its writable
    // attributes.
    if (file.soundEntries < file.entries.size()) return;
    const uint32_t id = DmFindDatabase(card, file.name);
    // Now that all data is written, the file's own attributes, including read-only, are applied.
    uint16_t attributes = file.attributes;
    DmSetDatabaseInfo(card, id, nullptr, &attributes, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
    ShellPrintf("\n\nDone!!\n\n");
}

void ShellExportDatabase(uint16_t card, const char* name, const char* path) {
    const uint32_t id = DmFindDatabase(card, name);
    if (!id) ErrThrow(DmGetLastErr());
    uint16_t attributes = 0, version = 0;
    uint32_t crDate = 0, modDate = 0, bckDate = 0, modNum = 0, appInfo = 0, sortInfo = 0, type = 0, creator = 0;
    ShellCheck(DmDatabaseInfo(card, id, nullptr, &attributes, &version, &crDate, &modDate, &bckDate, &modNum, &appInfo,
                              &sortInfo, &type, &creator));
    const bool resource = attributes & kAttrResource;
    std::string hostPath = PrvExportPath(path);
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        return hostPath.size() >= n && hostPath.compare(hostPath.size() - n, n, ext) == 0;
    };
    // An existing ".wyx" or ".vrx" ending is kept whatever the database kind. Otherwise the
    // extension follows the resource bit.
    if (!endsWith(".wyx") && !endsWith(".vrx")) hostPath += resource ? ".vrx" : ".wyx";

    const uint32_t db = DmOpenDatabase(card, id, kModeReadOnly);
    if (!db) ErrThrow(DmGetLastErr());
    std::unique_ptr<FILE, FileCloser> f;
    uint32_t thrown = ErrTry([&] {
        HostFileFault fault;
        f.reset(HostFileOpenWrite(hostPath.c_str(), &fault));
        if (!f) {
            ShellPrintf("Error creating output file%s", HostFileFaultText(fault));
            ErrThrow(kThrowQuiet);
        }
        const uint16_t n = DmNumRecords(db);
        // The header block is sized for 10-byte resource entries even for 8-byte record entries.
        // The zero tail stays in the file, and data offsets start after the whole block. Example:
        // 2 records give a 100-byte block, so with a 16-byte app block the app data is at 100 and
        // record 0 at 116.
        std::vector<uint8_t> block(80 + 10u * n, 0);
        // At most 31 name bytes are copied, so byte 31 stays zero and the parser's terminator
        // check holds.
        std::memcpy(block.data(), name, std::min<size_t>(std::strlen(name), 31));
        vantor::WriteBE16(&block[32], attributes);
        vantor::WriteBE16(&block[34], version);
        vantor::WriteBE32(&block[36], crDate);
        vantor::WriteBE32(&block[40], modDate);
        vantor::WriteBE32(&block[44], bckDate);
        vantor::WriteBE32(&block[48], modNum);
        vantor::WriteBE32(&block[60], type);
        vantor::WriteBE32(&block[64], creator);
        vantor::WriteBE16(&block[76], n);
        uint32_t offset = static_cast<uint32_t>(block.size());
        uint64_t written = 0;
        // written totals the bytes handed to fwrite and is passed to HostFileCloseWritten at the
        // end.
        auto write = [&](const void* data, size_t size, const char* message) {
            if (size && std::fwrite(data, 1, size, f.get()) != size) {
                ShellPrintf("%s", message);
                ErrThrow(kThrowQuiet);
            }
            written += size;
        };
        auto copyChunk = [&](uint32_t handle, const char* message) {
            // The size uses the same ShellChunkSize(MemHandleSize) as the offset pass, so the
            // copied data matches the offsets already written.
            const uint32_t size = ShellChunkSize(MemHandleSize(handle));
            const uint32_t p = MemHandleLock(handle);
            std::vector<uint8_t> data(size);
            if (size) RemoteReadMem(p, size, data.data());
            MemPtrUnlock(p);
            write(data.data(), data.size(), message);
        };
        // Two passes: the first fills the entry table with running offsets from the chunk sizes,
        // the second writes the block and then the data. The data order must match the offsets, or
        // the entries point at the wrong bytes.
        if (resource) {
            for (uint16_t i = 0; i < n; ++i) {
                ShellPrintf("\nGetting info on resource %d....", i);
                uint32_t rtype = 0;
                uint16_t rid = 0;
                ShellCheck(DmResourceInfo(db, i, &rtype, &rid, nullptr));
                uint32_t size = 0;
                if (uint32_t h = DmGetResourceIndex(db, i)) {
                    size = ShellChunkSize(MemHandleSize(h));
                    DmReleaseResource(h);
                }
                uint8_t* e = &block[kDbHeaderSize + 10u * i];
                vantor::WriteBE32(e, rtype);
                vantor::WriteBE16(e + 4, rid);
                vantor::WriteBE32(e + 6, offset);
                offset += size;
            }
            write(block.data(), block.size(), "\nError writing file");
            for (uint16_t i = 0; i < n; ++i) {
                uint32_t rtype = 0, local = 0;
                uint16_t rid = 0;
                ShellCheck(DmResourceInfo(db, i, &rtype, &rid, &local));
                char t[5];
                ShellTypeToText(t, rtype);
                ShellPrintf("\nExporting resource '%s'=%d....", t, rid);
                // A resource with no local ID writes no data.
                if (!local) continue;
                const uint32_t h = DmGetResourceIndex(db, i);
                if (!h) {
                    ShellPrintf("Error getting resource");
                    ErrThrow(kThrowQuiet);
                }
                copyChunk(h, "Error Writing output file");
                DmReleaseResource(h);
            }
        } else {
            uint32_t appHandle = 0, sortHandle = 0;
            // Offsets at 52 and 56 stay zero when there is no block, which the parser reads as
            // "absent". The app block comes before the sort block in both passes.
            if (appInfo) {
                vantor::WriteBE32(&block[52], offset);
                appHandle = MemLocalIDToGlobal(appInfo, card);
                if (!appHandle) {
                    ShellPrintf("Error getting appInfo");
                    ErrThrow(kThrowQuiet);
                }
                offset += ShellChunkSize(MemHandleSize(appHandle));
            }
            if (sortInfo) {
                vantor::WriteBE32(&block[56], offset);
                sortHandle = MemLocalIDToGlobal(sortInfo, card);
                if (!sortHandle) {
                    ShellPrintf("Error getting sortInfo");
                    ErrThrow(kThrowQuiet);
                }
                offset += ShellChunkSize(MemHandleSize(sortHandle));
            }
            for (uint16_t i = 0; i < n; ++i) {
                ShellPrintf("\nGetting info on record %d....", i);
                uint16_t attr = 0;
                uint32_t unique = 0;
                if (DmRecordInfo(db, i, &attr, &unique, nullptr) != 0) {
                    ShellPrintf("\n## Error getting record info for record #%d", i);
                    ErrThrow(kThrowQuiet);
                }
                const uint32_t h = DmQueryRecord(db, i);
                uint8_t* e = &block[kDbHeaderSize + 8u * i];
                vantor::WriteBE32(e, offset);
                e[4] = static_cast<uint8_t>(attr);
                e[5] = static_cast<uint8_t>(unique >> 16);
                e[6] = static_cast<uint8_t>(unique >> 8);
                e[7] = static_cast<uint8_t>(unique);
                // A record without a chunk adds nothing to the offset, so it takes a size of zero
                // from the next entry's offset.
                if (h) offset += ShellChunkSize(MemHandleSize(h));
            }
            write(block.data(), block.size(), "\nError writing file");
            if (appHandle) copyChunk(appHandle, "Error Writing output file");
            if (sortHandle) copyChunk(sortHandle, "Error Writing output file");
            for (uint16_t i = 0; i < n; ++i) {
                ShellPrintf("\nExporting record #%d....", i);
                if (DmRecordInfo(db, i, nullptr, nullptr, nullptr) != 0) {
                    ShellPrintf("Error getting record");
                    ErrThrow(kThrowQuiet);
                }
                // A record without a chunk writes no data, matching its zero size in the offset
                // pass.
                if (uint32_t h = DmQueryRecord(db, i)) copyChunk(h, "Error Writing output file");
            }
        }
        // The tail may still lie in the stream's buffer: the file holds all only once closed.
        if (!HostFileCloseWritten(f.release(), written)) {
            ShellPrintf("Error Writing output file");
            ErrThrow(kThrowQuiet);
        }
    });
    // The close result is discarded; only an error from the export body is rethrown.
    ErrTry([&] { DmCloseDatabase(db); });
    if (thrown) ErrThrow(thrown);
}

void ShellExportDatabaseByName(uint16_t card, const char* name) {
    // The host file name comes from the database name with separators replaced.
    const std::string file = ShellSafeFileName(name);
    if (file.empty()) {
        ShellPrintf("\n##ERROR: '%s' cannot be a host file name\n", name);
        ErrThrow(kThrowQuiet);
    }
    // Only the device folder is made, since the name has no separators. The export path then
    // places the file in that folder and adds the extension.
    if (!ShellMakeDirectory(nullptr)) {
        ShellPrintf("\n##ERROR: Could not make the folder %s\n", HostDeviceFolder());
        ErrThrow(kThrowQuiet);
    }
    ShellExportDatabase(card, name, file.c_str());
}

}  // namespace quillwatch
