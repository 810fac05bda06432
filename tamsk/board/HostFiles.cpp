/*
 * Opens files for reading with O_NONBLOCK, so a FIFO opens without waiting for a writer, then
 * checks with fstat that the open file is regular before anything reads it. HostReadRegular builds
 * on HostOpenRegular and reads the whole file into a string. HostReplaceFile writes to a sibling
 * file first and renames it over the target, so the target is never left half written.
 */
#include "tamsk/board/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tamsk {

FILE* HostOpenNoWait(const char* path) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // On failure the descriptor still belongs to this function and must be closed; on success the
    // FILE owns it and fclose closes it.
    FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

bool HostIsRegular(FILE* file) {
    struct stat st;
    return fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

FILE* HostOpenRegular(const char* path, bool* notRegular) {
    if (notRegular) *notRegular = false;
    FILE* file = HostOpenNoWait(path);
    // A null file passes straight through with *notRegular still false, so the caller reports
    // errno instead.
    if (!file || HostIsRegular(file)) return file;
    std::fclose(file);
    if (notRegular) *notRegular = true;
    return nullptr;
}

bool HostReadRegular(const std::string& path, std::string* bytes, std::string* why) {
    bytes->clear();
    bool notRegular = false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(HostOpenRegular(path.c_str(), &notRegular), std::fclose);
    if (!file) {
        if (why) *why = notRegular ? "it is not a regular file" : std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes->append(buffer, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart, and the partial
    // bytes are dropped.
    if (std::ferror(file.get())) {
        if (why) *why = std::strerror(errno);
        bytes->clear();
        return false;
    }
    return true;
}

bool HostReplaceFile(const std::string& path, const std::string& bytes) {
    // Through a link, the file it names is replaced and the link stays.
    std::string target = path;
    struct stat st;
    bool exists = lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
        if (!real) return false;  // a link to nothing: where the file should go is not known
        target = real.get();
        exists = stat(target.c_str(), &st) == 0;
    }
    if (exists && !S_ISREG(st.st_mode)) return false;
    // The new file sits in the target's folder, so the rename stays on one file system; for
    // example "tamsk.ini" becomes "tamsk.ini.new-4321" in process 4321.
    const std::string fresh = target + ".new-" + std::to_string(getpid());
    const mode_t mode = exists ? st.st_mode & 07777 : 0666;
    // O_NOFOLLOW makes the open fail if the temporary name is a symbolic link.
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = !exists || fchmod(fd, mode) == 0;  // the old file's mode, not the one the umask leaves
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += size_t(n);
    }
    // close runs even after a failed write, and a failing close also counts as a failure.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(fresh.c_str(), target.c_str()) == 0;
    if (!ok) unlink(fresh.c_str());
    return ok;
}

}  // namespace tamsk
