// Libraries (shared objects under their Windows file names) and their resources.

#include <kowin32/resource.h>

#include "internal.h"

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace kowin32 {
namespace {

// Loads shared objects by Windows-style names and looks up the resources they carry. A load goes
// from LocateLibrary to dlopen and, the first time, to the library's own DllMain; g_loaded then
// counts it until FreeLibrary has undone every load. This mutex guards g_loaded and is not held
// while a DllMain runs, because that may load or free libraries itself and the mutex is not
// recursive. For resources, Find picks a record from the table a module exports and returns its
// address as the HRSRC, which LoadResource and SizeofResource cast back.
std::mutex g_modules_mutex;
// Handles that LoadLibrary gave out, with the number of loads not yet freed: FreeLibrary of
// anything else fails instead of reaching dlclose.
std::vector<std::pair<void*, int>> g_loaded;

std::string ExecutableDir() {
  char buf[4096];
  // readlink does not terminate its result, so one byte is kept free for the zero. A failure gives
  // an empty folder, which LocateLibrary skips.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0)
    return std::string();
  buf[n] = '\0';
  return HostDirName(buf);
}

// The folder of the binary that contains this code, found through the address of one of its
// functions. It differs from ExecutableDir when the layer is itself a shared object stored
// elsewhere.
std::string OwnDir() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&ExecutableDir), &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  char resolved[4096];
  if (realpath(info.dli_fname, resolved) == nullptr)
    return std::string();
  return HostDirName(resolved);
}

// The order is the priority: folders from the environment, then the executable's, then this
// layer's own. The current directory is not searched unless the environment lists it.
std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders;
  if (const char* list = getenv("KOPXIE_LIBRARY_PATH")) {
    std::string s = list;
    size_t start = 0;
    // Running one step past the end treats the end as a separator, so the last folder needs no
    // extra code. Empty items are dropped: "/a::/b" gives "/a" and "/b".
    for (size_t i = 0; i <= s.size(); ++i) {
      if (i == s.size() || s[i] == ':') {
        if (i > start)
          folders.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    }
  }
  folders.push_back(ExecutableDir());
  folders.push_back(OwnDir());
  return folders;
}

// Finds the file of a library name; 0 or ERROR_MOD_NOT_FOUND / a path error.
DWORD LocateLibrary(const std::string& utf8_name, std::string* host_path) {
  std::string name = utf8_name;
  // Windows appends ".dll" to a name without an extension; a trailing dot means none.
  const size_t slash = name.find_last_of("\\/");
  // Only the last component counts for the extension, so "v1.2/codec" still becomes
  // "v1.2/codec.dll". "codec." becomes "codec", and "codec.bin" stays as it is.
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.find('.') == std::string::npos) {
    name += ".dll";
  } else if (!name.empty() && name.back() == '.') {
    name.pop_back();
  }
  // A name with a folder part is taken as a path and never looked up in the search folders.
  // Whatever goes wrong with it is reported as a missing module.
  if (slash != std::string::npos) {
    HostPath path;
    DWORD error = ResolvePath(name, kPathEntry, &path);
    if (error != ERROR_SUCCESS || !path.exists || path.is_dir)
      return ERROR_MOD_NOT_FOUND;
    *host_path = path.path;
    return ERROR_SUCCESS;
  }
  for (const std::string& folder : SearchFolders()) {
    if (folder.empty())
      continue;
    HostPath path;
    // Going through ResolvePath finds the file whatever its case on the host. The first folder
    // that has it wins, and a folder of that name is passed over.
    if (ResolvePath(folder + "/" + name, kPathEntry, &path) == ERROR_SUCCESS && path.exists &&
        !path.is_dir) {
      *host_path = path.path;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_MOD_NOT_FOUND;
}

using tDllMain = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// The DllMain that `handle`'s own file exports; dlsym would also find one in a dependency.
tDllMain OwnDllMain(void* handle) {
  void* symbol = dlsym(handle, "DllMain");
  if (symbol == nullptr)
    return nullptr;
  struct link_map* map = nullptr;
  Dl_info info;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || dladdr(symbol, &info) == 0 ||
      info.dli_fbase == nullptr) {
    return nullptr;
  }
  Dl_info own;
  // l_ld points at the dynamic section of the handle's own file, so dladdr on it gives that file's
  // base address. A different base for the symbol means that it came from a dependency, whose
  // DllMain must not be called for this library.
  if (dladdr(reinterpret_cast<void*>(map->l_ld), &own) == 0 || own.dli_fbase != info.dli_fbase)
    return nullptr;
  return reinterpret_cast<tDllMain>(symbol);
}

// Shared by the four LoadLibrary functions. On failure it returns null with the last error set and
// leaves no reference to the library behind.
HMODULE Load(const std::string& utf8_name, HANDLE file, DWORD flags) {
  (void)flags;  // search-order and data-file flags: the search above is the only one
  if (file != nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host_path;
  DWORD error = LocateLibrary(utf8_name, &host_path);
  if (error != ERROR_SUCCESS) {
    SetError(error);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call, and RTLD_LOCAL
  // keeps the library's symbols out of the lookups of libraries loaded later.
  void* handle = dlopen(host_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // A dependency that is missing is a missing module, as on Windows; a file that is no
    // shared object is a bad image.
    const char* message = dlerror();
    // The loader's message names the file it could not open. If that is not the file asked for, a
    // dependency is missing; if it is, or the message is another one, the error is a bad image.
    const bool missing_dependency = message != nullptr &&
                                    strstr(message, "cannot open shared object file") != nullptr &&
                                    strstr(message, host_path.c_str()) == nullptr;
    SetError(missing_dependency ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    // dlopen returns the same handle for a library that is already open and adds a reference to
    // it. Counting up here keeps the number equal to the dlclose calls that FreeLibrary will make,
    // and DllMain is not called again.
    for (auto& entry : g_loaded) {
      if (entry.first == handle) {
        ++entry.second;
        return static_cast<HMODULE>(handle);
      }
    }
  }
  // First load: the library's own DllMain, if it has one, may refuse it, as on Windows.
  if (tDllMain entry = OwnDllMain(handle)) {
    if (!entry(static_cast<HINSTANCE>(handle), DLL_PROCESS_ATTACH, nullptr)) {
      // A refused library is closed again and never entered in g_loaded, so its handle cannot be
      // freed later.
      dlclose(handle);
      SetError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  g_loaded.emplace_back(handle, 1);
  return static_cast<HMODULE>(handle);
}

// The handle dlsym needs for a module handle; null stands for the executable.
void* DlHandle(HMODULE module) {
  if (module != nullptr)
    return module;
  // Opened once and never closed, so each call gives the same handle and GetModuleFileNameA can
  // recognise the executable by comparing with it.
  static void* self = dlopen(nullptr, RTLD_NOW);
  return self;
}

// The host path of a module's file.
bool ModulePath(HMODULE module, std::string* path) {
  if (module == nullptr) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
      return false;
    *path = std::string(buf, static_cast<size_t>(n));
    return true;
  }
  struct link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
    return false;
  }
  // The main program has an empty name in the link map, so its path is read from /proc instead.
  if (map->l_name[0] == '\0')
    return ModulePath(nullptr, path);
  *path = map->l_name;
  return true;
}

// "#123" and MAKEINTRESOURCE(123) name the same resource: both become "#123".
std::string ResourceId(LPCSTR id) {
  if (IS_INTRESOURCE(id))
    return "#" + std::to_string(reinterpret_cast<uintptr_t>(id));
  std::string s = id;
  // Only '#' followed by nothing but digits is a number: "#12a" and a lone "#" stay names.
  // Rebuilding the text drops leading zeros, so "#010" becomes "#10", and the mask keeps 16 bits,
  // so "#65537" becomes "#1".
  if (s.size() > 1 && s[0] == '#' && strspn(s.c_str() + 1, "0123456789") == s.size() - 1) {
    return "#" + std::to_string(strtoul(s.c_str() + 1, nullptr, 10) & 0xFFFF);
  }
  return s;
}

// `a` must already have been through ResourceId; only `b` is converted here. Names compare without
// regard to ASCII case, and a null `b` equals nothing.
bool SameId(const std::string& a, const char* b) {
  return b != nullptr && strcasecmp(a.c_str(), ResourceId(b).c_str()) == 0;
}

// The resource table of a module itself (not of a library it depends on).
const kowin32_resource* ResourcesOf(HMODULE module, uint32_t* count) {
  void* handle = DlHandle(module);
  if (handle == nullptr)
    return nullptr;
  void* symbol = dlsym(handle, KOWIN32_RESOURCES_SYMBOL);
  if (symbol == nullptr)
    return nullptr;
  std::string want, have;
  Dl_info info;
  if (!ModulePath(module, &want) || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr) {
    return nullptr;
  }
  // dlsym also searches dependencies, so the file that holds the symbol must be the module's own.
  // Both paths are resolved first, because the same file may be spelled differently, for instance
  // through a symbolic link.
  char a[4096], b[4096];
  if (realpath(want.c_str(), a) == nullptr || realpath(info.dli_fname, b) == nullptr ||
      strcmp(a, b) != 0) {
    return nullptr;
  }
  auto fn = reinterpret_cast<kowin32_resources_fn>(symbol);
  *count = 0;
  return fn(count);
}

// Collects the records with the right type and name, then chooses among them by language. Null
// with the last error set means that nothing fitted.
HRSRC Find(HMODULE module, LPCSTR type, LPCSTR name, bool any_language, WORD language) {
  if (type == nullptr || name == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  uint32_t count = 0;
  const kowin32_resource* table = ResourcesOf(module, &count);
  if (table == nullptr) {
    SetError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const std::string type_id = ResourceId(type);
  const std::string name_id = ResourceId(name);
  std::vector<const kowin32_resource*> named;
  // Tells the two failures apart: a type that is absent altogether, and a known type without this
  // name.
  bool type_found = false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!SameId(type_id, table[i].type))
      continue;
    type_found = true;
    if (SameId(name_id, table[i].name))
      named.push_back(&table[i]);
  }
  if (named.empty()) {
    SetError(type_found ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // Without a language, or with the neutral one: neutral first, then the default languages,
  // then US English, then whatever there is. With a language: that one, then its primary
  // language's neutral form.
  std::vector<WORD> order;
  if (any_language || language == MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) {
    order = {MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
             MAKELANGID(LANG_NEUTRAL, SUBLANG_SYS_DEFAULT),
             MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)};
  } else {
    // German (Germany), 0x0407, is tried first and then 0x0007, the same primary language with the
    // neutral sublanguage.
    order = {language, static_cast<WORD>(MAKELANGID(PRIMARYLANGID(language), SUBLANG_NEUTRAL))};
  }
  // The outer loop runs over the languages, so preference decides and the order in the table does
  // not.
  for (WORD want : order) {
    for (const kowin32_resource* r : named) {
      if (r->language == want)
        return reinterpret_cast<HRSRC>(const_cast<kowin32_resource*>(r));
    }
  }
  // The last resort is the first record in the table. A caller that named a specific language gets
  // an error instead of a text in another one.
  if (any_language || language == 0) {
    return reinterpret_cast<HRSRC>(const_cast<kowin32_resource*>(named[0]));
  }
  SetError(ERROR_RESOURCE_LANG_NOT_FOUND);
  return nullptr;
}

std::string WideName(LPCWSTR name) {
  std::string utf8;
  // The conversion is not strict, so a lone surrogate becomes U+FFFD and the lookup then fails
  // like that of any unknown file. The callers have ruled out null.
  Utf16ToUtf8(name, WideLength(name), &utf8, false);
  return utf8;
}

}  // namespace
}  // namespace kowin32

using kowin32::SetError;

extern "C" {

HMODULE LoadLibraryA(LPCSTR lpLibFileName) {
  // The injector comes before the argument check, so calls with bad arguments are counted too.
  KOWIN32_FAULT(LoadLibraryA, nullptr);
  if (lpLibFileName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kowin32::Load(kowin32::AnsiToUtf8(lpLibFileName), nullptr, 0);
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  KOWIN32_FAULT(LoadLibraryW, nullptr);
  if (lpLibFileName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kowin32::Load(kowin32::WideName(lpLibFileName), nullptr, 0);
}

HMODULE LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  KOWIN32_FAULT(LoadLibraryExA, nullptr);
  if (lpLibFileName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kowin32::Load(kowin32::AnsiToUtf8(lpLibFileName), hFile, dwFlags);
}

HMODULE LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
  KOWIN32_FAULT(LoadLibraryExW, nullptr);
  if (lpLibFileName == nullptr) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return kowin32::Load(kowin32::WideName(lpLibFileName), hFile, dwFlags);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  KOWIN32_FAULT(GetProcAddress, nullptr);
  void* handle = kowin32::DlHandle(hModule);
  // A "name" that is really a small integer must be caught before dlsym, which would read it as an
  // address.
  if (lpProcName == nullptr || IS_INTRESOURCE(lpProcName) || handle == nullptr) {
    // Exports by ordinal do not exist here.
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(handle, lpProcName);
  if (symbol == nullptr) {
    SetError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  KOWIN32_FAULT(FreeLibrary, FALSE);
  {
    std::lock_guard<std::mutex> lock(kowin32::g_modules_mutex);
    auto& loaded = kowin32::g_loaded;
    auto it = loaded.begin();
    // A handle that LoadLibrary did not give out, such as the executable's, is not in the list and
    // is refused.
    while (it != loaded.end() && it->first != hLibModule)
      ++it;
    if (it == loaded.end()) {
      SetError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // After two loads the count is 2: the first free leaves 1 and only gives back one dlopen
    // reference, and the second reaches 0 and goes on to the detach below.
    if (--it->second != 0) {
      dlclose(hLibModule);
      return TRUE;
    }
    // The entry goes before DllMain runs, and the lock ends with this block, so DllMain can call
    // back into these functions.
    loaded.erase(it);
  }
  // The detach call has to come before dlclose, which may unmap the code it runs.
  if (kowin32::tDllMain entry = kowin32::OwnDllMain(hLibModule))
    entry(static_cast<HINSTANCE>(hLibModule), DLL_PROCESS_DETACH, nullptr);
  dlclose(hLibModule);
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  KOWIN32_FAULT(GetModuleHandleA, nullptr);
  if (lpModuleName == nullptr)
    return static_cast<HMODULE>(kowin32::DlHandle(nullptr));
  std::string host_path;
  // The module is identified through its file, so that file must still be found by the same search
  // that loading uses.
  if (kowin32::LocateLibrary(kowin32::AnsiToUtf8(lpModuleName), &host_path) == ERROR_SUCCESS) {
    // RTLD_NOLOAD gives a handle only if the library is already in memory, but it still adds a
    // reference.
    if (void* handle = dlopen(host_path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      // The handle is not a new reference, as on Windows.
      dlclose(handle);
      return static_cast<HMODULE>(handle);
    }
  }
  SetError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  KOWIN32_FAULT(GetModuleFileNameA, 0);
  std::string path;
  // The executable's handle, as GetModuleHandleA(nullptr) returns it, is turned back into null,
  // the form for which ModulePath reads /proc.
  if (hModule == kowin32::DlHandle(nullptr))
    hModule = nullptr;
  if (!kowin32::ModulePath(hModule, &path)) {
    SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  char resolved[4096];
  // The result is a host path with links resolved; if it cannot be resolved, the path found above
  // is used as it is.
  if (realpath(path.c_str(), resolved) != nullptr)
    path = resolved;
  const std::string ansi = kowin32::Utf8ToAnsi(path, nullptr);
  if (lpFilename == nullptr || nSize == 0) {
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // "/opt/app" needs 9 bytes. With nSize 5 the buffer gets "/opt" and a zero, and the call returns
  // 5; a complete copy returns less than nSize, so the caller can tell them apart.
  if (ansi.size() + 1 > nSize) {
    // Truncated and terminated; the full size is not reported.
    memcpy(lpFilename, ansi.data(), nSize - 1);
    lpFilename[nSize - 1] = '\0';
    SetError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  memcpy(lpFilename, ansi.c_str(), ansi.size() + 1);
  SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(ansi.size());
}

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType) {
  KOWIN32_FAULT(FindResourceA, nullptr);
  // FindResourceA takes the name before the type and FindResourceExA the type before the name;
  // Find expects the type first.
  return kowin32::Find(hModule, lpType, lpName, true, 0);
}

HRSRC FindResourceExA(HMODULE hModule, LPCSTR lpType, LPCSTR lpName, WORD wLanguage) {
  KOWIN32_FAULT(FindResourceExA, nullptr);
  return kowin32::Find(hModule, lpType, lpName, false, wLanguage);
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
  KOWIN32_FAULT(LoadResource, nullptr);
  if (hResInfo == nullptr) {
    SetError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // This is the record's own data pointer, not a copy, so the caller has nothing to free and
  // LockResource can return it unchanged.
  return const_cast<void*>(reinterpret_cast<const kowin32_resource*>(hResInfo)->data);
}

LPVOID LockResource(HGLOBAL hResData) {
  return hResData;
}

DWORD SizeofResource(HMODULE, HRSRC hResInfo) {
  KOWIN32_FAULT(SizeofResource, 0);
  if (hResInfo == nullptr) {
    SetError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return reinterpret_cast<const kowin32_resource*>(hResInfo)->size;
}

BOOL FreeResource(HGLOBAL) {
  // Nothing was allocated for a resource; FALSE is what Windows documents as success here.
  return FALSE;
}

}  // extern "C"
