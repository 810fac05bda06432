// The device shell against the device simulator's heap and databases: the dispatcher, help,
// scripts, heap and chunk commands, databases, records and resources, export and import.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/ResourceDb.h"
#include "quillwatch/engine/debugger/tests/EngineTestSupport.h"
#include "quillwatch/engine/shell/ImportExport.h"
#include "quillwatch/engine/debugger/SymbolFiles.h"
#include "quillwatch/engine/shell/Shell.h"
#include "quillwatch/engine/shell/SysLabels.h"
#include "quillwatch/link/RemoteMemory.h"
#include "quillwatch/link/RemoteStubs.h"
#include "common/BigEndian.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ShellTest : public EngineTest {
  protected:
    std::vector<std::string> SimulatorArgs() override {
        return {"--pattern", "0x0:0x20000", "--store", "--script", ScriptPath()};
    }
    std::string ScriptPath() {
        char dir[] = "/tmp/qwshell-XXXXXX";
        folder = mkdtemp(dir);
        WriteFile(folder + "/script.json",
                  R"({"cards": [{"name": "RAM", "manuf": "Vantor", "version": 1, "romSize": 4096}]})");
        return folder + "/script.json";
    }
    void SetUp() override {
        EngineTest::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        mkdir("Device", 0755);
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (chdir(previous.c_str()) != 0) ADD_FAILURE();
        std::system(("rm -rf " + folder).c_str());
    }
    // Runs a shell line as the Console window does and returns what it printed there.
    std::string Shell(const std::string& line) {
        Clear(console);
        std::vector<char> buffer(line.begin(), line.end());
        buffer.push_back('\0');
        result = ShellCmdExecute(buffer.data());
        return Text(console);
    }
    // The hexadecimal number after the marker in the text.
    static uint32_t After(const std::string& text, const std::string& marker) {
        size_t at = text.find(marker);
        EXPECT_NE(at, std::string::npos) << text;
        return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(text.substr(at + marker.size()), nullptr, 16));
    }
    std::string DevicePath(const std::string& name) { return folder + "/Device/" + name; }

    std::string folder, previous;
    uint32_t result = 0;
};

TEST_F(ShellTest, DispatcherHelpAndWords) {
    std::string out = Shell("Help");
    EXPECT_TRUE(Contains(out, "\n= Heap Utilities ==============\nHeapList\nHeapDump\n")) << out;
    EXPECT_TRUE(Contains(out, "Log\nHelp\n\n= Hobgobs Commands =================\nHobgob\nHobgobOff\nHelp\n")) << out;
    EXPECT_EQ(Shell("Help Lock"),
              "\nLock a chunk.\nSyntax: Lock <hex chunk handle/ID> [options..] "
              "\n         -card <cardNo>  : card number when local ID specified "
              "\n                         : instead of chunk handle \n");
    EXPECT_EQ(Shell("hl"), "\nSyntax: hl <cardNo>\n");
    EXPECT_TRUE(Contains(Shell("hl 0"), "\n       0     0001 00030000 00008000 ")) << Text(console);
    EXPECT_EQ(Shell("exit"), "");
    EXPECT_EQ(result, 32767u);
    EXPECT_EQ(Shell("NoSuchThing"), "\nUnknown script: NoSuchThing\n");
    EXPECT_EQ(Shell("Device"), "\nUnknown script: Device\n");  // a folder is no script
    EXPECT_EQ(Shell("DM 1000"),
              "Displaying Memory at 00001000\n00001000: 10 17 1E 25 2C 33 3A 41   48 4F 56 5D 64 6B 72 79      "
              "...%,3:AHOV]dkry\n");
    out = Shell("MDebug -full -a-");
    EXPECT_TRUE(Contains(out, "Current mode = 001A")) << out;
    EXPECT_TRUE(Contains(Shell("CardInfo 0"), "Name: RAM\nManuf: Vantor\nVersion: 0001"));
    EXPECT_EQ(Shell("Log"), "\nNo Log file currently open.\n");
    EXPECT_EQ(Shell("coldboot"), "Doing Cold, Hard Boot\n");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(Shell("PowerOn"), "");
    // A remote error ends the command with its code.
    Shell("Close 1234");
    EXPECT_EQ(Text(console), "\n##ERROR Closing database\n");
}

TEST_F(ShellTest, ScriptsStripLineEndsAndStopRecursion) {
    WriteFile("echo.txt", "Log\r\n\r\nLog x\r\n");
    EXPECT_EQ(Shell("echo.txt -e"),
              "Log\n\nNo Log file currently open.\nLog x\n\n\n========= Now Logging to file: x... ============\n\n");
    WriteFile("self.txt", "self.txt\n");
    std::string out = Shell("self.txt");
    EXPECT_TRUE(Contains(out, "#ERROR: scripts nested too deeply: self.txt")) << out;
    EXPECT_TRUE(Contains(Shell("echo.txt -x"), "Syntax: <script>  [options...] "));
}

TEST_F(ShellTest, HeapAndChunks) {
    std::string out = Shell("New 1 20");
    EXPECT_TRUE(Contains(out, "Allocating $20 byte chunk, Movable => ptr = ")) << out;
    const uint32_t p = After(out, "ptr = ");
    const uint32_t h = After(out, "Handle = ");
    char text[64];
    std::snprintf(text, sizeof text, "Info %X", p);
    out = Shell(text);
    EXPECT_TRUE(Contains(out, "\nSize: 0020\n")) << out;
    EXPECT_EQ(Shell("New 0 20 -o 15").substr(0, 9), "\nSyntax: ");
    out = Shell("HD 1");
    EXPECT_TRUE(Contains(out, "Displaying Heap ID: 0001, mapped to 00030000")) << out;
    std::snprintf(text, sizeof text, "-%08X %08X", p - 8, h);
    EXPECT_TRUE(Contains(out, text)) << out;
    EXPECT_TRUE(Contains(out, "\n  Movable Chunks:     #1   ")) << out;
    EXPECT_EQ(Shell("HChk 1"), "Heap OK\n");
    std::snprintf(text, sizeof text, "Free %X", p);
    char freed[64];
    std::snprintf(freed, sizeof freed, "Freed Chunk: %08x\n", p);
    EXPECT_EQ(Shell(text), freed);
    // A chunk that was never reserved is not freed.
    EXPECT_EQ(Shell("Free 30100"), "\n#ERROR: 00030100 is not an allocated chunk\n");
    // A corrupted chunk header (an odd size for the first chunk) makes the walk fail.
    Shell("SB 30117 FF");
    EXPECT_TRUE(Contains(Shell("HChk 1"), "#### ERROR: Heap Corrupted!! #####\n"));
}

TEST_F(ShellTest, RecordDatabaseExportImportRoundTrip) {
    EXPECT_TRUE(Contains(Shell("Create 0 MemoDB -t DATA -c memo"), "\nSuccess!\n"));
    std::string out = Shell("Open 0 MemoDB");
    const uint32_t db = After(out, "Access Pointer = ");
    char line[128];
    std::snprintf(line, sizeof line, "AddRecord %X 0 hello", db);
    EXPECT_EQ(Shell(line), "\nSuccess: record index = 0\n");
    std::snprintf(line, sizeof line, "AddRecord %X 1 big world", db);
    EXPECT_EQ(Shell(line), "\nSuccess: record index = 1\n");
    std::snprintf(line, sizeof line, "ListRecords %X", db);
    out = Shell(line);
    EXPECT_TRUE(Contains(out, "xDbp 0    000001   hello\\x00")) << out;
    EXPECT_TRUE(Contains(out, "big world\\x00\n-")) << out;
    EXPECT_TRUE(Contains(out, "\nTotal: 2 records\n")) << out;
    std::snprintf(line, sizeof line, "Close %X", db);
    EXPECT_EQ(Shell(line), "Success!\n");

    Shell("Export 0 MemoDB");
    EXPECT_EQ(result, 0u) << Text(console);
    const std::vector<uint8_t> first = ReadFile(DevicePath("MemoDB.wyx"));
    // Header block of 2 records: 78 + 16 + 6 zero bytes; then "hello\0" and "big world\0".
    ASSERT_EQ(first.size(), 100u + 6 + 10);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 6), std::string("MemoDB"));
    ShellDbFile parsed;
    std::string reason;
    ASSERT_TRUE(ShellDbFileParse(first.data(), first.size(), &parsed, &reason)) << reason;
    EXPECT_EQ(parsed.entries[0].offset, 100u);
    EXPECT_EQ(parsed.entries[1].size, 10u);

    EXPECT_EQ(Shell("Del 0 MemoDB"), "Success!\n");
    EXPECT_TRUE(Contains(Shell("Dir 0"), "\nTotal: 0\n"));
    out = Shell("Import 0 MemoDB.wyx");
    EXPECT_TRUE(Contains(out, "\nImporting record 1 (10 bytes)...")) << out;
    EXPECT_TRUE(Contains(out, "\n\nDone!!\n\n")) << out;
    std::rename(DevicePath("MemoDB.wyx").c_str(), DevicePath("first.wyx").c_str());
    Shell("Export 0 MemoDB");
    EXPECT_EQ(ReadFile(DevicePath("MemoDB.wyx")), first);
    out = Shell("Dir 0 -n- -tc");
    EXPECT_TRUE(Contains(out, "      ID      total       data      type   creator  ")) << out;
    EXPECT_TRUE(Contains(out, "    DATA      memo  \n")) << out;
    EXPECT_TRUE(Contains(Shell("HD 1"), " Rcrd     #1 xDbp   0         2 MemoDB")) << Text(console);
}

// Export on a full file system: a file that comes out short is an error, also when only the close
// finds it (the stream held the whole file until then). The Device folder is a file system of
// 16 KB with `free` bytes left.
TEST_F(ShellTest, ExportToAFullFileSystemIsAWriteError) {
    const SmallFileSystem full(folder + "/Device", 16384);
    if (!full.Mounted()) GTEST_SKIP() << "no small file system: " << full.Why();
    Shell("Create 0 Notes -t DATA -c note");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    char line[400];
    for (int i = 0; i < 24; ++i) {
        std::snprintf(line, sizeof line, "AddRecord %X %d %s", db, i, std::string(200, static_cast<char>('a' + i)).c_str());
        Shell(line);
    }
    std::snprintf(line, sizeof line, "Close %X", db);
    Shell(line);
    const struct {
        uint32_t free;
        bool fits;
    } cases[] = {{0, false}, {4096, false}, {12288, true}};
    for (const auto& c : cases) {
        std::filesystem::remove(DevicePath("Notes.wyx"));
        std::filesystem::remove(DevicePath("filler"));
        WriteFile(DevicePath("filler"), std::string(16384 - c.free, 'f'));
        const std::string out = Shell("Export 0 Notes");
        const auto size = std::filesystem::file_size(DevicePath("Notes.wyx"));
        EXPECT_EQ(Contains(out, "Error Writing output file") || Contains(out, "Error writing file"), !c.fits)
            << c.free << "\n" << out;
        EXPECT_EQ(result == 0, c.fits) << c.free << "\n" << out;
        if (c.fits) {
            ShellDbFile parsed;
            std::string reason;
            const std::vector<uint8_t> bytes = ReadFile(DevicePath("Notes.wyx"));
            EXPECT_TRUE(ShellDbFileParse(bytes.data(), bytes.size(), &parsed, &reason)) << reason;
            EXPECT_EQ(parsed.entries.size(), 24u);
        } else {
            EXPECT_LE(size, c.free) << c.free;
        }
    }
}

TEST_F(ShellTest, ResourceDatabaseLoadsInThePackersReader) {
    Shell("Create 0 Tool -r -t appl -c tool");
    const uint32_t db = After(Shell("Open 0 Tool"), "Access Pointer = ");
    char line[128];
    std::snprintf(line, sizeof line, "AddResource %X -t tSTR -id 1000 a string", db);
    EXPECT_EQ(Shell(line), "\nSuccess!\n");
    std::snprintf(line, sizeof line, "AddResource %X -t code -id 1 xyz", db);
    Shell(line);
    std::snprintf(line, sizeof line, "ListResources %X", db);
    EXPECT_TRUE(Contains(Shell(line), "       0  ")) << Text(console);
    std::snprintf(line, sizeof line, "Close %X", db);
    Shell(line);
    Shell("Export 0 Tool");
    const std::vector<uint8_t> image = ReadFile(DevicePath("Tool.vrx"));
    vantor::ResourceDb parsed;
    std::string error;
    ASSERT_TRUE(vantor::ResourceDbParse(image.data(), image.size(), &parsed, &error)) << error;
    EXPECT_EQ(parsed.name, "Tool");
    ASSERT_EQ(parsed.resources.size(), 2u);
    EXPECT_EQ(parsed.resources[0].id, 1000);
    EXPECT_EQ(std::string(parsed.resources[0].bytes.begin(), parsed.resources[0].bytes.end()), std::string("a string\0", 9));

    // Import rebuilds it; exporting again gives the same bytes.
    Shell("Del 0 Tool");
    std::rename(DevicePath("Tool.vrx").c_str(), DevicePath("saved.vrx").c_str());
    EXPECT_TRUE(Contains(Shell("Import 0 saved.vrx"), "Done!!"));
    Shell("Export 0 Tool");
    EXPECT_EQ(ReadFile(DevicePath("Tool.vrx")), image);
}

TEST_F(ShellTest, ImportRefusesBrokenFilesAndExportSanitisesNames) {
    // A second record whose offset lies below the first: the database is made, empty.
    std::string file(78 + 16 + 6, '\0');
    file.replace(0, 4, "Bad!");
    file[77] = 2;
    file[78 + 3] = 100;
    file[86 + 3] = 90;
    file += "0123456789";
    WriteFile(DevicePath("bad.wyx"), file);
    std::string out = Shell("Import 0 bad.wyx");
    EXPECT_TRUE(Contains(out, "\nCorrupt database\n\n")) << out;
    EXPECT_FALSE(Contains(out, "Importing record")) << out;
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(Contains(Shell("Dir 0"), "Bad!")) << Text(console);
    // A header cut short, or an entry table past the end, is refused before anything is made.
    WriteFile(DevicePath("short.wyx"), std::string(40, 'x'));
    EXPECT_TRUE(Contains(Shell("Import 0 short.wyx"), "##ERROR Invalid database file: file too short"));
    std::string table(78, '\0');
    table[0] = 'T';
    table[76] = 0x7F;
    WriteFile(DevicePath("table.wyx"), table);
    EXPECT_TRUE(Contains(Shell("Import 0 table.wyx"), "entry table runs past the end of the file"));

    // Separators in a database name do not leave the device folder; "." and ".." are refused.
    Shell("Create 0 \"a/../b\"");
    Shell("Export 0 \"a/../b\"");
    struct stat st;
    EXPECT_EQ(stat(DevicePath("a_.._b.wyx").c_str(), &st), 0);
    Shell("Create 0 ..");
    EXPECT_TRUE(Contains(Shell("Export 0 .."), "cannot be a host file name"));
}

TEST_F(ShellTest, ChunkOwnersAndSymbolFilesByResource) {
    // A chunk of no database, and an address outside every heap.
    const uint32_t p = After(Shell("New 1 20"), "ptr = ");
    char line[160];
    std::snprintf(line, sizeof line, "wh \\a %X", p + 4);
    char expected[160];
    std::snprintf(expected, sizeof expected, "pointer %08X is 4 bytes into chunk %08X in:  card: 0, heapID: 1\n", p + 4, p);
    EXPECT_EQ(Run(line), expected);
    EXPECT_EQ(Run("wh \\a 100"), "Could not identify pointer\n");

    // The code resource of an application: the symbol file named after it is assigned to it.
    Shell("Create 0 Phone -r -t appl -c fone");
    const uint32_t db = After(Shell("Open 0 Phone"), "Access Pointer = ");
    std::snprintf(line, sizeof line, "AddResource %X -t code -id 1 some code", db);
    Shell(line);
    std::snprintf(line, sizeof line, "Close %X", db);
    Shell(line);
    const std::string sym = folder + "/Phone.code.1.sym";
    ASSERT_EQ(std::system(("python3 " VANTOR_SOURCE_DIR "/quillwatch/devsim/coffsym.py " + sym).c_str()), 0);
    std::string out = Run("sym \\add \"" + sym + "\"");
    EXPECT_TRUE(Contains(out, "\nUsing symbol file: " + sym + "\n")) << out;
    ASSERT_NE(gSymFiles, nullptr);
    const uint32_t code = gSymFiles->sections[0].loadAddress;
    std::snprintf(line, sizeof line, "wh \\a %X", code + 2);
    out = Run(line);
    EXPECT_TRUE(Contains(out, " database: \"Phone\", resType: 'code', resID: 1 \n")) << out;
    // The database's header is a structure of the database, not one of its records.
    const uint32_t dbHeader = MemLocalIDToPtr(DmFindDatabase(0, "Phone"), 0);
    ASSERT_NE(dbHeader, 0u);
    std::snprintf(line, sizeof line, "wh \\a %X", dbHeader + 8);
    out = Run(line);
    EXPECT_TRUE(Contains(out, " database: Phone, structure: DBHdr \n")) << out;
    EXPECT_FALSE(Contains(out, "recordNum")) << out;
    EXPECT_EQ(Run("sym \\add \"Phone.sym\""),
              "Error: Symbol files must have names formatted like this:\n   <dbName>.<resType>.<resID>.sym (Ex. "
              "\"Phone.code.1.sym\")\n");
    out = Run("sym \\add \"" + folder + "/Nothing.code.1.sym\"");
    EXPECT_TRUE(Contains(out, "Could not locate resource code=1 \nof database 'Nothing'")) << out;
    // A database file whose database has no name names no symbol file.
    std::string header(78, '\0');
    header.replace(60, 4, "appl");
    WriteFile(folder + "/noname.vrx", header);
    EXPECT_EQ(Run("sym \\addvrx \"" + folder + "/noname.vrx\""),
              "Error: The database in VRX file " + folder + "/noname.vrx has no name\n");
    EXPECT_NE(status, 0);
    SymFileRemoveAll(ctx);
}

TEST_F(ShellTest, HeapDumpLabelsSystemStructures) {
    ShellSysTableFree();  // built afresh from this device's globals at the next dump
    const uint32_t features = After(Shell("New 1 20"), "ptr = ");
    const uint32_t keys = After(Shell("New 1 30"), "ptr = ");
    const uint32_t plain = After(Shell("New 1 10"), "ptr = ");
    const uint32_t net = After(Shell("New 1 18"), "ptr = ");
    const uint32_t files = After(Shell("New 1 28"), "ptr = ");
    char line[48];
    auto setBytes = [&](uint32_t address, const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            std::snprintf(line, sizeof line, "SB %X %02X", static_cast<unsigned>(address + i),
                          static_cast<unsigned char>(bytes[i]));
            Shell(line);
        }
    };
    auto setLong = [&](uint32_t address, uint32_t value) {
        setBytes(address, {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                           static_cast<char>(value)});
    };
    // The feature table's pointer at 384, the key queue's at 516 with bit 31 set as the OS keeps it.
    setLong(384, features);
    setLong(516, keys | 0x80000000u);
    // The library table at 0x1000 with three entries (the first unused): each library's dispatch
    // table begins with the offset of its name.
    setLong(320, 0x1000);
    setLong(324, 3u << 16);
    setLong(0x1010, 0x1100);
    setLong(0x1014, net);
    setLong(0x1020, 0x1200);
    setLong(0x1024, files);
    setBytes(0x1100, std::string("\0\x10", 2));
    setBytes(0x1110, std::string("Net Library\0", 12));
    setBytes(0x1200, std::string("\0\x10", 2));
    setBytes(0x1210, std::string("MS FileSystem Library\0", 22));

    std::string out = Shell("HD 1");
    auto row = [&](uint32_t p) {
        char start[16];
        std::snprintf(start, sizeof start, "\n-%08X", p - 8);
        const size_t at = out.find(start);
        return at == std::string::npos ? std::string() : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
    };
    EXPECT_TRUE(row(features).ends_with("    fM Feature Table")) << out;
    EXPECT_TRUE(row(keys).ends_with("    fM Keyboard Queue (KeyQueueType)")) << out;
    EXPECT_TRUE(row(net).ends_with("    fM Net Library globals")) << out;
    EXPECT_TRUE(row(files).ends_with("    fM FileSystem Globals (3.5)")) << out;
    EXPECT_TRUE(row(plain).ends_with("    fM")) << out;
    // Without labels, no chunk is named.
    out = Shell("HD 1 -l");
    EXPECT_TRUE(row(features).ends_with("    fM")) << out;
}

// printf into a std::string, for command lines and expected texts with addresses.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

TEST_F(ShellTest, SetOwnerResizeAndHeapFill) {
    const std::string created = Shell("New 1 20 -c");
    const uint32_t p = After(created, "ptr = "), h = After(created, "Handle = ");
    EXPECT_EQ(Shell(Format("SetOwner %X 5", p)), "Success!\n");
    EXPECT_TRUE(Contains(Shell(Format("Info %X", p)), "\nOwner: #5\n")) << Text(console);
    // The owner is one whole decimal word of 0-15; "-card" before the chunk makes it a local ID
    // and its number is not taken for the owner.
    const std::string syntax = "\nSyntax: SetOwner <hex chunk ptr/ID> <owner> [options..] ";
    for (const std::string& line : {Format("SetOwner %X 1a", p), Format("SetOwner %X 16", p), Format("SetOwner %X", p),
                                    Format("SetOwner %X 1 2", p), Format("SetOwner %X 1 -card", p)})
        EXPECT_EQ(Shell(line).substr(0, syntax.size()), syntax) << line;
    EXPECT_TRUE(Contains(Shell(Format("Info %X", p)), "\nOwner: #5\n")) << Text(console);
    EXPECT_EQ(Shell(Format("SetOwner -card 0 %X 7", p)), "Success!\n");
    EXPECT_TRUE(Contains(Shell(Format("Info %X", p)), "\nOwner: #7\n")) << Text(console);

    // Resize, with the contents checked and filled again; trashed contents are found.
    EXPECT_EQ(Shell(Format("Resize %X 40 -c", p)), "Success!\n");
    // The movable chunk may have moved: its handle gives the new place.
    const uint32_t moved = After(Shell(Format("Lock %X", h)), "Pointer = ");
    Shell(Format("Unlock %X", h));
    EXPECT_TRUE(Contains(Shell(Format("Info %X", moved)), "\nSize: 0040\n")) << Text(console);
    Shell(Format("SB %X 00", moved + 5));
    Shell(Format("SB %X 00", moved + 4));
    // (checked where the data went: the resize moves it once more)
    const std::string trashed = Shell(Format("Resize %X 30 -c", moved));
    EXPECT_TRUE(trashed.rfind("\n#ERROR: chunk data invalid at ", 0) == 0 &&
                trashed.ends_with("\n#ERROR: Chunk contents trashed!\n"))
        << trashed;

    // HF leaves the bytes asked for free (plus what no chunk could take).
    EXPECT_EQ(Shell("HF 1 400"), "");
    const std::string list = Shell("HL 0");
    const uint32_t free = After(list, "00008000 ");
    EXPECT_GE(free, 0x400u) << list;
    EXPECT_LT(free, 0x400u + 0x20) << list;
    EXPECT_EQ(Shell("HF 1 zz"), "\nSyntax: HF <hex heapID> [free bytes]\n");
}

TEST_F(ShellTest, ExportallImportallOpenedSetInfoStoreInfo) {
    for (const char* name : {"Alpha", "Beta"}) {
        Shell(Format("Create 0 %s -t DATA -c test", name));
        const uint32_t db = After(Shell(Format("Open 0 %s", name)), "Access Pointer = ");
        Shell(Format("AddRecord %X 0 %s record", db, name));
        Shell(Format("Close %X", db));
    }
    // The device folder is made when it is missing, by Export and by Exportall.
    std::system(("rm -rf " + folder + "/Device").c_str());
    std::string out = Shell("Export 0 Alpha");
    EXPECT_TRUE(out.ends_with("\nSuccess!!\n")) << out;
    const std::vector<uint8_t> alpha = ReadFile(DevicePath("Alpha.wyx"));
    EXPECT_EQ(alpha.size(), 78u + 8 + 4 + 13);
    std::system(("rm -rf " + folder + "/Device").c_str());
    out = Shell("Exportall 0 saved");
    EXPECT_TRUE(out.rfind("\nAlpha\n", 0) == 0 && Contains(out, "\nBeta\n") && out.ends_with("\nSuccess!!\n")) << out;
    EXPECT_EQ(ReadFile(DevicePath("saved/Alpha.wyx")), alpha);
    // A folder that cannot be made is an error, not a success.
    WriteFile(DevicePath("plain"), "a file");
    const std::string blocked = Shell("Exportall 0 plain");
    EXPECT_TRUE(Contains(blocked, "##ERROR: Could not make the folder")) << blocked;
    EXPECT_FALSE(Contains(blocked, "Success")) << blocked;

    EXPECT_EQ(Shell("Del 0 Alpha"), "Success!\n");
    EXPECT_EQ(Shell("Del 0 Beta"), "Success!\n");
    out = Shell("Importall 0 saved");
    EXPECT_TRUE(Contains(out, "Done!!")) << out;
    out = Shell("Dir 0");
    EXPECT_TRUE(Contains(out, "Alpha") && Contains(out, "Beta") && Contains(out, "\nTotal: 2\n")) << out;
    EXPECT_EQ(Shell("Importall 0 saved extra").substr(0, 9), "\nSyntax: ");

    // SetInfo changes only the fields given; Opened lists what is open.
    EXPECT_EQ(Shell("SetInfo 0 Alpha -v 7 -m 99 -n Gamma"), "Success!\n");
    out = Shell("Dir 0 -v -m");
    EXPECT_TRUE(Contains(out, "Gamma             ")) << out;
    EXPECT_TRUE(Contains(out, "    0007        99  ")) << out;
    EXPECT_EQ(Shell("SetInfo 0 Alpha"), "\n## ERROR: Could not find database");
    EXPECT_EQ(Shell("SetInfo 0 Gamma -v"), "\nSyntax: SetInfo <cardNo> <dbName>  [options...]\n   <options>:"
                                           "\n       -v <version>       \t# set version"
                                           "\n       -m <modification #> \t# set modification number"
                                           "\n       -n <name> \t\t\t\t# set name\n");
    const uint32_t db = After(Shell("Open 0 Gamma -r"), "Access Pointer = ");
    out = Shell("Opened");
    EXPECT_TRUE(Contains(out, Format("\n Gamma                   no         0  %08X   ", db))) << out;
    EXPECT_TRUE(Contains(out, "       1       0001\n---")) << out;
    EXPECT_TRUE(Contains(out, "\nTotal: 1 databases opened\n")) << out;
    Shell(Format("Close %X", db));
    EXPECT_TRUE(Contains(Shell("Opened"), "\nTotal: 0 databases opened\n"));

    // The RAM store's directory is a chunk of the heap.
    const uint32_t directory = After(Shell("StoreInfo 0"), "RAM Store: \n  version: 0001\n  flags: 0001\n  name: RAM Store"
                                                          "\n  creation date: A0000000\n  backup date: B0000000"
                                                          "\n  heap list offset: 00000300\n  init code offset1: 00000400"
                                                          "\n  init code offset2: 00000500\n  database dirID: ");
    EXPECT_EQ(Shell("StoreInfo 0"),
              "\nROM Store: \n  version: 0001\n  flags: 0000\n  name: ROM Store\n  creation date: A0000000"
              "\n  backup date: B0000000\n  heap list offset: 00000300\n  init code offset1: 00000400"
              "\n  init code offset2: 00000500\n  database dirID: 00002000\n"
              "\nRAM Store: \n  version: 0001\n  flags: 0001\n  name: RAM Store\n  creation date: A0000000"
              "\n  backup date: B0000000\n  heap list offset: 00000300\n  init code offset1: 00000400"
              "\n  init code offset2: 00000500\n  database dirID: " + Format("%08X", directory) + "\n");
    EXPECT_EQ(Shell("StoreInfo 1"), "\nROM Store: \n  ERROR!! \n\n\nRAM Store: \n  ERROR!! \n\n");
}

TEST_F(ShellTest, RecordAndResourceCommands) {
    Shell("Create 0 Notes");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    int at = 0;
    // Texts of 2 and 4 bytes with their zero go to the device as they are.
    for (const char* text : {"zero", "one", "t"}) Shell(Format("AddRecord %X %d %s", db, at++, text));
    auto records = [&] {
        std::string out = Shell(Format("ListRecords %X", db)), texts;
        // Each row ends with the record's text and its escaped terminating zero.
        for (size_t end = 0; (end = out.find("\\x00", end)) != std::string::npos; end += 4) {
            const size_t start = out.rfind("   ", end) + 3;
            texts += out.substr(start, end - start) + ",";
        }
        return texts;
    };
    ASSERT_EQ(records(), "zero,one,t,");
    // MoveRecord puts the record before the one at the target index.
    EXPECT_EQ(Shell(Format("MoveRecord %X 0 3", db)), "Success!\n");
    EXPECT_EQ(records(), "one,t,zero,");
    EXPECT_EQ(Shell(Format("MoveRecord %X 0 9", db)), "\n##ERROR Moving record\n");
    // A detached record attached again elsewhere.
    const uint32_t h = After(Shell(Format("DetachRecord %X 0", db)), "recordHandle = ");
    EXPECT_EQ(Shell(Format("AttachRecord %X %X 2", db, h)), Format("\nhandle: %08X, index: 2, oldHandle: 00000000", h));
    EXPECT_EQ(records(), "t,zero,one,");
    EXPECT_EQ(Shell(Format("AttachRecord %X %X", db, h)).substr(0, 9), "\nSyntax: ");
    // FindRecord by the unique ID that ListRecords shows.
    const std::string list = Shell(Format("ListRecords %X", db));
    const size_t row = list.find("\n       1  ");
    ASSERT_NE(row, std::string::npos) << list;
    const uint32_t unique = After(list.substr(row), " 0    ");
    EXPECT_EQ(Shell(Format("FindRecord %X %X", db, unique)), "\nRecord found at index 1\n");
    EXPECT_EQ(Shell(Format("FindRecord %X FFFFFF", db)), "\n##ERROR finding record\n");
    // SimSync removes deleted records and clears the dirty bit of the rest.
    Shell(Format("SetRecordInfo %X 0 -a 80", db));
    Shell(Format("SetRecordInfo %X 1 -a 40", db));
    EXPECT_EQ(Shell(Format("SimSync %X", db)), "\nSimulated Sync complete\n");
    EXPECT_EQ(records(), "zero,one,");
    EXPECT_TRUE(Contains(Shell(Format("ListRecords %X", db)), "     xdbp 0  ")) << Text(console);
    EXPECT_EQ(Shell("SimSync"), "Syntax: SimSync [access ptr]\n");
    Shell(Format("Close %X", db));

    // Resources: found by type and id among the open databases, and changed in place.
    Shell("Create 0 Strings -r");
    const uint32_t res = After(Shell("Open 0 Strings"), "Access Pointer = ");
    Shell(Format("AddResource %X -t tSTR -id 1000 first text", res));
    std::string out = Shell("GetResource -t tSTR -id 1000");
    EXPECT_TRUE(out.rfind("\nFound at ", 0) == 0 && out.ends_with(": first text\n")) << out;
    EXPECT_EQ(Shell(Format("ChangeResource %X 0 a longer second text", res)), "Success!\n");
    EXPECT_TRUE(Shell("GetResource -t tSTR -id 1000").ends_with(": a longer second text\n")) << Text(console);
    EXPECT_EQ(Shell(Format("ChangeResource %X 5 x", res)), "\n## ERROR Occurred!\n");
    EXPECT_EQ(Shell("GetResource -t tSTR -id 1001"), "\nResource Not Found\n");
    EXPECT_EQ(Shell("GetResource -t tSTR"), "\nSyntax: GetResource -t <type> -id <id>\n");
    Shell(Format("Close %X", res));
}

TEST_F(ShellTest, FeaturePingGdbAndAlarms) {
    struct Case {
        const char* line;
        const char* output;
    } cases[] = {
        {"Feature -get test 3", "\nError getting feature"},
        {"Feature -set test 3 1234", ""},
        {"Feature -get test 3", "\nValue = 00001234\n"},
        {"Feature -unreg test 3", ""},
        {"Feature -get test 3", "\nError getting feature"},
        {"Feature -unreg test 3", "\nError unregistering feature"},
        {"Feature -get test", "\nSyntax: Feature [options...]\n      -all                           : Display list of all known features"
                              "\n      -unreg <creator> <num>         : Unregister a feature"
                              "\n      -get   <creator> <num>         : Get a feature"
                              "\n      -set   <creator> <num> <value> : Set a feature\n"},
        {"Ping", "\nPing successful.  Console connection alive.\n"},
        {"GDB", "Gdb is disabled\n"},
        {"GDB -enable", "Gdb is enabled\n"},
        {"GDB", "Gdb is enabled\n"},
        {"GDB -disable", "Gdb is disabled\n"},
        {"GDB -on", "\nSyntax: GDB [options..] \n         -enable   : Enable\n         -disable  : Disable\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Shell(c.line), c.output) << c.line;
    // The enable bit is bit 0 of the device byte at 0x101, besides the feature.
    Shell("GDB -enable");
    EXPECT_EQ(After(Shell("DM 101 1"), "00000101: ") & 1, 1u);
    Shell("GDB -disable");
    EXPECT_EQ(After(Shell("DM 101 1"), "00000101: ") & 1, 0u);

    // The alarm table: a handle kept at the address that 0x17C holds; a count and 16-byte entries.
    const std::string created = Shell("New 1 24");
    const uint32_t p = After(created, "ptr = "), h = After(created, "Handle = ");
    auto setLong = [&](uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) Shell(Format("SB %X %02X", address + i, (value >> (24 - 8 * i)) & 0xFF));
    };
    setLong(0x17C, 0x1800);
    setLong(0x1800, h);
    Shell(Format("SB %X 00", p));
    Shell(Format("SB %X 02", p + 1));
    // 2 Jan 1904 01:02 and 29 Feb 1908 23:59 (leap days on both sides).
    setLong(p + 2, 0x11223344);
    setLong(p + 6, 86400 + 3720);
    setLong(p + 10, 0xABCD);
    Shell(Format("SB %X 01", p + 16));
    setLong(p + 18, 0x55);
    setLong(p + 22, (366 + 365 * 3 + 59) * 86400u + 23 * 3600 + 59 * 60);
    Shell(Format("SB %X 06", p + 32));
    // MDebug shows the recorded minimum from the device's system globals (the u32 at 614).
    setLong(614, 12345);
    EXPECT_TRUE(Contains(Shell("MDebug -min"), "recording on: \n  Current value: 12345 bytes\n")) << Text(console);
    Shell("MDebug -min-");
    const std::string alarms = Shell("sad");
    EXPECT_TRUE(Contains(alarms, "\n 1/ 2/1904  01:02  11223344  00016008  0000ABCD  0000   true  false  false")) << alarms;
    EXPECT_TRUE(Contains(alarms, Format("\n 2/29/1908  23:59  00000055  %08X  00000000  0000  false   true   true\n",
                                        (366 + 365 * 3 + 59) * 86400u + 23 * 3600 + 59 * 60)))
        << alarms;
}

// Each structure that the OS reaches through its low-memory words (task records, the UI globals and
// window list, the screen and serial drivers, open databases) names the chunk it points to.
TEST_F(ShellTest, HeapDumpLabelsStructuresBehindTheSystemWords) {
    ShellSysTableFree();
    auto chunk = [&](int size) { return After(Shell(Format("New 1 %X", size)), "ptr = "); };
    auto setLong = [](uint32_t address, uint32_t value) {
        uint8_t b[4];
        vantor::WriteBE32(b, value);
        RemoteWriteMem(b, address, 4);
    };
    auto setWord = [](uint32_t address, uint16_t value) {
        uint8_t b[2];
        vantor::WriteBE16(b, value);
        RemoteWriteMem(b, address, 2);
    };
    auto setText = [](uint32_t address, const std::string& text) {
        RemoteWriteMem(text.c_str(), address, static_cast<uint32_t>(text.size() + 1));
    };
    std::vector<std::pair<uint32_t, std::string>> expected;
    // A structure whose field at `offset` points to a new chunk of that label.
    auto field = [&](uint32_t structure, uint32_t offset, const std::string& label) {
        const uint32_t c = chunk(0x10);
        setLong(structure + offset, c);
        expected.emplace_back(c, label);
        return c;
    };
    // The console task's (AMX), the UI shell's and the current application's information records.
    const uint32_t amx = chunk(0x40), shell = chunk(0x40), app = chunk(0x40);
    setLong(440, amx);
    setLong(474, shell);
    setLong(452, app);
    field(amx, 20, "Stack: Console Task");
    field(shell, 20, "Stack: UI Shell");
    field(shell, 24, "App Globals: UI Shell");
    field(app, 20, "Stack: Current UI App");
    field(app, 24, "App Globals: Current UI App");
    // The UI globals in low memory.
    const char* ui[] = {"UI: Undo buffer",      "UI: Current menu",      "UI: SysFontTable", "UI: AppFontTable",
                        "UI: Draw state stack", "UI: Color table stack", "UI: Clipboard",    "UI: Field word wrapping"};
    for (int i = 0; i < 8; ++i) field(0, 768 + 4 * i, ui[i]);
    // The window list: a window with its bitmap, a titled form, a form without a title, a window
    // of impossible size.
    const uint32_t window = chunk(0x20), titled = chunk(0x20), untitled = chunk(0x20), corrupt = chunk(0x20);
    const uint32_t title = chunk(0x10);
    setLong(764, window);
    setWord(window, 160);
    setWord(window + 2, 140);
    setWord(window + 4, 0);
    const uint32_t bitmap = field(window, 6, Format("UI: Bitmap (160x140x8) for window %X", window));
    setWord(bitmap, 160);
    setWord(bitmap + 2, 140);
    setWord(bitmap + 8, 0x0800);
    setLong(window + 10, titled);
    setWord(titled + 4, 0x8000);
    setLong(titled + 16, title);
    setText(title, "Edit Memo");
    setLong(titled + 10, untitled);
    setWord(untitled + 4, 0x8000);
    setWord(untitled + 14, 1000);
    setLong(untitled + 10, corrupt);
    setWord(corrupt, 0);
    setWord(corrupt + 4, 0);
    expected.insert(expected.end(), {{window, "UI: Window (160x140)"},
                                     {titled, "Form \"Edit Memo\""},
                                     {untitled, "Form 1000d"},
                                     {corrupt, "UI: Window (corrupt)"}});
    // The screen driver's globals.
    const uint32_t screen = chunk(0x10);
    setLong(356, screen);
    field(screen, 0, "Screen Driver: color translation table (8-bit)");
    setWord(screen + 4, 8);
    field(screen, 6, "Screen Driver: expanded scan line");
    // The serial manager: one port description and one open port with its driver's data.
    const uint32_t serial = chunk(0x10);
    setLong(352, serial);
    const uint32_t description = field(serial, 0, "Serial Manager port description: \"IrDA Port\"");
    setText(description + 4, "IrDA Port");
    const uint32_t port = field(serial, 4, "Serial Manager open port (SrmOpenPortType)");
    const uint32_t driver = field(port, 4, "Serial Manager driver data (DrvrPrivateGlobs)");
    field(driver, 0, "Serial Manager drvr receive queue (DrvrRcvQType)");
    field(port, 8, "Serial Manager receive buffer");
    // An open database's information and handle table.
    Shell("Create 0 Notes");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    const uint32_t info = chunk(0x30);
    setLong(db + 6, info);
    field(info, 32, "MemHandle Table: 'Notes'");
    expected.emplace_back(info, "DmOpenInfoPtr: 'Notes'");

    const std::string out = Shell("HD 1");
    for (const auto& [address, label] : expected) {
        const size_t at = out.find(Format("%08X ", address - 8));
        ASSERT_NE(at, std::string::npos) << label << "\n" << out;
        const std::string row = out.substr(at, out.find('\n', at) - at);
        EXPECT_TRUE(row.ends_with("    fM " + label)) << label << ": " << row;
    }
    Shell(Format("Close %X", db));
}

// The heap dump names database structures and open databases, and finds one fault of each kind.
TEST_F(ShellTest, HeapDumpDatabaseStructuresAndChecks) {
    ShellSysTableFree();
    auto setLong = [&](uint32_t address, uint32_t value) {
        for (int i = 0; i < 4; ++i) Shell(Format("SB %X %02X", address + i, (value >> (24 - 8 * i)) & 0xFF));
    };
    auto setWord = [&](uint32_t address, uint32_t value) {
        Shell(Format("SB %X %02X", address, (value >> 8) & 0xFF));
        Shell(Format("SB %X %02X", address + 1, value & 0xFF));
    };
    const std::string stores = Shell("StoreInfo 0");
    const uint32_t directory = After(stores.substr(stores.find("RAM Store")), "database dirID: ");
    Shell("Create 0 Notes");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    Shell(Format("AddRecord %X 0 first", db));
    auto handleOf = [&](const std::string& created) { return After(created, "Handle = "); };
    const uint32_t app = handleOf(Shell("New 1 20")), sort = handleOf(Shell("New 1 10")), list = handleOf(Shell("New 1 30"));
    const uint32_t plain = After(Shell("New 1 12"), "ptr = ");
    const uint32_t id = DmFindDatabase(0, "Notes");
    uint32_t appId = app | 1, sortId = sort | 1;
    ASSERT_EQ(DmSetDatabaseInfo(0, id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &appId, &sortId,
                                nullptr, nullptr),
              0);
    // The header's first record list links a second one.
    const uint32_t header = MemLocalIDToPtr(id, 0);
    setLong(header + 72, list | 1);

    std::string out = Shell("HD 1");
    auto row = [&](uint32_t data) {
        const size_t at = out.find(Format("%08X", data - 8));
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    auto dataOf = [&](uint32_t handle) { return After(Shell(Format("Lock %X", handle)), "Pointer = "); };
    const std::string blanks(26, ' ');
    EXPECT_TRUE(row(dataOf(app)).ends_with(" DBAID" + blanks + "Notes")) << out;
    EXPECT_TRUE(row(dataOf(sort)).ends_with(" DBSID" + blanks + "Notes")) << out;
    EXPECT_TRUE(row(dataOf(list)).ends_with(" DBLID" + blanks + "Notes")) << out;
    EXPECT_TRUE(row(header).ends_with(" DBHdr" + blanks + "Notes")) << out;
    EXPECT_EQ(row(directory).rfind(" DBDir" + blanks), row(directory).size() - 32) << out;
    EXPECT_TRUE(row(db).ends_with(" DmOpenRef: 'Notes'")) << out;
    EXPECT_TRUE(row(plain).ends_with("    fM")) << out;
    // The plain chunk has no label: counted apart.
    EXPECT_TRUE(Contains(out, "\n  Unlabeled System Chunks: #1   \n")) << out;
    for (uint32_t h : {app, sort, list}) Shell(Format("Unlock %X", h));

    // A busy record whose chunk is not locked.
    Shell(Format("SetRecordInfo %X 0 -a 20", db));
    out = Shell("HD 1");
    EXPECT_TRUE(Contains(out, " Notes\n#ERROR: Invalid record attributes.")) << out;
    EXPECT_TRUE(Contains(out, "#### ERROR: Heap Corrupted!! #####")) << out;
    Shell(Format("SetRecordInfo %X 0 -a 0", db));
    EXPECT_EQ(Shell("HChk 1"), "Heap OK\n");

    // The faults below are written straight into the heap and checked without labels, since the
    // owner search opens databases and the simulator then writes its heap afresh.
    struct Fault {
        const char* what;
        uint32_t address;
        uint32_t value;
        bool orSaved;  // the value is or'ed into what is there
        std::string message;
    };
    const uint32_t heap = 0x30000;
    const uint32_t fixedTable = After(Shell("New 1 10 -n"), "ptr = ");
    const uint32_t lastSlot = heap + 20 + 4 * 40;  // an unused slot among the 50 checked
    const Fault faults[] = {
        // Flag bits that no chunk may carry.
        {"flags", plain - 8, 0x20000000, true, "\n##ERROR: Invalid chunk flags "},
        // The second table linked to a movable chunk.
        {"link", heap + 14, dataOf(app) - heap, false, Format("\n#ERROR: Master pointer table link invalid at %08x", heap + 12)},
        // A table entry that names a chunk whose own master pointer is another.
        {"entry", lastSlot, plain, false, Format("\n#ERROR: Master pointer table entry invalid at %08x", lastSlot)},
    };
    for (const Fault& f : faults) {
        uint8_t saved[4];
        ASSERT_EQ(RemoteReadMem(f.address, 4, saved), 0);
        setLong(f.address, f.orSaved ? vantor::ReadBE32(saved) | f.value : f.value);
        out = Shell("HD 1 -l");
        EXPECT_TRUE(Contains(out, f.message)) << f.what << "\n" << out;
        EXPECT_TRUE(Contains(out, "#### ERROR: Heap Corrupted!! #####")) << f.what << "\n" << out;
        setLong(f.address, vantor::ReadBE32(saved));
        EXPECT_EQ(Shell("HChk 1"), "Heap OK\n") << f.what;
    }
    Shell(Format("Unlock %X", app));

    // A second master pointer table in a non-movable chunk is named; one whose count does not fit
    // in its chunk is reported.
    setWord(fixedTable, 1);
    setLong(fixedTable + 2, 0);
    setLong(fixedTable + 6, 0);
    setLong(heap + 14, fixedTable - heap);
    out = Shell("HD 1 -l");
    EXPECT_TRUE(row(fixedTable).ends_with(" Master Pointer Table")) << out;
    EXPECT_FALSE(Contains(out, "#ERROR")) << out;
    setWord(fixedTable, 100);
    EXPECT_TRUE(Contains(Shell("HD 1 -l"), Format("\n#ERROR: Master pointer table count invalid at %08x", fixedTable)))
        << Text(console);
    setLong(heap + 14, 0);

    // A free chunk whose link leads to a chunk in use.
    const uint32_t gap = After(Shell("New 1 40"), "ptr = ");
    Shell("New 1 10");
    Shell(Format("Free %X", gap));
    out = Shell("HD 1 -l");
    EXPECT_TRUE(Contains(out, Format(" %08X", gap - 8))) << out;
    const uint32_t offsetWord = gap - 8 + 4;
    uint8_t saved[4];
    ASSERT_EQ(RemoteReadMem(offsetWord, 4, saved), 0);
    setLong(offsetWord, 0x48 / 2);  // the next chunk, in use (0x48 bytes above, in 2-byte units)
    out = Shell("HD 1 -l");
    EXPECT_TRUE(Contains(out, Format("--> %08X (*INVALID*)", gap + 0x48))) << out;
    EXPECT_TRUE(Contains(out, "#### ERROR: Heap Corrupted!! #####")) << out;
    Shell(Format("Close %X", db));
}

// The simulator answers every feature index (it has no feature table to run out of): Esc, pressed
// while the listing runs, ends the command.
TEST_F(ShellTest, EscStopsAFeatureListingThatNeverEnds) {
    std::atomic<bool> done{false};
    std::thread esc([&] {
        while (!done) {
            win32::PostMessageA(console, win32::WM_CHAR, 27, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    std::string out = Shell("Feature -all");
    done = true;
    esc.join();
    EXPECT_TRUE(Contains(out, "\n### Aborted by user\n")) << out.substr(0, 400);
    EXPECT_TRUE(Contains(out, "ROM:  creator   number   value")) << out.substr(0, 400);
    // The flag it set does not stop the next command.
    EXPECT_FALSE(Contains(Shell("Feature -get psys 1"), "Aborted")) << Text(console);
}

TEST_F(ShellTest, DebuggerWindowRunsShellCommands) {
    EXPECT_EQ(Run("HL 0").substr(0, 8), "   index");
    EXPECT_EQ(Text(console), "");
    EXPECT_TRUE(Contains(Run("Dir 0"), "Total: 0"));
    // The tester: started with no limit, stopped at its current action.
    EXPECT_EQ(Shell("Hobgob 3"), "");
    EXPECT_EQ(Shell("Hobgob"), "hobgob 3 is at action 0.\n");
    Shell("HobgobOff");
    EXPECT_EQ(Shell("Hobgob 1 2 3"), "\nActivate a particular hobgob until a certain event.\nSyntax: Hobgob [num] [until]\n");
}

}  // namespace
}  // namespace quillwatch

namespace quillwatch {
namespace {

class TesterTest : public ShellTest {
  protected:
    // The events the device received since the last call.
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        for (const std::string& r : Requests()) {
            if (r.rfind("event ", 0) == 0) events.push_back(r);
        }
        return events;
    }
    // Starts the tester and lets the idle step send events while the device's tester runs.
    std::vector<std::string> RunTester(uint16_t number, int steps) {
        char line[32];
        std::snprintf(line, sizeof line, "Hobgob %u", number);
        Shell(line);
        Requests();
        for (int i = 0; i < steps; ++i) IdleStep();
        return Events();
    }
};

TEST_F(TesterTest, SameNumberSameEvents) {
    // The tester's flags live 36 bytes into the block whose address the device keeps at 368.
    Shell("SB 170 00");
    Shell("SB 171 00");
    Shell("SB 172 50");
    Shell("SB 173 00");
    Shell("SB 5024 00");
    const std::vector<std::string> first = RunTester(3, 20);
    // The tester's bits are set on the device while it runs.
    EXPECT_TRUE(Contains(Shell("DM 5024 1"), "00005024: 05 ")) << Text(console);
    EXPECT_GE(first.size(), 10u);
    EXPECT_EQ(RunTester(3, 20), first);
    EXPECT_NE(RunTester(4, 20), first);
    // After a pen down the next event is always the pen up.
    for (size_t i = 0; i + 1 < first.size(); ++i) {
        if (first[i].rfind("event pen=1", 0) == 0) {
            EXPECT_EQ(first[i + 1].rfind("event pen=0 0,0 key=0", 0), 0u);
        }
    }
}

// The device's request may arrive while the host is reading device memory: it is kept, not lost.
TEST_F(TesterTest, DeviceRequestsMakeSteps) {
    Shell("SB 170 00");
    Shell("SB 171 00");
    Shell("SB 172 50");
    Shell("SB 173 00");
    RunTester(3, 20);
    // With the device's tester bit clear, only the device's requests make events.
    Shell("Hobgob 5");
    Shell("SB 5024 00");
    Requests();
    Control("tester 2", 1);  // an unknown action code sends nothing
    for (int i = 0; i < 10; ++i) IdleStep();
    EXPECT_TRUE(Events().empty());
    Control("tester 1", 1);
    for (int i = 0; i < 200 && !Contains(Shell("DM 5024 1"), "00005024: 04 "); ++i) IdleStep();
    EXPECT_TRUE(Contains(Shell("DM 5024 1"), "00005024: 04 ")) << Text(console);  // the request was processed
}

}  // namespace
}  // namespace quillwatch

namespace quillwatch {
namespace {

// Kernel information from a device with two tasks, a resource and a counting semaphore, and a timer.
// A device of OS version 5: its heap is of format 5 and its local IDs are handles with bit 31 set
// or chunk addresses.
class VersionFiveTest : public ShellTest {
  protected:
    std::vector<std::string> SimulatorArgs() override {
        std::vector<std::string> args = ShellTest::SimulatorArgs();
        WriteFile(folder + "/script.json",
                  R"({"cards": [{"name": "RAM", "romSize": 4096}], "features": {"psys:1": 83886080}})");
        return args;
    }
};

TEST_F(VersionFiveTest, HeapDumpShowsLocalIdsAndDatabaseLabels) {
    Shell("Create 0 Notes");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    Shell(Format("AddRecord %X 0 first", db));
    const uint32_t fixed = After(Shell("New 1 20 -n"), "ptr = ");
    const uint32_t header = MemLocalIDToPtr(DmFindDatabase(0, "Notes"), 0);
    const std::string out = Shell("HD 1");
    ASSERT_TRUE(Contains(out, "Displaying Heap ID: 0001, mapped to 00030000")) << out;
    // Each row: mark, start, handle (or dashes), local ID.
    auto row = [&](const std::string& part) {
        const size_t at = out.find(part);
        if (at == std::string::npos) return std::string();
        const size_t begin = out.rfind('\n', at) + 1;
        return out.substr(begin, out.find('\n', at) - begin);
    };
    auto column = [](const std::string& line, size_t at) {
        return static_cast<uint32_t>(std::stoul(line.substr(at, 8), nullptr, 16));
    };
    const std::string record = row(" Rcrd ");
    ASSERT_FALSE(record.empty()) << out;
    EXPECT_TRUE(record.ends_with(" Notes")) << record;
    EXPECT_EQ(column(record, 19), column(record, 10) | 0x80000000u) << record;
    const std::string dbHeader = row(" DBHdr ");
    ASSERT_EQ(dbHeader.substr(1, 8), Format("%08X", header - 8)) << out;
    EXPECT_EQ(column(dbHeader, 19), column(dbHeader, 10) | 0x80000000u) << dbHeader;
    EXPECT_TRUE(Contains(out, Format("\n\xA5%08X -------- %08X ", fixed - 8, fixed))) << out;
    Shell(Format("Close %X", db));
}

// On a version-5 device the chunk that holds an address is matched to its owner by the local ID
// that OS forms: `wh \a` names the resource, and `sym \add` with an address inside the code takes
// the symbol file for that resource and places it at the resource's chunk.
TEST_F(VersionFiveTest, AnAddressInCodeNamesItsResourceAndPlacesItsSymbolFile) {
    Shell("Create 0 Phone -r -t appl -c fone");
    const uint32_t db = After(Shell("Open 0 Phone"), "Access Pointer = ");
    Shell(Format("AddResource %X -t code -id 1 some code", db));
    Shell(Format("Close %X", db));
    const std::string sym = folder + "/Phone.code.1.sym";
    ASSERT_EQ(std::system(("python3 " VANTOR_SOURCE_DIR "/quillwatch/devsim/coffsym.py " + sym).c_str()), 0);
    Run("sym \\add \"" + sym + "\"");  // by its name: where the code lies
    ASSERT_NE(gSymFiles, nullptr);
    const uint32_t code = gSymFiles->sections[0].loadAddress;
    SymFileRemoveAll(ctx);
    std::string out = Run(Format("wh \\a %X", code + 2));
    EXPECT_TRUE(Contains(out, " database: \"Phone\", resType: 'code', resID: 1 \n")) << out;
    out = Run(Format("sym \\add %X \"%s\"", code + 2, sym.c_str()));
    EXPECT_TRUE(Contains(out, Format("\nNOTE: The given code address is 0x2 bytes\ninto the 'code' #1 resource of the "
                                     "\"Phone\" database at 0x%x\n",
                                     code)))
        << out;
    EXPECT_TRUE(Contains(out, "\nUsing symbol file: " + sym + "\n")) << out;
    ASSERT_NE(gSymFiles, nullptr);
    EXPECT_EQ(gSymFiles->sections[0].loadAddress, code);
    SymFileRemoveAll(ctx);
}

// A device whose MemHandleSize and MemPtrSize answer a size no chunk can have.
class LyingSizeTest : public ShellTest {
  protected:
    std::vector<std::string> SimulatorArgs() override {
        std::vector<std::string> args = ShellTest::SimulatorArgs();
        WriteFile(folder + "/script.json", R"({"cards": [{"name": "RAM", "romSize": 4096}],
            "answers": {"A02D": {"d0": 4294967280}, "A016": {"d0": 4294967280}}})");
        return args;
    }
};

TEST_F(LyingSizeTest, SizesBeyond24BitsEndTheCommandAndTheLinkStaysUsable) {
    Shell("Create 0 Notes");
    const uint32_t db = After(Shell("Open 0 Notes"), "Access Pointer = ");
    ASSERT_TRUE(Contains(Shell(Format("AddRecord %X 0 hello", db)), "Success")) << Text(console);
    Shell("Create 0 Strings -r");
    const uint32_t res = After(Shell("Open 0 Strings"), "Access Pointer = ");
    ASSERT_TRUE(Contains(Shell(Format("AddResource %X -t tSTR -id 1 text", res)), "Success")) << Text(console);
    const std::string refusal = "\n##ERROR Chunk size $FFFFFFF0 from the device is beyond 24 bits\n";
    for (const std::string& line : {Format("ListRecords %X", db), std::string("Export 0 Notes"),
                                   std::string("Export 0 Strings"), Format("ListResources %X", res),
                                   std::string("GetResource -t tSTR -id 1")}) {
        const std::string out = Shell(line);
        EXPECT_TRUE(Contains(out, refusal + "\n### Error $FFFFFFFF occurred\n")) << line << ": " << out;
        EXPECT_EQ(result, 0xFFFFFFFFu) << line;
        EXPECT_EQ(Shell("Ping"), "\nPing successful.  Console connection alive.\n") << "after " << line;
    }
}

class KernelInfoTest : public ShellTest {
  protected:
    std::vector<std::string> SimulatorArgs() override {
        std::vector<std::string> args = ShellTest::SimulatorArgs();
        WriteFile(folder + "/script.json", R"({"cards": [{"name": "RAM", "romSize": 4096}], "kernel": {
            "tasks": [{"id": 4096, "tag": "ui  ", "status": 0, "priority": 30, "stackP": 8192, "timeSlice": 10,
                       "attributes": 3, "stackSize": 4096},
                      {"id": 4352, "tag": "cons", "status": 2308, "priority": 10, "stackP": 12288}],
            "semaphores": [{"id": 256, "tag": "memL", "initValue": -1, "curValue": 0, "nesting": 1, "owner": 4096},
                           {"id": 512, "tag": "sndQ", "initValue": 2, "curValue": -1}],
            "timers": [{"id": 768, "tag": "alrm", "ticksLeft": 50, "period": 100, "proc": 65536}]}})");
        return args;
    }
};

TEST_F(KernelInfoTest, TasksSemaphoresAndTimers) {
    EXPECT_EQ(Shell("KInfo -task 1000"),
              "\n\nTask Info:\nid =            00001000\nnextID =        00001100\ntag =           ui  "
              "\nstatus =        00000000, Running\ntimer =        #0\ntimeSlice =    #10\npriority =     #30"
              "\nattributes =    0003\npendingCalls = #0\nsenderTaskID =  00000000\nmsgExchangeID = 00000000"
              "\ntcbP =          00000000\nstackP =        00002000\nstackStart =    00000000\nstackSize =     00001000");
    // Status 0x904: waiting on a semaphore and a message exchange.
    EXPECT_EQ(Shell("KInfo -task all"),
              "\n\nTask Information:\n  taskID     tag  priority  stackPtr   status"
              "\n  ---------------------------------------------------------------------"
              "\n  00001000   ui    #  30    00002000   Running"
              "\n  00001100   cons  #  10    00003000   Waiting on semaphore message exchange ");
    const std::string semaphores = Shell("KInfo -sem all");
    EXPECT_TRUE(Contains(semaphores, "\n  00000100   memL  resource   #-1        #0  (owned)     #1        00001000"))
        << semaphores;
    EXPECT_TRUE(Contains(semaphores, "\n  00000200   sndQ  counting   #2         #-1 tasks wtg   #0        00000000"))
        << semaphores;
    EXPECT_EQ(Shell("KInfo -tmr 300"), "\n\nTimer Information:\n  tmrID      tag   ticksLeft   period   procPtr"
                                       "\n  ---------------------------------------------"
                                       "\n  00000300   alrm    #  50    # 100    00010000");
    // -all: tasks, semaphores and timers in turn.
    const std::string all = Shell("KInfo -all");
    EXPECT_LT(all.find("Task Information"), all.find("Semaphore Information"));
    EXPECT_LT(all.find("Semaphore Information"), all.find("Timer Information"));
    // Unknown items and malformed options.
    EXPECT_EQ(Shell("KInfo -sem 999"), "\n##ERROR Getting Semaphore info\n");
    EXPECT_EQ(Shell("KInfo -tmr 999"), "\n##ERROR Getting Kernel info\n");
    const std::string syntax = "\nSyntax: KInfo [options...]\n     -sem  <id>|all  : get semaphore info"
                               "\n     -tmr  <id>|all  : get timer info\n";
    for (const char* line : {"KInfo", "KInfo -sem", "KInfo -task zz", "KInfo -what 1"}) EXPECT_EQ(Shell(line), syntax) << line;
    EXPECT_EQ(Shell("KInfo ?"), "\nGet Kernel Info" + syntax);
}

}  // namespace
}  // namespace quillwatch
