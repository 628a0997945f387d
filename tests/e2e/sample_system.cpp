/*
 * Builds the machine the end-to-end tests run on: the bundled sample's files and registry values
 * go onto a test system, then the module is loaded and an expert created on a host's
 * configuration. Refresh and Command drive that expert, while Dump, GetU32 and FindObject read
 * back what the host holds. The sample is put in place before the module is loaded, and an expert
 * is released before its host is replaced. Texts are compared through ExpectMatchesFile, which
 * reports problems as test failures and returns nothing.
 */
#include "e2e/sample_system.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/host_schema.h"
#include "zvshost/database.h"

namespace kopxie_e2e {
namespace {

std::string WindowsPath(const std::string& relative) {
  // c/Windows/pxisys.ini -> C:\Windows\pxisys.ini
  std::string path;
  path += static_cast<char>(std::toupper(static_cast<unsigned char>(relative[0])));
  path += ':';
  // Starting at 1 keeps the slash after the drive letter, which becomes the backslash behind the
  // colon.
  for (size_t i = 1; i < relative.size(); ++i)
    path += relative[i] == '/' ? '\\' : relative[i];
  return path;
}

// The quoted text starting at text[i] (a quote written twice is one quote).
bool ReadQuoted(const std::string& text, size_t& i, std::string* out) {
  // On success i ends just past the closing quote, where PutRegistry goes on to look for "=sz:".
  // On false, out may hold part of the text.
  if (i >= text.size() || text[i] != '"')
    return false;
  out->clear();
  for (++i; i < text.size(); ++i) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') {
        *out += '"';
        ++i;
        continue;
      }
      ++i;
      return true;
    }
    *out += text[i];
  }
  return false;
}

// The sz values of a registry.txt (the only type the samples use).
bool PutRegistry(kopxie_test::TestSystem& system, const std::string& text) {
  std::istringstream lines(text);
  std::string line, key;
  bool ok = true;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line[0] == '[') {
      // The length leaves out both brackets: in "[AB]" the find gives 3, so 2 characters are
      // taken.
      key = line.substr(1, line.find(']') - 1);
      const std::string root = "HKEY_LOCAL_MACHINE\\";
      if (key.compare(0, root.size(), root) == 0)
        key = key.substr(root.size());
      continue;
    }
    size_t i = 0;
    std::string name, value;
    if (!ReadQuoted(line, i, &name))
      continue;
    const std::string sz = "=sz:";
    // A line of another form or value type is passed over without making the result false.
    if (line.compare(i, sz.size(), sz) != 0)
      continue;
    i += sz.size();
    if (!ReadQuoted(line, i, &value))
      continue;
    // The chassis description value lives in the 32-bit view on a 64-bit system.
    bool view32 = key.find("PXISA") != std::string::npos;
    // The call stands before "&& ok", so the remaining values are still set after one has failed.
    ok = system.SetRegistryString(key, name, value, REG_SZ, view32) && ok;
  }
  return ok;
}

// The first line where two texts differ, for the failure message.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  std::istringstream a(expected), b(actual);
  std::string la, lb;
  for (int n = 1;; ++n) {
    bool ha = static_cast<bool>(std::getline(a, la));
    bool hb = static_cast<bool>(std::getline(b, lb));
    // Both ended with no differing line, as "a" and "a\n" do: getline gives one line "a" for
    // either.
    if (!ha && !hb)
      return "(line ends differ)";
    if (!ha || !hb || la != lb) {
      return "line " + std::to_string(n) + ":\n  expected: " + (ha ? la : "<end>") +
             "\n  actual:   " + (hb ? lb : "<end>");
    }
  }
}

}  // namespace

bool PutSample(kopxie_test::TestSystem& system, const std::string& sample) {
  // The slash keeps a sample from also taking the files of another whose name merely begins the
  // same.
  const std::string prefix = sample + "/";
  bool any = false;
  bool ok = true;
  for (const auto& [name, bytes] : SampleFiles()) {
    if (name.compare(0, prefix.size(), prefix) != 0)
      continue;
    any = true;
    std::string relative = name.substr(prefix.size());
    if (relative == "registry.txt")
      ok = PutRegistry(system, bytes) && ok;
    else if (relative.size() > 2 && relative[1] == '/')
      ok = system.PutFile(WindowsPath(relative), bytes) && ok;
  }
  EXPECT_TRUE(any) << "no sample " << sample;
  return any && ok;
}

std::string SampleFile(const std::string& sample, const std::string& relative) {
  // SampleFiles returns a new map at every call, so find and end must both come from this one
  // copy.
  auto files = SampleFiles();
  auto it = files.find(sample + "/" + relative);
  return it == files.end() ? std::string() : it->second;
}

void ExpectMatchesFile(const std::string& name, const std::string& actual) {
  // Written before the lookup, so a text with no expected file yet is still saved. Slashes become
  // underscores, so "mixed/refresh1.dump" needs no subfolder, and binary mode keeps the line ends
  // as they are.
  if (const char* dir = std::getenv("KOPXIE_E2E_ACTUAL")) {
    std::string flat = name;
    for (char& c : flat)
      if (c == '/')
        c = '_';
    std::ofstream(std::string(dir) + "/" + flat, std::ios::binary) << actual;
  }
  auto files = ExpectedFiles();
  auto it = files.find(name);
  if (it == files.end()) {
    ADD_FAILURE() << "no expected file " << name;
    return;
  }
  EXPECT_TRUE(it->second == actual)
      << name << " differs at " << FirstDifference(it->second, actual);
}

std::vector<std::string> JournalOf(std::initializer_list<const char*> functions) {
  std::vector<std::string> lines;
  for (const std::string& line : kopxistack::ReadJournal()) {
    for (const char* f : functions) {
      // The "(" must follow the name directly; otherwise KoPxiCfgApi_GetChassis would also pick up
      // the lines of KoPxiCfgApi_GetChassisBusList.
      if (line.compare(0, std::strlen(f), f) == 0 && line.size() > std::strlen(f) &&
          line[std::strlen(f)] == '(') {
        lines.push_back(line);
      }
    }
  }
  return lines;
}

SampleMachine::SampleMachine(const std::string& sample)
    : sample_(sample), host_(std::make_unique<zvshost::Host>()) {
  // Each early return leaves ok_ false with no expert created, so a test must check ok() before it
  // uses expert().
  if (!sample.empty() && !PutSample(system_, sample))
    return;
  if (!loader_.Open(zvshost::PathBesideExecutable("koPXIe.zve"))) {
    ADD_FAILURE() << loader_.error();
    return;
  }
  RecreateExpert();
  // The journal's folder may outlive an earlier machine (a Wine prefix is shared).
  kopxistack::ClearJournal();
  ok_ = expert() != nullptr;
}

SampleMachine::~SampleMachine() {
  // Closed here, while the host and the test system still exist; members are destroyed after this
  // body.
  loader_.Close();
}

void SampleMachine::RecreateExpert() {
  loader_.ReleaseExpert();
  EXPECT_EQ(loader_.CreateExpert(kComponent), 0);
  EXPECT_EQ(loader_.SetConfiguration(host_->configuration()), 0);
}

void SampleMachine::ResetHost() {
  // Released first, so that no expert is left on the configuration of a destroyed host. References
  // taken from host() earlier are no longer valid afterwards.
  loader_.ReleaseExpert();
  host_ = std::make_unique<zvshost::Host>();
  RecreateExpert();
}

void SampleMachine::SetText(IzvsObject* object, uint32_t attr, const std::string& text) {
  GUID id{};
  // A failed assertion leaves just this function, without the write; the calling test goes on.
  ASSERT_EQ(object->GetID(&id), 0);
  EXPECT_TRUE(
      host_->database().Set(id, attr, zvshost::Value::String(zvshost::Utf16FromUtf8(text))).ok());
}

void SampleMachine::SetU32(IzvsObject* object, uint32_t attr, uint32_t value) {
  GUID id{};
  ASSERT_EQ(object->GetID(&id), 0);
  EXPECT_TRUE(host_->database().Set(id, attr, zvshost::Value::U32(value)).ok());
}

uint32_t SampleMachine::GetU32(IzvsObject* object, uint32_t attr) {
  // The starting value stands out in a failure if the call does not write one.
  uint32_t value = 0xDEADBEEF;
  EXPECT_EQ(object->GetU32(attr, &value), 0);
  return value;
}

HRESULT SampleMachine::Refresh() {
  return expert()->Refresh(configuration(), 0);
}

HRESULT SampleMachine::Command(const std::string& provider, const std::string& command,
                               const GUID& object) {
  auto event = zvshost::MakeEvent(1, 0, zvshost::CommandPayload(provider, object, command));
  return expert()->HandleEvent(configuration(), event.get());
}

std::string SampleMachine::Dump() const {
  return host_->database().Dump();
}

std::string SampleMachine::PxiIdent() const {
  auto text = system_.ReadFile(kPxiIdentPath);
  return text ? *text : std::string("<missing>");
}

bool SampleMachine::SetProfile(const std::string& text) {
  // The comma expression runs only after the file was put, so a failed write leaves the journal as
  // it was.
  return system_.PutFile(kProfilePath, text) && (kopxistack::ClearJournal(), true);
}

std::string SampleMachine::SampleProfile() const {
  return SampleFile(sample_, "c/ko-rt/pxistack/hardware.ini");
}

tComPtr<IzvsObject> SampleMachine::FindObject(const GUID& classId, uint32_t attr,
                                              const std::string& text) {
  zvshost::Text wanted = zvshost::Utf16FromUtf8(text);
  for (const zvshost::Object* object : host_->database().Objects()) {
    if (!SameGuid(object->classId, classId))
      continue;
    zvshost::Value value;
    // Objects that lack the attribute fail the Get and are skipped.
    if (host_->database().Get(object->id, attr, &value).ok() && value.text == wanted)
      return host_->Object(object->id);
  }
  return nullptr;
}

}  // namespace kopxie_e2e
