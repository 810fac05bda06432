// Device files (load, dump, save), scripts and the ROM image listing, with objdump as the listing's
// oracle.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "quillwatch/engine/debugger/FileCommands.h"
#include "quillwatch/engine/debugger/tests/EngineTestSupport.h"
#include "quillwatch/link/HostShims.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FilesTest : public EngineTest {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/qwfiles-XXXXXX";
        folder = mkdtemp(dir);
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous = cwd;
        ASSERT_EQ(chdir(folder.c_str()), 0);
        mkdir("Device", 0755);
        EngineTest::SetUp();
    }
    void TearDown() override {
        EngineTest::TearDown();
        if (chdir(previous.c_str()) != 0) ADD_FAILURE();
        std::system(("rm -rf " + folder).c_str());
    }
    std::string folder, previous;
};

TEST_F(FilesTest, LoadDumpAndSave) {
    Run("att");
    std::string data;
    for (int i = 0; i < 10000; ++i) data += static_cast<char>(i * 13 + 5);
    WriteFile("Device/in.bin", data);
    Requests();
    std::string out = Run("load \"in.bin\" 2000");
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(Contains(out, "\n#10000 bytes loaded at $00002000.\n")) << out;
    int writes = 0;
    for (const std::string& r : Requests()) writes += r.rfind("write ", 0) == 0;
    EXPECT_EQ(writes, 40);  // 4096, 4096 and 1808 bytes, in requests of 256

    WriteFile("Device/out.bin", std::string(20000, 'z'));  // a longer file is emptied first
    out = Run("dump \"out.bin\" 2000 2710");
    EXPECT_TRUE(Contains(out, "\n#10000 bytes dumped from $00002000.\n")) << out;
    EXPECT_EQ(ReadFile("Device/out.bin"), std::vector<uint8_t>(data.begin(), data.end()));
    out = Run("save \"saved.bin\" 2000 100");
    EXPECT_TRUE(Contains(out, "  0% \n")) << out;
    EXPECT_TRUE(Contains(out, "to file \"saved.bin\"\n")) << out;
    EXPECT_EQ(ReadFile("Device/saved.bin").size(), 256u);
    EXPECT_EQ(Run("load \"missing\" 2000"), "CmdLoadFile: error opening file missing\n");
    EXPECT_EQ(status, 1);
}

// On a full file system a dump or a save whose file comes out short reports the write error, the
// tail that the stream still held at the close included; one that reports its count has that many
// bytes on disk. The Device folder is a file system of 16 KB with `free` bytes left.
TEST_F(FilesTest, AShortFileOnAFullFileSystemIsAWriteError) {
    Run("att");
    const SmallFileSystem full(folder + "/Device", 16384);
    if (!full.Mounted()) GTEST_SKIP() << "no small file system: " << full.Why();
    const struct {
        const char* command;
        uint32_t count;
        uint32_t free;
    } cases[] = {
        {"save", 0x2800, 8192},  // two blocks fit, the third stays in the stream's buffer
        {"dump", 0x303, 0},      // nothing fits: all of it fails at the close
        {"dump", 0x2800, 8192},
        {"save", 0x2000, 8192},  // fits exactly
        {"dump", 0x1000, 8192},
    };
    for (const auto& c : cases) {
        std::filesystem::remove("Device/f.bin");
        std::filesystem::remove("Device/filler");
        WriteFile("Device/filler", std::string(16384 - c.free, 'f'));
        char line[64];
        std::snprintf(line, sizeof line, "%s \"f.bin\" 0 %X", c.command, c.count);
        const std::string out = Run(line);
        const uint64_t size = std::filesystem::file_size("Device/f.bin");
        const bool fits = c.count <= c.free;
        EXPECT_EQ(size, fits ? c.count : size) << line;
        EXPECT_EQ(status, fits ? 0 : 1) << line << "\n" << out;
        const std::string error = std::string(c.command) == "save" ? "CmdSaveFile: file write error.\n"
                                                                   : "\n\nCmdDumpFile: file write error.\n";
        EXPECT_EQ(Contains(out, error), !fits) << line << "\n" << out;
        const std::string done = std::string(c.command) == "save" ? " bytes saved" : " bytes dumped";
        EXPECT_EQ(Contains(out, "#" + std::to_string(c.count) + done), fits) << line << "\n" << out;
        if (!fits) {
            EXPECT_LT(size, c.count) << line;
        }
    }
}

// A file is loaded at consecutive addresses up to $FFFFFFFF at most: one that would go further, and
// wrap round to address 0, is refused before anything is sent (a sparse file stands for a large one).
TEST_F(FilesTest, AFileBeyondTheLastAddressIsNotLoaded) {
    Run("att");
    const struct {
        uint64_t size;
        const char* address;
        std::string said;  // all of it when refused, else the end of it
        std::vector<std::string> writes;
    } cases[] = {
        {1, "FFFFFFFF", "\n#1 bytes loaded at $FFFFFFFF.\n", {"write FFFFFFFF 1"}},
        {2, "FFFFFFFF", "CmdLoadFile: file f does not fit between $FFFFFFFF and $FFFFFFFF\n", {}},
        {0x10001, "FFFF0000", "CmdLoadFile: file f does not fit between $FFFF0000 and $FFFFFFFF\n", {}},
        {0x100000001, "0", "CmdLoadFile: file f does not fit between $00000000 and $FFFFFFFF\n", {}},
    };
    for (const auto& c : cases) {
        WriteFile("Device/f", "x");
        std::filesystem::resize_file("Device/f", c.size);
        Requests();
        const std::string out = Run(std::string("load \"f\" ") + c.address);
        std::vector<std::string> writes;
        for (const std::string& r : Requests())
            if (r.rfind("write ", 0) == 0) writes.push_back(r);
        EXPECT_EQ(writes, c.writes) << c.size;
        if (c.writes.empty()) {
            EXPECT_EQ(out, c.said) << c.size;
            EXPECT_EQ(status, 1) << c.size;
        } else {
            EXPECT_TRUE(out.size() >= c.said.size() && out.compare(out.size() - c.said.size(), c.said.size(), c.said) == 0)
                << c.size << ": " << out;
            EXPECT_EQ(status, 0) << c.size;
        }
    }
}

TEST_F(FilesTest, ScriptsRunEveryLine) {
    mkdir("scripts", 0755);
    WriteFile("scripts/init", "1+1\n   \n1/0\n2+2\n");
    // Colons separate folders; a leading one is dropped.
    std::string out = Run("run \":scripts:init\"");
    EXPECT_TRUE(Contains(out, "$02  #2  #2  '.'\n")) << out;
    EXPECT_TRUE(Contains(out, "$04  #4  #4  '.'\n")) << out;
    EXPECT_TRUE(Contains(out, "There were errors.\n")) << out;
    EXPECT_NE(status, 0);
    EXPECT_EQ(Run("run \"nothing\""), "CmdRunScript: error opening file nothing\nThere were errors.\n");
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A script that runs itself nests 32 deep: the next run is refused once, every level still runs
// its other lines, and the debugger goes on; the depth is given back, so it happens again alike.
TEST_F(FilesTest, AScriptThatRunsItselfStopsNesting) {
    WriteFile("r", "run \"r\"\n1+1\n");
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string out = Run("run \"r\"");
        EXPECT_EQ(Count(out, "CmdRunScript: scripts nest more than 32 deep, r is not run\n"), 1u) << out;
        EXPECT_EQ(Count(out, "$02  #2  #2  '.'\n"), 32u) << out;
        EXPECT_TRUE(Contains(out, "There were errors.\n")) << out;
        EXPECT_NE(status, 0);
    }
    EXPECT_EQ(Run("1+2"), "$03  #3  #3  '.'\n");
}

// Script lines are read within the line runner's bound of 256 characters, leading and trailing
// blanks aside: a longer line, however long, is refused whole with a message that names it, and the
// lines after it still run.
TEST_F(FilesTest, ScriptLinesAreReadWithinTheirBound) {
    auto line = [](size_t length) {  // 1+1 and a comment up to that length
        std::string text = "1+1;";
        text.resize(length, 'c');
        return text;
    };
    const std::string two = "$02  #2  #2  '.'\n", four = "$04  #4  #4  '.'\n";
    const std::string refused =
        "CmdRunScript: line 1 of s is longer than 256 characters, not run\n" + four + "There were errors.\n";
    const struct {
        const char* what;
        std::string text;
        std::string out;
    } cases[] = {
        {"256 characters", line(256), two + four},
        {"257 characters", line(257), refused},
        {"256 after 300 leading blanks", std::string(300, ' ') + "\t" + line(256), two + four},
        {"256 before 300 trailing blanks and CR", line(256) + std::string(300, ' ') + "\r", two + four},
        {"256 and a blank before one more", line(256) + " c", refused},
        {"8 MB", line(8 << 20), refused},
        {"cut by a zero byte", "1+1" + std::string(1, '\0') + std::string(1000, 'x'), two + four},
    };
    for (const auto& c : cases) {
        WriteFile("s", c.text + "\n2+2\n");
        EXPECT_EQ(Run("run \"s\""), c.out) << c.what;
        EXPECT_EQ(status != 0, c.out == refused) << c.what;
    }
}

// Only a regular file runs as a script: a FIFO without a writer, a device that never ends and a
// folder are refused at once with a message that names them.
TEST_F(FilesTest, AScriptMustBeARegularFile) {
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    mkdir("folder", 0755);
    for (const std::string name : {"fifo", "/dev/zero", "folder"})
        EXPECT_EQ(Run("run \"" + name + "\""),
                  "CmdRunScript: error opening file " + name + ": not a regular file\nThere were errors.\n");
    // A link to a regular file is taken.
    WriteFile("s", "1+1\n");
    ASSERT_EQ(symlink("s", "link"), 0);
    EXPECT_EQ(Run("run \"link\""), "$02  #2  #2  '.'\n");
}

// Esc, pressed while scripts run, stops them between two lines: the innermost says where it
// stopped, and every run around it, scripts and an alias, ends at once without running another
// line. The next run goes whole.
TEST_F(FilesTest, EscStopsScriptsAndEveryRunAroundThem) {
    // f0 runs f1 twice, f1 runs f2 twice, ...: 16384 runs of f14, nested 15 deep.
    for (int k = 0; k < 14; ++k) {
        const std::string next = "run \"f" + std::to_string(k + 1) + "\"\n";
        WriteFile("f" + std::to_string(k), next + next);
    }
    WriteFile("f14", "1+1\n");
    WriteFile("outer", "run \"f0\"\n3+3\n");
    ASSERT_EQ(Run(R"(alias "fan" "run \"outer\"\n4+4")"), "");
    std::atomic<bool> done{false};
    std::thread esc([&] {
        while (!done) {
            win32::PostMessageA(debugger, win32::WM_CHAR, 27, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::string out = Run("fan");
    done = true;
    esc.join();
    EXPECT_EQ(Count(out, "stopped before line "), 1u)
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
    EXPECT_TRUE(Contains(out, "CmdRunScript: stopped before line ")) << out.substr(0, 2000);
    EXPECT_FALSE(Contains(out, "$06")) << "outer went on";
    EXPECT_FALSE(Contains(out, "$08")) << "the alias went on";
    EXPECT_FALSE(Contains(out, "There were errors.")) << "the stop is told once";
    EXPECT_NE(status, 0);
    // Escs still queued are taken without a run; the next run goes whole.
    HostPumpMessages(300);
    std::string small;
    for (int i = 0; i < 17; ++i) small += "1+1\n";  // past the 16 lines that take a message
    WriteFile("small", small);
    EXPECT_EQ(Count(Run("run \"small\""), "$02  #2  #2  '.'\n"), 17u);
}

// A ROM image: the card header (reset vector 0x10C000F0, so the base is 0x10C00000), then code.
std::string RomImage() {
    std::string rom(0x400, '\0');
    const unsigned char reset[4] = {0x10, 0xC0, 0x00, 0xF0};
    rom.replace(4, 4, reinterpret_cast<const char*>(reset), 4);
    // At 0x100: MOVEQ #1,D0; RTS. At 0x200: a computed call (PEA, PEA, ADDI.L, RTS) that goes on
    // to MOVEQ #2,D1; RTE.
    const unsigned char first[] = {0x70, 0x01, 0x4E, 0x75};
    const unsigned char second[] = {0x48, 0x7A, 0x00, 0x10, 0x48, 0x7A, 0x00, 0x0C, 0x06, 0x97,
                                    0x00, 0x00, 0x00, 0x04, 0x4E, 0x75, 0x74, 0x02, 0x4E, 0x73};
    rom.replace(0x100, sizeof first, reinterpret_cast<const char*>(first), sizeof first);
    rom.replace(0x200, sizeof second, reinterpret_cast<const char*>(second), sizeof second);
    return rom;
}

std::string Objdump(const std::string& file, uint32_t start, uint32_t stop) {
    char command[512];
    std::snprintf(command, sizeof command,
                  "m68k-linux-gnu-objdump -D -b binary -m m68k --start-address=0x%x --stop-address=0x%x %s",
                  start, stop, file.c_str());
    std::string out;
    if (FILE* p = popen(command, "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        pclose(p);
    }
    return out;
}

TEST_F(FilesTest, RomListing) {
    WriteFile("rom.bin", RomImage());
    // Map addresses are 0x8000 below the listed ones.
    WriteFile("rom.map", "First $10BF8100\nSecond $10BF8200\nOutside $20000000\n");
    ctx->symbolsOn = 1;
    EXPECT_EQ(CmdRomListing(ctx, "rom.bin", "rom.map", "rom.txt"), 0) << Debugger();
    EXPECT_EQ(ctx->symbolsOn, 1);
    std::ifstream in("rom.txt");
    std::string listing((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t first = listing.find("\nFirst:\n"), second = listing.find("\nSecond:\n");
    ASSERT_NE(first, std::string::npos) << listing;
    ASSERT_NE(second, std::string::npos) << listing;
    EXPECT_TRUE(Contains(listing, "\nOutside:\n")) << listing;  // outside the image: nothing listed
    // First: two instructions up to the RTS. Second: the RTS of the computed call does not end it.
    const std::string firstPart = listing.substr(first, second - first);
    const std::string secondPart = listing.substr(second);
    EXPECT_EQ(std::count(firstPart.begin(), firstPart.end(), '\n'), 4) << firstPart;  // heading, two lines
    EXPECT_TRUE(Contains(firstPart, "10C00100")) << firstPart;
    EXPECT_TRUE(Contains(secondPart, "10C00210")) << secondPart;
    EXPECT_TRUE(Contains(secondPart, "10C00212")) << secondPart;
    EXPECT_FALSE(Contains(secondPart, "10C00214")) << secondPart;

    // The same instructions as objdump decodes them.
    const std::string oracle = Objdump("rom.bin", 0x100, 0x104) + Objdump("rom.bin", 0x210, 0x214);
    for (const char* m : {"moveq", "rts", "rte"}) {
        EXPECT_TRUE(Contains(oracle, m)) << oracle;
        std::string upper = m;
        for (char& c : upper) c = static_cast<char>(std::toupper(c));
        EXPECT_TRUE(Contains(listing, upper)) << listing;
    }

    const struct {
        const char* image;
        const char* map;
        const char* output;
        const char* message;
    } errors[] = {
        {"none.bin", "rom.map", "x.txt", "file: 'none.bin' not found\n"},
        {"rom.map", "rom.map", "x.txt", "Could not read ROM image file header\n"},
        {"rom.bin", "none.map", "x.txt", "file: 'none.map' not found\n"},
        {"rom.bin", "rom.bin", "x.txt", "Could not read ROM Map file\n"},
        {"rom.bin", "rom.map", "/nonexistent/x.txt", "file: '/nonexistent/x.txt' could not be created\n"},
    };
    for (const auto& e : errors) {
        Clear(debugger);
        EXPECT_EQ(CmdRomListing(ctx, e.image, e.map, e.output), 1) << e.message;
        EXPECT_EQ(Debugger(), e.message);
    }
}

}  // namespace
}  // namespace quillwatch
