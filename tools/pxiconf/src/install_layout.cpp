/*
 * Locates the koPXIe.zve module and the samples folder starting from the executable's folder, not
 * the current one. Each lookup prefers what it finds on disk and otherwise returns a fallback path
 * without checking it, so a caller may get a path where nothing exists.
 */
#include "install_layout.h"

#include <filesystem>
#include <system_error>

#include "zvshost/loader.h"

namespace fs = std::filesystem;

namespace pxiconf {

namespace {

// `relative` (to the executable's folder) as a clean absolute path.
std::string BesideExecutable(const std::string& relative) {
  return fs::path(zvshost::PathBesideExecutable(relative)).lexically_normal().string();
}

// With the error code, a failed query counts as no folder instead of throwing.
bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string DefaultModulePath() {
  const std::string beside = BesideExecutable("koPXIe.zve");
  std::error_code ec;
  if (fs::exists(beside, ec))
    return beside;
  // Only the folder is tested, not the module in it.
  const std::string installed = BesideExecutable(PXICONF_INSTALLED_MODULE_DIR);
  return IsFolder(installed) ? installed + "/koPXIe.zve" : beside;
}

std::string DefaultSamplesDir() {
  const std::string installed = BesideExecutable(PXICONF_INSTALLED_SAMPLES_DIR);
  return IsFolder(installed) ? installed : PXICONF_SAMPLES_DIR;
}

}  // namespace pxiconf
