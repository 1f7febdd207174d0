/*
 * Supplies the non-template half of the asset loader: readable type names for the log and a
 * release of unused assets that waits for a later frame.
 */
#include "core/a_resources_manager.h"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/scene/registry.h"

namespace av {

std::string AssetTypeName(const std::type_info& type) {
  int status = 0;
  char* d = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && d ? d : type.name();
  std::free(d);
  // The search for "::" stops at the template arguments, so av::Box<av::Item> gives Box<av::Item>.
  const std::size_t args = name.find('<');
  const std::size_t colon = name.rfind("::", args);
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

void AResourcesManager::LogLoaded(const std::string& path, std::size_t count, const std::string& typeName) {
  LogInfo("[" + path + "] : " + std::to_string(count) + " " + typeName + " load !");
}

void AResourcesManager::UnloadUnusedAssets() {
  _needUnload = true;
  unloadRequestFrame_ = scene().clock().frameCount();
}

void AResourcesManager::Update() {
  // Waiting for the frame count to change keeps assets dropped and reloaded within one frame from
  // being released.
  if (!_needUnload || scene().clock().frameCount() == unloadRequestFrame_) return;
  _needUnload = false;
  Assets::Get().ReleaseUnused();
}

void AResourcesManager::DebugCheckNbResources(const std::string&, int) {}

void RegisterAssetComponents(ComponentRegistry& r) { r.Register<AResourcesManager>("AResourcesManager"); }

}  // namespace av
