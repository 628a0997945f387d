/*
 * Brings the pxiident.ini on disk and the text the identification writer makes from stored objects
 * into one line format, so that the two can be compared as strings. For the expected text, the
 * objects go into a separate host, the PXI system is read from its configuration, and the writer
 * runs on that with its save caught in memory. The file on disk takes part in this too, because it
 * supplies the routing answers. The other functions examine the file system around a save: which
 * file a path names, which temporary files were left, and what would block the next save.
 */
#include "ident_check.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "chassis_sync/pxi_pxi_system.h"
#include "files/ini_file.h"
#include "files/pxi_paths.h"
#include "ident/identification_exchange.h"
#include "zvshost/host.h"

namespace pxiconf {

namespace {

// The engine's temporary names: "ini$$" and 0 to 999 and ".TMP"; the platform layer matches
// names without case, so "INI$$7.tmp" takes number 7 as well.
constexpr int kTempNames = 1000;

// The number of a temporary name, or -1.
int TempNumber(const char* name) {
  // "ini$$7.TMP" gives 7; "ini$$007.TMP", "ini$$1000.TMP" and "ini$$.TMP" give -1.
  if (strncasecmp(name, "ini$$", 5) != 0)
    return -1;
  const char* p = name + 5;
  int n = 0;
  int digits = 0;
  // Stopping after four digits keeps `n` from overflowing on a long name, and a fourth digit is
  // already enough to refuse it.
  while (*p >= '0' && *p <= '9' && digits < 4) {
    n = n * 10 + (*p - '0');
    ++p;
    ++digits;
  }
  // The engine writes numbers without leading zeros.
  if (digits == 0 || digits > 3 || (digits > 1 && name[5] == '0'))
    return -1;
  // The comparison runs to the end of the name, so "ini$$7.TMP.bak" is no temporary name.
  return strcasecmp(p, ".TMP") == 0 ? n : -1;
}

// "/a/b.ini" gives "/a"; a name without a slash gives ".", the current folder.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// One line per section and key, in file order.
std::string LinesOf(IniFile* ini) {
  std::string out;
  uint32_t sections = IniSectionCount(ini);
  // Section numbers start at 1, while the key positions below start at 0.
  for (uint32_t i = 1; i <= sections; ++i) {
    const char* name = nullptr;
    if (IniSectionName(ini, i, &name) < 0 || name == nullptr)
      continue;
    out += "[" + std::string(name) + "]\n";
    IniSection* section = IniFindSection(ini, name);
    uint32_t keys = section ? IniKeyCount(section) : 0;
    for (uint32_t k = 0; k < keys; ++k) {
      const IniEntry* e = IniKeyAt(section, k);
      if (!e)
        continue;
      // A quote character of 0 means an unquoted value. The quotes are kept in the line, so two
      // files that differ only in quoting give different text.
      std::string quote = IniEntryQuote(e) ? std::string(1, IniEntryQuote(e)) : std::string();
      out += std::string(IniEntryKey(e)) + " = " + quote + IniEntryValue(e) + quote + "\n";
    }
  }
  return out;
}

// Lets every early return below release its INI object.
struct IniDeleter {
  void operator()(IniFile* ini) const { IniDestroy(ini); }
};
using IniPtr = std::unique_ptr<IniFile, IniDeleter>;

// The identification writer with its save kept in memory and the routing answers of the file
// as it is.
class ExpectedIdent : public tIdentificationDbIni {
 public:
  // The pointer is borrowed: the INI object must outlive this writer.
  explicit ExpectedIdent(IniFile* actual) : actual_(actual) {}
  // Replaces the writer's save to disk, so computing the expected text leaves pxiident.ini
  // untouched. `saved_` tells a save that took place from lines that are merely empty.
  int32_t Save() override {
    if (!Ini())
      return -1;
    lines_ = LinesOf(Ini());
    saved_ = true;
    return 0;
  }
  bool saved() const { return saved_; }
  const std::string& lines() const { return lines_; }

 protected:
  // Only the value "true", in any case, counts as support; a missing key or another value gives
  // false. The call itself reports success either way.
  int32_t QueryRouting(uint32_t chassis, bool* supported) override {
    const char* value = nullptr;
    std::string section = "Chassis" + std::to_string(chassis);
    *supported = actual_ && IniGetValue(actual_, section.c_str(), "SupportsRouting", &value) == 1 &&
                 value && strcasecmp(value, "true") == 0;
    return 0;
  }

 private:
  IniFile* actual_;
  bool saved_ = false;
  std::string lines_;
};

}  // namespace

// lstat looks at a symbolic link itself, which is also what a rename onto the path replaces. When
// it fails the defaults stay, so two missing files compare equal.
sFileIdentity IdentityOf(const std::string& path) {
  sFileIdentity id;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

// A folder that cannot be opened gives an empty list, the same as one without leftovers.
std::vector<std::string> TempFileLeftovers(const std::string& folder) {
  std::vector<std::pair<int, std::string>> found;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      int n = TempNumber(e->d_name);
      struct stat st;
      if (n >= 0 && lstat((folder + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
        found.emplace_back(n, e->d_name);
    }
    closedir(dir);
  }
  // The pairs sort by number first, so ini$$9.TMP comes before ini$$10.TMP; sorted as text they
  // would be the other way round.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [n, name] : found)
    names.push_back(name);
  return names;
}

// The checks run in order and the first obstacle found is the one returned. A file that does not
// exist yet is no obstacle; its folder is still examined.
sSaveObstacle SaveObstacle(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode))
      return {"a folder has its name", "remove or rename that folder"};
    // The platform layer's read-only attribute: no write permission bit at all.
    if ((st.st_mode & 0222) == 0)
      return {"it is read-only", "make it writable (chmod u+w)"};
  }
  std::string folder = FolderOf(path);
  struct stat fs;
  if (stat(folder.c_str(), &fs) != 0 || !S_ISDIR(fs.st_mode))
    return {"its folder does not exist", "make the folder"};
  // Making and renaming entries in a folder takes both write and search permission on it.
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return {"its folder is not writable (" + std::string(std::strerror(errno)) + ")",
            "make the folder writable for this user"};
  // Every temporary name taken, by any kind of entry.
  std::vector<bool> taken(kTempNames, false);
  // Counts numbers, not entries: "ini$$7.TMP" and "INI$$7.tmp" side by side take up one number,
  // which `taken` ensures.
  int count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      int n = TempNumber(e->d_name);
      if (n >= 0 && n < kTempNames && !taken[static_cast<size_t>(n)]) {
        taken[static_cast<size_t>(n)] = true;
        ++count;
      }
    }
    closedir(dir);
  }
  if (count == kTempNames)
    return {"all 1000 temporary names of its folder (ini$$0.TMP to ini$$999.TMP) are taken",
            "remove what has those names (a command that changes the root removes such files "
            "of interrupted saves itself)"};
  struct statvfs vfs;
  // f_bavail counts the blocks open to ordinary users, without those reserved for root. If statvfs
  // itself fails, no obstacle is reported.
  if (statvfs(folder.c_str(), &vfs) == 0 && vfs.f_bavail == 0)
    return {"the disk is full", "free some space"};
  return {};
}

// `lines` is written only on success.
bool ActualIdentLines(std::string* lines) {
  IniPtr ini(IniCreate());
  if (!ini || IniLoad(ini.get(), GetPxiIdentIniPath().c_str()) < 0)
    return false;
  *lines = LinesOf(ini.get());
  return true;
}

bool ExpectedIdentLines(const std::vector<zvshost::Object>& objects, std::string* lines,
                        std::string* error) {
  IniPtr actual(IniCreate());
  if (!actual) {
    *error = "out of memory";
    return false;
  }
  // The result is not checked because the file only supplies the routing answers here; a missing
  // file does not end the call.
  IniLoad(actual.get(), GetPxiIdentIniPath().c_str());
  // A host of its own with the objects as stored: the writer reads nothing else of the command.
  zvshost::Host host;
  // Objects are inserted in the order of the vector, and the first one refused ends the call with
  // `lines` untouched.
  for (const zvshost::Object& o : objects) {
    zvshost::Status status = host.database().Insert(o);
    if (!status.ok()) {
      *error = "the host refuses an object: " + status.what;
      return false;
    }
  }
  tZvsPxiSystem system;
  int32_t found = 0;
  FindPxiSystem(host.configuration(), &system, found);
  if (found < 0) {
    *error = "the PXI system cannot be read (" + std::to_string(found) + ")";
    return false;
  }
  ExpectedIdent db(actual.get());
  HRESULT hr = RebuildPxiIdent(system, db);
  // A good result code is not enough: without a save the lines would be empty and pass for the
  // expected text.
  if (hr < 0 || !db.saved()) {
    *error = "the identification writer failed (" + std::to_string(hr) + ")";
    return false;
  }
  *lines = db.lines();
  return true;
}

}  // namespace pxiconf
