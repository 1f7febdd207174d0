/*
 * Converts component fields between JSON and memory. Reading takes two steps: ParseFieldValue
 * checks the JSON against the field's type and returns a FieldValue without touching a component,
 * then ApplyFieldValue writes that value to the field's address and binds references, which needs
 * the objects to exist. FieldFromJson runs both steps at once. Both extend the JsonSite pointer as
 * they descend, so an error names the exact element. Writing goes through ValueToJson, which gives
 * a reference as the target's name, not as the id that reading expects.
 */
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"

namespace av {
using nlohmann::json;

namespace {

std::string Show(const json& j);

// An empty pointer means the document root and is reported as "/". Being noreturn, it lets
// ReadColor end in a call to it without returning a value.
[[noreturn]] void Fail(const JsonSite& site, std::string expected) {
  throw AssetError(site.file, site.pointer.empty() ? "/" : site.pointer, std::move(expected));
}

// Numbers of component fields (and of their vectors) stay within this of 0: far beyond any
// distance, speed, time or amount the game uses, and well inside what a float holds.
constexpr double kMaxFieldNumber = 1e6;

float ReadNumber(const json& j, const JsonSite& site) {
  if (!j.is_number()) Fail(site, fmt::format("a number, found {}", Show(j)));
  const double d = j.get<double>();
  // Tested on the double, before narrowing to float. The comparison is negated so that a NaN,
  // which compares false with everything, is refused too.
  if (!(std::abs(d) <= kMaxFieldNumber))
    Fail(site, fmt::format("a number from -{0} to {0}, found {1}", kMaxFieldNumber, Show(j)));
  return static_cast<float>(d);
}

// Gives the offending JSON for an error message in at most 40 bytes: a longer dump is cut to 37
// plus "...", so a whole array or object can't flood the message.
std::string Show(const json& j) {
  std::string s = j.dump();
  if (s.size() > 40) s = s.substr(0, 37) + "...";
  return s;
}

// The length must be exactly n; components beyond n stay 0. A bad element is reported at its own
// index, such as /offset/1 for the second number.
Vec4 ReadVector(const json& j, int n, const JsonSite& site, const char* what) {
  if (!j.is_array() || static_cast<int>(j.size()) != n)
    Fail(site, fmt::format("{} (an array of {} numbers), found {}", what, n, Show(j)));
  Vec4 v{0, 0, 0, 0};
  for (int i = 0; i < n; ++i) v[i] = ReadNumber(j[i], {site.file, site.pointer + "/" + std::to_string(i)});
  return v;
}

// Returns -1 for a character that isn't a hex digit, which ReadColor tests for before combining
// two digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Color ReadColor(const json& j, const JsonSite& site) {
  const char* expected = "a colour: \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b] / [r, g, b, a] with each in 0..1";
  if (j.is_string()) {
    const std::string& s = j.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') Fail(site, fmt::format("{}, found {}", expected, Show(j)));
    // Alpha starts at 1, so the forms without alpha give an opaque colour.
    float c[4] = {0, 0, 0, 1};
    // Each step reads the digit pair at i + 1 and i + 2, past the '#'. For "#FF8000", i = 0 gives
    // 255 / 255 = 1, i = 2 gives 128 / 255 = about 0.502 and i = 4 gives 0; i = 6 ends the loop
    // since 7 < 7 is false. With nine characters i = 6 still runs and fills alpha.
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) Fail(site, fmt::format("{}, found {}", expected, Show(j)));
      c[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return {c[0], c[1], c[2], c[3]};
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    float c[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < j.size(); ++i) {
      // The type is tested first because get<double>() throws the JSON library's own exception on
      // a non-number, which would carry no file or position.
      if (!j[i].is_number() || j[i].get<double>() < 0 || j[i].get<double>() > 1)
        Fail({site.file, site.pointer + "/" + std::to_string(i)}, fmt::format("a number in 0..1, found {}", Show(j[i])));
      c[i] = j[i].get<float>();
    }
    return {c[0], c[1], c[2], c[3]};
  }
  Fail(site, fmt::format("{}, found {}", expected, Show(j)));
}

std::string EnumNames(const EnumInfo& info) {
  std::string out;
  for (auto& [n, v] : info.values) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

// Which members of the result are filled depends on the kind, so the value must later be applied
// with the same FieldType. Lists and records recurse, and the first mismatch throws AssetError.
FieldValue ParseFieldValue(const FieldType& t, const json& j, const JsonSite& site) {
  FieldValue v;
  v.kind = t.kind;
  switch (t.kind) {
    case FieldKind::Float:
      v.number = ReadNumber(j, site);
      break;
    case FieldKind::Int:
      // The JSON library stores 3.0 as a floating-point number, so it is refused here even though
      // its value is whole.
      if (!j.is_number_integer()) Fail(site, fmt::format("an integer, found {}", Show(j)));
      v.integer = j.get<long long>();
      // Checked while still 64 bits wide, because ApplyFieldValue casts to int: 3000000000 is
      // refused here instead of wrapping there.
      if (v.integer < INT32_MIN || v.integer > INT32_MAX) Fail(site, fmt::format("a 32-bit integer, found {}", Show(j)));
      break;
    case FieldKind::Bool:
      if (!j.is_boolean()) Fail(site, fmt::format("true or false, found {}", Show(j)));
      v.boolean = j.get<bool>();
      break;
    case FieldKind::String:
      if (!j.is_string()) Fail(site, fmt::format("a string, found {}", Show(j)));
      v.text = j.get<std::string>();
      break;
    case FieldKind::Vec2: v.vec = ReadVector(j, 2, site, "a 2D vector"); break;
    case FieldKind::Vec3: v.vec = ReadVector(j, 3, site, "a 3D vector"); break;
    case FieldKind::Vec4: v.vec = ReadVector(j, 4, site, "a 4D vector"); break;
    case FieldKind::Color: v.color = ReadColor(j, site); break;
    case FieldKind::Quat: {
      const Vec4 e = ReadVector(j, 3, site, "a rotation in Euler degrees");
      // Files hold three Euler angles, but the value keeps the quaternion, so ApplyFieldValue only
      // has to copy it.
      v.quat = Euler(Vec3{e.x, e.y, e.z});
      break;
    }
    case FieldKind::Enum: {
      const EnumInfo& info = *t.enumInfo;
      int value = 0;
      if (!j.is_string() || !info.ValueOf(j.get_ref<const std::string&>(), value))
        Fail(site, fmt::format("a {} name (one of {}), found {}", info.typeName, EnumNames(info), Show(j)));
      v.integer = value;
      break;
    }
    case FieldKind::List: {
      if (!j.is_array()) Fail(site, fmt::format("an array, found {}", Show(j)));
      v.list.reserve(j.size());
      for (std::size_t i = 0; i < j.size(); ++i)
        v.list.push_back(ParseFieldValue(*t.element, j[i], {site.file, site.pointer + "/" + std::to_string(i)}));
      break;
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef:
      // Only the form of a reference is checked here. Whether the id names an object is found out
      // in ApplyFieldValue, which has the resolver.
      if (j.is_null()) {
        v.isNull = true;
        break;
      }
      if (!j.is_string() || j.get_ref<const std::string&>().empty())
        Fail(site, fmt::format("the id of an object (a string) or null, found {}", Show(j)));
      v.text = j.get<std::string>();
      break;
    case FieldKind::Record: {
      const std::vector<RecordField>& fields = *t.recordFields;
      auto names = [&] {
        std::string out;
        for (auto& f : fields) out += (out.empty() ? "" : ", ") + f.name;
        return out;
      };
      if (!j.is_object()) Fail(site, fmt::format("an object with the fields {}, found {}", names(), Show(j)));
      // Only the fields present are stored, in two parallel arrays: list[i] belongs to
      // recordFields[recordIndex[i]]. With fields a, b, c and the JSON {"c": 1, "a": 2}, the
      // library iterates keys in sorted order, so list holds 2, 1 and recordIndex holds 0, 2.
      for (auto it = j.begin(); it != j.end(); ++it) {
        std::size_t k = 0;
        while (k < fields.size() && fields[k].name != it.key()) ++k;
        const JsonSite at{site.file, site.pointer + "/" + it.key()};
        // An unknown key is an error, so a misspelt field name isn't silently ignored. This must
        // stay ahead of the fields[k] access below, as k is then one past the end.
        if (k == fields.size()) Fail(at, fmt::format("one of the fields {}, found \"{}\"", names(), it.key()));
        v.list.push_back(ParseFieldValue(*fields[k].type, it.value(), at));
        v.recordIndex.push_back(k);
      }
      break;
    }
    case FieldKind::Asset: {
      if (j.is_null()) {
        v.isNull = true;
        break;
      }
      if (!j.is_string()) Fail(site, fmt::format("an asset path (a string) or null, found {}", Show(j)));
      v.text = j.get<std::string>();
      // The asset is loaded during parsing and kept in the value, so applying it needs no further
      // lookup. A missing file comes back as null and is reported at this field, while a malformed
      // one throws an AssetError from the load itself.
      v.asset = Assets::Get().LoadKind(v.text, t.assetKind);
      if (!v.asset) Fail(site, fmt::format("an existing {} asset, found no \"{}\"", t.assetKind, v.text));
      break;
    }
  }
  return v;
}

// p must point to an object of the C++ type that t describes, and v must come from ParseFieldValue
// with that same type: the casts check nothing. The resolver is used only for references that
// aren't null.
void ApplyFieldValue(const FieldType& t, void* p, const FieldValue& v, const RefResolver& resolve,
                     const JsonSite& site) {
  switch (t.kind) {
    case FieldKind::Float: *static_cast<float*>(p) = static_cast<float>(v.number); break;
    case FieldKind::Int: *static_cast<int*>(p) = static_cast<int>(v.integer); break;
    case FieldKind::Bool: *static_cast<bool*>(p) = v.boolean; break;
    case FieldKind::String: *static_cast<std::string*>(p) = v.text; break;
    case FieldKind::Vec2: *static_cast<Vec2*>(p) = Vec2{v.vec.x, v.vec.y}; break;
    case FieldKind::Vec3: *static_cast<Vec3*>(p) = Vec3{v.vec.x, v.vec.y, v.vec.z}; break;
    case FieldKind::Vec4: *static_cast<Vec4*>(p) = v.vec; break;
    case FieldKind::Color: *static_cast<Color*>(p) = v.color; break;
    case FieldKind::Quat: *static_cast<Quat*>(p) = v.quat; break;
    case FieldKind::Enum: t.writeEnum(p, static_cast<int>(v.integer)); break;
    case FieldKind::List:
      // Resizing comes first so that each element has an address to be written to; the list ends
      // up exactly as long as the one in the file.
      t.listResize(p, v.list.size());
      for (std::size_t i = 0; i < v.list.size(); ++i)
        ApplyFieldValue(*t.element, t.listAt(p, i), v.list[i], resolve,
                        {site.file, site.pointer + "/" + std::to_string(i)});
      break;
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
      GameObject* target = nullptr;
      if (!v.isNull) {
        // An empty resolver is never called; each reference that isn't null then fails as not
        // found.
        target = resolve ? resolve(v.text) : nullptr;
        if (!target) Fail(site, fmt::format("the id of an object in this template, found no \"{}\"", v.text));
      }
      // Also called with a null target, to store a null reference. The failure message reads
      // target->name(), so it relies on bindRef accepting null.
      if (!t.bindRef(p, target))
        Fail(site, fmt::format("an object with the referenced component, but \"{}\" ({}) has none", v.text,
                               target->name()));
      break;
    }
    case FieldKind::Asset:
      t.setAsset(p, v.isNull ? std::string() : v.text, v.asset);
      break;
    case FieldKind::Record: {
      // A record written in a file is the whole record: fields it leaves out take their defaults.
      t.resetRecord(p);
      // Must follow the reset, which would otherwise wipe these values. recordIndex leads from
      // each stored value back to its field.
      for (std::size_t i = 0; i < v.list.size(); ++i) {
        const RecordField& f = (*t.recordFields)[v.recordIndex[i]];
        ApplyFieldValue(*f.type, f.access(p), v.list[i], resolve, {site.file, site.pointer + "/" + f.name});
      }
      break;
    }
  }
}

// Parsing finishes before anything is written, so JSON of the wrong shape leaves the component
// unchanged. A reference that can't be bound fails later, when earlier elements of a list may
// already be written.
void FieldFromJson(const FieldInfo& field, Component& c, const json& j, const RefResolver& resolve,
                   const JsonSite& site) {
  JsonSite s = site;
  // A caller that gives no pointer gets one made from the field name, such as /speed.
  if (s.pointer.empty()) s.pointer = "/" + field.name;
  const FieldValue v = ParseFieldValue(*field.type, j, s);
  ApplyFieldValue(*field.type, field.Get(c), v, resolve, s);
}

namespace {

json ValueToJson(const FieldType& t, const void* p) {
  switch (t.kind) {
    case FieldKind::Float: return *static_cast<const float*>(p);
    case FieldKind::Int: return *static_cast<const int*>(p);
    case FieldKind::Bool: return *static_cast<const bool*>(p);
    case FieldKind::String: return *static_cast<const std::string*>(p);
    case FieldKind::Vec2: {
      auto& v = *static_cast<const Vec2*>(p);
      return json::array({v.x, v.y});
    }
    case FieldKind::Vec3: {
      auto& v = *static_cast<const Vec3*>(p);
      return json::array({v.x, v.y, v.z});
    }
    case FieldKind::Vec4: {
      auto& v = *static_cast<const Vec4*>(p);
      return json::array({v.x, v.y, v.z, v.w});
    }
    case FieldKind::Color: {
      auto& c = *static_cast<const Color*>(p);
      return json::array({c.r, c.g, c.b, c.a});
    }
    case FieldKind::Quat: {
      // Written as Euler angles, the three-number form that ParseFieldValue takes for rotations.
      const Vec3 e = EulerAngles(*static_cast<const Quat*>(p));
      return json::array({e.x, e.y, e.z});
    }
    case FieldKind::Enum: {
      const int v = t.readEnum(p);
      // A value that has no name in the enum is written as its number.
      if (const char* n = t.enumInfo->NameOf(v)) return n;
      return v;
    }
    case FieldKind::List: {
      json out = json::array();
      // listAt and access take a non-const pointer, hence the cast; the elements are only read
      // here.
      void* mp = const_cast<void*>(p);
      const std::size_t n = t.listSize(p);
      for (std::size_t i = 0; i < n; ++i) out.push_back(ValueToJson(*t.element, t.listAt(mp, i)));
      return out;
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef: {
      GameObject* o = t.readRef(p);
      return o ? json(o->name()) : json(nullptr);
    }
    case FieldKind::Asset: {
      const std::string* path = t.assetPath(p);
      // A missing or empty path becomes null, which reads back as no asset.
      return path && !path->empty() ? json(*path) : json(nullptr);
    }
    case FieldKind::Record: {
      json out = json::object();
      void* mp = const_cast<void*>(p);
      for (auto& f : *t.recordFields) out[f.name] = ValueToJson(*f.type, f.access(mp));
      return out;
    }
  }
  return nullptr;
}

}  // namespace

json FieldToJson(const FieldInfo& field, const Component& c) { return ValueToJson(*field.type, field.Get(c)); }

json ComponentToJson(const Component& c) {
  // A component without a type gives an empty object, not null.
  json out = json::object();
  if (const ComponentType* t = c.type())
    for (auto& f : t->fields) out[f.name] = FieldToJson(f, c);
  return out;
}

}  // namespace av
