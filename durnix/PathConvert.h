// Device paths of a volume turned into host paths inside the volume's root, with each name matched
// against the host directory without regard to case.
#pragma once

#include "durnix/DurnixTypes.h"

namespace durnix {

// The host path for `devicePath` on `volume`, as a new string that the caller frees with free(),
// or null when the path cannot be resolved or leaves the volume. With `create` the last component
// need not exist (it is the file or directory to be made).
char* PrvFSPathConvert(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath,
                       bool create);

// The host path of the symbolic link that `devicePath` names itself (a trailing separator aside),
// not of what it leads to, as a new string that the caller frees; null when the path does not
// name a link inside the volume whose target also lies inside it.
char* PrvFSPathConvertLink(const DurnixGlobals* globals, const DurnixVolume* volume, const char* devicePath);

// Whether `hostPath`, with every link on the way followed, names an existing entry inside the
// volume.
bool PrvFSPathLeadsInside(const DurnixVolume* volume, const char* hostPath, char separator);

// Replaces `component` by the first entry of `directory` whose name equals it ignoring case (same
// length); leaves it as it is when there is none or the directory cannot be read.
void PrvFSPathMatchCase(const char* directory, char* component);

}  // namespace durnix
