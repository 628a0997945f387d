#include "load_faults.h"

#include <cstring>
#include <set>

#include "profile.h"
#include "stand_in_win32.h"

namespace kopxistack {
namespace {

const char* gFileName = "";
bool gLibraryMissing = false;

// Constructed on first use: the library's constructor may run before this unit's static
// initializers.
std::set<std::string>& Hidden() {
  static std::set<std::string> hidden;
  return hidden;
}

void ReadFaults() {
  std::set<std::string>& gHidden = Hidden();
  // Read at every lookup, parsed only when the text changed: a lookup comes with every
  // function the module takes from a library.
  const Profile& profile = Profile::Current();
  gLibraryMissing = false;
  for (const std::string& name : profile.Words("Faults", "MissingLibraries")) {
    if (SameName(name, gFileName))
      gLibraryMissing = true;
  }
  gHidden.clear();
  for (const std::string& name : profile.Words("Faults", "MissingFunctions")) {
    gHidden.insert(name);
  }
}

#ifdef _WIN32
// Room for the renamed export names; inside the image, so that their addresses are valid
// relative addresses of it.
char gRenamed[4096];

// Replaces the name of each hidden export by the name followed by "\x01": no lookup name ends
// so, and the table stays sorted (the suffix orders it just after the old name and before every
// name that had the old one as a prefix), so the system's binary search still finds all others.
void HideExports(void* module) {
  auto* base = static_cast<unsigned char*>(module);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.Size == 0)
    return;
  auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
  size_t used = 0;
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(base + names[i]);
    if (!Hidden().count(name))
      continue;
    size_t length = std::strlen(name);
    if (used + length + 2 > sizeof gRenamed)
      break;
    char* renamed = gRenamed + used;
    std::memcpy(renamed, name, length);
    renamed[length] = '\x01';
    renamed[length + 1] = '\0';
    used += length + 2;
    DWORD old = 0;
    if (!VirtualProtect(&names[i], sizeof(DWORD), PAGE_READWRITE, &old))
      continue;
    names[i] = static_cast<DWORD>(reinterpret_cast<unsigned char*>(renamed) - base);
    VirtualProtect(&names[i], sizeof(DWORD), old, &old);
  }
}
#endif

}  // namespace

bool AttachLibrary(void* module, const char* fileName) {
  gFileName = fileName;
  ReadFaults();
#ifdef _WIN32
  if (!gLibraryMissing && !Hidden().empty())
    HideExports(module);
#else
  (void)module;
#endif
  return !gLibraryMissing;
}

void NameLibrary(const char* fileName) {
  gFileName = fileName;
}

bool FunctionHidden(const char* lookupName) {
  // Read again at every lookup: a library that the dynamic linker keeps loaded after its last
  // release would otherwise answer with the faults of an older profile.
  ReadFaults();
  return gLibraryMissing || Hidden().count(lookupName) != 0;
}

}  // namespace kopxistack
