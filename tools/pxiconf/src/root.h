#pragma once
// The system root (a folder that stands for one Windows computer, docs/system-root.md), the
// bundled samples, and the host session of one command over a system root.
#include <memory>
#include <string>
#include <vector>

#include "ident_check.h"
#include "root_lock.h"
#include "store.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

namespace pxiconf {

// The host database's file in the system root.
constexpr const char kDatabaseFile[] = "pxiconf.db";

// The absolute system root: `given`, or else $KOPXIE_SYSTEM_ROOT. Throws Failure (kExitRoot)
// when neither names an existing folder.
std::string ResolveRoot(const std::string& given);

// The host file behind a Windows path of the system root (drive folders, names matched
// without case as the platform layer matches them); a host path is returned as it is.
std::string HostPathOf(const std::string& root, const std::string& windowsPath);
// `path` relative to the root when it lies inside it ("c/Windows/pxisys.ini").
std::string RootRelative(const std::string& root, const std::string& path);

struct sSample {
  std::string name;
  std::string path;
  std::string summary;  // the first line of the sample's README.md, if any
};
// The folder of the bundled samples: $PXICONF_SAMPLES, else DefaultSamplesDir().
std::string SamplesDir();
// Every sample (a subfolder of SamplesDir), by name.
std::vector<sSample> ListSamples();
// The sample `demo` and `init` use when none is named.
std::string DefaultSampleName();
// Copies the sample into `dir` (missing or empty) and creates its host database. Throws Failure.
void MakeSystemRoot(const std::string& sampleName, const std::string& dir);

// One command's host: the system root made current, the host database loaded, and (on
// request) the module loaded with its expert holding the host's configuration.
//
// A session for writing holds the root's lock (RootLock) from before it reads the database until
// the command ends, and removes the temporary files that interrupted saves left beside
// pxiident.ini: while the lock is held and the module is not loaded, no save can be using them.
// A session for reading finds the journal of a command that was killed while it committed, waits
// for the lock and has SQLite roll the journal back (in a private copy when the root is
// read-only), so that it reads what the last finished command stored.
class Session {
 public:
  // Throws Failure when the database cannot be opened or read: kExitDatabase, or kExitRoot when
  // the root cannot be written by a session for writing.
  Session(const std::string& root, bool forWriting);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const std::string& root() const { return root_; }
  zvshost::Host& host() { return *host_; }
  zvshost::Database& db() { return host_->database(); }

  // Loads koPXIe.zve (`modulePath`, or the one beside this executable), creates its expert and
  // hands it the host's configuration. Throws Failure (kExitModule).
  void StartModule(const std::string& modulePath);
  IzvsResourceExpert4* expert() const { return loader_.expert(); }

  // Writes the host database back in one transaction: the current objects, or `objects`. Then,
  // when the module ran, checks that pxiident.ini holds what the expert makes of the stored
  // objects: a file that could not be written throws Failure (kExitRoot) naming the likely
  // cause, after the database is stored.
  void Save();
  void Save(const std::vector<zvshost::Object>& objects);

  // Host paths of the module's files, found as the module finds them.
  std::string IdentPath() const;
  std::string PxisysPath() const;
  std::string PxiesysPath() const;
  // The file's text, empty when there is none.
  std::string IdentText() const;
  std::string JournalText() const;

 private:
  [[noreturn]] void ThrowStoreFailure(const Store& store, bool writing) const;
  void LoadForReading(const std::string& path);
  void RemoveTempFileLeftovers();
  void CheckIdent(const std::vector<zvshost::Object>& objects);

  std::string root_;
  RootLock lock_;
  std::unique_ptr<zvshost::Host> host_;
  Store store_;
  zvshost::ModuleLoader loader_;
  bool moduleStarted_ = false;
  sFileIdentity identBefore_;
};

}  // namespace pxiconf
