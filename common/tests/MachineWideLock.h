// A lock on a file, held for as long as the object lives. Tests that use files whose names the
// system fixes for the whole machine (Kez's exchange records in /tmp, say) hold one, so that two
// test runs on one machine take turns with those files instead of deleting each other's.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace vantor::testing {

class MachineWideLock {
public:
    explicit MachineWideLock(const char* path) : fd_(open(path, O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~MachineWideLock() {
        if (fd_ >= 0) close(fd_);
    }
    MachineWideLock(const MachineWideLock&) = delete;
    MachineWideLock& operator=(const MachineWideLock&) = delete;

private:
    int fd_;
};

// The lock of the tests that read and write Kez's exchange records, "/tmp/PIMAPP_*".
inline constexpr const char* kPimExchangeLock = "/tmp/vantor-tests-pim-exchange.lock";

}  // namespace vantor::testing
