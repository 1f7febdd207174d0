/*
 * Builds an expanded node tree from JSON, throwing AssetError at the first value that does not
 * fit. ParseTemplate sets up the shared context and calls ReadObject, which hands includes to
 * ReadInclude and recurses through ReadChildren and Generate. An include copies an already parsed
 * tree and appends its id scopes to the includer's, so scope numbers are shifted on the way in.
 * Only when the tree is complete are nodes numbered, ids indexed and references checked, in that
 * order, because each pass uses the result of the one before. The stack of paths being loaded is
 * kept per thread and catches recursion.
 */
#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"

namespace av {
using nlohmann::json;

namespace {

constexpr std::size_t kMaxGenerated = 100000;
// Placements (positions, rotations in degrees, scales, a generator's spacing and origin, every
// copy it makes) stay within this of 0: islands are a few hundred metres across, and far larger
// values only make the navigation bake or the physics ask for the impossible.
constexpr double kMaxPlacement = 10000;
constexpr int kMaxNodes = 200000;  // objects in one expanded template
constexpr int kMaxDepth = 200;     // nesting of children

// Templates being loaded right now, outermost first (recursion detection).
thread_local std::vector<std::string> g_loading;

// Pops in the destructor, so a load that ends in an exception also takes its path off the stack.
// Otherwise a later attempt at the same template would be reported as recursive.
struct LoadingGuard {
  explicit LoadingGuard(std::string p) { g_loading.push_back(std::move(p)); }
  ~LoadingGuard() { g_loading.pop_back(); }
};

// Passed as const, yet the readers change shared state through its pointers: the scope list grows
// and both counters move. The scope number is stamped on the ids and field values read through
// this context.
struct Ctx {
  std::string file;
  std::vector<TemplateScope>* scopes;
  int scope;
  int* nodes;   // objects made so far in the template being loaded
  int* depth;   // current nesting of children
};

// Holds a reference to the shared counter and undoes its increment on return and on a throw alike,
// so siblings start from the same depth.
struct DepthGuard {
  int& d;
  explicit DepthGuard(int& depth) : d(depth) { ++d; }
  ~DepthGuard() { --d; }
};

[[noreturn]] void Fail(const Ctx& c, const std::string& pointer, std::string expected) {
  throw AssetError(c.file, pointer.empty() ? "/" : pointer, std::move(expected));
}

// Adds before comparing. For an include, n is the whole size of the nested tree, so the limit is
// tested before that tree is copied.
void CountNodes(const Ctx& c, int n, const std::string& ptr) {
  *c.nodes += n;
  if (*c.nodes > kMaxNodes) Fail(c, ptr, fmt::format("at most {} objects in one template", kMaxNodes));
}

std::string Show(const json& j) {
  std::string s = j.dump();
  // A dump of up to 40 characters is kept whole; a longer one becomes 37 characters plus three
  // dots, again 40.
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

// Escapes a key for use in a JSON pointer.
std::string Key(const std::string& k) {
  std::string out;
  // One pass over the input, so the '~' written for a '/' is not escaped a second time: "a/b~c"
  // becomes "a~1b~0c".
  for (char ch : k) {
    if (ch == '~') out += "~0";
    else if (ch == '/') out += "~1";
    else out += ch;
  }
  return out;
}

std::string At(const std::string& ptr, const std::string& key) { return ptr + "/" + Key(key); }
std::string At(const std::string& ptr, std::size_t i) { return ptr + "/" + std::to_string(i); }

// These lists serve both as the text of the error message and as the table CheckKeys searches, so
// entries must stay separated by exactly a comma and one space.
const char* kObjectKeys = "name, id, tag, layer, active, position, rotation, scale, components, children";
const char* kIncludeKeys = "template, id, name, tag, layer, active, position, rotation, scale, components, children, set";
const char* kOverrideKeys = "name, tag, layer, active, position, rotation, scale, components, children";

float ReadPlacement(const Ctx& c, const json& j, const std::string& ptr) {
  if (!j.is_number()) Fail(c, ptr, fmt::format("a number, found {}", Show(j)));
  const double d = j.get<double>();
  // The comparison is negated so that NaN, which compares false with everything, is refused along
  // with values that are too large.
  if (!(std::abs(d) <= kMaxPlacement)) Fail(c, ptr, fmt::format("a number from -{0} to {0}, found {1}", kMaxPlacement, Show(j)));
  return static_cast<float>(d);
}

Vec3 ReadVec3(const Ctx& c, const json& j, const std::string& ptr, const char* what) {
  if (!j.is_array() || j.size() != 3) Fail(c, ptr, fmt::format("{} [x, y, z], found {}", what, Show(j)));
  Vec3 v;
  for (int i = 0; i < 3; ++i) v[i] = ReadPlacement(c, j[i], At(ptr, i));
  return v;
}

// A generated copy's place, which its generator's values must keep within bounds too.
void CheckPlace(const Ctx& c, const Vec3& p, const std::string& ptr, std::size_t copy) {
  // Needed although offset and item position were each checked: two values of 8000 are valid alone
  // but add up to 16000. For a list generator this is the only check of the sum.
  for (int i = 0; i < 3; ++i)
    if (!(std::abs(p[i]) <= kMaxPlacement))
      Fail(c, ptr, fmt::format("values that keep every copy within -{0} to {0}; copy {1} would be at [{2}, {3}, {4}]",
                               kMaxPlacement, copy, p.x, p.y, p.z));
}

std::string ReadString(const Ctx& c, const json& j, const std::string& ptr, const char* what) {
  if (!j.is_string()) Fail(c, ptr, fmt::format("{} (a string), found {}", what, Show(j)));
  return j.get<std::string>();
}

void AddId(const Ctx& c, TemplateNode& node, const json& j, const std::string& ptr, int nestedScope) {
  std::string id = ReadString(c, j, ptr, "an id");
  // Resolve splits references at '/', so an id containing one could not be found again.
  if (id.empty() || id.find('/') != std::string::npos)
    Fail(c, ptr, fmt::format("a non-empty id without '/', found {}", Show(j)));
  // Appends rather than replaces: the root of an included template keeps the id from its own file
  // and gains the includer's id, each with its own scope.
  node.ids.push_back({c.scope, std::move(id), nestedScope, {c.file, ptr}});
}

// The pose, name, tag, layer and active flag written on an object or an override.
void ReadCommon(const Ctx& c, TemplateNode& node, const json& j, const std::string& ptr) {
  if (auto it = j.find("name"); it != j.end()) node.name = ReadString(c, *it, At(ptr, "name"), "a name");
  if (auto it = j.find("tag"); it != j.end()) {
    node.tag = ReadString(c, *it, At(ptr, "tag"), "a tag");
    if (node.tag->empty()) Fail(c, At(ptr, "tag"), "a non-empty tag");
  }
  if (auto it = j.find("layer"); it != j.end()) {
    // The type test comes first, so 2.0 is refused as a non-integer. The range is tested as long
    // long before narrowing, so a huge number cannot wrap into 0..31.
    if (!it->is_number_integer() || it->get<long long>() < 0 || it->get<long long>() > 31)
      Fail(c, At(ptr, "layer"), fmt::format("a layer, an integer 0..31, found {}", Show(*it)));
    node.layer = it->get<int>();
  }
  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) Fail(c, At(ptr, "active"), fmt::format("true or false, found {}", Show(*it)));
    node.active = it->get<bool>();
  }
  if (auto it = j.find("position"); it != j.end()) node.position = ReadVec3(c, *it, At(ptr, "position"), "a position");
  if (auto it = j.find("rotation"); it != j.end())
    node.rotation = ReadVec3(c, *it, At(ptr, "rotation"), "a rotation in Euler degrees");
  if (auto it = j.find("scale"); it != j.end()) {
    if (it->is_number()) {
      const float s = ReadPlacement(c, *it, At(ptr, "scale"));
      node.scale = Vec3{s, s, s};
    } else {
      node.scale = ReadVec3(c, *it, At(ptr, "scale"), "a scale (a number or");
    }
  }
}

void CheckKeys(const Ctx& c, const json& j, const std::string& ptr, const char* allowed) {
  // Wrapping the list in separators makes the search match whole keys: "pos" is looked up as ",
  // pos," and is not found inside "position". The added ends let the first and last keys match
  // too.
  const std::string list = std::string(", ") + allowed + ",";
  for (auto& [k, v] : j.items())
    if (list.find(", " + k + ",") == std::string::npos)
      Fail(c, At(ptr, k), fmt::format("one of the keys {}; \"{}\" is unknown", allowed, k));
}

// Reads the fields of one component entry into `comp` (replacing fields already there).
void ReadComponentFields(const Ctx& c, TemplateComponent& comp, const json& j, const std::string& ptr) {
  const ComponentType& type = *comp.type;
  for (auto& [k, v] : j.items()) {
    if (k == "type") continue;
    // The registered fields are looked up before the built-in flag, so a component type that has
    // its own field called "enabled" receives the value itself.
    const FieldInfo* f = type.Field(k);
    if (!f && k == "enabled") {
      if (!v.is_boolean()) Fail(c, At(ptr, k), fmt::format("true or false, found {}", Show(v)));
      comp.enabled = v.get<bool>();
      continue;
    }
    if (!f) {
      std::string names;
      for (auto& fi : type.fields) names += (names.empty() ? "" : ", ") + fi.name;
      if (names.empty()) names = "none";
      Fail(c, At(ptr, k), fmt::format("a field of {} ({}, or enabled); \"{}\" is unknown", type.name, names, k));
    }
    JsonSite site{c.file, At(ptr, k)};
    // The value carries the scope of the file that wrote it. When an override replaces a field
    // below, the scope and site are replaced with the value, so a reference in it is looked up
    // among the overriding file's ids.
    TemplateField tf{f, ParseFieldValue(*f->type, v, site), c.scope, site};
    auto same = std::find_if(comp.fields.begin(), comp.fields.end(), [&](auto& x) { return x.info == f; });
    if (same != comp.fields.end())
      *same = std::move(tf);
    else
      comp.fields.push_back(std::move(tf));
  }
}

const ComponentType& ReadComponentType(const Ctx& c, const json& j, const std::string& ptr) {
  if (!j.is_object()) Fail(c, ptr, fmt::format("a component {{\"type\": \"Name\", fields...}}, found {}", Show(j)));
  auto it = j.find("type");
  if (it == j.end()) Fail(c, At(ptr, "type"), "the component's \"type\"");
  const std::string name = ReadString(c, *it, At(ptr, "type"), "a component type name");
  // The address of the returned type serves as its identity: ReadComponents compares these
  // pointers to find an existing component of the same type.
  const ComponentType* t = ComponentRegistry::Get().Find(name);
  if (!t) Fail(c, At(ptr, "type"), fmt::format("a registered component type; \"{}\" is unknown", name));
  return *t;
}

// "components" of a plain object (add) or of an override (change the first of that type, or add).
void ReadComponents(const Ctx& c, TemplateNode& node, const json& j, const std::string& ptr, bool override) {
  if (!j.is_array()) Fail(c, ptr, fmt::format("an array of components, found {}", Show(j)));
  for (std::size_t i = 0; i < j.size(); ++i) {
    const std::string cp = At(ptr, i);
    const ComponentType& t = ReadComponentType(c, j[i], cp);
    TemplateComponent* target = nullptr;
    // Only overrides look for an existing component. A plain object listing one type twice gets
    // two components, while an override doing so changes the same component twice, the later entry
    // winning for a repeated field.
    if (override)
      for (auto& existing : node.components)
        if (existing.type == &t) {
          target = &existing;
          break;
        }
    if (!target) {
      node.components.push_back({&t, std::nullopt, {}, {c.file, cp}});
      // Taken after the push, since growing the vector may move its elements. The pointer is used
      // only until the next entry, which looks up its own target.
      target = &node.components.back();
    }
    ReadComponentFields(c, *target, j[i], cp);
  }
}

void ReadChildren(const Ctx& c, std::vector<TemplateNode>& out, const json& j, const std::string& ptr);
TemplateNode ReadObject(const Ctx& c, const json& j, const std::string& ptr);

// Added children go behind those the node already has, because ReadChildren appends. Their ids and
// field values belong to the overriding file's scope, not to the nested template's.
void ApplyOverride(const Ctx& c, TemplateNode& node, const json& j, const std::string& ptr) {
  ReadCommon(c, node, j, ptr);
  if (auto it = j.find("components"); it != j.end()) ReadComponents(c, node, *it, At(ptr, "components"), true);
  if (auto it = j.find("children"); it != j.end()) ReadChildren(c, node.children, *it, At(ptr, "children"));
}

// Shifts a copied tree's scope numbers to where its scopes land in the includer's list. With 3
// scopes already present, nested scopes 0 and 1 become 3 and 4. A nestedScope of -1 means "no
// include" and must stay negative.
void OffsetScopes(TemplateNode& n, int offset) {
  for (auto& id : n.ids) {
    id.scope += offset;
    if (id.nestedScope >= 0) id.nestedScope += offset;
  }
  for (auto& comp : n.components)
    for (auto& f : comp.fields) f.scope += offset;
  for (auto& ch : n.children) OffsetScopes(ch, offset);
}

// Follows names, not ids, starting below the root, whose own name is not part of the path. Among
// siblings with equal names the first wins. For "Trunk/Leaf" the first turn finds Trunk and moves
// start to 6, the second finds Leaf and ends. A missing step gives nullptr.
TemplateNode* FindByNames(TemplateNode& root, const std::string& path) {
  TemplateNode* cur = &root;
  std::size_t start = 0;
  while (cur) {
    const std::size_t slash = path.find('/', start);
    const std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    TemplateNode* next = nullptr;
    for (auto& ch : cur->children)
      if (ch.name == name) {
        next = &ch;
        break;
      }
    cur = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return cur;
}

TemplateNode ReadInclude(const Ctx& c, const json& j, const std::string& ptr) {
  CheckKeys(c, j, ptr, kIncludeKeys);
  const std::string tp = At(ptr, "template");
  const std::string path = ReadString(c, j["template"], tp, "a template asset path");
  // ParseTemplate tests for recursion as well; testing here lets the error point at the "template"
  // key that closes the loop and show the chain leading to it.
  if (std::find(g_loading.begin(), g_loading.end(), path) != g_loading.end()) {
    std::string chain;
    for (auto& p : g_loading) chain += p + " -> ";
    Fail(c, tp, fmt::format("a template that does not include itself ({}{})", chain, path));
  }
  std::shared_ptr<const Template> nested = Assets::Get().Load<Template>(path);
  if (!nested) Fail(c, tp, fmt::format("an existing template; there is no \"{}\"", path));

  // The include itself adds no extra object, since the nested root takes its place in the tree.
  CountNodes(c, nested->nodeCount, ptr);
  // Must be read before the nested scopes are appended: it is the index that nested scope 0 will
  // get. If the includer has 1 scope and the nested template 2, they land at 1 and 2, and the
  // include's id points to scope 1.
  const int offset = static_cast<int>(c.scopes->size());
  // A copy, because the loaded template is shared and const while the changes below apply to this
  // include alone.
  TemplateNode node = nested->root;
  OffsetScopes(node, offset);
  for (auto& s : nested->scopes) c.scopes->push_back(s);
  // Added after OffsetScopes, as this id already carries the includer's scope number and would
  // otherwise be shifted with the nested ones.
  if (auto it = j.find("id"); it != j.end()) AddId(c, node, *it, At(ptr, "id"), offset);
  node.site = {c.file, ptr};
  ApplyOverride(c, node, j, ptr);
  if (auto it = j.find("set"); it != j.end()) {
    const std::string sp = At(ptr, "set");
    if (!it->is_object()) Fail(c, sp, fmt::format("an object of \"Child/Grandchild\": {{overrides}}, found {}", Show(*it)));
    // Runs after the include's own overrides, so children they appended can be named here. The
    // JSON object iterates in key order, not file order: "Trunk" is applied before "Trunk/Leaf",
    // which can then reach a Leaf that the first entry added.
    for (auto& [name, over] : it->items()) {
      const std::string op = At(sp, name);
      TemplateNode* target = FindByNames(node, name);
      if (!target) Fail(c, op, fmt::format("the names of a descendant of \"{}\"; there is no \"{}\"", path, name));
      if (!over.is_object()) Fail(c, op, fmt::format("an override object, found {}", Show(over)));
      CheckKeys(c, over, op, kOverrideKeys);
      ApplyOverride(c, *target, over, op);
    }
  }
  return node;
}

TemplateNode ReadObject(const Ctx& c, const json& j, const std::string& ptr) {
  // Counts this object before the test, so the root is level 1 and level 201 is refused. This
  // bounds the recursion through ReadChildren and Generate.
  DepthGuard depth(*c.depth);
  if (*c.depth > kMaxDepth) Fail(c, ptr, fmt::format("children nested at most {} deep", kMaxDepth));
  if (!j.is_object()) Fail(c, ptr, fmt::format("an object {{\"name\": ..., ...}}, found {}", Show(j)));
  // Decided before the keys are checked, since an include accepts another set of keys, and before
  // counting, since ReadInclude counts the nested tree itself.
  if (j.contains("template")) return ReadInclude(c, j, ptr);
  CheckKeys(c, j, ptr, kObjectKeys);
  CountNodes(c, 1, ptr);
  TemplateNode node;
  node.site = {c.file, ptr};
  if (auto it = j.find("id"); it != j.end()) AddId(c, node, *it, At(ptr, "id"), -1);
  ReadCommon(c, node, j, ptr);
  if (auto it = j.find("components"); it != j.end()) ReadComponents(c, node, *it, At(ptr, "components"), false);
  if (auto it = j.find("children"); it != j.end()) ReadChildren(c, node.children, *it, At(ptr, "children"));
  return node;
}

std::string Substitute(std::string s, const std::vector<std::pair<std::string, std::string>>& vars) {
  for (auto& [k, v] : vars)
    for (std::size_t p = s.find(k); p != std::string::npos; p = s.find(k, p + v.size())) s.replace(p, k.size(), v);
  return s;
}

// Replaces the placeholders in the names and ids of an item and its (non-generated) children.
void SubstituteNames(json& j, const std::vector<std::pair<std::string, std::string>>& vars) {
  // A generator among the children is left untouched, with everything in it: its placeholders
  // stand for its own indices and are filled in when it runs.
  if (!j.is_object() || j.contains("generate")) return;
  for (const char* key : {"name", "id"})
    if (auto it = j.find(key); it != j.end() && it->is_string()) *it = Substitute(it->get<std::string>(), vars);
  if (auto it = j.find("children"); it != j.end() && it->is_array())
    for (auto& ch : *it) SubstituteNames(ch, vars);
}

// First turns either kind into a list of offsets with placeholder values, then reads the item once
// for each entry through ReadObject. With no entries, the item's contents beyond its position are
// not examined.
void Generate(const Ctx& c, std::vector<TemplateNode>& out, const json& j, const std::string& ptr) {
  const std::string kind = ReadString(c, j["generate"], At(ptr, "generate"), "a generator, \"grid\" or \"list\"");
  auto item = j.find("item");
  if (item == j.end()) Fail(c, At(ptr, "item"), "the generator's \"item\" object");
  if (!item->is_object()) Fail(c, At(ptr, "item"), fmt::format("an object, found {}", Show(*item)));
  const std::string ip = At(ptr, "item");
  Vec3 itemPos{0, 0, 0};
  if (auto p = item->find("position"); p != item->end()) itemPos = ReadVec3(c, *p, At(ip, "position"), "a position");

  struct Copy {
    Vec3 offset;
    std::vector<std::pair<std::string, std::string>> vars;
  };
  std::vector<Copy> copies;
  if (kind == "grid") {
    CheckKeys(c, j, ptr, "generate, count, spacing, origin, item");
    auto cnt = j.find("count");
    if (cnt == j.end()) Fail(c, At(ptr, "count"), "the grid's \"count\" [nx, ny, nz]");
    const std::string cp = At(ptr, "count");
    if (!cnt->is_array() || cnt->size() != 3) Fail(c, cp, fmt::format("a count [nx, ny, nz], found {}", Show(*cnt)));
    long long n[3];
    for (int i = 0; i < 3; ++i) {
      const json& e = (*cnt)[i];
      if (!e.is_number_integer() || e.get<long long>() < 0 || e.get<long long>() > static_cast<long long>(kMaxGenerated))
        Fail(c, At(cp, i), fmt::format("a count, an integer 0..{}, found {}", kMaxGenerated, Show(e)));
      // With each factor at most 100000, the product tested below is at most 10^15 and fits a long
      // long. A zero is valid and yields no copies.
      n[i] = e.get<long long>();
    }
    if (static_cast<std::size_t>(n[0] * n[1] * n[2]) > kMaxGenerated)
      Fail(c, cp, fmt::format("at most {} generated objects", kMaxGenerated));
    Vec3 spacing{1, 1, 1}, origin{0, 0, 0};
    if (auto s = j.find("spacing"); s != j.end()) spacing = ReadVec3(c, *s, At(ptr, "spacing"), "a spacing");
    if (auto o = j.find("origin"); o != j.end()) origin = ReadVec3(c, *o, At(ptr, "origin"), "an origin");
    // The far corner of the grid, checked before any copy is made.
    if (n[0] > 0 && n[1] > 0 && n[2] > 0) {
      // Positions change linearly with the index, so the extremes lie at the first and last
      // copies; the first is covered by CheckPlace. With origin and item at 0 and a spacing of
      // 2000, a count of 6 ends at 10000 and passes, while 7 ends at 12000 and is refused.
      const double corner[3] = {origin.x + (n[0] - 1) * static_cast<double>(spacing.x) + itemPos.x,
                                origin.y + (n[1] - 1) * static_cast<double>(spacing.y) + itemPos.y,
                                origin.z + (n[2] - 1) * static_cast<double>(spacing.z) + itemPos.z};
      for (double v : corner)
        if (!(std::abs(v) <= kMaxPlacement))
          Fail(c, At(ptr, "spacing"),
               fmt::format("a spacing that keeps every copy within -{0} to {0}; the last copy would be at [{1}, {2}, {3}]",
                           kMaxPlacement, corner[0], corner[1], corner[2]));
    }
    // The running index follows the loop order. For a count of [2, 1, 2], index 1 is x=1, z=0 and
    // index 2 is x=0, z=1.
    int i = 0;
    for (long long z = 0; z < n[2]; ++z)
      for (long long y = 0; y < n[1]; ++y)
        for (long long x = 0; x < n[0]; ++x, ++i)
          copies.push_back({origin + Vec3{x * spacing.x, y * spacing.y, z * spacing.z},
                            {{"{i}", std::to_string(i)},
                             {"{x}", std::to_string(x)},
                             {"{y}", std::to_string(y)},
                             {"{z}", std::to_string(z)}}});
  } else if (kind == "list") {
    CheckKeys(c, j, ptr, "generate, positions, item");
    auto ps = j.find("positions");
    const std::string pp = At(ptr, "positions");
    if (ps == j.end()) Fail(c, pp, "the list's \"positions\" [[x, y, z], ...]");
    if (!ps->is_array() || ps->size() > kMaxGenerated) Fail(c, pp, fmt::format("an array of positions, found {}", Show(*ps)));
    for (std::size_t i = 0; i < ps->size(); ++i) {
      const Vec3 p = ReadVec3(c, (*ps)[i], At(pp, i), "a position");
      copies.push_back({p,
                        {{"{i}", std::to_string(i)},
                         {"{x}", fmt::format("{}", p.x)},
                         {"{y}", fmt::format("{}", p.y)},
                         {"{z}", fmt::format("{}", p.z)}}});
    }
  } else {
    Fail(c, At(ptr, "generate"), fmt::format("a generator, \"grid\" or \"list\"; \"{}\" is unknown", kind));
  }
  const int before = *c.nodes;
  for (std::size_t n = 0; n < copies.size(); ++n) {
    const Copy& copy = copies[n];
    if (n == 1) {  // every copy is about as big as the first: refuse a runaway before making it
      // The objects the first copy added. If that is 50 and there are 5000 copies, the remaining
      // 4999 would add 249950, so it stops before the second. The product is formed in long long
      // since it can exceed an int; CountNodes still enforces the exact limit.
      const long long each = *c.nodes - before;
      if (*c.nodes + each * static_cast<long long>(copies.size() - 1) > kMaxNodes)
        Fail(c, ptr, fmt::format("at most {} objects in one template", kMaxNodes));
    }
    // A fresh copy of the item each time, because substitution and the position change it and the
    // next copy needs the placeholders intact.
    json one = *item;
    SubstituteNames(one, copy.vars);
    const Vec3 p = copy.offset + itemPos;
    CheckPlace(c, p, ptr, n);
    one["position"] = json::array({p.x, p.y, p.z});
    // The copies share the pointer of the one "item" in the file. A fixed id such as "lamp" would
    // therefore clash from the second copy on; "lamp{i}" gives each its own.
    out.push_back(ReadObject(c, one, ip));
  }
}

void ReadChildren(const Ctx& c, std::vector<TemplateNode>& out, const json& j, const std::string& ptr) {
  if (!j.is_array()) Fail(c, ptr, fmt::format("an array of child objects, found {}", Show(j)));
  for (std::size_t i = 0; i < j.size(); ++i) {
    // A generator entry can add many children or none, so positions in the JSON array and in the
    // node's children need not agree.
    if (j[i].is_object() && j[i].contains("generate"))
      Generate(c, out, j[i], At(ptr, i));
    else
      out.push_back(ReadObject(c, j[i], At(ptr, i)));
  }
}

// A parent gets its number before its children, so each subtree occupies an unbroken range of
// indices, which NodeAt depends on. The collected pointers lead into the tree itself, which must
// not change shape while they are used.
void Number(TemplateNode& n, int& next, std::vector<const TemplateNode*>& all) {
  n.index = next++;
  all.push_back(&n);
  for (auto& ch : n.children) Number(ch, next, all);
}

void CheckRefs(const Template& t, const FieldValue& v, const TemplateField& f) {
  if ((v.kind == FieldKind::ObjectRef || v.kind == FieldKind::ComponentRef) && !v.isNull &&
      t.Resolve(f.scope, v.text) < 0)
    throw AssetError(f.site.file, f.site.pointer,
                     fmt::format("the id of an object in this template; there is no \"{}\"", v.text));
  // Values inside lists and records are held in the same member, so references nested at greater
  // depth are checked too, in the scope of the field that holds them.
  for (auto& e : v.list) CheckRefs(t, e, f);
}

}  // namespace

int Template::Resolve(int scope, std::string_view ref) const {
  if (scope < 0 || scope >= static_cast<int>(scopes.size())) return -1;
  // Each turn consumes one include id and moves to its scope. For "tree/trunk" from scope 0,
  // "tree" leads to the nested scope, where "trunk" gives the node index. A reference without '/'
  // is answered at once.
  for (;;) {
    const std::size_t slash = ref.find('/');
    if (slash == std::string_view::npos) {
      auto it = scopes[scope].ids.find(ref);
      return it == scopes[scope].ids.end() ? -1 : it->second;
    }
    auto it = scopes[scope].nested.find(ref.substr(0, slash));
    if (it == scopes[scope].nested.end()) return -1;
    scope = it->second;
    ref = ref.substr(slash + 1);
  }
}

const TemplateNode* Template::NodeAt(int index) const {
  if (index < 0 || index >= nodeCount) return nullptr;
  // Walk down: children are numbered after their parent, in order.
  const TemplateNode* n = &root;
  while (n->index != index) {
    const TemplateNode* next = nullptr;
    // The last child starting at or before the index owns the range it falls in. With children
    // numbered 1 and 4, index 3 lies under child 1.
    for (auto& ch : n->children)
      if (ch.index <= index) next = &ch;
    if (!next) return nullptr;
    n = next;
  }
  return n;
}

std::shared_ptr<const Template> ParseTemplate(const json& j, std::string assetPath, std::string file) {
  // A template reached again while it is being loaded (through a template field of one of its
  // components; includes are caught where they are written).
  if (std::find(g_loading.begin(), g_loading.end(), assetPath) != g_loading.end()) {
    std::string chain;
    for (auto& p : g_loading) chain += p + " -> ";
    throw AssetError(file, "/", fmt::format("a template that does not include itself ({}{})", chain, assetPath));
  }
  // Copies the path, so it must come before the move into t->path.
  LoadingGuard guard(assetPath);
  auto t = std::make_shared<Template>();
  t->path = std::move(assetPath);
  t->file = std::move(file);
  // Has to exist before reading starts: it makes this file scope 0, and includes take their offset
  // from the current size of the list.
  t->scopes.push_back({t->file, {}, {}});
  int nodes = 0, depth = 0;
  Ctx c{t->file, &t->scopes, 0, &nodes, &depth};
  if (j.is_object() && j.contains("generate")) Fail(c, "/generate", "a single root object, not a generator");
  t->root = ReadObject(c, j, "");

  // Number the nodes, then index every scope's ids.
  std::vector<const TemplateNode*> all;
  int next = 0;
  Number(t->root, next, all);
  t->nodeCount = next;
  for (auto& s : t->scopes) {
    // Scopes copied from nested templates arrive with indices counted from the nested root. They
    // are emptied and rebuilt from the ids on the nodes; otherwise they would point at wrong nodes
    // and each id would look like a duplicate.
    s.ids.clear();
    s.nested.clear();
  }
  for (const TemplateNode* n : all)
    for (auto& id : n->ids) {
      TemplateScope& s = t->scopes[id.scope];
      // Uniqueness holds within one scope, so two includes of the same template can both contain
      // "trunk".
      if (!s.ids.emplace(id.id, n->index).second)
        throw AssetError(id.site.file, id.site.pointer,
                         fmt::format("an id unique in the file; \"{}\" is used twice", id.id));
      if (id.nestedScope >= 0) s.nested[id.id] = id.nestedScope;
    }
  // A separate pass after all ids are indexed, because a reference may name an object that comes
  // later in the tree.
  for (const TemplateNode* n : all)
    for (auto& comp : n->components)
      for (auto& f : comp.fields) CheckRefs(*t, f.value, f);
  return t;
}

}  // namespace av
