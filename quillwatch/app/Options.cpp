/*
 * Parses the command line into a QuillwatchOptions record in one pass: options and their values
 * are read in order, the first failure stops parsing with a message in the record's error field,
 * and a single bare argument is split into host and port and resolved to an IPv4 address in host
 * byte order. AppAddVrxLine builds a quoted sym \addvrx command line for a path.
 */
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quillwatch/app/App.h"

namespace quillwatch {

const char kUsageText[] =
    "Usage: quillwatch [options] [host[:port]]\n"
    "The remote 68K debugger. One host argument (a dotted address or a name, with an optional port,\n"
    "2000 by default) is the emulator link's host; it is stored in Quillwatch.prefs at exit.\n"
    "Options:\n"
    "  --link com1|com2|com3|com4|pipe|emulator|usb   the link to open at start (else the stored one)\n"
    "  --com1 PATH ... --com4 PATH   the serial device of COM1-COM4 (default /dev/ttyS0-3)\n"
    "  --pipe PATH       the Unix socket of the emulator's pipe\n"
    "  --headless        no windows: lines read from standard input are typed into the Debugger\n"
    "                    window and its output is written to standard output\n"
    "  --console         with --headless: lines are typed into the Console window (device shell\n"
    "                    commands) instead, and the Console window's output is written\n"
    "  --rom-listing IMAGE MAP OUTPUT   disassemble the routines that the map names in the ROM\n"
    "                    image into the listing file OUTPUT, then exit (no link, no windows)\n"
    "  --help            this text\n";

namespace {

// A dotted address or a host name's first IPv4 address, in host byte order.
bool ResolveHost(const std::string& name, uint32_t* host) {
    in_addr a;
    // A dotted address is used as it stands, with no lookup; anything else goes through
    // getaddrinfo limited to IPv4, and only the first result is used.
    if (inet_pton(AF_INET, name.c_str(), &a) == 1) {
        *host = ntohl(a.s_addr);
        return true;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0 || !res) return false;
    *host = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return true;
}

}  // namespace

// Returns false only with o->error set; help is only a flag, so a bad option after it still fails.
bool ParseOptions(int argc, const char* const* argv, QuillwatchOptions* o) {
    *o = QuillwatchOptions{};
    std::vector<std::string> hosts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i] ? argv[i] : "";
        // Takes the next argument as this option's value and moves i past it, so the value is not
        // read again as an option or a host.
        auto value = [&](std::string* out) {
            if (i + 1 >= argc || !argv[i + 1]) {
                o->error = "option " + a + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            o->help = true;
        } else if (a == "--headless") {
            o->headless = true;
        } else if (a == "--console") {
            o->console = true;
        } else if (a.size() == 6 && a.compare(0, 5, "--com") == 0 && a[5] >= '1' && a[5] <= '4') {
            // For --com1 to --com4, the digit itself (1 to 4) indexes comPaths.
            if (!value(&o->comPaths[a[5] - '0'])) return false;
        } else if (a == "--rom-listing") {
            // All three files must follow: with argv ending in "--rom-listing a b", i + 3 equals
            // argc and parsing fails.
            if (i + 3 >= argc || !argv[i + 1] || !argv[i + 2] || !argv[i + 3]) {
                o->error = "option --rom-listing needs three files";
                return false;
            }
            o->romListing = {argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
        } else if (a == "--pipe") {
            if (!value(&o->pipePath)) return false;
        } else if (a == "--link") {
            std::string kind;
            if (!value(&kind)) return false;
            // com1 to com4 map onto consecutive commands starting at cmdCom1, so com3 gives
            // cmdCom1 + 2.
            if (kind.size() == 4 && kind.compare(0, 3, "com") == 0 && kind[3] >= '1' && kind[3] <= '4')
                o->link = cmdCom1 + (kind[3] - '1');
            else if (kind == "pipe")
                o->link = 0;
            else if (kind == "emulator")
                o->link = cmdEmulator;
            else if (kind == "usb")
                o->link = cmdUsb;
            else {
                o->error = "unknown link '" + kind + "'";
                return false;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            o->error = "unknown option '" + a + "'";
            return false;
        } else {
            hosts.push_back(a);
        }
    }
    // With no bare argument, or with more than one, no host is taken and hasHost stays false, but
    // parsing still succeeds.
    if (hosts.size() != 1) return true;
    std::string host = hosts[0];
    // The last colon splits off the port, so "lab:2100" gives port 2100; with no colon the port
    // keeps its default.
    if (auto colon = host.rfind(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        char* end = nullptr;
        long p = std::strtol(port.c_str(), &end, 10);
        // An empty port, trailing characters, or a value outside 1-65535 is rejected, so "host:"
        // and "host:20x" both fail.
        if (port.empty() || *end || p < 1 || p > 65535) {
            o->error = "bad port in '" + hosts[0] + "'";
            return false;
        }
        o->port = static_cast<uint16_t>(p);
        host.resize(colon);
    }
    // A bare ":2100" leaves an empty host, which is reported the same way as a name that does not
    // resolve.
    if (host.empty() || !ResolveHost(host, &o->host)) {
        o->error = "unknown host '" + host + "'";
        return false;
    }
    o->hasHost = true;
    return true;
}

// Backslashes and double quotes in the path are escaped, so a path a"b becomes sym \addvrx "a\"b";
// a null path gives empty quotes.
std::string AppAddVrxLine(const char* path) {
    std::string line = "sym \\addvrx \"";
    for (const char* p = path; p && *p; ++p) {
        if (*p == '\\' || *p == '"') line += '\\';
        line += *p;
    }
    return line + "\"";
}

}  // namespace quillwatch
