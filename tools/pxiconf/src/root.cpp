#include "root.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "common.h"
#include "files/pxi_paths.h"

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

const GUID kComponent = {
    0x4E196DBB, 0x339B, 0x4057, {0x8F, 0xCB, 0xCB, 0xC6, 0xDA, 0x74, 0x99, 0x7D}};

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of `folder` named `name` without case, or `name` when there is none.
std::string MatchName(const std::string& folder, const std::string& name) {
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
  if (paragraph.size() > 72)
    paragraph = paragraph.substr(0, 69) + "...";
  return paragraph;
}

}  // namespace

std::string ResolveRoot(const std::string& given) {
  std::string root = given;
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
  return abs.lexically_normal().string();
}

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
  for (char c : rest + "\\") {
    if (c == '\\' || c == '/') {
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
  for (const std::string& p : parts)
    path += "/" + MatchName(path, p);
  return path;
}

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
  return PXICONF_SAMPLES_DIR;
}

std::vector<sSample> ListSamples() {
  std::vector<sSample> samples;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SamplesDir(), ec)) {
    if (!entry.is_directory())
      continue;
    sSample s;
    s.name = entry.path().filename().string();
    s.path = entry.path().string();
    std::string readme;
    if (ReadFileText(s.path + "/README.md", &readme)) {
      for (std::string line : SplitLines(readme)) {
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
  std::sort(samples.begin(), samples.end(),
            [](const sSample& a, const sSample& b) { return a.name < b.name; });
  return samples;
}

std::string DefaultSampleName() {
  std::vector<sSample> samples = ListSamples();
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
  if (fs::exists(dir, ec) && !fs::is_empty(dir, ec))
    throw Failure(kExitRoot, "the folder " + dir + " exists and is not empty",
                  "give a new folder, or remove this one first");
  fs::create_directories(dir, ec);
  fs::copy(it->path, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  if (ec)
    throw Failure(kExitRoot,
                  "cannot copy the sample " + it->path + " to " + dir + ": " + ec.message());
  fs::remove(fs::path(dir) / kDatabaseFile, ec);
  // A new, empty host database.
  Session session(ResolveRoot(dir), true);
  session.Save();
}

Session::Session(const std::string& root, bool forWriting) : root_(root) {
  // The platform layer reads the variable on every call: from here on the module, the stand-ins
  // and this tool's own readers all see this computer.
  setenv("KOPXIE_SYSTEM_ROOT", root_.c_str(), 1);
  host_ = std::make_unique<zvshost::Host>();
  std::string path = root_ + "/" + kDatabaseFile;
  bool exists = access(path.c_str(), F_OK) == 0;
  if (!forWriting && !exists)
    return;  // no command has stored anything yet: an empty database
  if (!store_.Open(path, forWriting) || !store_.Load(&host_->database()))
    throw Failure(kExitDatabase, store_.error(),
                  "the file is SQLite; if it is damaged beyond use, move it away and run\n"
                  "pxiconf refresh to build the database again from the system's files");
}

Session::~Session() = default;

void Session::StartModule(const std::string& modulePath) {
  std::string path = modulePath.empty() ? zvshost::PathBesideExecutable("koPXIe.zve") : modulePath;
  if (!loader_.Open(path))
    throw Failure(kExitModule, "cannot load the module " + path + ": " + loader_.error(),
                  "build it (cmake --build --preset native --target koPXIe) or give --module PATH");
  std::vector<ComponentRecord> records;
  HRESULT hr = loader_.GetComponents(&records);
  if (hr < 0 || records.empty())
    throw Failure(kExitModule, "the module " + path + " lists no component (" +
                                   Hex32(static_cast<uint32_t>(hr)) + ")");
  hr = loader_.CreateExpert(kComponent);
  if (hr < 0 || !loader_.expert())
    throw Failure(kExitModule, "the module " + path + " gives no resource expert (" +
                                   Hex32(static_cast<uint32_t>(hr)) + ")");
  loader_.SetConfiguration(host_->configuration());
}

void Session::Save() {
  Save(Snapshot(host_->database()));
}

void Session::Save(const std::vector<zvshost::Object>& objects) {
  if (!store_.Save(objects, host_->database().nextSerial()))
    throw Failure(
        kExitDatabase, store_.error(),
        "nothing of this command was stored; the database is as the last command left it");
}

std::string Session::IdentPath() const {
  return HostPathOf(root_, GetPxiIdentIniPath());
}
std::string Session::PxisysPath() const {
  return HostPathOf(root_, GetPxisysIniPath());
}
std::string Session::PxiesysPath() const {
  return HostPathOf(root_, GetPxiesysIniPath());
}

std::string Session::IdentText() const {
  std::string text;
  ReadFileText(IdentPath(), &text);
  return text;
}

std::string Session::JournalText() const {
  std::string text;
  ReadFileText(HostPathOf(root_, "C:\\ko-rt\\pxistack\\journal.txt"), &text);
  return text;
}

}  // namespace pxiconf
