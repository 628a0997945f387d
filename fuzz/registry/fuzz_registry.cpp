// Registry values through the platform layer: the input is the registry file of a system root
// (the text form of HKEY_LOCAL_MACHINE), read by the module's registry helper and path lookups.
//
// Oracles:
//   - the helper against the raw Win32 reads: the same type and, for anything but text, the
//     same bytes; a text is the first string of the value, zero-terminated in a buffer at least
//     as large as the value, converted to UTF-8 (compared with a Windows-1252 table of its own
//     where that is the system code page); a failed read fails both ways;
//   - the PXI directory is the registry value without one trailing backslash (or the default
//     when the value cannot be read; a value that reads as the empty text is the directory),
//     and the paths built on it are that directory and their file name;
//   - the layer's registry writer: after a change (which rewrites the whole file in the plain
//     form) every value reads back with the same type and bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

#include "common/fuzz_system.h"
#include "files/pxi_paths.h"
#include "files/registry_helper.h"
#include "support/status.h"
#include "support/win32.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "registry: %s\n", what);
    std::abort();
  }
}

constexpr size_t kMaxValues = 24;

struct sName {
  std::string key, value;
};

// The (key, value name) pairs the file seems to name, and the two the module reads.
std::vector<sName> Names(const std::string& text) {
  std::vector<sName> names = {{kPxiInstallKey, kPxiInstallValue},
                              {kChassisDescriptionKey, kChassisDescriptionValue}};
  std::string key;
  size_t at = 0;
  while (at < text.size() && names.size() < kMaxValues) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '[') {
      const size_t close = line.find(']');
      key = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      const std::string root = "HKEY_LOCAL_MACHINE\\";
      if (key.compare(0, root.size(), root) == 0)
        key = key.substr(root.size());
    } else if (!line.empty() && line[0] == '"') {
      const size_t close = line.find('"', 1);
      if (close != std::string::npos)
        names.push_back({key, line.substr(1, close - 1)});
    } else if (!line.empty() && line[0] == '@') {
      names.push_back({key, ""});
    }
  }
  return names;
}

struct sRaw {
  LSTATUS rc = ERROR_SUCCESS;
  DWORD type = 0;
  std::string bytes;
  bool operator==(const sRaw& o) const { return rc == o.rc && type == o.type && bytes == o.bytes; }
};

sRaw Raw(const sName& n, bool view32) {
  sRaw raw;
  HKEY key = nullptr;
  raw.rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, n.key.c_str(), 0,
                         view32 ? KEY_READ | KEY_WOW64_32KEY : KEY_READ, &key);
  if (raw.rc != ERROR_SUCCESS)
    return raw;
  DWORD size = 0;
  raw.rc = RegQueryValueExA(key, n.value.c_str(), nullptr, &raw.type, nullptr, &size);
  if (raw.rc == ERROR_SUCCESS) {
    std::vector<BYTE> data(size + 1, 0xA5);
    DWORD got = size;
    raw.rc = RegQueryValueExA(key, n.value.c_str(), nullptr, &raw.type, data.data(), &got);
    Check(raw.rc != ERROR_SUCCESS || got <= size, "a value no larger than its size query");
    Check(data[size] == 0xA5, "a query writes within the size given");
    if (raw.rc == ERROR_SUCCESS)
      raw.bytes.assign(reinterpret_cast<const char*>(data.data()), got);
  }
  RegCloseKey(key);
  return raw;
}

// Windows-1252 to UTF-8; the five undefined bytes stand for the C1 controls of their value.
std::string Cp1252ToUtf8(const std::string& text) {
  static const uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  std::string out;
  for (unsigned char c : text) {
    const uint32_t u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

void CheckHelper(const sName& n, bool view32, const sRaw& raw) {
  sStatus status;
  InitStatus(status);
  uint32_t type = 77, size = 77;
  const auto value = cRegistryHelper::ReadRegistryValue(n.key.c_str(), n.value.c_str(), view32,
                                                        type, size, status);
  if (raw.rc != ERROR_SUCCESS) {
    Check(!value && StatusHasError(status) && type == 0 && size == 0,
          "a failed read fails the helper with type and size 0");
    return;
  }
  if (!value) {
    Check(IsText(raw.type) && StatusHasError(status), "only a text's conversion may fail");
    return;
  }
  Check(!StatusHasError(status) && type == raw.type && size == value->size(),
        "the helper gives the value's type and its buffer's size");
  if (!IsText(raw.type)) {
    Check(std::string(value->begin(), value->end()) == raw.bytes, "other types come as stored");
    return;
  }
  Check(value->size() >= raw.bytes.size() && !value->empty() && value->back() == 0,
        "a text is zero-terminated in a buffer at least as large as the value");
  const std::string got(reinterpret_cast<const char*>(value->data()));
  for (size_t i = got.size(); i < value->size(); ++i) {
    Check((*value)[i] == 0, "the rest of a text's buffer is zero");
  }
  const std::string first = raw.bytes.substr(0, raw.bytes.find('\0'));
  if (GetACP() == 1252) {
    Check(got == Cp1252ToUtf8(first), "a text is its first string in UTF-8");
  }
}

// The text without one trailing backslash (a second one stays).
std::string WithoutBackslash(std::string text) {
  if (!text.empty() && text.back() == '\\')
    text.pop_back();
  return text;
}

void CheckPaths() {
  ResetRegistryCachesForTesting();
  sStatus status;
  InitStatus(status);
  const std::string install = ReadPxiInstallDir(status);
  // A value that reads (even as the empty text) is the directory; only a failed read gives
  // the default.
  const bool haveInstall = !StatusHasError(status);
  const std::string directory = GetPxiDirectory();
  Check(directory == (haveInstall ? WithoutBackslash(install) : std::string(kDefaultPxiDirectory)),
        "the PXI directory is the registry value without one trailing backslash");
  Check(install.find('\0') == std::string::npos, "the value ends at its first zero");
  Check(GetPxiIdentIniPath() == directory + "\\pxiident.ini", "pxiident.ini in the PXI directory");
  std::string found = "unchanged";
  int32_t result = 0;
  FindPxiDirectory(found, result);
  Check(haveInstall ? result == 0 && found == directory
                    : result == kPathsErrNoPxiDirectory && found == "unchanged",
        "FindPxiDirectory");

  sStatus described;
  InitStatus(described);
  const std::string chassis = ReadChassisDescriptionDir(described);
  const std::string dir = GetChassisDescriptionDirectory();
  if (!StatusHasError(described)) {
    Check(dir == WithoutBackslash(chassis),
          "the chassis description directory is the value without one trailing backslash");
  } else {
    Check(dir == directory + "\\Hardware Descriptions\\Chassis",
          "without the value, the chassis descriptions are in the PXI directory");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two roots in turn, so that the layer never takes a file for one it has read already.
  static int turn = 0;
  const std::string root =
      fuzz::MakeFolder(fuzz::Scratch().path(), (turn ^= 1) != 0 ? "reg-a" : "reg-b");
  fuzz::MakeFolder(root, "c/Windows");
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    FILE* f = std::fopen((root + "/registry.txt").c_str(), "wb");
    Check(
        f != nullptr && (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fclose(f) == 0,
        "registry.txt written");
  }
  setenv("KOPXIE_SYSTEM_ROOT", root.c_str(), 1);

  const std::vector<sName> names = Names(text);
  std::vector<std::pair<sRaw, sRaw>> before;
  for (const sName& n : names) {
    before.emplace_back(Raw(n, false), Raw(n, true));
    CheckHelper(n, false, before.back().first);
    CheckHelper(n, true, before.back().second);
  }
  CheckPaths();

  // A change rewrites the file in the plain form: every value reads back the same.
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\KoPxieFuzz", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, &disposition) == ERROR_SUCCESS) {
    const DWORD one = 1;
    const LSTATUS set = RegSetValueExA(key, "Marker", 0, REG_DWORD,
                                       reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
    if (set == ERROR_SUCCESS) {
      for (size_t i = 0; i < names.size(); ++i) {
        if (strncasecmp(names[i].key.c_str(), "SOFTWARE\\KoPxieFuzz", 19) == 0)
          continue;
        Check(Raw(names[i], false) == before[i].first && Raw(names[i], true) == before[i].second,
              "a value reads back the same after the file was rewritten");
      }
    }
  }
  unsetenv("KOPXIE_SYSTEM_ROOT");
  fuzz::RemoveTree(root);
  return 0;
}
