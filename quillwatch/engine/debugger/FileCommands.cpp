// Files and the device, and the ROM image listing.
#include "quillwatch/engine/debugger/FileCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/BigEndian.h"
#include "common/DebuggerPackets.h"
#include "quillwatch/engine/debugger/DebuggerContext.h"
#include "quillwatch/engine/debugger/HandlerSupport.h"
#include "quillwatch/engine/debugger/RemoteCommands.h"
#include "quillwatch/engine/disasm/Disassembler.h"
#include "quillwatch/engine/lang/Evaluator.h"
#include "quillwatch/link/DebuggerServices.h"
#include "quillwatch/link/HostShims.h"
#include "quillwatch/link/LinkSelector.h"
#include "quillwatch/link/SerialLinkMgr.h"
#include "standin/win32/WindowManager.h"

namespace quillwatch {

namespace {

// Lets File close the stream when it leaves scope. release() hands the stream to
// HostFileCloseWritten instead, where the result of the close matters.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The percentage shown in place in the Debugger window.
class Progress {
  public:
    Progress(DbgContextType* ctx, bool lines) : ctx_(ctx), lines_(lines) {}
    // The percentage is done*100/total in 64 bits, and a zero total counts as 100. It prints only
    // when the whole percentage rises. Example: 2048 of 8192 shows 25, and further calls at 25
    // print nothing. In line mode each value goes on its own line. Otherwise the characters of the
    // last value are deleted from the end of the console and the new value is written in their
    // place.
    void Show(uint64_t done, uint64_t total) {
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (shown_ && percent <= last_) return;
        char text[16];
        if (lines_) {
            std::snprintf(text, sizeof text, "%3d%% \n", percent);
        } else {
            if (shown_) {
                const int end = win32::GetWindowTextLengthA(ctx_->console);
                HostEditDeleteRange(ctx_->console, end - written_, end);
            }
            // written_ is how many characters the next update removes; the first value also counts
            // its trailing space.
            written_ = std::snprintf(text, sizeof text, "%3d%%", percent);
            if (!shown_) std::strcat(text, " "), ++written_;
        }
        DbgPrint(ctx_, text);
        shown_ = true;
        last_ = percent;
    }

  private:
    DbgContextType* ctx_;
    bool lines_;
    bool shown_ = false;
    int last_ = -1;
    int written_ = 0;
};

// Names for Load, Dump and Save are taken inside the device folder, and the whole path then goes
// through CmdHostPath.
std::string PrvDevicePath(const char* name) {
    return CmdHostPath(std::string(HostDeviceFolder()) + name);
}

}  // namespace

// Turns every backslash into a forward slash and changes nothing else.
std::string CmdHostPath(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

// The length is taken once, before reading. Each turn reads up to 4096 bytes, writes them to the
// device and advances the address. The loop ends at the length, at an early end of file, on a read
// or write error, or when the program is asked to stop. On a stop the status stays 0 and *loaded
// tells how much went.
uint16_t CmdLoadFile(DbgContextType* ctx, const char* name, uint32_t address, uint32_t* loaded) {
    *loaded = 0;
    HostFileFault fault;
    File f(HostFileOpenRead(PrvDevicePath(name).c_str(), &fault));
    if (!f) {
        DbgPrintf(ctx, "CmdLoadFile: error opening file %s%s\n", name, HostFileFaultText(fault));
        return 1;
    }
    std::vector<uint8_t> block(4096);
    std::fseek(f.get(), 0, SEEK_END);
    const long end = std::ftell(f.get());
    std::fseek(f.get(), 0, SEEK_SET);
    const uint64_t length = end > 0 ? static_cast<uint64_t>(end) : 0;
    // The bytes go to consecutive addresses up to $FFFFFFFF: a file that would go further, and wrap
    // round to address 0, is not loaded at all. Only the bytes the file has now are read.
    if (length > 0x100000000ull - address) {
        DbgPrintf(ctx, "CmdLoadFile: file %s does not fit between $%08lX and $FFFFFFFF\n", name,
                  static_cast<unsigned long>(address));
        return 1;
    }
    Progress progress(ctx, false);
    HostWaitCursor();
    uint16_t status = 0;
    uint64_t done = 0;
    while (!HostStopRequested()) {
        progress.Show(done, length);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), length - done));
        // want is 0 once the length has been read, which ends the loop without a read. A file that
        // turns out shorter ends the loop at n == 0 with no error set.
        const size_t n = want ? std::fread(block.data(), 1, want, f.get()) : 0;
        if (n == 0) {
            if (std::ferror(f.get())) {
                DbgPrint(ctx, "\n\nCmdLoadFile: file read error.\n");
                status = 1;
            }
            break;
        }
        if ((status = CmdWriteRemoteMem(ctx, address, block.data(), static_cast<uint32_t>(n))) != 0) break;
        // At the very top of memory the address wraps to 0 after the last block. want is then 0,
        // so nothing more is written.
        address += static_cast<uint32_t>(n);
        *loaded += static_cast<uint32_t>(n);
        done += n;
        HostPumpMessages(0);
    }
    HostArrowCursor();
    return status;
}

// Reads the device in blocks of up to 8192 bytes. A read error returns its status at once, and
// File then closes whatever was written so far.
uint16_t CmdDumpFile(DbgContextType* ctx, const char* name, uint32_t address, uint32_t count) {
    HostFileFault fault;
    File f(HostFileOpenWrite(PrvDevicePath(name).c_str(), &fault));
    if (!f) {
        DbgPrintf(ctx, "CmdDumpFile: error opening file %s%s\n", name, HostFileFaultText(fault));
        return 1;
    }
    std::vector<uint8_t> block(8192);
    Progress progress(ctx, false);
    // The abort flag is cleared first, so an abort from before the dump does not end it after the
    // first block.
    HostClearUserAbort();
    for (uint32_t done = 0; done < count;) {
        progress.Show(done, count);
        // The last block is the shorter one. Example: 10000 bytes go as 8192 and then 1808.
        const uint32_t n = count - done < block.size() ? count - done : static_cast<uint32_t>(block.size());
        if (uint16_t err = CmdReadRemoteMemCached(ctx, block.data(), address + done, n, false)) return err;
        if (std::fwrite(block.data(), 1, n, f.get()) != n) {
            DbgPrint(ctx, "\n\nCmdDumpFile: file write error.\n");
            return 1;
        }
        done += n;
        HostPumpMessages(0);
        // Checked only after a block has been written, so an aborted file holds whole blocks.
        if (DbgUserAbort()) {
            DbgPrint(ctx, "\n\nCmdDumpFile: aborted by user!\n");
            return 1;
        }
    }
    // The last block may still lie in the stream's buffer: the file holds all only once closed.
    if (!HostFileCloseWritten(f.release(), count)) {
        DbgPrint(ctx, "\n\nCmdDumpFile: file write error.\n");
        return 1;
    }
    // The final 100% is shown only once the close has succeeded.
    progress.Show(count, count);
    return 0;
}

// Works like CmdDumpFile, but with 4096-byte blocks and progress on separate lines. Each block
// read is tried up to four times, and the loop also ends when the program is asked to stop.
uint16_t CmdSaveFile(DbgContextType* ctx, const char* name, uint32_t address, uint32_t count) {
    HostFileFault fault;
    File f(HostFileOpenWrite(PrvDevicePath(name).c_str(), &fault));
    if (!f) {
        DbgPrintf(ctx, "CmdSaveFile: error creating file %s%s\n", name, HostFileFaultText(fault));
        return 1;
    }
    std::vector<uint8_t> block(4096);
    Progress progress(ctx, true);
    uint16_t status = 0;
    uint32_t done = 0;
    while (done < count && status == 0 && !HostStopRequested()) {
        progress.Show(done, count);
        const uint32_t n = count - done < block.size() ? count - done : static_cast<uint32_t>(block.size());
        status = CmdReadRemoteMemCached(ctx, block.data(), address + done, n, false);
        for (int retry = 0; status != 0 && retry < 3; ++retry) {
            DbgPrint(ctx, "Error reading remote. Retrying...\n");
            status = CmdReadRemoteMemCached(ctx, block.data(), address + done, n, false);
        }
        if (status) break;
        if (std::fwrite(block.data(), 1, n, f.get()) != n) {
            DbgPrint(ctx, "CmdSaveFile: file write error.\n");
            status = 1;
            break;
        }
        done += n;
        HostPumpMessages(0);
    }
    // A save stopped before its end (the program is asked to end) has not saved the count.
    if (status == 0 && done < count) status = 1;
    // Only a complete save is closed through HostFileCloseWritten; after any failure File closes
    // the partial file.
    if (status == 0 && !HostFileCloseWritten(f.release(), count)) {
        DbgPrint(ctx, "CmdSaveFile: file write error.\n");
        status = 1;
    }
    if (status) DbgPrint(ctx, "\n###Error saving memory to file, exiting\n");
    return status;
}

// One handler serves four commands. The id picks the help and syntax texts, and any id other than
// Load, Dump or Save gets Bootstrap's.
uint16_t CmdDoFileCmd(DbgContextType* ctx) {
    static constexpr CommandText kLoad{"Load the file's data fork at the specified remote address.",
                                       "Syntax: %s <\"filename\"> <addr>"};
    static constexpr CommandText kDump{"Dump memory to a file from the specified remote address.",
                                       "Syntax: %s <\"filename\"> <addr> <numBytes>"};
    static constexpr CommandText kSave{"Save data at the specified remote address to a file.",
                                       "Syntax: %s <\"filename\"> <addr> <bytes>"};
    static constexpr CommandText kBootstrap{
        "Load a ROM image into memory using bootstrap mode of the DragonballEZ processor ",
        "Syntax: %s <\"hwInitFilename\">  <\"romFilename\"> [\\slow] "};
    const uint16_t id = CmdCommandId(ctx);
    const CommandText& text = id == dbgCmdLoad ? kLoad : id == dbgCmdDump ? kDump : id == dbgCmdSave ? kSave
                                                                                                   : kBootstrap;
    if (CmdAnswerHelp(ctx, id, text)) return 0;
    // Bootstrap is handled before CmdRequireAttached, so it runs without an attached device. It
    // takes two names and an optional flag that must be slow; any other flag, or an argument
    // beyond those, is a syntax error.
    if (id == dbgCmdBootstrap) {
        const char* init = CmdArgString(DbgEvalArg(ctx, 1));
        const char* rom = CmdArgString(DbgEvalArg(ctx, 2));
        const LexToken* option = DbgEvalArg(ctx, 3);
        const char* flags = CmdArgFlags(option);
        const bool slow = flags && std::strcmp(flags, "slow") == 0;
        if (!init || !rom || (option && !slow) || DbgEvalArg(ctx, 4)) {
            CmdPrintSyntax(ctx, id, text);
            return 1;
        }
        const std::string initName = init, romName = rom;  // the eval stack is not kept while it runs
        return CmdBootstrapFile(ctx, initName.c_str(), romName.c_str(), slow);
    }
    if (!CmdRequireAttached(ctx)) return 1;
    const char* name = CmdArgString(DbgEvalArg(ctx, 1));
    uint32_t address, count = 0;
    // Load takes a name and an address, while Dump and Save also take a count. One argument beyond
    // those is a syntax error.
    const bool needsCount = id != dbgCmdLoad;
    if (!name || !CmdArgNumber(DbgEvalArg(ctx, 2), &address) ||
        (needsCount && !CmdArgNumber(DbgEvalArg(ctx, 3), &count)) || DbgEvalArg(ctx, needsCount ? 4 : 3)) {
        CmdPrintSyntax(ctx, id, text);
        return 1;
    }
    std::string file = name;  // the eval stack goes on holding the name while the transfer runs
    // Set before the transfer, so it holds the address even when the transfer fails.
    ctx->dotAddress = address;
    if (id == dbgCmdLoad) {
        uint32_t loaded = 0;
        uint16_t status = CmdLoadFile(ctx, file.c_str(), address, &loaded);
        if (status == 0) DbgPrintf(ctx, "\n#%u bytes loaded at $%08X.\n", loaded, address);
        return status;
    }
    if (id == dbgCmdDump) {
        uint16_t status = CmdDumpFile(ctx, file.c_str(), address, count);
        if (status == 0) DbgPrintf(ctx, "\n#%u bytes dumped from $%08X.\n", count, address);
        return status;
    }
    uint16_t status = CmdSaveFile(ctx, file.c_str(), address, count);
    if (status == 0) DbgPrintf(ctx, "\n#%u bytes saved from address $%08X to file \"%s\"\n", count, address, file.c_str());
    return status;
}

// ---- bootstrap load ----

BootLine CmdBootInitLine(const char* line, std::string* record, const char** error) {
    // Accepts blanks, then 1 to 8 hex digits of address, an even number of hex data digits, and
    // then only blanks or a ';' comment. A blank or ';' line is Empty. Example: "1234 abcd ; set"
    // gives 0000123402ABCD, with the address padded to 8 digits and the count 02 set before the
    // data. "1234ABCD" is all address with count 00, and nine digits are Bad.
    const char* p = line;
    auto blanks = [&] {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    };
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    blanks();
    if (!*p || *p == ';') return BootLine::Empty;
    // The address: at most eight hexadecimal digits.
    std::string address;
    while (hex(*p)) address += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    if (address.empty() || address.size() > 8) {
        *error = "bad address specification";
        return BootLine::Bad;
    }
    blanks();
    std::string data;
    while (hex(*p)) data += static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
    if (data.size() & 1) {
        *error = "bad data - odd number of hex characters";
        return BootLine::Bad;
    }
    // A record's byte count has two digits: at most 255 bytes.
    if (data.size() > 2 * 255) {
        *error = "bad data - more than 255 bytes";
        return BootLine::Bad;
    }
    blanks();
    if (*p && *p != ';') {
        *error = "extra invalid characters after address and data";
        return BootLine::Bad;
    }
    char head[16];
    // Ten characters (8 for the address, 2 for the count) plus the terminator fit in 16.
    std::snprintf(head, sizeof head, "%08lX%02X", std::strtoul(address.c_str(), nullptr, 16),
                  static_cast<unsigned>(data.size() / 2));
    *record = head + data;
    return BootLine::Record;
}

namespace {

// Every image record starts from this address. kBootImageLimit is 0x100000000 - 0x10000 =
// 0xFFFF0000 bytes, the most that fits from here to $FFFFFFFF.
constexpr uint32_t kBootLoadAddress = 0x10000;
constexpr uint64_t kBootImageLimit = 0x100000000ull - kBootLoadAddress;
// How long an echo may take to begin, and the pause between two of its bytes. A device in
// bootstrap mode echoes at once; the time only bounds the wait for one that does not.
constexpr int32_t kBootEchoMs = 1000;

// Thrown by the bootstrap helpers and caught once in CmdBootstrapFile. 0xFFFF marks a failed baud
// change, which gets its own message.
struct BootFailure {
    uint16_t status;  // a link error, or 0 for a failure already reported
};

void PrvBootCheck(Status err) {
    if (err) throw BootFailure{err};
}

// Waits until the bytes have gone. A short send counts as a line error.
void PrvBootSend(const std::string& bytes) {
    Status err = 0;
    const uint32_t sent = LinkSend(0, bytes.data(), static_cast<uint32_t>(bytes.size()), &err);
    PrvBootCheck(err);
    if (sent != bytes.size()) throw BootFailure{vantor::serErrLine};
    PrvBootCheck(LinkSendWait(0, -1));
}

// The device's echo of a record of `length` characters: what arrives until a carriage return
// that follows at least that many other characters, or until the device pauses. Carriage returns
// before it are the echoes of earlier ones that came late.
std::string PrvBootEcho(size_t length) {
    // Each byte is awaited for up to kBootEchoMs. A timeout before or during the read returns what
    // has come so far, and any other error is thrown. Example: for a 14-character record, an early
    // '\r' leaves others at 0 and the wait goes on; after the 14 characters the next '\r' ends it.
    // With length 0 the first '\r' ends it.
    std::string echo;
    size_t others = 0;
    for (;;) {
        char c;
        Status err = LinkReceiveWait(0, 1, kBootEchoMs);
        if (err == vantor::serErrTimeout) return echo;
        PrvBootCheck(err);
        if (LinkReceive(0, &c, 1, kBootEchoMs, &err) != 1) {
            if (err && err != vantor::serErrTimeout) throw BootFailure{err};
            return echo;
        }
        echo += c;
        if (c != '\r') ++others;
        if (c == '\r' && others >= length) return echo;
    }
}

// Discards what the device sends until it has been quiet for the time.
void PrvBootDrain(int32_t quietMs) {
    // At most 100000 bytes are discarded, so a device that never falls quiet cannot hold the loop
    // forever. A failed read also ends it.
    for (int n = 0; n < 100000 && LinkReceiveWait(0, 1, quietMs) == 0; ++n) {
        char c;
        Status err = 0;
        if (LinkReceive(0, &c, 1, quietMs, &err) != 1) return;
    }
}

std::string PrvWithoutCr(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// One carriage return, which the device must echo alone.
void PrvBootCheckEcho(DbgContextType* ctx) {
    // With length 0 the first carriage return ends the wait. Anything else before it, or nothing
    // at all, fails the check.
    PrvBootSend("\r");
    const std::string echo = PrvBootEcho(0);
    if (echo != "\r") {
        DbgPrintf(ctx, "\n   (Rcvd: %s)", echo.c_str());
        DbgPrint(ctx, "\nError: Device not responding to  echo requests");
        throw BootFailure{0};
    }
}

// Sends one record and its carriage return; the echo, without its carriage returns, must be the
// record.
void PrvBootRecord(DbgContextType* ctx, const std::string& record, bool show) {
    // With show set, the record is printed and the window gets 250 ms before the send.
    if (show) {
        DbgPrintf(ctx, "\n   (Sent: %s)", record.c_str());
        HostPumpMessages(250);
    }
    PrvBootSend(record + "\r");
    const std::string echo = PrvBootEcho(record.size());
    if (show) DbgPrintf(ctx, "\n   (Rcvd: %s)", echo.c_str());
    // Carriage returns are removed before comparing, so late echoes of earlier ones do not fail
    // the record.
    if (PrvWithoutCr(echo) != record) {
        if (!show) DbgPrintf(ctx, "\n   (Rcvd: %s)", echo.c_str());
        DbgPrint(ctx, "\nError: Device not echoing requests  correctly");
        throw BootFailure{0};
    }
}

// hostOnly is set, so the device is sent no settings command. With the serial link already open on
// this port, this is the baud-only path of PrvSetupLink.
void PrvBootBaud(uint16_t port, uint32_t baud) {
    if (PrvSetupLink(linkSerial, port, baud, false, true) != 0) throw BootFailure{0xFFFF};
}

// Runs the hardware-init file: one record per line that holds one.
void PrvBootInitFile(DbgContextType* ctx, FILE* f, const char* name) {
    char line[1024];
    // number counts the lines fgets returns, for the error message.
    for (int number = 1; std::fgets(line, sizeof line, f); ++number) {
        std::string record;
        const char* error = nullptr;
        switch (CmdBootInitLine(line, &record, &error)) {
            case BootLine::Empty: continue;
            case BootLine::Bad:
                DbgPrintf(ctx, "%s: %d: %s", name, number, error);
                throw BootFailure{0};
            case BootLine::Record: break;
        }
        // The record begins with 8 address digits and 2 count digits, as CmdBootInitLine builds
        // it. A count of 0 is reported as executing code at the address.
        const uint32_t address = static_cast<uint32_t>(std::strtoul(record.substr(0, 8).c_str(), nullptr, 16));
        const int bytes = static_cast<int>(std::strtol(record.substr(8, 2).c_str(), nullptr, 16));
        if (bytes == 0)
            DbgPrintf(ctx, "\nExecuting code at address %08X", address);
        else
            DbgPrintf(ctx, "\nWriting %d bytes to address %08X", bytes, address);
        PrvBootRecord(ctx, record, true);
    }
    if (std::ferror(f)) {
        DbgPrint(ctx, "CmdBootstrapFile: error reading init file");
        throw BootFailure{0};
    }
}

}  // namespace

// The user's link settings are saved first, so any failure can restore them. Each failure inside
// the try throws BootFailure, and the single catch prints it. Returns 0 only when the whole
// sequence reached the final switch to 57600.
uint16_t CmdBootstrapFile(DbgContextType* ctx, const char* initName, const char* romName, bool slow) {
    uint32_t kind, baud;
    uint16_t port;
    bool handshake;
    DbgGetLinkSettings(&kind, &port, &baud, &handshake);
    HostFileFault fault;
    File init(HostFileOpenRead(CmdHostPath(initName).c_str(), &fault));
    if (!init) {
        DbgPrintf(ctx, "CmdBootstrapFile: error opening file %s%s\n", initName, HostFileFaultText(fault));
        return 1;
    }
    // The bootstrap mode speaks its own protocol: the idle poll must not take the echoes.
    DbgSuspendIdle(true);
    // Set only at the end of the try, so every thrown failure leaves it false.
    bool attached = false;
    try {
        DbgPrintf(ctx,
                  "\nSetting to serial comm, 9600 baud, port %ld to communicate with device in bootstrap mode",
                  static_cast<long>(port));
        HostSerSettings settings{};
        // Opens 9600 on the user's port, then clears handshake on the host settings themselves.
        if (PrvSetupLink(linkSerial, port, 9600, false, true) != 0 || HostSerGetSettings(0, &settings) != 0) {
            DbgPrint(ctx, "\nCmdBootstrapFile: error setting up serial comm");
            throw BootFailure{0};
        }
        settings.flags &= ~hostSerFlagHandshake;
        PrvBootCheck(HostSerSetSettings(0, &settings));

        // Whatever comes back from the two carriage returns is discarded until 250 ms of quiet, so
        // the echo check starts from a quiet line.
        PrvBootSend("\r\r");
        PrvBootDrain(250);
        DbgPrint(ctx, "\nChecking connection to device...");
        PrvBootCheckEcho(ctx);
        // Without slow, the rate is raised in two steps. Each step sends a record, waits 250 ms,
        // switches the host and sends carriage returns. At the end the connection is checked
        // again.
        if (!slow) {
            DbgPrint(ctx, "\nMoving to 19200 bps...");
            PrvBootSend("FFFFF9020100");
            HostPumpMessages(250);
            PrvBootBaud(port, 19200);
            PrvBootSend("\r");
            DbgPrint(ctx, "\nMoving to 57600 bps...");
            PrvBootSend(std::string("FFFFF9030138", 13));
            HostPumpMessages(250);
            PrvBootBaud(port, 57600);
            PrvBootSend("\r\r");
            PrvBootDrain(250);
            DbgPrint(ctx, "\nRe-checking connection to device...");
            PrvBootCheckEcho(ctx);
        }

        PrvBootInitFile(ctx, init.get(), initName);

        // The image is read whole, as long as the file was when opened; it must fit in the
        // addresses from the load address to the end of memory, as its records count on.
        File romFile(HostFileOpenRead(CmdHostPath(romName).c_str(), &fault));
        std::vector<uint8_t> image;
        // When the file did not open, fault keeps the open's result, so the same checks below
        // report it.
        if (romFile) fault = HostFileReadAll(romFile.get(), kBootImageLimit, &image);
        if (fault == hostFileNotRegular) {
            DbgPrintf(ctx, "CmdBootstrapFile error: reading rom file %s: not a regular file.", romName);
            throw BootFailure{0};
        }
        if (fault == hostFileTooLarge) {
            DbgPrintf(ctx, "CmdBootstrapFile error: rom file %s does not fit between $%08X and $FFFFFFFF.",
                      romName, kBootLoadAddress);
            throw BootFailure{0};
        }
        if (fault == hostFileNoMemory) {
            DbgPrint(ctx, "CmdBootstrapFile error: DbgAllocBuffer failed.");
            throw BootFailure{0};
        }
        if (fault != hostFileOk) {
            DbgPrint(ctx, "CmdBootstrapFile error: reading rom file.");
            throw BootFailure{0};
        }
        DbgPrintf(ctx, "\nLoading ROM image at address $%08X...", kBootLoadAddress);
        Progress progress(ctx, true);
        // Each record carries its address, its count and up to 16 bytes. Example: a 40-byte image
        // goes as 16, 16 and 8 bytes at $00010000, $00010010 and $00010020, the last with head
        // 0001002008.
        for (size_t done = 0; done < image.size();) {
            const size_t n = std::min<size_t>(16, image.size() - done);
            char head[16];
            std::snprintf(head, sizeof head, "%08X%02X", static_cast<unsigned>(kBootLoadAddress + done),
                          static_cast<unsigned>(n));
            std::string record = head;
            for (size_t i = 0; i < n; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", image[done + i]);
                record += hex;
            }
            PrvBootRecord(ctx, record, false);
            done += n;
            progress.Show(done, image.size());
        }
        DbgPrintf(ctx, "\n#%ld bytes loaded at $%08X.", static_cast<long>(image.size()), kBootLoadAddress);

        DbgPrint(ctx, "\nHold the down key on the device now. It will jump to the new code in: ");
        // Each second pumps messages, so the window stays live during the countdown.
        for (int second = 5; second >= 1; --second) {
            DbgPrintf(ctx, "\n%d seconds...", second);
            HostPumpMessages(1000);
        }
        DbgPrint(ctx, "\nNow!");
        // The entry is the load address plus the big-endian word at image bytes 6 and 7, or the
        // load address itself when the image is under 8 bytes. Example: bytes 01 20 there give
        // $00010120. It goes as a record with count 00, and its echo is awaited but not checked.
        const uint32_t entry = kBootLoadAddress + (image.size() >= 8 ? vantor::ReadBE16(&image[6]) : 0);
        char record[16];
        std::snprintf(record, sizeof record, "%08X00", entry);
        PrvBootSend(std::string(record) + "\r");
        PrvBootEcho(std::strlen(record));

        DbgPrint(ctx, "\nChanging over to 57600 baud to attach to debugger...");
        if (PrvSetupLink(linkSerial, port, 57600, false, true) != 0) {
            DbgPrint(ctx, "\nCmdBootstrapFile: error setting up serial comm");
            throw BootFailure{0};
        }
        DbgPrint(ctx, "\nIf you don't see a welcome message from the device, ");
        DbgPrint(ctx, "try the 'att' command a few times...\n");
        attached = true;
    } catch (const BootFailure& failure) {
        // A status of 0 was reported where it was thrown, so only the newline follows.
        if (failure.status == 0xFFFF) {
            DbgPrint(ctx, "\nCmdBootstrapFile: error setting up serial comm");
        } else if (failure.status) {
            DbgPrintf(ctx, "\nCmdBootstrapFile: failed with error 0x%x: %s", failure.status, LinkErrorText(failure.status));
        }
        DbgPrint(ctx, "\n");
    }
    // On success the link stays at 57600 on the port. On failure the saved kind, port, baud and
    // handshake are set again without telling the device. The idle poll resumes either way.
    if (!attached) PrvSetupLink(kind, port, baud, handshake, true);  // back to the link the user had
    DbgSuspendIdle(false);
    return attached ? 0 : 1;
}

// ---- ROM image listing ----

size_t CmdFindRoutineEnd(const uint8_t* code, size_t bytes) {
    // Scans at most 8192 big-endian words, ignoring an odd last byte. It returns the byte length
    // up to and including the first ending word: 0x4E73, 0x4E74 or 0x4ED0 end at once, and 0x4E75
    // ends unless the word three before it is 0x0697. With no such word, the whole scanned range
    // is returned. Example: 0x4E75 as word 5 gives 12, unless word 2 is 0x0697.
    const size_t words = bytes / 2 < 8192 ? bytes / 2 : 8192;
    for (size_t i = 0; i < words; ++i) {
        const uint16_t w = vantor::ReadBE16(code + 2 * i);
        if (w == 0x4E73 || w == 0x4E74 || w == 0x4ED0) return 2 * (i + 1);
        if (w == 0x4E75 && !(i >= 3 && vantor::ReadBE16(code + 2 * (i - 3)) == 0x0697)) return 2 * (i + 1);
    }
    return 2 * words;
}

namespace {

// name holds up to 35 characters and the terminator, matching the %35s read.
struct ROMMapRecord {
    uint32_t address;
    char name[36];
};

// Writes the routine's listing; the count of bytes written is added to `written`.
void PrvListRoutine(const ROMMapRecord& r, const std::vector<uint8_t>& image, uint32_t base, FILE* out,
                    uint64_t* written) {
    auto print = [&](const char* format, const char* text) {
        const int n = std::fprintf(out, format, text);
        if (n > 0) *written += static_cast<uint64_t>(n);
    };
    print("\n%s:\n", r.name);
    // Addresses outside the image list nothing; a routine stops at the image's end.
    const uint32_t offset = (r.address - base) & ~1u;
    // The name is printed even when the address lies below base or past the image and nothing
    // follows it.
    if (r.address < base || offset >= image.size()) return;
    const uint8_t* code = image.data() + offset;
    const size_t available = image.size() - offset;
    const size_t end = CmdFindRoutineEnd(code, available);
    std::vector<uint16_t> words = DisasmWordsFromBytes(std::span<const uint8_t>(code, available));
    DisasmContext dc;
    dc.symbolsOn = false;
    // Lines are listed while they start before the routine's end. A line that does not advance the
    // index stops the loop, so a decode that does not move cannot repeat forever.
    for (size_t index = 0; index * 2 < end && index < words.size();) {
        DisasmResult line = DisassembleLine(dc, base + offset + static_cast<uint32_t>(index * 2), words, index);
        print("%s\n", line.text.c_str());
        if (line.nextIndex <= index) break;
        index = line.nextIndex;
    }
}

}  // namespace

uint16_t CmdRomListing(DbgContextType* ctx, const char* imageName, const char* mapName, const char* outputName) {
    // The image is read whole, as long as the file was when opened; ROM addresses reach no further
    // than 4 GB into it.
    HostFileFault fault;
    std::vector<uint8_t> bytes;
    if (File image{HostFileOpenRead(CmdHostPath(imageName).c_str(), &fault)})
        fault = HostFileReadAll(image.get(), 0x100000000ull, &bytes);
    switch (fault) {
        case hostFileOk:
            break;
        case hostFileCannotOpen:
            DbgPrintf(ctx, "file: '%s' not found\n", imageName);
            return 1;
        case hostFileNotRegular:
            DbgPrintf(ctx, "file: '%s' is not a regular file\n", imageName);
            return 1;
        case hostFileTooLarge:
            DbgPrintf(ctx, "file: '%s' is larger than 4 GB\n", imageName);
            return 1;
        case hostFileNoMemory:
            DbgPrint(ctx, "Could not allocate memory to read file\n");
            return 1;
        case hostFileReadError:
            DbgPrint(ctx, "Could not read in file\n");
            return 1;
    }
    // The first 256 bytes are a header. A copy is put in host order by SwapCardHeader, and its
    // long at offset 4 is masked with 0xFFC00000 to a 4 MB boundary: $10C0008A gives base
    // $10C00000.
    if (bytes.size() < 256) {
        DbgPrint(ctx, "Could not read ROM image file header\n");
        return 1;
    }
    uint8_t header[256];
    std::memcpy(header, bytes.data(), sizeof header);
    vantor::SwapCardHeader(header);
    uint32_t reset;
    std::memcpy(&reset, header + 4, 4);
    const uint32_t base = reset & 0xFFC00000;

    File map(HostFileOpenRead(CmdHostPath(mapName).c_str(), &fault));
    if (!map) {
        DbgPrintf(
            ctx,
            fault == hostFileNotRegular ? "file: '%s' is not a regular file\n" : "file: '%s' not found\n",
            mapName);
        return 1;
    }
    std::vector<ROMMapRecord> records;
    for (;;) {
        ROMMapRecord r{};
        unsigned long address;
        // Each entry is a name of up to 35 characters and a $-prefixed hex address. End of file
        // ends the list, and any other malformed entry fails the whole listing. Each address is
        // raised by 0x8000 before use: $100 becomes $8100.
        int got = std::fscanf(map.get(), " %35s $%lx \n", r.name, &address);
        if (got == EOF) break;
        if (got != 2) {
            DbgPrint(ctx, "Could not read ROM Map file\n");
            return 1;
        }
        r.address = static_cast<uint32_t>(address) + 0x8000;
        records.push_back(r);
    }
    File out(HostFileOpenWrite(CmdHostPath(outputName).c_str(), &fault));
    if (!out) {
        DbgPrintf(ctx,
                  fault == hostFileNotRegular ? "file: '%s' is not a regular file\n"
                                              : "file: '%s' could not be created\n",
                  outputName);
        return 1;
    }
    // Cleared while listing and restored afterwards; no return lies between the two.
    const uint8_t symbolsOn = ctx->symbolsOn;
    ctx->symbolsOn = 0;
    uint64_t written = 0;
    for (const ROMMapRecord& r : records) PrvListRoutine(r, bytes, base, out.get(), &written);
    ctx->symbolsOn = symbolsOn;
    // written, the sum of the fprintf counts, lets HostFileCloseWritten judge whether the file was
    // written whole.
    if (!HostFileCloseWritten(out.release(), written)) {
        DbgPrintf(ctx, "file: '%s' could not be written whole\n", outputName);
        return 1;
    }
    return 0;
}

// Takes exactly three string arguments; a fourth is a syntax error.
uint16_t CmdDoRomListingCmd(DbgContextType* ctx) {
    static constexpr CommandText kText{"Disassemble a ROM image.",
                                       "Syntax: %s <romImageName> <romMapName> <outputFileName>"};
    const uint16_t id = CmdCommandId(ctx);
    if (CmdAnswerHelp(ctx, id, kText)) return 0;
    const char* image = CmdArgString(DbgEvalArg(ctx, 1));
    const char* map = CmdArgString(DbgEvalArg(ctx, 2));
    const char* output = CmdArgString(DbgEvalArg(ctx, 3));
    if (!image || !map || !output || DbgEvalArg(ctx, 4)) {
        CmdPrintSyntax(ctx, id, kText);
        return 1;
    }
    return CmdRomListing(ctx, image, map, output);
}

}  // namespace quillwatch
