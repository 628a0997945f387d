// zvshost-refresh: the reference configuration host as a program. It loads an expert module as
// the host does, creates the expert of the module's first component, hands it an empty host
// database, runs one refresh and prints the expert's answer and the database it left. On
// Windows it runs against the machine's PXI software, or against the stand-ins beside it.
//
// Usage: zvshost-refresh [MODULE]
//   MODULE defaults to koPXIe.zve beside the program, else in the folder above it (the layout of
//   the Windows ZIP, where the program sits among the stand-ins).
// Exit status: 0 the refresh succeeded, 1 the expert answered with a failure, 2 usage, 5 the
// module cannot be loaded or gives no expert.
#include <cstdio>
#include <string>
#include <vector>

#include "zvshost/database.h"
#include "zvshost/host.h"
#include "zvshost/loader.h"

namespace {

bool IsFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  std::fclose(f);
  return true;
}

std::string DefaultModule() {
  const std::string beside = zvshost::PathBesideExecutable("koPXIe.zve");
  if (IsFile(beside))
    return beside;
#if defined(_WIN32)
  const std::string above = zvshost::PathBesideExecutable("..\\koPXIe.zve");
#else
  const std::string above = zvshost::PathBesideExecutable("../koPXIe.zve");
#endif
  return IsFile(above) ? above : beside;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fprintf(stderr, "usage: zvshost-refresh [MODULE]\n");
    return 2;
  }
  const std::string path = argc == 2 ? argv[1] : DefaultModule();
  zvshost::Host host;
  zvshost::ModuleLoader loader;
  if (!loader.Open(path)) {
    std::fprintf(stderr, "zvshost-refresh: cannot load the module %s: %s\n", path.c_str(),
                 loader.error().c_str());
    return 5;
  }
  std::vector<ComponentRecord> records;
  HRESULT hr = loader.GetComponents(&records);
  if (hr < 0 || records.empty()) {
    std::fprintf(stderr, "zvshost-refresh: the module %s lists no component (0x%08X)\n",
                 path.c_str(), static_cast<unsigned>(hr));
    return 5;
  }
  const GUID component = records.front().componentId;
  hr = loader.CreateExpert(component);
  if (hr < 0 || !loader.expert()) {
    std::fprintf(stderr, "zvshost-refresh: the module %s gives no resource expert (0x%08X)\n",
                 path.c_str(), static_cast<unsigned>(hr));
    return 5;
  }
  std::printf("module %s, component %s\n", path.c_str(), zvshost::GuidText(component).c_str());
  hr = loader.SetConfiguration(host.configuration());
  if (hr >= 0)
    hr = loader.expert()->Refresh(host.configuration(), 0);
  std::printf("refresh: 0x%08X, %zu objects\n%s", static_cast<unsigned>(hr), host.database().size(),
              host.database().Dump().c_str());
  loader.Close();
  return hr < 0 ? 1 : 0;
}
