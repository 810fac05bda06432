// The host file-system library: a host directory presented as the volume of a card. Every path
// is resolved inside the volume one name at a time from a descriptor on its root, following no
// link, and each call acts on the last name relative to the directory that holds it; open files
// are changed through the descriptors they hold.
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/FourCC.h"
#include "durnix/Durnix.h"
#include "durnix/DurnixOS.h"
#include "durnix/PathConvert.h"

namespace durnix {
namespace {

namespace sys = vantor::sys;
using vantor::FourCC;

constexpr uint32_t kFsType = FourCC("qel_");
constexpr uint32_t kLibCreator = FourCC("drnx");
constexpr uint32_t kMountClassSlot = FourCC("libs");
constexpr uint32_t kFolderCreator = FourCC("zibo");
constexpr uint32_t kDeviceTypeUml = FourCC("_uml");
constexpr uint32_t kSizeLimit = 0xFFFFFFF0;
constexpr size_t kWalkPathMax = 1024;

// FAT attribute requests of the host's FAT driver.
constexpr unsigned long kFatIoctlGetAttributes = 0x80047210;
constexpr unsigned long kFatIoctlSetAttributes = 0x40047211;

// The default folders registered at first open and unregistered at last close.
struct DefaultFolder {
    const char* type;
    const char* folder;
};
constexpr DefaultFolder kDefaultFolders[] = {
    {"image/jpeg", "/jpegs/"}, {".jpeg", "/jpegs/"},    {".jpg", "/jpegs/"},
    {"image/tiff", "/pictures/"}, {".tiff", "/pictures/"}, {".tif", "/pictures/"},
};

DurnixGlobals gDurnix;

int Ref(const DurnixFile* f) { return static_cast<int>(reinterpret_cast<uintptr_t>(f)); }
bool IsMsDos(const DurnixVolume* v) { return v->fsMagic == kFsMagicMsDos; }
// A record holds a file stream or, for a directory, none: what the caller sets as attributes
// cannot turn one into the other.
bool IsDirectory(const DurnixFile* f) {
    return f->stream == nullptr;
}
bool Writable(uint16_t mode) { return (mode & kModeWrite) == kModeWrite; }

// errno of the last host call, as a status; a host call that failed without setting errno still
// fails.
Status MappedErrno() {
    Status s = DurnixErrnoMap(errno);
    return s ? s : errUnknownHost;
}

// A path that does not resolve: the call's own answer (`notFound`), or the host's error when the
// host could not look (no descriptor or memory left, a name longer than it takes).
Status Unresolved(const ResolvedPath& r, Status notFound) {
    return r.error ? DurnixErrnoMap(r.error) : notFound;
}

Status VolumeFind(uint16_t volRefNum, DurnixVolume** volumeP) {
    *volumeP = nullptr;
    if (gDurnix.openCount == 0) return errNotOpen;
    if (volRefNum == 0) return errNoSuchVolume;
    for (DurnixVolume& v : gDurnix.volumes) {
        if (v.volRefNum == volRefNum) {
            *volumeP = &v;
            return 0;
        }
    }
    return errNoSuchVolume;
}

// The open file that a caller's reference names: only records on a volume's open-file list are
// used, so a stale or made-up reference is refused instead of followed.
Status FileFind(FileRef ref, DurnixFile** fileP) {
    *fileP = nullptr;
    if (gDurnix.openCount == 0) return errNotOpen;
    for (DurnixVolume& v : gDurnix.volumes) {
        if (v.volRefNum == 0) continue;
        for (DurnixFile* f = v.files; f; f = f->next) {
            if (reinterpret_cast<uintptr_t>(f) == ref) {
                *fileP = f;
                return 0;
            }
        }
    }
    return errBadArgument;
}

// A file reference that needs a stream: not a directory.
// A reference opened on a directory has no stream, whatever its attributes say since.
Status StreamFind(FileRef ref, DurnixFile** fileP) {
    Status err = FileFind(ref, fileP);
    if (err) return err;
    return IsDirectory(*fileP) || !(*fileP)->stream ? errIsDirectory : 0;
}

bool SameEntry(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the last name of a resolved path (the root itself when it has none) relative to the
// directory that holds it, never following a link.
int OpenResolved(const ResolvedPath& r, int flags) {
    return openat(r.parent, r.name.empty() ? "." : r.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

// The descriptor an open reference holds: its stream's or its directory stream's.
int HeldDescriptor(const DurnixFile* f) {
    return f->stream ? fileno(f->stream) : f->directory ? dirfd(f->directory) : -1;
}

// What an open reference changes or lists is what it opened, and only when that still sits at
// its path inside the volume as the call begins: the path, walked again from the root without
// following a link, must name the held file. A host that renamed the file and put a link (or anything else) in its
// place gets the volume's refusal (0x2A08); the change is then made through the held descriptor,
// never by the name.
Status HeldPathCheck(const DurnixFile* f, struct stat* heldP) {
    const int fd = HeldDescriptor(f);
    if (fd < 0) return errPathNotFound;
    if (fstat(fd, heldP) != 0) return MappedErrno();
    const size_t rootLength = std::strlen(f->volume->root);
    ResolvedPath named;
    const bool resolved =
        PrvFSPathResolve(&gDurnix, f->volume, f->hostPath + rootLength, false, &named, false);
    if (!resolved && named.error) return Unresolved(named, errPathNotFound);
    if (!resolved || !SameEntry(*heldP, named.status)) {
        os::Trace("PrvFSPathConvert(): Path %s is outside volume.", f->hostPath);
        return errPathNotFound;
    }
    return 0;
}

// The attribute bits of an entry from its own status (a link is never followed). On a FAT
// volume a regular file's FAT bits are read through `fd`, or, when it is -1, through the entry
// `name` of the directory `dirFd` opened for the purpose.
Status PrvGetFileAttributes(const DurnixVolume* v, const char* path, const struct stat& st, int fd, int dirFd,
                            const char* name, uint32_t* attributesP) {
    *attributesP = 0;
    if (S_ISDIR(st.st_mode)) *attributesP |= kAttrDirectory;
    if (S_ISLNK(st.st_mode)) *attributesP |= kAttrLink;
    if (!IsMsDos(v) || S_ISDIR(st.st_mode)) {
        os::Trace("PrvGetFileAttributes(%d, %s): NON MS-DOS partition: Only RO is checked.", v->volRefNum, path);
        bool ownerCanWrite = st.st_uid == gDurnix.uid && (st.st_mode & S_IRUSR) && (st.st_mode & S_IWUSR);
        if (!ownerCanWrite) *attributesP |= kAttrReadOnly;
        return 0;
    }
    const int own = fd < 0 ? openat(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1;
    if (fd < 0 && own < 0) {
        int e = errno;
        os::Trace("PrvGetFileAttributes(%d, %s): Can't open (errno=%d/%s)", v->volRefNum, path, e, strerror(e));
        return MappedErrno();
    }
    uint32_t fat = 0;
    int rc = ioctl(fd < 0 ? own : fd, kFatIoctlGetAttributes, &fat);
    int e = errno;
    if (own >= 0) close(own);
    if (rc != 0) {
        os::Trace("PrvGetFileAttributes(%d, %s): Can't get MSDOS attributes (errno=%d/%s)", v->volRefNum, path, e,
                  strerror(e));
        errno = e;
        return MappedErrno();
    }
    os::Trace("PrvGetFileAttributes(%d, %s): MSDOS attributes: 0x%X", v->volRefNum, path, fat);
    *attributesP |= fat & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrVolumeLabel | kAttrArchive);
    return 0;
}

// Opens the resolved entry for a new reference: a directory as a directory stream, which stays
// open for the reference's whole life (listings read it, never the path again); a regular file as
// a stream, mode & 0x02 reading ("rb", or "r+b" when writable too), else written from empty
// ("wb"). Anything else (a FIFO, a device, a socket) is refused without waiting for a peer: the
// descriptor is opened non-blocking and checked first. The attributes are read from what opened.
Status OpenEntry(const DurnixVolume* v, const ResolvedPath& r, uint16_t openMode, DurnixFile* f) {
    const bool read = (openMode & kModeRead) != 0;
    const bool directory = S_ISDIR(r.status.st_mode);
    if (!directory && !S_ISREG(r.status.st_mode)) return errBadParam;
    const int flags = directory ? O_RDONLY | O_DIRECTORY : read ? (Writable(openMode) ? O_RDWR : O_RDONLY) : O_WRONLY;
    const int fd = OpenResolved(r, flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // ELOOP: the name is a link now.
        return errno == ELOOP ? errPathNotFound : MappedErrno();
    }
    Status err = 0;
    struct stat st;
    if (fstat(fd, &st) != 0)
        err = MappedErrno();
    else if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        err = errBadParam;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = MappedErrno();
    else
        err = PrvGetFileAttributes(v, r.hostPath.c_str(), st, fd, -1, nullptr, &f->attributes);
    if (!err && !directory && !read && ftruncate(fd, 0) != 0) err = MappedErrno();
    if (!err) {
        if (directory)
            f->directory = fdopendir(fd);
        else
            f->stream = fdopen(fd, read ? (Writable(openMode) ? "r+b" : "rb") : "wb");
        if (!f->directory && !f->stream) err = MappedErrno();
    }
    if (err) {
        close(fd);
        return err;
    }
    f->created = st.st_ctime;
    f->accessed = st.st_atime;
    f->modified = st.st_mtime;
    return 0;
}

// Closes a record's stream and frees it. The stream is gone after fclose/closedir even when they
// fail, so the record is unlinked and freed in every case; the failure is still reported.
Status CloseRecord(DurnixFile* f) {
    errno = 0;
    int rc = f->stream ? fclose(f->stream) : f->directory ? closedir(f->directory) : 0;
    int e = errno;
    std::free(f->pendingName);
    if (f->previous) f->previous->next = f->next;
    else f->volume->files = f->next;
    if (f->next) f->next->previous = f->previous;
    std::free(f->hostPath);
    std::free(f);
    if (rc == 0) return 0;
    return e == EINVAL ? errCloseFailed : (errno = e, MappedErrno());
}

// Opens the directory `name` of the directory `dirFd` for reading, without following a link.
int OpenDirectoryAt(int dirFd, const char* name) {
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Adds up the allocated size of every file and directory in the directory open for reading at
// `fd` (closed on return), whose host path is in `path` (a buffer of kWalkPathMax usable bytes,
// restored on return). Each entry is looked at relative to its directory without following a
// link, and each directory is entered the same way; an entry that the host changes or removes
// meanwhile is not counted. The walk holds one descriptor per directory on the way.
Status PrvRunDir(int fd, char* path, uint32_t* usedP, char separator) {
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (!dir) {
        Status err = MappedErrno();
        if (fd >= 0) close(fd);
        return err;
    }
    const size_t base = std::strlen(path);
    Status result = 0;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (!entry) {
            if (errno) result = MappedErrno();
            break;
        }
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) continue;
        const size_t nameLength = std::strlen(entry->d_name);
        if (base + nameLength + 1 >= kWalkPathMax) {
            os::Trace("PrvRunDir(): Path too long: [%s/%s]", path, entry->d_name);
            result = errBadName;
            break;
        }
        path[base] = separator;
        std::memcpy(path + base + 1, entry->d_name, nameLength + 1);
        struct stat st;
        if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            os::Trace("PrvRunDir(): stat(%s) failed.", path);
            path[base] = 0;
            continue;
        }
        bool isDir = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && S_ISDIR(st.st_mode));
        bool isFile = entry->d_type == DT_REG || (entry->d_type == DT_UNKNOWN && S_ISREG(st.st_mode));
        if (isDir || isFile) {
            uint64_t total = *usedP + static_cast<uint64_t>(st.st_blocks) * 512u;
            if (total > kSizeLimit) {
                result = errTooManyFiles;
                path[base] = 0;
                break;
            }
            *usedP = static_cast<uint32_t>(total);
            if (isDir) {
                const int sub = OpenDirectoryAt(fd, entry->d_name);
                if (sub >= 0)
                    result = PrvRunDir(sub, path, usedP, separator);
                else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
                    result = MappedErrno();
            }
        }
        path[base] = 0;
        if (result) break;
    }
    closedir(dir);
    return result;
}

}  // namespace

DurnixGlobals* DurnixGlobalsGet() { return &gDurnix; }

Status DurnixErrnoMap(int err) {
    switch (err) {
        case 0: return 0;
        case EPERM:
        case EACCES: return errPermission;
        case ENOENT: return errPathNotFound;
        case ENOMEM: return errNoMemoryOrSlot;
        case EEXIST: return errFileExists;
        case ENOTDIR: return errNotDirectory;
        case EISDIR: return errIsDirectory;
        case EINVAL: return errBadArgument;
        case ENFILE:
        case EMFILE:
        case ENOSPC: return errTooManyFiles;
        case EROFS: return errVolumeReadOnly;
        case ENAMETOOLONG: return errBadName;
        case ENOTEMPTY: return errDirNotEmpty;
        default: return errUnknownHost;
    }
}

// ---- the library ----

Status FSLibOpen() {
    os::Trace("FSLibOpen()");
    if (gDurnix.openCount != 0) {
        os::Trace("FSLibOpen(): Already open");
        ++gDurnix.openCount;
        return 0;
    }
    sys::MemSet(&gDurnix, sizeof gDurnix, 0);
    gDurnix.openCount = 1;
    gDurnix.separator = '/';
    for (DurnixVolume& v : gDurnix.volumes) v.volRefNum = 0;
    Status result = 0;
    for (const DefaultFolder& d : kDefaultFolders) {
        Status err = os::DefaultFolderRegister(d.type, kFolderCreator, d.folder);
        if (err) result = err;
    }
    gDurnix.uid = getuid();
    gDurnix.gid = getgid();
    sys::FtrSet(FourCC("expn"), 0, 200);
    return result;
}

Status FSLibClose() {
    os::Trace("FSLibClose()");
    if (gDurnix.openCount == 0) return errNotOpen;
    if (--gDurnix.openCount != 0) return 0;
    os::Report(__LINE__, "PrvUnmountVolumes()");
    for (DurnixVolume& v : gDurnix.volumes)
        if (v.volRefNum != 0) os::VolumeUnmountByRef(v.volRefNum);
    // Whatever the OS did with the volumes, no record of this library outlives it.
    for (DurnixVolume& v : gDurnix.volumes) {
        while (v.files) CloseRecord(v.files);
        v.volRefNum = 0;
    }
    Status result = 0;
    for (const DefaultFolder& d : kDefaultFolders) result = os::DefaultFolderUnregister(d.type, kFolderCreator);
    uint16_t cardNo = 0;
    uint32_t dbID = 0;
    result = sys::SysCurAppDatabase(&cardNo, &dbID);
    if (result == 0) result = os::NotifyUnregister(dbID, FourCC("rstf"), 0);
    sys::FtrUnregister(FourCC("expn"), 0);
    return result;
}

Status FSLibSleep() {
    os::Trace("FSLibSleep()");
    return 0;
}

Status FSLibWake() {
    os::Trace("FSLibWake()");
    return 0;
}

uint32_t FSLibAPIVersion() {
    os::Trace("FSLibAPIVersion()");
    return 2;
}

Status FSCustomControl(uint32_t, uint16_t, void*, uint16_t*) {
    os::Trace("FSCustomControl()");
    os::Report(__LINE__, "FSCustomControl()");
    return errBadParam;
}

Status FSFilesystemType(uint32_t* fsTypeP) {
    os::Trace("FSFilesystemType()");
    if (fsTypeP) *fsTypeP = kFsType;
    return 0;
}

// ---- files ----

Status FSFileCreate(uint16_t volRefNum, const char* path) {
    os::Trace("FSFileCreate(%d, %s)", volRefNum, path ? path : "(null)");
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (v->readOnly) return errVolumeReadOnly;
    ResolvedPath host;
    if (!path || !PrvFSPathResolve(&gDurnix, v, path, true, &host)) return Unresolved(host, errPathNotFound);
    // Anything already there is an existing file; it is not opened (a special file could block).
    if (host.exists) return errFileExists;
    if (host.directory) return errIsDirectory;
    // Made in the directory the path resolved to. O_EXCL: a name that appeared since the check,
    // or a link planted there, is not followed.
    int fd = openat(host.parent, host.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == ENOENT) return errNewPathNotFound;
        if (errno == EINVAL) return errBadName;
        return MappedErrno();
    }
    if (!IsMsDos(v) && fchmod(fd, 0666) != 0) {
        Status err = MappedErrno();
        close(fd);
        return err;
    }
    if (close(fd) != 0) return MappedErrno();
    os::Trace("FSFileCreate() succeeded");
    return 0;
}

Status FSFileOpen(uint16_t volRefNum, const char* path, uint16_t openMode, FileRef* fileRefP) {
    os::Trace("FSFileOpen(%d, %s, %d)", volRefNum, path ? path : "(null)", openMode);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (!fileRefP) return errBadArgument;
    // A mode that asks neither to read nor to write would open the file for writing and empty it.
    if (!(openMode & kModeRead) && !Writable(openMode)) return errBadArgument;
    if (Writable(openMode) && v->readOnly) return errVolumeReadOnly;
    ResolvedPath host;
    if (!path || !PrvFSPathResolve(&gDurnix, v, path, false, &host)) return Unresolved(host, errPathNotFound);
    auto* f = static_cast<DurnixFile*>(std::calloc(1, sizeof(DurnixFile)));
    char* copy = strdup(host.hostPath.c_str());
    if (!f || !copy) {
        std::free(f);
        std::free(copy);
        return errOutOfMemory;
    }
    if (Status err = OpenEntry(v, host, openMode, f)) {
        std::free(f);
        std::free(copy);
        return err;
    }
    f->hostPath = copy;
    f->openMode = openMode;
    f->volume = v;
    f->next = v->files;
    if (v->files) v->files->previous = f;
    v->files = f;
    *fileRefP = static_cast<FileRef>(reinterpret_cast<uintptr_t>(f));
    os::Trace("FSFileOpen(%d, %s)->%d", volRefNum, path, Ref(f));
    return 0;
}

Status FSFileClose(FileRef fileRef) {
    os::Trace("FSFileClose(%d)", static_cast<int>(fileRef));
    DurnixFile* f;
    if (Status err = FileFind(fileRef, &f)) return err;
    return CloseRecord(f);
}

Status FSFileRead(FileRef fileRef, uint32_t count, void* bufBaseP, uint32_t offset, uint8_t toStorage,
                  uint32_t* countReadP) {
    if (countReadP) *countReadP = 0;
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    if (!(f->openMode & kModeRead)) return errPermission;
    if (count && !bufBaseP) return errBadArgument;
    // A read after a write needs a positioning call in between.
    if (fseek(f->stream, 0, SEEK_CUR) != 0) return MappedErrno();
    uint32_t done = 0;
    while (done < count) {
        const size_t chunk = count - done < sizeof gDurnix.ioBuffer ? count - done : sizeof gDurnix.ioBuffer;
        errno = 0;
        const size_t n = fread(gDurnix.ioBuffer, 1, chunk, f->stream);
        const int readErrno = errno;
        if (n > 0) {
            const uint32_t at = offset + done;
            Status err = toStorage ? sys::DmWrite(bufBaseP, at, gDurnix.ioBuffer, static_cast<uint32_t>(n))
                                   : sys::MemMove(static_cast<uint8_t*>(bufBaseP) + at, gDurnix.ioBuffer,
                                                  static_cast<int32_t>(n));
            if (err) return err;
            done += static_cast<uint32_t>(n);
            if (countReadP) *countReadP = done;
        }
        if (n < chunk) {
            if (ferror(f->stream)) {
                clearerr(f->stream);
                errno = readErrno;
                return MappedErrno();
            }
            if (feof(f->stream)) return errEndOfFile;
            os::Report(__LINE__, "Unknown error in FSFileRead");
            return errUnknownHost;
        }
    }
    return 0;
}

Status FSFileWrite(FileRef fileRef, uint32_t count, const void* sourceP, uint32_t* countWrittenP) {
    if (countWrittenP) *countWrittenP = 0;
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    if (!Writable(f->openMode)) return errPermission;
    if (count && !sourceP) return errBadArgument;
    // A write after a read needs a positioning call in between; the flush also drops what the
    // stream read ahead, so that the descriptor stands where the caller's position is.
    if (fseek(f->stream, 0, SEEK_CUR) != 0 || fflush(f->stream) != 0) {
        clearerr(f->stream);
        return MappedErrno();
    }
    // Written straight to the descriptor: the count is what the host took, byte for byte, and a
    // full disk or a file-size limit is reported by this call with what reached the file before.
    const int fd = fileno(f->stream);
    const uint8_t* source = static_cast<const uint8_t*>(sourceP);
    uint32_t done = 0;
    int writeErrno = 0;
    while (done < count) {
        const ssize_t n = write(fd, source + done, count - done);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            writeErrno = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (countWrittenP) *countWrittenP = done;
    // The stream learns the new position from the descriptor.
    fseek(f->stream, 0, SEEK_CUR);
    if (done == count) return 0;
    errno = writeErrno;
    return MappedErrno();
}

Status FSFileDelete(uint16_t volRefNum, const char* path) {
    os::Trace("FSFileDelete(%d, %s)", volRefNum, path ? path : "(null)");
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (v->readOnly) return errVolumeReadOnly;
    ResolvedPath host;
    if (!path || !PrvFSPathResolve(&gDurnix, v, path, false, &host)) return Unresolved(host, errPathNotFound);
    // The root of the volume itself is not the caller's to remove.
    if (host.name.empty()) return errPermission;
    // The name is removed from the directory it resolved in, as the kind it was found to be.
    const int flags = S_ISDIR(host.status.st_mode) ? AT_REMOVEDIR : 0;
    if (unlinkat(host.parent, host.name.c_str(), flags) != 0) return MappedErrno();
    return 0;
}

Status FSFileRename(uint16_t volRefNum, const char* path, const char* newName) {
    os::Trace("FSFileRename(%d, %s, %s)", volRefNum, path ? path : "(null)", newName ? newName : "(null)");
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (v->readOnly) return errVolumeReadOnly;
    // The new name is one name in the same directory: no separator, not "." or "..".
    if (!newName || !*newName || std::strpbrk(newName, "/\\:") || !std::strcmp(newName, ".") ||
        !std::strcmp(newName, ".."))
        return errBadName;
    ResolvedPath from;
    if (!path || !PrvFSPathResolve(&gDurnix, v, path, false, &from)) return Unresolved(from, errPathNotFound);
    if (from.name.empty()) return errPermission;
    // Nothing is replaced: an entry already there under the new name, in any spelling, refuses
    // the rename and nothing changes. The one exception is the entry itself under another
    // spelling, which takes the new name as given.
    std::string to = newName;
    if (!IsMsDos(v)) {
        const int e = PrvFSPathMatchCase(from.parent, to);
        if (PrvFSHostCannotLook(e)) {
            errno = e;
            return MappedErrno();
        }
    }
    struct stat target;
    bool respell = false;
    if (fstatat(from.parent, to.c_str(), &target, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!SameEntry(from.status, target) || strcasecmp(from.name.c_str(), newName) != 0) return errFileExists;
        if (from.name == newName) return 0;
        if (fstatat(from.parent, newName, &target, AT_SYMLINK_NOFOLLOW) == 0 && !SameEntry(from.status, target))
            return errFileExists;
        respell = true;
    }
    // Both names are taken in the directory the old path resolved in. RENAME_NOREPLACE closes the
    // gap between the check and the rename where the host offers it; a change of spelling only
    // must replace the entry's own name on hosts that ignore case.
    const char* fromName = from.name.c_str();
    if (!respell && renameat2(from.parent, fromName, from.parent, newName, RENAME_NOREPLACE) == 0) return 0;
    if (!respell && errno != EINVAL && errno != ENOSYS) return MappedErrno();
    if (renameat(from.parent, fromName, from.parent, newName) != 0) return MappedErrno();
    return 0;
}

Status FSFileSeek(FileRef fileRef, uint16_t origin, int32_t offset) {
    os::Trace("FSFileSeek(%d,%d,%d)", static_cast<int>(fileRef), origin, offset);
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    int whence;
    switch (origin) {
        case 0: whence = SEEK_SET; break;
        case 1: whence = SEEK_CUR; break;
        case 2: whence = SEEK_END; break;
        default: return errBadArgument;
    }
    if (fseek(f->stream, offset, whence) != 0) return MappedErrno();
    return 0;
}

Status FSFileEOF(FileRef fileRef) {
    os::Trace("FSFileEOF(%d)", static_cast<int>(fileRef));
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    return feof(f->stream) ? errEndOfFile : 0;
}

Status FSFileTell(FileRef fileRef, uint32_t* positionP) {
    os::Trace("FSFileTell(%d)", static_cast<int>(fileRef));
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    if (!positionP) return errBadArgument;
    long position = ftell(f->stream);
    if (position < 0) return MappedErrno();
    *positionP = static_cast<uint32_t>(position);
    return 0;
}

// The size of an open file, from its descriptor: what the stream has written has reached the
// file already (writes go straight to the descriptor), and the position stays where it is.
Status FSFileSize(FileRef fileRef, uint32_t* sizeP) {
    os::Trace("FSFileSize(%d)", static_cast<int>(fileRef));
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    if (!sizeP) return errBadArgument;
    struct stat st;
    if (fstat(fileno(f->stream), &st) != 0) return MappedErrno();
    *sizeP = static_cast<uint32_t>(st.st_size);
    return 0;
}

// Truncates or extends the file through its descriptor; an extension writes the missing bytes as
// zeros. A resize that fails leaves the file as it was: what an extension added before the host
// refused more is cut off again, and the position is where it was in every case.
Status FSFileResize(FileRef fileRef, uint32_t newSize) {
    os::Trace("FSFileResize(%d, %d)", static_cast<int>(fileRef), static_cast<int>(newSize));
    DurnixFile* f;
    if (Status err = StreamFind(fileRef, &f)) return err;
    if (!Writable(f->openMode)) return errPermission;
    uint32_t size = 0;
    if (Status err = FSFileSize(fileRef, &size)) return err;
    if (size == newSize) return 0;
    // The stream gives back what it read ahead, so that its position is the descriptor's.
    if (fflush(f->stream) != 0) {
        clearerr(f->stream);
        return MappedErrno();
    }
    const off_t position = ftello(f->stream);
    if (position < 0) return MappedErrno();
    const int fd = fileno(f->stream);
    int failure = 0;
    if (newSize < size) {
        if (ftruncate(fd, static_cast<off_t>(newSize)) != 0) failure = errno;
    } else {
        static const uint8_t kZeros[1024] = {};
        for (off_t at = size; at < static_cast<off_t>(newSize) && !failure;) {
            const size_t chunk = std::min<off_t>(static_cast<off_t>(newSize) - at, sizeof kZeros);
            const ssize_t n = pwrite(fd, kZeros, chunk, at);
            if (n > 0)
                at += n;
            else if (n < 0 && errno != EINTR)
                failure = errno;
            else if (n == 0)
                failure = ENOSPC;
        }
        if (failure && ftruncate(fd, static_cast<off_t>(size)) != 0)
            os::Trace("FSFileResize(%d, %d): truncate back failed (errno=%d)", Ref(f), static_cast<int>(newSize), errno);
    }
    // The stream takes up the remembered position again, and learns the file's new end.
    const bool placed = fseeko(f->stream, position, SEEK_SET) == 0;
    if (failure) {
        errno = failure;
        return MappedErrno();
    }
    return placed ? 0 : MappedErrno();
}

Status FSFileGetAttributes(FileRef fileRef, uint32_t* attributesP) {
    os::Trace("FSFileGetAttributes(%d)", static_cast<int>(fileRef));
    DurnixFile* f;
    if (Status err = FileFind(fileRef, &f)) return err;
    if (!attributesP) return errBadArgument;
    *attributesP = f->attributes;
    return 0;
}

Status FSFileSetAttributes(FileRef fileRef, uint32_t attributes) {
    os::Trace("FSFileSetAttributes(%d, %d)", static_cast<int>(fileRef), static_cast<int>(attributes));
    if (attributes & (kAttrVolumeLabel | kAttrDirectory | kAttrLink)) return errBadArgument;
    DurnixFile* f;
    if (Status err = FileFind(fileRef, &f)) return err;
    DurnixVolume* v = f->volume;
    if (v->readOnly) return errVolumeReadOnly;
    // The kind bits (directory, link, volume label) are the host's, never the caller's.
    const uint32_t kind = f->attributes & (kAttrVolumeLabel | kAttrDirectory | kAttrLink);
    if (attributes == (f->attributes & ~kind)) return 0;
    const char* path = f->hostPath;
    if (!IsMsDos(v) || IsDirectory(f)) {
        os::Trace("FSFileSetAttributes(%d, %s): Not an MSDOS partition, only RO supported", Ref(f), path);
        if (attributes > kAttrReadOnly) {
            os::Report(__LINE__, "FSFileSetAttributes(): Not an MSDOS partition, only RO supported");
            os::Trace("FSFileSetAttributes(%d, %s): Not an MSDOS partition, attributes 0x%X not supported", Ref(f),
                      path, attributes);
            return errBadArgument;
        }
        // The file the reference holds is changed, through its descriptor.
        struct stat st;
        errno = 0;
        if (Status err = HeldPathCheck(f, &st)) {
            int e = errno;
            os::Trace("FSFileSetAttributes(%d, %s): stat failed (errno=%d/%s)", Ref(f), path, e, strerror(e));
            return err;
        }
        mode_t mode = st.st_mode & 07777;
        mode_t bit = st.st_uid == gDurnix.uid ? S_IWUSR : st.st_gid == gDurnix.gid ? S_IWGRP : S_IWOTH;
        mode = (attributes & kAttrReadOnly) ? (mode & ~bit) : (mode | bit);
        if (fchmod(HeldDescriptor(f), mode) != 0) {
            int e = errno;
            os::Trace("FSFileSetAttributes(%d, %s): chmod failed (errno=%d/%s)", Ref(f), path, e, strerror(e));
            return MappedErrno();
        }
        f->attributes = attributes | kind;
        return 0;
    }
    uint32_t fat = attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
    struct stat held;
    if (Status err = HeldPathCheck(f, &held)) return err;
    if (ioctl(fileno(f->stream), kFatIoctlSetAttributes, &fat) != 0) {
        int e = errno;
        os::Trace("FSFileSetAttributes(%d, %s): Can't set MSDOS attributes (errno=%d/%s)", Ref(f), path, e,
                  strerror(e));
        return MappedErrno();
    }
    os::Trace("FSFileSetAttributes(%d, %s): MSDOS attributes set: 0x%X", Ref(f), path, fat);
    f->attributes = attributes | kind;
    return 0;
}

Status FSFileGetDate(FileRef fileRef, uint16_t selector, uint32_t* dateP) {
    DurnixFile* f;
    if (Status err = FileFind(fileRef, &f)) return err;
    time_t t;
    switch (selector) {
        case 1: t = f->created; break;
        case 2: t = f->modified; break;
        case 3: t = f->accessed; break;
        default: return errBadParam;
    }
    if (!dateP) return errBadArgument;
    *dateP = static_cast<uint32_t>(t) + kOsEpochOffset;  // wraps at 32 bits, past 2040-02-06
    return 0;
}

Status FSFileSetDate(FileRef fileRef, uint16_t selector, uint32_t date) {
    DurnixFile* f;
    if (Status err = FileFind(fileRef, &f)) return err;
    if (f->volume->readOnly) return errVolumeReadOnly;
    if (selector == 0 || selector > 3) return errBadParam;
    // The file the reference holds is changed, through its descriptor; the other time of the
    // pair stays as the file has it.
    struct stat st;
    if (Status err = HeldPathCheck(f, &st)) return err;
    // The OS's seconds count from 1904 to 2040-02-06 06:28:15; the host's from 1970, in 64 bits.
    static_assert(sizeof(time_t) == 8, "host dates are 64-bit seconds (cmake/Vantor.cmake)");
    const time_t host = static_cast<time_t>(date) - static_cast<time_t>(kOsEpochOffset);
    timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
    times[selector == 3 ? 0 : 1] = timespec{host, 0};
    if (futimens(HeldDescriptor(f), times) != 0) return MappedErrno();
    return 0;
}

// ---- directories ----

Status FSDirCreate(uint16_t volRefNum, const char* path) {
    os::Trace("FSDirCreate(%d, %s)", volRefNum, path ? path : "(null)");
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (v->readOnly) return errVolumeReadOnly;
    ResolvedPath host;
    if (!path || !PrvFSPathResolve(&gDurnix, v, path, true, &host)) return Unresolved(host, errBadName);
    if (host.exists) return errFileExists;
    // Made in the directory the path resolved to.
    if (mkdirat(host.parent, host.name.c_str(), 0777) != 0) return MappedErrno();
    return 0;
}

Status FSDirEntryEnumerate(FileRef dirRef, uint32_t* iteratorP, DurnixDirEntryInfo* infoP) {
    os::Trace("FSDirEntryEnumerate(%d)", static_cast<int>(dirRef));
    DurnixFile* f;
    if (Status err = FileFind(dirRef, &f)) return err;
    if (!IsDirectory(f)) return errNotDirectory;
    if (!iteratorP || !infoP) return errBadArgument;
    if (*iteratorP == 0xFFFFFFFF) return errNoMoreEntries;
    char* name = reinterpret_cast<char*>(static_cast<uintptr_t>(infoP->nameP));
    if (name && infoP->nameBufSize == 0) return errBadArgument;
    struct stat held;
    if (Status err = HeldPathCheck(f, &held)) return err;
    // The held stream goes on where the last call left it when the caller's iterator is the one
    // that call gave; any other iterator starts again from the top and skips as many entries. So
    // a folder that the host changes meanwhile never yields a name twice.
    if (*iteratorP != f->listed) {
        rewinddir(f->directory);
        f->listed = 0;
        std::free(f->pendingName);
        f->pendingName = nullptr;
        for (; f->listed < *iteratorP; ++f->listed) {
            if (!readdir(f->directory)) {
                *iteratorP = 0xFFFFFFFF;
                return errNoMoreEntries;
            }
        }
    }
    for (;;) {
        // The entry read ahead by the last call comes first.
        std::string entryName;
        unsigned char entryType;
        if (f->pendingName) {
            entryName = f->pendingName;
            entryType = f->pendingType;
            std::free(f->pendingName);
            f->pendingName = nullptr;
        } else {
            dirent* entry = readdir(f->directory);
            if (!entry) break;
            entryName = entry->d_name;
            entryType = entry->d_type;
        }
        ++f->listed;
        if (entryName == "." || entryName == "..") continue;
        const size_t nameLength = entryName.size();
        const size_t dirLength = std::strlen(f->hostPath);
        char* full = static_cast<char*>(std::malloc(dirLength + nameLength + 2));
        if (!full) return errOutOfMemory;
        std::memcpy(full, f->hostPath, dirLength);
        size_t at = dirLength;
        if (at && (full[at - 1] == '/' || full[at - 1] == '\\')) --at;
        full[at++] = gDurnix.separator;
        std::memcpy(full + at, entryName.c_str(), nameLength + 1);
        // A link is not part of the volume: no path goes to or through one, so none is listed.
        // The entry is looked at in the held directory, never by its path.
        const int dirFd = dirfd(f->directory);
        struct stat st;
        const bool known = fstatat(dirFd, entryName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (entryType == DT_LNK || (known && S_ISLNK(st.st_mode))) {
            std::free(full);
            continue;
        }
        if (name) {
            const size_t size = infoP->nameBufSize;
            std::strncpy(name, entryName.c_str(), size);
            if (nameLength >= size) {
                name[size - 1] = 0;
                std::free(full);
                return errBufferTooSmall;
            }
        }
        // One entry is read ahead to learn whether another follows; the next call hands it out.
        if (dirent* next = readdir(f->directory)) {
            f->pendingName = strdup(next->d_name);
            f->pendingType = next->d_type;
            if (!f->pendingName) {
                std::free(full);
                return errOutOfMemory;
            }
            *iteratorP = f->listed;
        } else {
            *iteratorP = 0xFFFFFFFF;
        }
        infoP->attributes = 0;
        if (known) PrvGetFileAttributes(f->volume, full, st, -1, dirFd, entryName.c_str(), &infoP->attributes);
        std::free(full);
        return 0;
    }
    *iteratorP = 0xFFFFFFFF;
    return errNoMoreEntries;
}

// ---- volumes ----

Status FSVolumeFormat(uint32_t) {
    os::Report(__LINE__,
               "You have called FSVolumeFormat on a Durnix volume.  There are easier and much better ways to format "
               "your hard drive, so Durnix will not do so.");
    return errBadParam;
}

Status FSVolumeMount(uint32_t params) {
    if (gDurnix.openCount == 0) return errNotOpen;
    if (!params) return errBadArgument;
    DurnixMountParams mount{};
    void* context = os::A68k<vantor::a68ksig::A68kGetCurrentContext>(vantor::a68kslot::A68kGetCurrentContext);
    if (Status err = os::A68k<vantor::a68ksig::A68kRecordToNative>(vantor::a68kslot::A68kRecordToNative, context,
                                                                   &mount, params, kMountParamsLayout))
        return err;
    os::Trace("FSVolumeMount(): Class=%d", static_cast<int>(mount.mountClass));
    if (mount.mountClass != kMountClassSlot) return errBadParam;
    if (!os::ExpCardCheck(mount.slotLibRefNum, mount.slotRefNum, kFsType)) {
        os::Trace("FSVolumeMount(): Card (%d,%d) does not support Durnix", mount.slotLibRefNum, mount.slotRefNum);
        return errWrongCard;
    }
    // A volume number is given once: a second mount under the same number would hide the first.
    if (mount.volRefNum == 0) return errBadArgument;
    DurnixVolume* v = nullptr;
    for (DurnixVolume& candidate : gDurnix.volumes) {
        if (candidate.volRefNum == mount.volRefNum) return errBadArgument;
        if (!v && candidate.volRefNum == 0) v = &candidate;
    }
    if (!v) return errNoMemoryOrSlot;
    os::Trace("FSVolumeMount(): SlotRefNum=%d,VolRefNum=%d", mount.slotRefNum, mount.volRefNum);
    std::memset(v, 0, sizeof *v);
    v->volRefNum = mount.volRefNum;
    v->slotLibRefNum = mount.slotLibRefNum;
    v->slotRefNum = mount.slotRefNum;
    char root[sizeof v->root] = {};
    uint8_t readOnly = 0;
    uint32_t magic = 0;
    Status err = os::CardSlot<vantor::cardslotsig::CardSlotGetRoot>(vantor::cardslot::CardSlotGetRoot,
                                                                    mount.slotRefNum, root, uint16_t{sizeof root},
                                                                    &readOnly, &magic);
    root[sizeof root - 1] = 0;
    if (err) {
        os::Trace("FSVolumeMount(): Can't get Volume prefix");
        v->volRefNum = 0;
        return err;
    }
    os::Trace("FSVolumeMount(): Slot Root Path=[%s]", root);
    size_t n = std::strlen(root);
    if (n && (root[n - 1] == ':' || root[n - 1] == '\\' || root[n - 1] == '/')) root[n - 1] = 0;
    std::memcpy(v->root, root, sizeof root);
    v->readOnly = readOnly;
    v->fsMagic = magic;
    return 0;
}

Status FSVolumeUnmount(uint16_t volRefNum) {
    os::Trace("FSVolumeUnmount(%d)", volRefNum);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    // The OS's close may close (and free) other records of this volume besides the one it is
    // given: each record is looked up in the list again before it is handed to the OS.
    std::vector<DurnixFile*> open;
    for (DurnixFile* f = v->files; f; f = f->next) open.push_back(f);
    for (DurnixFile* f : open) {
        bool stillOpen = false;
        for (DurnixFile* g = v->files; g && !stillOpen; g = g->next) stillOpen = g == f;
        if (stillOpen) os::FileCloseByRef(static_cast<FileRef>(reinterpret_cast<uintptr_t>(f)));
    }
    // Records that the OS did not close through us are closed here: none outlives its volume.
    while (v->files) CloseRecord(v->files);
    v->volRefNum = 0;
    return 0;
}

Status FSVolumeInfo(uint16_t volRefNum, DurnixVolumeInfo* infoP) {
    os::Trace("FSVolumeInfo(%d)", volRefNum);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (!infoP) return errBadArgument;
    uint32_t flags = 0;
    if (Status err = os::CardSlot<vantor::cardslotsig::CardSlotGetFlags>(vantor::cardslot::CardSlotGetFlags,
                                                                         v->slotLibRefNum, v->slotRefNum, &flags))
        return err;
    infoP->attributes = (flags & vantor::cardslotsig::kCardSlotFlagReadOnly) ? 0x3 : 0x1;
    infoP->fsType = kFsType;
    infoP->fsCreator = kLibCreator;
    infoP->mountClass = kMountClassSlot;
    infoP->slotLibRefNum = v->slotLibRefNum;
    infoP->slotRefNum = v->slotRefNum;
    infoP->reserved = 0;
    return os::CardSlot<vantor::cardslotsig::CardSlotGetMediaType>(vantor::cardslot::CardSlotGetMediaType,
                                                                  v->slotLibRefNum, v->slotRefNum,
                                                                  &infoP->mediaType);
}

Status FSVolumeGetLabel(uint16_t volRefNum, char* label, uint16_t bufSize) {
    os::Trace("FSVolumeGetLabel(%d)", volRefNum);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    // Two digits and the NUL must fit.
    if (!label || bufSize < 3) return errBadArgument;
    std::strncpy(label, "Slot", bufSize - 3u);
    label[bufSize - 3] = 0;
    char number[8];
    if (v->slotRefNum <= 99) std::snprintf(number, sizeof number, "%u", unsigned{v->slotRefNum});
    else std::memcpy(number, "??", 3);
    std::strcat(label, number);
    return 0;
}

Status FSVolumeSetLabel(uint16_t volRefNum, const char*) {
    os::Trace("FSVolumeSetLabel(%d)", volRefNum);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (v->readOnly) return errVolumeReadOnly;
    os::Report(__LINE__, "FSVolumeSetLabel() NOT IMPLEMENTED");
    return errNotImplemented;
}

Status FSVolumeSize(uint16_t volRefNum, uint32_t* usedP, uint32_t* totalP) {
    os::Trace("FSVolumeSize(%d)", volRefNum);
    DurnixVolume* v;
    if (Status err = VolumeFind(volRefNum, &v)) return err;
    if (!usedP || !totalP) return errBadArgument;
    uint32_t available = 0;
    // The volume is measured from a descriptor on its root, and walked from there.
    struct RootFd {
        int fd;
        ~RootFd() {
            if (fd >= 0) close(fd);
        }
    } root{PrvFSRootOpen(v)};
    if (root.fd < 0) {
        const Status err = PrvFSHostCannotLook(errno) ? MappedErrno() : errPathNotFound;
        os::Trace("FSVolumeSize(%d:%s): PrvRunDir failed (Err=0x%X)", volRefNum, v->root, err);
        return err;
    }
    struct statfs fs;
    if (fstatfs(root.fd, &fs) == 0) {
        uint64_t blockSize = fs.f_bsize ? static_cast<uint64_t>(fs.f_bsize) : 1;
        uint64_t blocks = fs.f_bavail;
        if (blocks > kSizeLimit / blockSize) blocks = kSizeLimit / blockSize;
        available = static_cast<uint32_t>(blocks * blockSize);
        os::Trace("FSVolumeSize(%d:%s): Avail: 0x%X blocks x 0x%X bytes.", volRefNum, v->root,
                  static_cast<unsigned>(blocks), static_cast<unsigned>(blockSize));
    } else {
        int e = errno;
        uint32_t deviceType = os::gKez.Call<vantor::kezsig::HALSettingsGetDeviceType>(
            vantor::kezslot::HALSettingsGetDeviceType);
        if (deviceType != kDeviceTypeUml) {
            os::Trace("FSVolumeSize(%d:%s): statfs failed (errno=%d/%s)", volRefNum, v->root, e, strerror(e));
            errno = e;
            return MappedErrno();
        }
        os::Trace("FSVolumeSize(%d:%s): statfs failed (errno=%d/%s). Not supported on UML.", volRefNum, v->root, e,
                  strerror(e));
    }
    char* path = static_cast<char*>(std::malloc(kWalkPathMax + 1));
    if (!path) return errNoMemoryOrSlot;
    std::snprintf(path, kWalkPathMax + 1, "%s", v->root);
    uint32_t used = 0;
    Status err = PrvRunDir(OpenDirectoryAt(root.fd, "."), path, &used, gDurnix.separator);
    std::free(path);
    if (err) {
        os::Trace("FSVolumeSize(%d:%s): PrvRunDir failed (Err=0x%X)", volRefNum, v->root, err);
        return err;
    }
    uint64_t total = static_cast<uint64_t>(used) + available;
    if (total > kSizeLimit) total = kSizeLimit;
    *usedP = used;
    *totalP = static_cast<uint32_t>(total);
    os::Trace("FSVolumeSize(%d:%s): used=0x%X, total=0x%X", volRefNum, v->root, used,
              static_cast<unsigned>(total));
    return 0;
}

}  // namespace durnix
