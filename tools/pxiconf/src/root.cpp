/*
 * Finds the system root, maps Windows paths to host files under it, makes new roots from samples
 * and runs the session of one command. A Session for writing takes the lock, loads the database
 * into the host, and may then start the module; Save stores the objects, closes the store and
 * compares pxiident.ini with them. A Session for reading loads through a store of its own and
 * closes it at once. Most errors leave as a Failure with an exit code and a hint for the user.
 */
#include "root.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "codes.h"
#include "common.h"
#include "files/pxi_paths.h"
#include "install_layout.h"

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

// The component whose expert StartModule asks the loader to create.
const GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name` without case, or `name` when there is none.
std::string MatchName(const std::string& folder, const std::string& name) {
  // A folder that can't be opened gives the name back unchanged, which lets HostPathOf build paths
  // to files and folders that don't exist yet.
  DIR* dir = opendir(folder.c_str());
  if (!dir)
    return name;
  std::vector<std::string> matches;
  while (dirent* e = readdir(dir)) {
    if (SameNoCase(e->d_name, name))
      matches.push_back(e->d_name);
  }
  closedir(dir);
  if (matches.empty())
    return name;
  // Several spellings: the lowest in byte order, as the platform layer takes it.
  return *std::min_element(matches.begin(), matches.end());
}

// The first sentence under "## <name>" in the samples folder's README.md.
std::string SummaryFromIndex(const std::string& name) {
  std::string text;
  if (!ReadFileText(SamplesDir() + "/README.md", &text))
    return std::string();
  std::vector<std::string> lines = SplitLines(text);
  std::string paragraph;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != "## " + name)
      continue;
    // Blank lines before the text are skipped; the first blank line after it, or the next heading,
    // ends the paragraph.
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].empty() && !paragraph.empty())
        break;
      if (lines[j].rfind("#", 0) == 0)
        break;
      if (!lines[j].empty())
        paragraph += (paragraph.empty() ? "" : " ") + lines[j];
    }
    break;
  }
  size_t end = paragraph.find_first_of(".:;");
  if (end != std::string::npos)
    paragraph.resize(end);
  // Cut to 69 bytes plus three dots, so a summary is never longer than 72 bytes.
  if (paragraph.size() > 72)
    paragraph = paragraph.substr(0, 69) + "...";
  return paragraph;
}

}  // namespace

std::string ResolveRoot(const std::string& given) {
  std::string root = given;
  // An empty argument and an empty variable both count as not given.
  if (root.empty()) {
    const char* env = std::getenv("KOPXIE_SYSTEM_ROOT");
    if (env)
      root = env;
  }
  if (root.empty())
    throw Failure(kExitRoot, "no system root given",
                  "give one with --root DIR or the environment variable KOPXIE_SYSTEM_ROOT;\n"
                  "make one from a bundled sample with: pxiconf init DIR");
  std::error_code ec;
  fs::path abs = fs::absolute(root, ec);
  if (ec || !IsFolder(abs.string()))
    throw Failure(kExitRoot, "the system root " + root + " is not a folder",
                  "make one with: pxiconf init " + root);
  // Being absolute, the result survives a later change of the working folder. The ".." parts are
  // removed from the text alone, without resolving links.
  return abs.lexically_normal().string();
}

// Works in three steps: choose the drive folder, reduce the rest to clean parts, then match each
// part against the disk. "C:\Windows\..\ko-rt\a.txt" becomes the drive folder "c" with the parts
// "ko-rt" and "a.txt".
std::string HostPathOf(const std::string& root, const std::string& windowsPath) {
  std::string rest;
  std::string path;
  const std::string& w = windowsPath;
  if (w.size() >= 2 && std::isalpha(static_cast<unsigned char>(w[0])) && w[1] == ':') {
    path = root + "/" + static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
    rest = w.substr(2);
  } else if (!w.empty() && w[0] == '\\') {
    path = root + "/c";
    rest = w;
  } else {
    return windowsPath;
  }
  std::vector<std::string> parts;
  std::string part;
  // The added backslash ends the last part, which would otherwise never be stored.
  for (char c : rest + "\\") {
    if (c == '\\' || c == '/') {
      // At the top of the drive ".." has nothing to remove and is ignored, so the parts can't
      // climb above the drive folder.
      if (part == "..") {
        if (!parts.empty())
          parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += c;
    }
  }
  // The order matters: each part is looked up in the folder as already matched, so "WINDOWS" must
  // become the "Windows" on disk before the file name is searched in it.
  for (const std::string& p : parts)
    path += "/" + MatchName(path, p);
  return path;
}

// The slash test keeps a neighbour out: with the root "/srv/a", the path "/srv/ab/x" is returned
// whole. So is the root itself.
std::string RootRelative(const std::string& root, const std::string& path) {
  if (path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
      path[root.size()] == '/')
    return path.substr(root.size() + 1);
  return path;
}

std::string SamplesDir() {
  const char* env = std::getenv("PXICONF_SAMPLES");
  if (env && *env)
    return env;
  return DefaultSamplesDir();
}

std::vector<sSample> ListSamples() {
  std::vector<sSample> samples;
  std::error_code ec;
  // With the error code given, a missing samples folder yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(SamplesDir(), ec)) {
    if (!entry.is_directory())
      continue;
    sSample s;
    s.name = entry.path().filename().string();
    s.path = entry.path().string();
    std::string readme;
    if (ReadFileText(s.path + "/README.md", &readme)) {
      for (std::string line : SplitLines(readme)) {
        // Strips heading marks, so "# Express chassis" gives the summary "Express chassis". Lines
        // with nothing else on them are skipped.
        while (!line.empty() && (line[0] == '#' || line[0] == ' '))
          line.erase(0, 1);
        if (!line.empty()) {
          s.summary = line;
          break;
        }
      }
    }
    if (s.summary.empty())
      s.summary = SummaryFromIndex(s.name);
    samples.push_back(s);
  }
  // The folder is read in no fixed order; sorting makes the list, and the fallback of
  // DefaultSampleName, repeatable.
  std::sort(samples.begin(), samples.end(),
            [](const sSample& a, const sSample& b) { return a.name < b.name; });
  return samples;
}

std::string DefaultSampleName() {
  std::vector<sSample> samples = ListSamples();
  // The outer loop runs over the preferred names, so "pxie-embedded" wins over "express" when both
  // exist. Failing both, the first sample by name is taken, or an empty string when there are
  // none.
  for (const char* preferred : {"pxie-embedded", "express"})
    for (const sSample& s : samples)
      if (s.name == preferred)
        return s.name;
  return samples.empty() ? std::string() : samples.front().name;
}

void MakeSystemRoot(const std::string& sampleName, const std::string& dir) {
  std::vector<sSample> samples = ListSamples();
  auto it = std::find_if(samples.begin(), samples.end(),
                         [&](const sSample& s) { return s.name == sampleName; });
  if (it == samples.end()) {
    std::vector<std::string> names;
    for (const sSample& s : samples)
      names.push_back(s.name);
    throw Failure(
        kExitRoot, "there is no sample named " + Quote(sampleName) + " in " + SamplesDir(),
        names.empty() ? "the samples folder is empty or missing; set PXICONF_SAMPLES"
                      : "the samples are: " + Join(names, ", ") + " (pxiconf samples tells more)");
  }
  std::error_code ec;
  // Checked before anything is copied, because the copy below overwrites files of the same name.
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
    throw Failure(kExitRoot, "the folder " + dir + " exists and is not empty",
                  "give a new folder, or remove this one first");
  fs::create_directories(dir, ec);
  fs::copy(it->path, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec)
    throw Failure(kExitRoot,
                  "cannot copy the sample " + it->path + " to " + dir + ": " + ec.message());
  // A database that came with the sample must go first, or the session below would load its
  // objects and store them again. Having none to remove is not an error.
  fs::remove(fs::path(dir) / kDatabaseFile, ec);
  // A new, empty host database.
  Session session(ResolveRoot(dir), true);
  // No module was started in this session, so Save stores the database and skips the check of
  // pxiident.ini.
  session.Save();
}

// For writing, the order is fixed: set the variable, take the lock, clear leftovers, then read.
// Loading before the lock could pick up objects that another command is about to replace, and Save
// would then put the old ones back.
Session::Session(const std::string& root, bool forWriting) : root_(root) {
  // The platform layer reads the variable on every call: from here on the module, the stand-ins
  // and this tool's own readers all see this computer.
  setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
  host_ = std::make_unique<zvshost::Host>();
  std::string path = root_ + "/" + kDatabaseFile;
  if (!forWriting) {
    LoadForReading(path);
    return;
  }
  // Before anything is read that the command will change.
  lock_.Acquire(root_);
  RemoveTempFileLeftovers();
  if (!store_.Open(path, true) || !store_.Load(&host_->database()))
    ThrowStoreFailure(store_, true);
}

// Fills the host database without touching store_. A journal that isn't empty is the sign of an
// interrupted commit and decides whether the file can be opened plainly, must be opened for
// writing, or has to be copied first.
void Session::LoadForReading(const std::string& path) {
  if (access(path.c_str(), F_OK) != 0)
    return;  // no command has stored anything yet: an empty database
  std::string journal = path + "-journal";
  struct stat st;
  bool hotJournal = false;
  if (stat(journal.c_str(), &st) == 0 && st.st_size > 0) {
    // A journal without a writer at work is one that a killed command left: every writer holds
    // the lock, so once this command has it, the journal is no writer's.
    lock_.AcquireIfPossible(root_);
    // Looked at again because the writer may have finished, and its journal gone, while this
    // command waited for the lock.
    hotJournal = stat(journal.c_str(), &st) == 0 && st.st_size > 0;
  }
  // Rolling back changes the database file and removes the journal beside it, so both the file and
  // its folder must be writable.
  if (!hotJournal || (access(path.c_str(), W_OK) == 0 && access(root_.c_str(), W_OK) == 0)) {
    // Opened for writing (never created) when there is a journal to roll back.
    Store store;
    if (!store.Open(path, false, hotJournal) || !store.Load(&host_->database()) || !store.Close())
      ThrowStoreFailure(store, false);
    return;
  }
  // A root that this user cannot write: the journal is rolled back in a private copy.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pxiconf-rollback-XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a changeable buffer that ends
  // in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data()))
    throw Failure(kExitDatabase,
                  "the host database " + path +
                      " needs the journal of an interrupted command rolled back, and there is no "
                      "room for a copy in " +
                      pattern,
                  "run a command that changes the root (pxiconf refresh) as a user who may write "
                  "it; it rolls the journal back");
  // SQLite finds a journal by the database's name plus "-journal", so the two copies must keep
  // names that fit together.
  std::string copy = std::string(buffer.data()) + "/" + kDatabaseFile;
  std::error_code ec;
  fs::copy_file(path, copy, ec);
  if (!ec)
    fs::copy_file(journal, copy + "-journal", ec);
  Store store;
  bool ok = !ec && store.Open(copy, false, true) && store.Load(&host_->database()) && store.Close();
  // The private folder is removed before a failure is thrown, so it goes away in both cases. ok
  // was worked out earlier because ec is reused here.
  fs::remove_all(buffer.data(), ec);
  if (!ok)
    ThrowStoreFailure(store, false);
}

// Picks the exit code and the advice from the kind of store error. `writing` says whether the
// command meant to change the root: it adds the promise that nothing was stored, so it must not be
// set once a save has gone through. Each path ends in a throw, as [[noreturn]] demands.
void Session::ThrowStoreFailure(const Store& store, bool writing) const {
  const std::string nothingStored =
      writing ? "nothing of this command was stored; the database is as the last command left it"
              : std::string();
  switch (store.errorKind()) {
    case eStoreError::kDamaged:
      throw Failure(
          kExitDatabase, store.error(),
          "the database is damaged: move pxiconf.db away and run pxiconf refresh, which\n"
          "builds a new one from the system's files; the edits stored in it (chassis\n"
          "numbers, models, vendors, serial numbers, trigger reservations and routes) are\n"
          "lost that way");
    case eStoreError::kLocked:
      throw Failure(
          kExitDatabase,
          store.error() + " (another program held it for " +
              std::to_string(Store::kBusyWaitMs / 1000) + " s)",
          "a program other than pxiconf has the database open; wait for it to finish "
          "and\nrun this command again" +
              (writing ? std::string(" (nothing of this command was stored)") : std::string()));
    case eStoreError::kReadOnly:
      // A read-only store is blamed on the root when writing, but on the database when reading.
      throw Failure(writing ? kExitRoot : kExitDatabase, store.error(),
                    writing ? "the system root must be writable for a command that changes it;\n" +
                                  nothingStored
                            : "check the permissions of the file and of the system root");
    case eStoreError::kFull:
      throw Failure(kExitDatabase, store.error() + " (the disk is full)",
                    "free some space and run this command again" +
                        (writing ? "; " + nothingStored : std::string()));
    case eStoreError::kFormat:
      throw Failure(kExitDatabase, store.error(),
                    "use the pxiconf that wrote it, or move pxiconf.db away and run pxiconf\n"
                    "refresh (the edits stored in it are lost that way)");
    case eStoreError::kNone:
    case eStoreError::kOther:
      break;
  }
  // An error without a kind of its own may still come from missing permissions, so the root is
  // tested before the general message is used.
  if (writing && access(root_.c_str(), W_OK) != 0)
    throw Failure(
        kExitRoot, store.error() + " (the system root is not writable)",
        "the system root must be writable for a command that changes it;\n" + nothingStored);
  throw Failure(kExitDatabase, store.error(),
                writing ? nothingStored : "check that the file can be read");
}

// Must run with the lock held and before the module is loaded, since a temporary file could
// otherwise belong to a save in progress. Files that can't be removed lead to a warning and don't
// stop the command.
void Session::RemoveTempFileLeftovers() {
  std::string folder = fs::path(IdentPath()).parent_path().string();
  std::vector<std::string> names = TempFileLeftovers(folder);
  if (names.empty())
    return;
  std::vector<std::string> removed, kept;
  for (const std::string& name : names) {
    std::error_code ec;
    (fs::remove(folder + "/" + name, ec) ? removed : kept).push_back(name);
  }
  auto list = [](const std::vector<std::string>& v) {
    // Up to four names are shown in full; of five or more, just the first and the last.
    return v.size() <= 4 ? Join(v, " ") : v.front() + " ... " + v.back();
  };
  if (!removed.empty())
    Warn("removed %zu temporary file%s of interrupted saves from %s: %s\n", removed.size(),
         removed.size() == 1 ? "" : "s", RootRelative(root_, folder).c_str(),
         list(removed).c_str());
  if (!kept.empty())
    Warn("warning: cannot remove %zu temporary file%s of interrupted saves from %s: %s\n",
         kept.size(), kept.size() == 1 ? "" : "s", RootRelative(root_, folder).c_str(),
         list(kept).c_str());
}

// Members are destroyed in reverse order of declaration: the loader goes before the store and the
// host, and the lock goes last. Moving a member in the class changes that order.
Session::~Session() = default;

void Session::StartModule(const std::string& modulePath) {
  // Taken before the module is loaded and only on the first call, so that CheckIdent can tell
  // whether the file changed at any time since then.
  if (!moduleStarted_)
    identBefore_ = IdentityOf(IdentPath());
  moduleStarted_ = true;
  std::string path = modulePath.empty() ? DefaultModulePath() : modulePath;
  if (!loader_.Open(path))
    throw Failure(kExitModule,
                  "cannot load the module " + path + ": " +
                      ModuleLoadFailureText(path, loader_.error(), GetLastError()),
                  "build it (cmake --build --preset native --target koPXIe) or give --module PATH");
  std::vector<ComponentRecord> records;
  HRESULT hr = loader_.GetComponents(&records);
  // A negative HRESULT is a failure; a call that succeeds but lists nothing is refused as well.
  if (hr < 0 || records.empty())
    throw Failure(kExitModule, "the module " + path + " lists no component (" +
                                   Hex32(static_cast<uint32_t>(hr)) + ")");
  hr = loader_.CreateExpert(kComponent);
  if (hr < 0 || !loader_.expert())
    throw Failure(kExitModule, "the module " + path + " gives no resource expert (" +
                                   Hex32(static_cast<uint32_t>(hr)) + ")");
  // Comes last because the configuration is meant for the expert created just above.
  loader_.SetConfiguration(host_->configuration());
}

void Session::Save() {
  Save(Snapshot(host_->database()));
}

// Stores the objects together with the database's next serial number, then closes the store before
// looking at pxiident.ini. A problem with that file therefore can't undo what was stored.
void Session::Save(const std::vector<zvshost::Object>& objects) {
  if (!store_.Save(objects, host_->database().nextSerial()))
    ThrowStoreFailure(store_, true);
  // By now the objects are stored, so this doesn't go through ThrowStoreFailure, whose text would
  // say the opposite.
  if (!store_.Close())
    throw Failure(kExitDatabase, store_.error(),
                  "what the command stored is stored; run a read-only command to see it");
  CheckIdent(objects);
}

// Compares the lines expected from the stored objects with those in the file. There are four
// outcomes: agreement, no verdict because the expected lines can't be worked out, a file that
// can't be written, and a plain difference. Only the third is raised as a Failure; the others warn
// at most.
void Session::CheckIdent(const std::vector<zvshost::Object>& objects) {
  if (!moduleStarted_)
    return;
  std::string path = IdentPath();
  std::string where = RootRelative(root_, path);
  sSaveObstacle obstacle = SaveObstacle(path);
  std::string expected, actual, error;
  bool known = ExpectedIdentLines(objects, &expected, &error);
  bool readable = ActualIdentLines(&actual);
  // No file yet holds as much as an empty one.
  bool agrees =
      known && (readable ? actual == expected : expected.empty() && !IdentityOf(path).exists);
  // Even when the file is right, an obstacle is worth a warning, because the next change by the
  // expert would fail.
  if (agrees) {
    if (!obstacle.empty())
      Warn(
          "warning: pxiident.ini cannot be written: %s (%s); the expert's changes of it fail "
          "until\n  you %s\n",
          obstacle.cause.c_str(), where.c_str(), obstacle.remedy.c_str());
    return;
  }
  // Without the expected lines there is nothing to compare, so this comes before the tests that
  // speak of a mismatch.
  if (!known) {
    Warn("warning: cannot tell whether pxiident.ini holds what the expert wrote: %s\n",
         error.c_str());
    return;
  }
  if (!obstacle.empty()) {
    DeferFailure(Failure(kExitRoot,
                         "pxiident.ini was not written: " + obstacle.cause + " (" + where +
                             "); the host database holds this command's work, the file does not",
                         obstacle.remedy +
                             ", then run pxiconf refresh: the expert writes the file\nagain "
                             "from the host database"));
    return;
  }
  // The identity kept by StartModule separates a file written with other contents from one that
  // wasn't touched, and this only selects the wording of the warning.
  bool replaced = IdentityOf(path) != identBefore_;
  Warn("warning: pxiident.ini (%s) does not hold what the expert makes of the host database%s\n",
       where.c_str(),
       replaced ? ": it was written during the command, but not from the objects as stored"
                : ": the expert did not write it during the command");
  Warn(
      "  pxiconf send \"PXI Provider 2.4\" TranslateZvsToPxiIdent has the expert write it again\n");
}

// Translated anew on each call, so a file that appears during the command is found under its real
// spelling.
std::string Session::IdentPath() const {
  return HostPathOf(root_, GetPxiIdentIniPath());
}
std::string Session::PxisysPath() const {
  return HostPathOf(root_, GetPxisysIniPath());
}
std::string Session::PxiesysPath() const {
  return HostPathOf(root_, GetPxiesysIniPath());
}

// The result of the read isn't passed on, so a caller can't tell a missing file from an empty one.
std::string Session::IdentText() const {
  std::string text;
  ReadFileText(IdentPath(), &text);
  return text;
}

// This is a text file at a fixed Windows path, not the "-journal" file that SQLite keeps beside
// the database.
std::string Session::JournalText() const {
  std::string text;
  ReadFileText(HostPathOf(root_, "C:\\ko-rt\\pxistack\\journal.txt"), &text);
  return text;
}

}  // namespace pxiconf
