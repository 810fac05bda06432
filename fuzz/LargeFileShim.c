/* libFuzzer's i386 runtime lists corpus folders with the 32-bit readdir and stat, which fail with
 * EOVERFLOW on file systems whose inode numbers do not fit 32 bits: it then finds no seeds and
 * saves nothing it can read back. Linked only into the i386 libFuzzer builds, these definitions
 * take the place of the C library's and go through the 64-bit calls instead. */
/* The 32-bit names are the ones defined here, whatever the build asks of file offsets. */
#undef _TIME_BITS
#undef _FILE_OFFSET_BITS
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

struct dirent* readdir(DIR* dir) {
    static __thread struct dirent entry;
    struct dirent64* e = readdir64(dir);
    if (!e) return NULL;
    memset(&entry, 0, sizeof entry);
    entry.d_ino = (ino_t)e->d_ino; /* only compared with 0 by the caller */
    entry.d_reclen = sizeof entry;
    entry.d_type = e->d_type;
    size_t n = strnlen(e->d_name, sizeof entry.d_name - 1);
    memcpy(entry.d_name, e->d_name, n);
    return &entry;
}

int stat(const char* path, struct stat* out) {
    struct stat64 s;
    if (stat64(path, &s) != 0) return -1;
    if (s.st_size > INT32_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    memset(out, 0, sizeof *out);
    out->st_dev = s.st_dev;
    out->st_ino = (ino_t)s.st_ino;
    out->st_mode = s.st_mode;
    out->st_nlink = s.st_nlink;
    out->st_uid = s.st_uid;
    out->st_gid = s.st_gid;
    out->st_rdev = s.st_rdev;
    out->st_size = (off_t)s.st_size;
    out->st_blksize = s.st_blksize;
    out->st_blocks = (blkcnt_t)s.st_blocks;
    out->st_atim = s.st_atim;
    out->st_mtim = s.st_mtim;
    out->st_ctim = s.st_ctim;
    return 0;
}
