#pragma once
// A system root for the fuzz targets that read through the platform layer's Windows paths and
// registry: a private folder named by KOPXIE_SYSTEM_ROOT with drive C:, the Windows directory
// and a registry that names the PXI directory C:\PXI (chassis descriptions in C:\PXI\Chassis).
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/fuzz_files.h"

namespace fuzz {

constexpr char kRegistryText[] =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvane\\KO-PXIRM\\CurrentVersion]\n"
    "\"Path\"=sz:\"C:\\PXI\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\PXISA\\CurrentVersion]\n"
    "\"ChassisDescriptionFilePath\"=sz:\"C:\\PXI\\Chassis\"\n";

// The host path of a folder below the root ("c/PXI"), created when missing.
inline std::string MakeFolder(const std::string& root, const std::string& relative) {
  std::string path = root;
  size_t at = 0;
  while (at <= relative.size()) {
    const size_t cut = relative.find('/', at);
    path += "/" + relative.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    mkdir(path.c_str(), 0755);
    if (cut == std::string::npos) {
      break;
    }
    at = cut + 1;
  }
  return path;
}

// Removes the folder with everything in it.
inline void RemoveTree(const std::string& path) {
  nftw(
      path.c_str(),
      [](const char* name, const struct stat*, int, struct FTW*) {
        remove(name);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

// The process's system root, made once: <scratch>/root, removed at exit before the scratch
// folder.
inline const std::string& SystemRoot() {
  static const std::string root = [] {
    const std::string r = MakeFolder(Scratch().path(), "root");
    static const std::string* removed = new std::string(r);
    std::atexit([] { RemoveTree(*removed); });
    MakeFolder(r, "c/Windows");
    MakeFolder(r, "c/PXI/Chassis");
    FILE* f = std::fopen((r + "/registry.txt").c_str(), "wb");
    if (f == nullptr || std::fputs(kRegistryText, f) < 0 || std::fclose(f) != 0) {
      std::perror("registry.txt");
      std::abort();
    }
    setenv("KOPXIE_SYSTEM_ROOT", r.c_str(), 1);
    return r;
  }();
  return root;
}

// Writes a file below the root ("c/PXI/sbconfig.ini"), whole.
inline void PutSystemFile(const std::string& relative, const uint8_t* data, size_t size) {
  const std::string path = SystemRoot() + "/" + relative;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::abort();
  }
}

}  // namespace fuzz
