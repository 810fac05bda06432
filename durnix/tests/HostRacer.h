// A hostile host for the library's tests: a second process that changes the card folder while the
// library works on it (folders and files swapped for links that lead out, renames, deletes), a
// watch on the folder beside the volume, which nothing may read, create, change, move or remove,
// and limits on the size of the files the process writes and on its descriptors.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace durnix::test {

// A process of the test's own that changes the folder `root` until it is stopped.
class HostRacer {
  public:
    // Swaps the folder `root`/`name` for a link to `target` over and over: renames it away, puts
    // the link in its place, removes the link and renames the folder back.
    static HostRacer SwapFolder(const std::string& root, const std::string& name, const std::string& target);
    // Changes `root` at random from `seed`: at every depth, folders and files are swapped for links
    // that lead into `outside` (or nowhere, or elsewhere inside), renamed away and back, removed and
    // made again. It walks and acts only through descriptors, one name at a time, so it never
    // follows a link itself.
    static HostRacer Random(const std::string& root, const std::string& outside, uint32_t seed);

    HostRacer(HostRacer&& other) noexcept;
    HostRacer(const HostRacer&) = delete;
    HostRacer& operator=(const HostRacer&) = delete;
    ~HostRacer();

    // Waits until the process has made `rounds` rounds of changes (false when it ended first or
    // took more than a generous deadline).
    bool WaitForRounds(uint64_t rounds) const;
    // Ends the process; the rounds of changes it made.
    uint64_t Stop();

  private:
    HostRacer() = default;
    template <typename Body>
    static HostRacer Start(Body body);

    pid_t pid_ = -1;
    volatile uint64_t* rounds_ = nullptr;  // shared with the process
};

// What lies below a folder: every entry (by its path below it) with its kind, inode, mode, size,
// times of change and contents.
std::map<std::string, std::string> TreeState(const std::string& folder);

// Every event of the kernel's file watch on a folder and each folder below it: any open, read,
// write, change of attributes, creation, removal or move of an entry there.
class FolderWatch {
  public:
    explicit FolderWatch(const std::string& folder);
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch();
    // The events since the last call, each as "path: EVENT...".
    std::vector<std::string> Events();

  private:
    int fd_ = -1;
    std::map<int, std::string> paths_;
};

// Ignores SIGXFSZ and limits the size of the files this process writes to `bytes`, as long as it
// lives: a write past the limit fails with EFBIG instead of ending the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

  private:
    rlimit old_{};
    struct sigaction signal_ {};
};

// Limits this process's descriptors to `spare` more than it has open now, as long as it lives: a
// call that needs more fails with EMFILE.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(int spare);
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    ~DescriptorLimit();

  private:
    rlimit old_{};
};

}  // namespace durnix::test
