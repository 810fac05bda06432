// The files the emulator reads and writes from paths it is given (the options file, sessions, ROM
// lists and their items, skins): a read never waits on what is no file (a FIFO's open waits for a
// writer; a device such as /dev/zero never ends), and a rewrite replaces a file whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace tamsk {

// Opens a path for reading without waiting: a FIFO opens at once instead of waiting for a writer.
// Null when it cannot be opened.
FILE* HostOpenNoWait(const char* path);
// Whether an open file is a regular file (not a FIFO, a device, a directory or a socket).
bool HostIsRegular(FILE* file);
// Opens a regular file for reading, without waiting. Null otherwise; *notRegular (when given) is
// then true for a path that names something else than a regular file (a link is followed).
FILE* HostOpenRegular(const char* path, bool* notRegular = nullptr);
// Reads a whole regular file; false (and *bytes empty) when it cannot be read whole, with what is
// wrong in *why when given.
bool HostReadRegular(const std::string& path, std::string* bytes, std::string* why = nullptr);

// Replaces the file at `path` with `bytes`: they go to a new file beside it, which is renamed over
// the old one only once every byte is written, so the path holds the old file or the new one,
// whole (a full file system, a file-size limit). A link is kept: the file it names is replaced.
// Nothing is written where the path names something else than a regular file. False when the
// file was not replaced.
bool HostReplaceFile(const std::string& path, const std::string& bytes);

}  // namespace tamsk
