#include "durnix/PathConvert.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/module/SystemCalls.h"

namespace durnix {
namespace {

namespace sys = vantor::sys;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A directory on the way from the root, held open, and the name it was entered by.
struct Step {
    int fd;
    std::string name;
};

// The descriptors of a walk, closed however it ends.
struct Walk {
    std::vector<Step> steps;
    ~Walk() {
        for (const Step& s : steps) close(s.fd);
    }
    int Top() const { return steps.back().fd; }
    std::string Text(char separator) const {
        std::string text = steps.front().name;
        for (size_t i = 1; i < steps.size(); ++i) text += separator + steps[i].name;
        return text;
    }
};

}  // namespace

ResolvedPath::~ResolvedPath() {
    if (parent >= 0) close(parent);
}

bool PrvFSHostCannotLook(int error) {
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENAMETOOLONG;
}

int PrvFSPathMatchCase(int dirFd, std::string& component) {
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        const int e = errno;
        close(fd);
        return e;
    }
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, component.c_str()) == 0 && std::strlen(entry->d_name) == component.size()) {
            component = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return 0;
}

int PrvFSRootOpen(const DurnixVolume* volume) {
    const char* root = volume->root[0] ? volume->root : "/";
    const int fd = open(root, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // The root's text must name the directory without a link on the way: the opened directory is
    // the one that the text resolves to, and that resolution is the text itself.
    errno = 0;
    char* resolved = realpath(root, nullptr);
    const int e = resolved ? 0 : errno;
    struct stat held, named;
    const bool same = resolved && std::strcmp(resolved, root) == 0 && stat(resolved, &named) == 0 &&
                      fstat(fd, &held) == 0 && SameEntry(held, named);
    if (!same) sys::SysTrace(kTraceCategory, "PrvFSPathConvert(): Path %s is outside volume.", resolved ? resolved : root);
    std::free(resolved);
    if (same) return fd;
    close(fd);
    // Only a host that could not look (realpath without memory) says more than "not this root".
    errno = PrvFSHostCannotLook(e) ? e : 0;
    return -1;
}

bool PrvFSPathResolve(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath,
                      bool create, ResolvedPath* out, bool matchCase) {
    if (!globals || !volume || !devicePath || !out) return false;
    out->error = 0;
    sys::SysTrace(kTraceCategory, "PrvFSPathConvert(): [%s].", devicePath);
    const char separator = globals->separator ? globals->separator : '/';
    matchCase = matchCase && volume->fsMagic != kFsMagicMsDos;
    if (!matchCase && volume->fsMagic == kFsMagicMsDos)
        sys::SysTrace(kTraceCategory, "PrvFSPathConvert(): MSDOS FS: No case matching needed.");

    // The names of the path: every run of '/' and '\' separates two.
    std::vector<std::string> names;
    for (const char* p = devicePath; *p;) {
        while (IsSeparator(*p)) ++p;
        const char* end = p;
        while (*end && !IsSeparator(*end)) ++end;
        if (end != p) names.emplace_back(p, end);
        p = end;
    }
    const size_t length = std::strlen(devicePath);
    const bool trailing = !names.empty() && IsSeparator(devicePath[length - 1]);

    Walk walk;
    const int root = PrvFSRootOpen(volume);
    if (root < 0) {
        if (PrvFSHostCannotLook(errno)) out->error = errno;
        return false;
    }
    walk.steps.push_back({root, volume->root});
    auto refuse = [&](const char* format, const std::string& text) {
        sys::SysTrace(kTraceCategory, format, text.c_str());
        return false;
    };
    const char* const kNotFound = "PrvFSPathConvert(): realpath(%s) FAILED.";
    const char* const kOutside = "PrvFSPathConvert(): Path %s is outside volume.";
    // The host could not look at `text` (error `e`): the path fails with the host's error.
    auto cannotLook = [&](int e, const std::string& text) {
        out->error = e;
        return refuse(kNotFound, text);
    };

    // Every name but the last is a directory entered without following a link; ".." goes back
    // to the directory it came from and never above the root.
    std::string last;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string name = names[i];
        const bool isLast = i + 1 == names.size();
        if (name == "." || name == "..") {
            if (name == "..") {
                if (walk.steps.size() == 1) return refuse(kOutside, walk.Text(separator) + separator + "..");
                close(walk.Top());
                walk.steps.pop_back();
            }
            continue;
        }
        if (matchCase) {
            const int e = PrvFSPathMatchCase(walk.Top(), name);
            if (PrvFSHostCannotLook(e)) return cannotLook(e, walk.Text(separator) + separator + name);
        }
        if (isLast) {
            last = name;
            break;
        }
        const int fd = openat(walk.Top(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (PrvFSHostCannotLook(e)) return cannotLook(e, walk.Text(separator) + separator + name);
            struct stat st;
            const bool link = fstatat(walk.Top(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            return refuse(link ? kOutside : kNotFound, walk.Text(separator) + separator + name);
        }
        walk.steps.push_back({fd, name});
    }

    if (last.empty()) {
        // The path names a directory of the walk itself: the root, or one entered by name.
        if (walk.steps.size() == 1) {
            if (create) return refuse(kNotFound, walk.Text(separator));
            out->parent = walk.steps.back().fd;
            walk.steps.pop_back();
            out->hostPath = volume->root[0] ? volume->root : "/";
            out->directory = true;
            out->exists = fstat(out->parent, &out->status) == 0;
            return out->exists || refuse(kNotFound, out->hostPath);
        }
        last = walk.steps.back().name;
        close(walk.Top());
        walk.steps.pop_back();
    }
    const std::string text = walk.Text(separator) + separator + last;
    const int statError =
        fstatat(walk.Top(), last.c_str(), &out->status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    if (statError == 0) {
        if (S_ISLNK(out->status.st_mode)) return refuse(kOutside, text);
        if (trailing && !S_ISDIR(out->status.st_mode)) return refuse(kNotFound, text + separator);
        out->exists = true;
    } else if (PrvFSHostCannotLook(statError)) {
        return cannotLook(statError, text);
    } else if (!create || statError != ENOENT) {
        return refuse(kNotFound, text);
    }
    out->parent = walk.Top();
    walk.steps.pop_back();
    out->name = last;
    out->hostPath = text;
    out->directory = trailing;
    sys::SysTrace(kTraceCategory, "PrvFSPathConvert(): [%s].", text.c_str());
    return true;
}

char* PrvFSPathConvert(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath,
                       bool create) {
    ResolvedPath resolved;
    if (!PrvFSPathResolve(globals, volume, devicePath, create, &resolved)) return nullptr;
    // A name to be made keeps its trailing separator.
    const char separator = globals->separator ? globals->separator : '/';
    if (create && resolved.directory) resolved.hostPath += separator;
    return strdup(resolved.hostPath.c_str());
}

}  // namespace durnix
