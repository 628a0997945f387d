/*
 * Loads an expert module, copies its component resource, resolves its two entry points and holds
 * at most one expert created through them. Open has to succeed before GetComponents or
 * CreateExpert can do more than return kHrFail, and SetConfiguration also needs a created expert.
 * Open, its later failure paths and the destructor all go through Close, which returns the loader
 * to its empty state. ParseComponentInfo and PathBesideExecutable stand apart and touch no loader
 * state.
 */
#include "zvshost/loader.h"

#include <cstring>

#include "host/zvs_alloc.h"
#include "zvshost/database.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace zvshost {

namespace {

template <class Fn>
Fn Resolve(HMODULE module, const char* name) {
  // Copying the bytes avoids a cast between unrelated function pointer types; a missing export
  // arrives as null and stays null.
  FARPROC p = GetProcAddress(module, name);
  Fn f = nullptr;
  static_assert(sizeof f == sizeof p, "function pointers of one size");
  std::memcpy(&f, &p, sizeof f);
  return f;
}

}  // namespace

// Accepts a GUID line, a decimal count and exactly that many GUID lines, so a count of 2 needs
// four lines. *info is assigned only after every check has passed, so a failed parse leaves it
// untouched.
bool ParseComponentInfo(const std::string& text, ComponentInfo* info) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      return false;  // every line ends with CR LF
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  if (lines.size() < 2)
    return false;
  GUID ignored;
  if (!ParseGuid(lines[0], &ignored))
    return false;
  const std::string& count = lines[1];
  // One to four decimal digits only, so std::stoul below can neither throw nor overflow.
  if (count.empty() || count.size() > 4 ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  if (std::stoul(count) != lines.size() - 2)
    return false;
  ComponentInfo r;
  r.componentId = lines[0];
  for (size_t i = 2; i < lines.size(); ++i) {
    if (!ParseGuid(lines[i], &ignored))
      return false;
    r.bindingClasses.push_back(lines[i]);
  }
  *info = std::move(r);
  return true;
}

ModuleLoader::~ModuleLoader() {
  Close();
}

bool ModuleLoader::Open(const std::string& path) {
  Close();
  error_.clear();
  module_ = LoadLibraryA(path.c_str());
  if (!module_) {
    error_ = "LoadLibraryA failed for " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  HRSRC found = FindResourceExA(module_, "COMPONENT_INFO", "BINDING_CLASSES", 1033);
  HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) {
    error_ = "no resource COMPONENT_INFO/BINDING_CLASSES (language 1033) in " + path;
    Close();
    return false;
  }
  resource_.assign(static_cast<const char*>(data), SizeofResource(module_, found));
  getComponents_ = Resolve<ZvsGetComponentsFn>(module_, "zvsGetResourceExpertsAsComponents");
  createExpert_ = Resolve<ZvsCreateExpertFn>(module_, "zvsCreateResourceExpert");
  if (!getComponents_ || !createExpert_) {
    error_ = "the module does not export both entry points";
    Close();
    return false;
  }
  return true;
}

HRESULT ModuleLoader::GetComponents(std::vector<ComponentRecord>* records) {
  records->clear();
  if (!getComponents_)
    return kHrFail;
  ComponentRecord* block = nullptr;
  uint32_t count = 0;
  HRESULT hr = getComponents_(&block, &count);
  if (hr >= 0 && block)
    records->assign(block, block + count);
  // Freed whatever hr says, and only after the records have been copied out; zvsFree accepts null.
  zvsFree(block);
  return hr;
}

HRESULT ModuleLoader::CreateExpert(const GUID& componentId) {
  if (!createExpert_)
    return kHrFail;
  // The old expert goes before the new one is requested, so a failed creation leaves none held.
  ReleaseExpert();
  IzvsResourceExpert4* expert = nullptr;
  HRESULT hr = createExpert_(componentId, &expert);
  if (hr >= 0)
    expert_ = expert;
  return hr;
}

HRESULT ModuleLoader::SetConfiguration(IzvsConfiguration* configuration) {
  if (!expert_)
    return kHrFail;
  return expert_->SetConfiguration(configuration, 0);
}

uint32_t ModuleLoader::ReleaseExpert() {
  if (!expert_)
    return 0;
  IzvsResourceExpert4* e = expert_;
  expert_ = nullptr;
  return e->Release();
}

void ModuleLoader::Close() {
  // The expert must be released while the module is still loaded, because FreeLibrary may unmap
  // the code that Release runs.
  ReleaseExpert();
  getComponents_ = nullptr;
  createExpert_ = nullptr;
  resource_.clear();
  if (module_) {
    FreeLibrary(module_);
    module_ = nullptr;
  }
}

std::string PathBesideExecutable(const std::string& fileName) {
  std::string exe;
#if defined(_WIN32)
  char buffer[4096];
  DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n > 0 && n < sizeof buffer)
    exe.assign(buffer, n);
  size_t slash = exe.find_last_of("\\/");
#else
  char buffer[4096];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts silently, so a completely filled buffer counts as
  // failure; exe then stays empty and fileName is returned alone.
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer)
    exe.assign(buffer, static_cast<size_t>(n));
  size_t slash = exe.find_last_of('/');
#endif
  if (slash == std::string::npos)
    return fileName;
  return exe.substr(0, slash + 1) + fileName;
}

}  // namespace zvshost
