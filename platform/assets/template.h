#pragma once
// Templates: stored object hierarchies, loaded from JSON by asset path and instantiated into a scene.
//
// An object is {"name", "id", "tag", "layer" (0..31), "active", "position" [x,y,z], "rotation"
// (Euler degrees [x,y,z]), "scale" (number or [x,y,z]), "components": [{"type": "Name", field: value,
// ..., "enabled": bool}], "children": [...]}. A child can be
//   - another template: {"template": "Prefabs/Trees/Tree1", "id": ..., overrides..., "set": {...}}.
//     name/tag/layer/active/position/rotation/scale replace the nested root's; a "components" entry
//     whose type the nested root has changes that component's fields (others are added); "children"
//     are appended; "set": {"Child/Grandchild": {overrides}} changes a descendant found by names.
//   - a generator: {"generate": "grid", "count": [nx,ny,nz], "spacing": [sx,sy,sz], "origin": [x,y,z],
//     "item": {...}} or {"generate": "list", "positions": [[x,y,z], ...], "item": {...}}. Each copy of
//     the item sits at its generated place plus the item's own position; "{i}" (running index from
//     0, x fastest then y then z), "{x}", "{y}", "{z}" (grid indices, or the list position's
//     coordinates) are replaced in the names and ids of the item and its children.
//
// Ids and references. Each template file is one id scope: ids are unique within the file, and an
// object or component reference written in a file names an id of that same file. A nested
// template keeps its own scope (its ids do not clash with the includer's); the includer reaches
// into it through the include's id: "tree/trunk" is the object with id "trunk" inside the nested
// template included with id "tree" ("tree" alone is the nested root). Every copy made by a
// generator that includes a template gets a scope of its own. A value set by an override belongs
// to the file that wrote it, so it names ids of that file.
//
// Loading validates everything that can be checked without a scene (syntax, types, unknown
// component types, fields and enum names, ids, missing nested templates and assets, recursion) and
// throws AssetError naming the file, the JSON pointer and what was expected. Asset references are
// loaded with the template. A component reference to an object lacking that component is reported
// by Instantiate, which then leaves nothing behind.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/scene/registry.h"

namespace av {

// A parsed authoring value, ready to be written into a field.
struct FieldValue {
  FieldKind kind = FieldKind::Float;
  bool isNull = false;     // references and assets written as null: no target
  double number = 0;       // Float
  long long integer = 0;   // Int, Enum
  bool boolean = false;    // Bool
  std::string text;        // String, reference id, asset path
  Vec4 vec{0, 0, 0, 0};    // Vec2 / Vec3 / Vec4
  Color color;             // Color
  Quat quat{1, 0, 0, 0};   // Quat
  std::vector<FieldValue> list;  // List elements; Record: the fields written, in file order
  std::vector<std::size_t> recordIndex;  // Record: which field of the record each entry of list sets
  std::shared_ptr<const void> asset;
};

// Where a value was written, for error messages.
struct JsonSite {
  std::string file;
  std::string pointer;  // JSON pointer, "/children/2/components/0/speed"
};

// Finds the object named by a reference id, or nullptr.
using RefResolver = std::function<GameObject*(const std::string& id)>;

// Reads a value of type `type` from JSON (asset references are loaded through Assets). Throws
// AssetError naming `site` and what was expected.
FieldValue ParseFieldValue(const FieldType& type, const nlohmann::json& j, const JsonSite& site);
// Writes a parsed value into the field at `field`. References go through `resolve`; a missing id or
// an object without the referenced component throws AssetError.
void ApplyFieldValue(const FieldType& type, void* field, const FieldValue& v, const RefResolver& resolve,
                     const JsonSite& site);
// Both steps at once, for tools: sets `field` of `c` from JSON.
void FieldFromJson(const FieldInfo& field, Component& c, const nlohmann::json& j,
                   const RefResolver& resolve = {}, const JsonSite& site = {});
// The field's current value as JSON: enums by name, colours as [r,g,b,a], rotations as Euler
// degrees, references as the target object's name (null when empty), assets as their path.
nlohmann::json FieldToJson(const FieldInfo& field, const Component& c);
// Every registered field of `c` as one JSON object (empty when `c` was not made by the registry).
nlohmann::json ComponentToJson(const Component& c);

struct TemplateField {
  const FieldInfo* info = nullptr;
  FieldValue value;
  int scope = 0;  // the id scope references in the value are resolved in
  JsonSite site;
};

struct TemplateComponent {
  const ComponentType* type = nullptr;
  std::optional<bool> enabled;
  std::vector<TemplateField> fields;
  JsonSite site;
};

// An id an object answers to in one scope. `nestedScope` is set when the id names an included
// template (its ids are then reachable as "id/inner").
struct TemplateId {
  int scope = 0;
  std::string id;
  int nestedScope = -1;
  JsonSite site;
};

struct TemplateNode {
  std::string name = "GameObject";
  std::optional<std::string> tag;
  int layer = 0;
  bool active = true;
  Vec3 position{0, 0, 0};
  Vec3 rotation{0, 0, 0};  // Euler degrees
  Vec3 scale{1, 1, 1};
  std::vector<TemplateComponent> components;
  std::vector<TemplateNode> children;
  std::vector<TemplateId> ids;
  JsonSite site;
  int index = 0;  // pre-order position in the template
};

struct TemplateScope {
  std::string file;
  std::map<std::string, int, std::less<>> ids;     // id -> node index
  std::map<std::string, int, std::less<>> nested;  // include id -> scope
};

// The fully expanded object tree of one template file (nested templates and generators resolved).
class Template {
 public:
  std::string path;  // asset path
  std::string file;
  TemplateNode root;
  std::vector<TemplateScope> scopes;  // scope 0 is this file
  int nodeCount = 0;

  // Node index of `ref` ("id" or "include/inner") seen from `scope`, or -1.
  int Resolve(int scope, std::string_view ref) const;
  // The node with that pre-order index (nullptr when out of range).
  const TemplateNode* NodeAt(int index) const;
};

// Parses a template from JSON. Nested templates are loaded through Assets.
std::shared_ptr<const Template> ParseTemplate(const nlohmann::json& j, std::string assetPath, std::string file);

// Creates the template's hierarchy under `parent` (local pose from the template) inside one scene
// batch, so every Awake runs after the whole hierarchy exists and its fields are set. Returns the root.
GameObject& Instantiate(const Template& t, Scene& scene, Transform* parent = nullptr);
// The same with the root placed at a world position and rotation.
GameObject& Instantiate(const Template& t, Scene& scene, const Vec3& position, const Quat& rotation,
                        Transform* parent = nullptr);

template <>
struct AssetKindOf<Template> {
  static constexpr const char* value = "template";
};

}  // namespace av
