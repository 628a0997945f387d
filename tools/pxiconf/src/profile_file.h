#pragma once
// Writing the hardware profile's folder: a file is replaced as the module replaces its own
// files, so that a reader sees the old text or the new one, never a part.
#include <string>

namespace pxiconf {

// The temporary files of such writes are named so (and six characters of mkstemp), in the
// folder of the file they replace.
constexpr char kTemporaryPrefix[] = ".hardware.ini-";

// The new text goes into a temporary file of the same folder (with the old file's permissions),
// is flushed to the disk, renamed over the file, and the folder is flushed so that the rename
// stays. A write that fails (a full disk, a size limit) removes the temporary file and leaves
// the old file whole. False with `error` set.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* error);

}  // namespace pxiconf
