// Linked into the test programs that start Kez's remote-access server, whose TCP port is fixed:
// before main, the program moves into a network namespace of its own with only its loopback
// interface up, so that its server, its clients and the kez-host programs it starts cannot meet
// another run's server (or anything else) on the machine's port. Every test program of CTest is
// one process per test, so each test has its own network.
//
// As root a plain new network namespace is made. Otherwise the program runs itself again under
// `unshare -rn` (a user namespace in which it is root, holding a network namespace): making the
// user namespace from within fails in a process with threads, as under an emulator. Where neither
// can be made the program says so on stderr and uses the machine's network; CMake then keeps these
// tests to one at a time.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

bool LoopbackUp() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    close(fd);
    return ok;
}

constexpr const char* kReexecuted = "KEZ_TESTS_OWN_NETWORK";

// Runs this program again with its arguments under `unshare -rn`; returns only when it cannot.
void RunAgainInUserNamespace() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return;
    exe[n] = 0;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (size_t start = 0; start < line.size();) {
        size_t end = line.find('\0', start);
        if (end == std::string::npos) end = line.size();
        arguments.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv{const_cast<char*>("unshare"), const_cast<char*>("-rn"), const_cast<char*>("--"), exe};
    for (size_t i = 1; i < arguments.size(); ++i) argv.push_back(arguments[i].data());
    argv.push_back(nullptr);
    setenv(kReexecuted, "1", 1);
    execvp("unshare", argv.data());
    unsetenv(kReexecuted);
}

__attribute__((constructor)) void EnterOwnNetwork() {
    const char* why = nullptr;
    if (getenv(kReexecuted)) {
        // Run again by unshare: the namespaces are made, the loopback interface is still down.
        unsetenv(kReexecuted);
        if (!LoopbackUp()) why = "its loopback interface would not come up";
    } else if (int original = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC); unshare(CLONE_NEWNET) == 0) {
        if (!LoopbackUp()) {
            why = "its loopback interface would not come up";
            if (original < 0 || setns(original, CLONE_NEWNET) != 0) why = "its loopback would not come up, nor can it go back";
        }
        if (original >= 0) close(original);
    } else {
        if (original >= 0) close(original);
        RunAgainInUserNamespace();
        why = "unshare -rn cannot run here";
    }
    if (why)
        std::fprintf(stderr,
                     "no network namespace of this test's own (%s): serving on the machine's network, where "
                     "another run of these tests or any program holding the remote-access port clashes\n",
                     why);
}

}  // namespace
