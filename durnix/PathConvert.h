// Device paths of a volume resolved inside the volume's root, one name at a time from a descriptor
// held on the root, each name matched against the host directory without regard to case. No link
// is ever followed: a link anywhere on a path refuses the path.
#pragma once

#include <sys/stat.h>

#include <string>

#include "durnix/DurnixTypes.h"

namespace durnix {

// A device path resolved inside a volume: the directory that holds the last name, held open, and
// that name. Calls act on the name relative to the held directory, so a link that the host swaps
// in for a directory on the way after the resolution is never followed. The held directory was
// inside the volume when it was walked into; a host that moves it out meanwhile takes the call
// with it.
struct ResolvedPath {
    ResolvedPath() = default;
    ResolvedPath(const ResolvedPath&) = delete;
    ResolvedPath& operator=(const ResolvedPath&) = delete;
    ~ResolvedPath();

    int parent = -1;        // the directory holding `name` (an O_PATH descriptor)
    std::string name;       // the last name in the host's spelling; empty: the path is the root
    std::string hostPath;   // the root, then each name: for traces and the open-file record
    bool directory = false; // the device path ended with a separator: it names a directory
    bool exists = false;    // `name` exists; `status` is its own (a link is never one)
    struct stat status {};
    int error = 0;          // a path that does not resolve because the host could not look (no
                            // descriptor or memory left, a name longer than it takes): its errno
};

// Whether a host error says that the host could not look, rather than what it found: no
// descriptor or memory left, or a name longer than the host takes.
bool PrvFSHostCannotLook(int error);

// Resolves `devicePath` on `volume` into `out`. Every name before the last must be a directory
// (not a link) inside the volume, ".." never climbs above the root, and the last name must exist
// and not be a link, except that with `create` it may be missing (it is the entry to be made).
// With `matchCase` (and a volume that is not FAT) each name takes the spelling of the first host
// entry equal to it ignoring case. False (traced) when the path does not resolve; `out->error` then
// holds the host's errno when the host could not look (PrvFSHostCannotLook), else 0. The walk holds
// one descriptor per directory on the way.
bool PrvFSPathResolve(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath,
                      bool create, ResolvedPath* out, bool matchCase = true);

// The volume's root, opened (O_PATH) without following a link: -1 when it cannot be opened (errno
// the host's error) or its text names something through a link (such a root serves nothing;
// errno 0).
int PrvFSRootOpen(const DurnixVolume* volume);

// The host path for `devicePath` on `volume` as PrvFSPathResolve finds it, as a new string that
// the caller frees with free(), or null when the path does not resolve.
char* PrvFSPathConvert(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath,
                       bool create);

// Replaces `component` by the first entry of the directory `dirFd` whose name equals it ignoring
// case (same length); leaves it as it is when there is none or the directory cannot be read.
// Returns 0, or the host's errno when the directory could not be read.
int PrvFSPathMatchCase(int dirFd, std::string& component);

}  // namespace durnix
