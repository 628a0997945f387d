#pragma once
// Whether pxiident.ini holds what the expert wrote. The module saves the file as its INI engine
// saves every file: the text into a temporary file "ini$$<n>.TMP" (n = 0 to 999) of the same
// folder, then renamed onto the file. pxiconf compares the file with what the module's own
// identification writer makes of the host database as it is stored, and when they differ names
// what keeps the save from working.
#include <sys/types.h>

#include <string>
#include <vector>

#include "zvshost/database.h"

namespace pxiconf {

// Which file a host path names, to tell whether a save replaced it (a rename gives the name
// another file).
struct sFileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const sFileIdentity& o) const {
    return exists == o.exists && device == o.device && inode == o.inode;
  }
  bool operator!=(const sFileIdentity& o) const { return !(*this == o); }
};
sFileIdentity IdentityOf(const std::string& path);

// What keeps a save of the file at host path `path` from working, for people: the cause ("it
// is read-only") and what to do about it; both empty when nothing that pxiconf can see does.
struct sSaveObstacle {
  std::string cause;
  std::string remedy;
  bool empty() const { return cause.empty(); }
};
sSaveObstacle SaveObstacle(const std::string& path);

// The names of the temporary files of interrupted saves in `folder` ("ini$$3.TMP"), in number
// order. Only regular files count.
std::vector<std::string> TempFileLeftovers(const std::string& folder);

// pxiident.ini as the module's identification writer makes it from `objects`, one line per
// section and per key ("[Chassis1]", "Model = \"KX-1090e\""). Whether a chassis can route its
// trigger lines is the PXI service library's answer when the expert wrote the file, so it is
// taken from the file itself. False (with `error`) when the text cannot be made.
bool ExpectedIdentLines(const std::vector<zvshost::Object>& objects, std::string* lines,
                        std::string* error);
// The file as it is, in the same form. False when there is no file or it cannot be read.
bool ActualIdentLines(std::string* lines);

}  // namespace pxiconf
