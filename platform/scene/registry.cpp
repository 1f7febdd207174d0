/*
 * Looks up enum names, component fields and component types, and stores the types in one shared
 * registry. Add files each type under both its name and its type id, and both Find overloads
 * return nullptr for an unknown key.
 */
#include "platform/scene/registry.h"

#include <stdexcept>

namespace av {

const char* EnumInfo::NameOf(int v) const {
  for (auto& [n, val] : values)
    if (val == v) return n.c_str();
  return nullptr;
}

// On an unknown name, out keeps its old value.
bool EnumInfo::ValueOf(std::string_view name, int& out) const {
  for (auto& [n, val] : values)
    if (n == name) {
      out = val;
      return true;
    }
  return false;
}

const FieldInfo* ComponentType::Field(std::string_view n) const {
  for (auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

Component& ComponentType::AddTo(GameObject& o) const { return o.AddComponent(create(), this); }

ComponentRegistry& ComponentRegistry::Get() {
  static ComponentRegistry r;
  return r;
}

ComponentType& ComponentRegistry::Add(ComponentType t) {
  auto it = byName_.find(t.name);
  if (it != byName_.end()) {
    // One name may not stand for two classes.
    if (it->second->id != t.id)
      throw std::logic_error("component type name registered twice: " + t.name);
    return *it->second;  // registering the same type again is harmless
  }
  auto p = std::make_unique<ComponentType>(std::move(t));
  ComponentType& ref = *p;
  // byName_ owns the type and byId_ only points to it. The heap object stays put when p is moved,
  // so ref remains valid.
  byId_[ref.id] = &ref;
  byName_.emplace(ref.name, std::move(p));
  return ref;
}

const ComponentType* ComponentRegistry::Find(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::Find(std::type_index id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second;
}

// The map keeps its keys sorted, so the list comes out in name order.
std::vector<const ComponentType*> ComponentRegistry::All() const {
  std::vector<const ComponentType*> out;
  for (auto& [n, t] : byName_) out.push_back(t.get());
  return out;
}

}  // namespace av
