#pragma once
// Loads an expert module the way the configuration host does: the module file by path, its
// component resource ("COMPONENT_INFO" / "BINDING_CLASSES", language 1033), both exports, the
// expert of a component, SetConfiguration, release, unload.
#include <cstdint>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/host_framework.h"

namespace zvshost {

// The component resource, parsed: lines ended by CR LF; the component identifier, the number of
// binding classes, one class identifier per line.
struct ComponentInfo {
  std::string componentId;
  std::vector<std::string> bindingClasses;
};
// False when the text does not have that form (the count must match the lines).
bool ParseComponentInfo(const std::string& text, ComponentInfo* info);

class ModuleLoader {
 public:
  ModuleLoader() = default;
  // Releases a held expert and unloads the module.
  ~ModuleLoader();
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Loads the module file, reads its component resource and resolves both exports. On failure
  // the module is unloaded again and error() says why.
  bool Open(const std::string& path);
  bool isOpen() const { return module_ != nullptr; }
  const std::string& error() const { return error_; }

  // The resource's bytes, exactly as the module holds them.
  const std::string& componentResource() const { return resource_; }

  // zvsGetResourceExpertsAsComponents; the records are copied and the module's block freed with
  // zvsFree.
  HRESULT GetComponents(std::vector<ComponentRecord>* records);
  // zvsCreateResourceExpert; on success the loader holds the expert's one reference.
  HRESULT CreateExpert(const GUID& componentId);
  IzvsResourceExpert4* expert() const { return expert_; }
  HRESULT SetConfiguration(IzvsConfiguration* configuration);
  // Releases the held expert; Release's answer (0 when none was held).
  uint32_t ReleaseExpert();
  // Releases the expert and unloads the module.
  void Close();

  // The raw exports, for tests that call them with unusual arguments.
  ZvsGetComponentsFn getComponents() const { return getComponents_; }
  ZvsCreateExpertFn createExpert() const { return createExpert_; }

 private:
  HMODULE module_ = nullptr;
  std::string error_;
  std::string resource_;
  ZvsGetComponentsFn getComponents_ = nullptr;
  ZvsCreateExpertFn createExpert_ = nullptr;
  IzvsResourceExpert4* expert_ = nullptr;
};

// The path of fileName in the folder of the running executable (where the build puts the module,
// zvsutils and the tests).
std::string PathBesideExecutable(const std::string& fileName);

}  // namespace zvshost
