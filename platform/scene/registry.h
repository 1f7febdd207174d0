#pragma once
// Component types by name, each with its authoring fields listed once next to the class:
//
//   class Rotate : public Component {
//    public:
//     float speed = 1;
//     Vec3 eulerAngles{0, 90, 0};
//     AV_FIELDS(Rotate, speed, eulerAngles)
//   };
//   registry.Register<Rotate>("Rotate");
//
// A derived class lists its own fields with AV_FIELDS_BASE(Class, Base, ...): the base's come first.
// Field values can be numbers, bools, strings, vectors, colours, enums (by name, see AV_ENUM_NAMES),
// lists of any of these, object or component references (Weak<GameObject>, Weak<T>: by `id` within
// the template), asset references (AssetRef<T>: by asset path) and records: a plain struct that lists
// its own fields with AV_FIELDS is written as an object of those fields (fields left out keep the
// struct's defaults). The template loader, the state dump and tools read these lists; nothing here
// knows the file format.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/scene/scene.h"

namespace av {

// ---- enums by name

struct EnumInfo {
  std::string typeName;
  std::vector<std::pair<std::string, int>> values;
  const char* NameOf(int v) const;            // nullptr when not a named value
  bool ValueOf(std::string_view name, int& out) const;
};

template <class E>
struct EnumTraits;  // specialise with AV_ENUM_NAMES

// AV_ENUM_NAMES(ResourceType, {"Gold", 0}, {"Stone", 1}) at namespace scope of av or the enum.
#define AV_ENUM_NAMES(E, ...)                                            \
  template <>                                                            \
  struct av::EnumTraits<E> {                                             \
    static const ::av::EnumInfo& Info() {                                \
      static const ::av::EnumInfo info{#E, {__VA_ARGS__}};               \
      return info;                                                       \
    }                                                                    \
  }

template <class E>
const char* EnumName(E v) {
  const char* n = EnumTraits<E>::Info().NameOf(static_cast<int>(v));
  return n ? n : "?";
}

// ---- asset references

// A reference to an asset of kind A (a template, material, clip, sprite) by its path. The loader
// fills `asset`; `path` is kept for the dump and tools. A's kind is AssetKindOf<A>::value.
template <class A>
struct AssetRef {
  std::string path;
  std::shared_ptr<const A> asset;
  const A* get() const { return asset.get(); }
  explicit operator bool() const { return asset != nullptr; }
};
template <class A>
struct AssetKindOf;  // { static constexpr const char* value = "template"; }

// ---- field types

enum class FieldKind {
  Float, Int, Bool, String, Vec2, Vec3, Vec4, Color, Quat, Enum, List, ObjectRef, ComponentRef, Asset,
  Record
};

struct FieldType;
// One field of a record: its name, type and where it lives inside the record.
struct RecordField {
  std::string name;
  const FieldType* type;
  std::function<void*(void*)> access;
};

struct FieldType {
  FieldKind kind;
  const EnumInfo* enumInfo = nullptr;     // Enum
  const FieldType* element = nullptr;     // List
  std::size_t (*listSize)(const void*) = nullptr;
  void (*listResize)(void*, std::size_t) = nullptr;
  void* (*listAt)(void*, std::size_t) = nullptr;
  // ObjectRef / ComponentRef: bind to an object (ComponentRef takes the first matching component).
  bool (*bindRef)(void* field, GameObject* target) = nullptr;
  GameObject* (*readRef)(const void* field) = nullptr;
  // Asset: the kind asked for, and how to store a loaded one.
  const char* assetKind = nullptr;
  void (*setAsset)(void* field, std::string path, std::shared_ptr<const void> asset) = nullptr;
  const std::string* (*assetPath)(const void* field) = nullptr;
  // Enum storage width (enums are stored as their underlying integer).
  int (*readEnum)(const void*) = nullptr;
  void (*writeEnum)(void*, int) = nullptr;
  // Record: its fields in declared order, and how to put a record back to its defaults.
  const std::vector<RecordField>* recordFields = nullptr;
  void (*resetRecord)(void*) = nullptr;
};

template <class V, class = void>
struct FieldTypeOf;

#define AV_SIMPLE_FIELD(T, K)                               \
  template <>                                               \
  struct FieldTypeOf<T> {                                   \
    static const FieldType& Get() {                         \
      static const FieldType t{FieldKind::K};               \
      return t;                                             \
    }                                                       \
  }
AV_SIMPLE_FIELD(float, Float);
AV_SIMPLE_FIELD(int, Int);
AV_SIMPLE_FIELD(bool, Bool);
AV_SIMPLE_FIELD(std::string, String);
AV_SIMPLE_FIELD(Vec2, Vec2);
AV_SIMPLE_FIELD(Vec3, Vec3);
AV_SIMPLE_FIELD(Vec4, Vec4);
AV_SIMPLE_FIELD(Color, Color);
AV_SIMPLE_FIELD(Quat, Quat);
#undef AV_SIMPLE_FIELD

template <class E>
struct FieldTypeOf<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::Enum};
      f.enumInfo = &EnumTraits<E>::Info();
      f.readEnum = [](const void* p) { return static_cast<int>(*static_cast<const E*>(p)); };
      f.writeEnum = [](void* p, int v) { *static_cast<E*>(p) = static_cast<E>(v); };
      return f;
    }();
    return t;
  }
};

template <class E>
struct FieldTypeOf<std::vector<E>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::List};
      f.element = &FieldTypeOf<E>::Get();
      f.listSize = [](const void* p) { return static_cast<const std::vector<E>*>(p)->size(); };
      f.listResize = [](void* p, std::size_t n) { static_cast<std::vector<E>*>(p)->resize(n); };
      f.listAt = [](void* p, std::size_t i) -> void* { return &(*static_cast<std::vector<E>*>(p))[i]; };
      return f;
    }();
    return t;
  }
};

template <>
struct FieldTypeOf<Weak<GameObject>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::ObjectRef};
      f.bindRef = [](void* p, GameObject* o) {
        *static_cast<Weak<GameObject>*>(p) = Weak<GameObject>(o);
        return true;
      };
      f.readRef = [](const void* p) { return static_cast<const Weak<GameObject>*>(p)->get(); };
      return f;
    }();
    return t;
  }
};

template <>
struct FieldTypeOf<Weak<Transform>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::ObjectRef};
      f.bindRef = [](void* p, GameObject* o) {
        *static_cast<Weak<Transform>*>(p) = Weak<Transform>(o ? &o->transform() : nullptr);
        return true;
      };
      f.readRef = [](const void* p) -> GameObject* {
        auto* t = static_cast<const Weak<Transform>*>(p)->get();
        return t ? &t->gameObject() : nullptr;
      };
      return f;
    }();
    return t;
  }
};

template <class C>
struct FieldTypeOf<Weak<C>, std::enable_if_t<std::is_base_of_v<Component, C>>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::ComponentRef};
      f.bindRef = [](void* p, GameObject* o) {
        C* c = o ? o->GetComponent<C>() : nullptr;
        *static_cast<Weak<C>*>(p) = Weak<C>(c);
        return c != nullptr || o == nullptr;
      };
      f.readRef = [](const void* p) -> GameObject* {
        auto* c = static_cast<const Weak<C>*>(p)->get();
        return c ? &c->gameObject() : nullptr;
      };
      return f;
    }();
    return t;
  }
};

template <class A>
struct FieldTypeOf<AssetRef<A>> {
  static const FieldType& Get() {
    static const FieldType t = [] {
      FieldType f{FieldKind::Asset};
      f.assetKind = AssetKindOf<A>::value;
      f.setAsset = [](void* p, std::string path, std::shared_ptr<const void> a) {
        auto* r = static_cast<AssetRef<A>*>(p);
        r->path = std::move(path);
        r->asset = std::static_pointer_cast<const A>(a);
      };
      f.assetPath = [](const void* p) { return &static_cast<const AssetRef<A>*>(p)->path; };
      return f;
    }();
    return t;
  }
};

// Records: plain structs (not components) with AV_FIELDS.
template <class R>
class RecordFieldList {
 public:
  explicit RecordFieldList(std::vector<RecordField>& out) : out_(out) {}
  template <class C, class V>
  RecordFieldList& operator()(const char* name, V C::*member) {
    static_assert(std::is_base_of_v<C, R>, "field must belong to the record or a base");
    out_.push_back({name, &FieldTypeOf<V>::Get(), [member](void* r) -> void* {
                      return &(static_cast<R*>(r)->*member);
                    }});
    return *this;
  }

 private:
  std::vector<RecordField>& out_;
};

template <class R>
concept AuthoringRecord = std::is_class_v<R> && !std::is_base_of_v<Component, R> &&
                          std::is_default_constructible_v<R> &&
                          requires(RecordFieldList<R>& l) { R::Fields(l); };

template <class R>
struct FieldTypeOf<R, std::enable_if_t<AuthoringRecord<R>>> {
  static const FieldType& Get() {
    static const std::vector<RecordField> fields = [] {
      std::vector<RecordField> out;
      RecordFieldList<R> list(out);
      R::Fields(list);
      return out;
    }();
    static const FieldType t = [] {
      FieldType f{FieldKind::Record};
      f.recordFields = &fields;
      f.resetRecord = [](void* p) { *static_cast<R*>(p) = R{}; };
      return f;
    }();
    return t;
  }
};

// ---- component types

struct FieldInfo {
  std::string name;
  const FieldType* type;
  std::function<void*(Component&)> access;
  void* Get(Component& c) const { return access(c); }
  const void* Get(const Component& c) const { return access(const_cast<Component&>(c)); }
};

struct ComponentType {
  std::string name;
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::type_index id = typeid(void);
  std::uint8_t steps = kAllSteps;  // the per-frame steps the type overrides
  const FieldInfo* Field(std::string_view n) const;
  // Creates the component on `o` (its Awake runs as AddComponent would run it).
  Component& AddTo(GameObject& o) const;
};

template <class T>
class FieldList {
 public:
  explicit FieldList(std::vector<FieldInfo>& out) : out_(out) {}
  template <class C, class V>
  FieldList& operator()(const char* name, V C::*member) {
    static_assert(std::is_base_of_v<C, T>, "field must belong to the class or a base");
    out_.push_back({name, &FieldTypeOf<V>::Get(), [member](Component& c) -> void* {
                      return &(static_cast<T&>(c).*member);
                    }});
    return *this;
  }

 private:
  std::vector<FieldInfo>& out_;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& Get();

  template <class T>
  ComponentType& Register(std::string name) {
    ComponentType t;
    t.name = std::move(name);
    t.id = typeid(T);
    t.create = [] { return std::unique_ptr<Component>(new T()); };
    t.steps = StepsOf<T>();
    FieldList<T> list(t.fields);
    if constexpr (requires { T::Fields(list); }) T::Fields(list);
    return Add(std::move(t));
  }
  ComponentType& Add(ComponentType t);
  const ComponentType* Find(std::string_view name) const;
  const ComponentType* Find(std::type_index id) const;
  template <class T>
  const ComponentType* Of() const {
    return Find(std::type_index(typeid(T)));
  }
  std::vector<const ComponentType*> All() const;

  template <class T>
  T& Add(GameObject& o) const {
    const ComponentType* t = Of<T>();
    return static_cast<T&>(o.AddComponent(std::unique_ptr<Component>(new T()), t, StepsOf<T>()));
  }

 private:
  std::map<std::string, std::unique_ptr<ComponentType>, std::less<>> byName_;
  std::map<std::type_index, ComponentType*> byId_;
};

// ---- the field-list macros

#define AV_FE_1(m, C, x) m(C, x)
#define AV_FE_2(m, C, x, ...) m(C, x) AV_FE_1(m, C, __VA_ARGS__)
#define AV_FE_3(m, C, x, ...) m(C, x) AV_FE_2(m, C, __VA_ARGS__)
#define AV_FE_4(m, C, x, ...) m(C, x) AV_FE_3(m, C, __VA_ARGS__)
#define AV_FE_5(m, C, x, ...) m(C, x) AV_FE_4(m, C, __VA_ARGS__)
#define AV_FE_6(m, C, x, ...) m(C, x) AV_FE_5(m, C, __VA_ARGS__)
#define AV_FE_7(m, C, x, ...) m(C, x) AV_FE_6(m, C, __VA_ARGS__)
#define AV_FE_8(m, C, x, ...) m(C, x) AV_FE_7(m, C, __VA_ARGS__)
#define AV_FE_9(m, C, x, ...) m(C, x) AV_FE_8(m, C, __VA_ARGS__)
#define AV_FE_10(m, C, x, ...) m(C, x) AV_FE_9(m, C, __VA_ARGS__)
#define AV_FE_11(m, C, x, ...) m(C, x) AV_FE_10(m, C, __VA_ARGS__)
#define AV_FE_12(m, C, x, ...) m(C, x) AV_FE_11(m, C, __VA_ARGS__)
#define AV_FE_13(m, C, x, ...) m(C, x) AV_FE_12(m, C, __VA_ARGS__)
#define AV_FE_14(m, C, x, ...) m(C, x) AV_FE_13(m, C, __VA_ARGS__)
#define AV_FE_15(m, C, x, ...) m(C, x) AV_FE_14(m, C, __VA_ARGS__)
#define AV_FE_16(m, C, x, ...) m(C, x) AV_FE_15(m, C, __VA_ARGS__)
#define AV_FE_17(m, C, x, ...) m(C, x) AV_FE_16(m, C, __VA_ARGS__)
#define AV_FE_18(m, C, x, ...) m(C, x) AV_FE_17(m, C, __VA_ARGS__)
#define AV_FE_19(m, C, x, ...) m(C, x) AV_FE_18(m, C, __VA_ARGS__)
#define AV_FE_20(m, C, x, ...) m(C, x) AV_FE_19(m, C, __VA_ARGS__)
#define AV_FE_21(m, C, x, ...) m(C, x) AV_FE_20(m, C, __VA_ARGS__)
#define AV_FE_22(m, C, x, ...) m(C, x) AV_FE_21(m, C, __VA_ARGS__)
#define AV_FE_23(m, C, x, ...) m(C, x) AV_FE_22(m, C, __VA_ARGS__)
#define AV_FE_24(m, C, x, ...) m(C, x) AV_FE_23(m, C, __VA_ARGS__)
#define AV_FE_25(m, C, x, ...) m(C, x) AV_FE_24(m, C, __VA_ARGS__)
#define AV_FE_26(m, C, x, ...) m(C, x) AV_FE_25(m, C, __VA_ARGS__)
#define AV_FE_27(m, C, x, ...) m(C, x) AV_FE_26(m, C, __VA_ARGS__)
#define AV_FE_28(m, C, x, ...) m(C, x) AV_FE_27(m, C, __VA_ARGS__)
#define AV_FE_29(m, C, x, ...) m(C, x) AV_FE_28(m, C, __VA_ARGS__)
#define AV_FE_30(m, C, x, ...) m(C, x) AV_FE_29(m, C, __VA_ARGS__)
#define AV_FE_31(m, C, x, ...) m(C, x) AV_FE_30(m, C, __VA_ARGS__)
#define AV_FE_32(m, C, x, ...) m(C, x) AV_FE_31(m, C, __VA_ARGS__)
#define AV_FE_N(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19,  \
                _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, N, ...)             \
  AV_FE_##N
#define AV_FOR_EACH(m, C, ...)                                                                   \
  AV_FE_N(__VA_ARGS__, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, \
          14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)                                       \
  (m, C, __VA_ARGS__)
#define AV_FIELD_ENTRY(C, x) f(#x, &C::x);

#define AV_FIELDS(C, ...)               \
  template <class L>                    \
  static void Fields(L& f) {            \
    AV_FOR_EACH(AV_FIELD_ENTRY, C, __VA_ARGS__) \
  }
#define AV_FIELDS_BASE(C, B, ...)       \
  template <class L>                    \
  static void Fields(L& f) {            \
    B::Fields(f);                       \
    AV_FOR_EACH(AV_FIELD_ENTRY, C, __VA_ARGS__) \
  }

}  // namespace av
