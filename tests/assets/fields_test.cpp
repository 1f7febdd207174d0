/*
 * Checks, one component field at a time, that a JSON value converts to a field value and back, and
 * that a wrong value is reported with its position and what was expected. The fixture looks up
 * AllKinds in the component registry and adds one to a scene object; the tests write through Set,
 * inspect the component directly and read back through Get. Object references go through a
 * resolver that the test passes in, so these tests need no instantiated template. The rows of a
 * table share one component, while gtest builds a new fixture for each test.
 */
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "tests/assets/content_dir.h"
#include "tests/assets/probes.h"

namespace av::testing {
namespace {
using nlohmann::json;

class FieldsTest : public ::testing::Test {
 protected:
  // Registration comes first because the lookup by name depends on it. A failed ASSERT here makes
  // gtest skip the test body, so the tests can use obj and k without checking them.
  void SetUp() override {
    RegisterProbes();
    type = ComponentRegistry::Get().Find("AllKinds");
    ASSERT_NE(type, nullptr);
    obj = &scene.CreateObject("Holder");
    // The downcast holds because the type was looked up under the name that RegisterProbes gives
    // to AllKinds.
    k = static_cast<AllKinds*>(&type->AddTo(*obj));
  }
  // The default empty resolver is enough for fields that hold no object reference. A failed ASSERT
  // leaves just this helper, so the calling test carries on after an unknown field name; a
  // conversion error leaves it as an AssetError.
  void Set(const std::string& field, const json& j, const RefResolver& r = {}) {
    const FieldInfo* f = type->Field(field);
    ASSERT_NE(f, nullptr) << field;
    FieldFromJson(*f, *k, j, r);
  }
  // The field must exist, since the result of the lookup is dereferenced at once.
  json Get(const std::string& field) { return FieldToJson(*type->Field(field), *k); }
  // Holds the two assets that the tables name without their extension: "Util/Words" finds
  // Util/Words.txt.
  ContentDir dir{ContentDir::Files{{"Util/Words.txt", "alpha\nbeta"}, {"Prefabs/Thing.json", R"({"name": "Thing"})"}}};
  Scene scene;
  const ComponentType* type = nullptr;
  GameObject* obj = nullptr;
  AllKinds* k = nullptr;
};

struct GoodCase {
  const char* field;
  const char* json;
  std::function<void(const AllKinds&)> check;
  // The text "skip" is a third choice: the row then checks reading alone, as the hex colours and
  // the [0, 90, 0] rotation do.
  const char* dumped;  // FieldToJson afterwards (nullptr: same as the input)
};

// Rows for the same field overwrite each other, so their order matters: the last row sets text to
// null after an earlier one loaded it, which shows that null clears a reference.
TEST_F(FieldsTest, EveryKindReadsFromJsonAndWritesBack) {
  const GoodCase cases[] = {
      {"f", "2.5", [](auto& k) { EXPECT_FLOAT_EQ(k.f, 2.5f); }, nullptr},
      {"f", "3", [](auto& k) { EXPECT_FLOAT_EQ(k.f, 3.0f); }, "3.0"},
      {"i", "-7", [](auto& k) { EXPECT_EQ(k.i, -7); }, nullptr},
      {"b", "true", [](auto& k) { EXPECT_TRUE(k.b); }, nullptr},
      {"s", "\"hello\"", [](auto& k) { EXPECT_EQ(k.s, "hello"); }, nullptr},
      {"v2", "[1, -2]", [](auto& k) { EXPECT_EQ(k.v2, Vec2(1, -2)); }, "[1.0,-2.0]"},
      {"v3", "[1, 2, 3.5]", [](auto& k) { EXPECT_EQ(k.v3, Vec3(1, 2, 3.5f)); }, "[1.0,2.0,3.5]"},
      {"v4", "[1, 2, 3, 4]", [](auto& k) { EXPECT_EQ(k.v4, Vec4(1, 2, 3, 4)); }, "[1.0,2.0,3.0,4.0]"},
      {"c", "\"#FF8000\"",
       [](auto& k) {
         EXPECT_FLOAT_EQ(k.c.r, 1);
         // Hex 80 is 128, so green becomes 128 / 255, about 0.502. With six digits there is no
         // alpha in the string, and it reads as 1.
         EXPECT_NEAR(k.c.g, 128 / 255.0f, 1e-6);
         EXPECT_FLOAT_EQ(k.c.b, 0);
         EXPECT_FLOAT_EQ(k.c.a, 1);
       },
       "skip"},
      {"c", "\"#00ff0080\"", [](auto& k) { EXPECT_NEAR(k.c.a, 128 / 255.0f, 1e-6); }, "skip"},
      {"c", "[0.5, 0.25, 1]", [](auto& k) { EXPECT_EQ(k.c, Color(0.5f, 0.25f, 1, 1)); }, "[0.5,0.25,1.0,1.0]"},
      {"c", "[0, 0, 0, 0.5]", [](auto& k) { EXPECT_EQ(k.c, Color(0, 0, 0, 0.5f)); }, "[0.0,0.0,0.0,0.5]"},
      {"q", "[0, 90, 0]", [](auto& k) { EXPECT_NEAR((k.q * vec3::forward).x, 1, 1e-5); }, "skip"},
      {"mood", "\"Sleepy\"", [](auto& k) { EXPECT_EQ(k.mood, Mood::Sleepy); }, nullptr},
      {"ints", "[3, 1, 2]", [](auto& k) { EXPECT_EQ(k.ints, (std::vector<int>{3, 1, 2})); }, nullptr},
      {"ints", "[]", [](auto& k) { EXPECT_TRUE(k.ints.empty()); }, nullptr},
      {"moods", "[\"Angry\", \"Calm\"]", [](auto& k) { EXPECT_EQ(k.moods, (std::vector<Mood>{Mood::Angry, Mood::Calm})); },
       nullptr},
      {"text", "\"Util/Words\"", [](auto& k) { ASSERT_TRUE(k.text); EXPECT_EQ(k.text.get()->text, "alpha\nbeta"); }, nullptr},
      {"prefab", "\"Prefabs/Thing\"", [](auto& k) { ASSERT_TRUE(k.prefab); EXPECT_EQ(k.prefab.get()->root.name, "Thing"); },
       nullptr},
      {"text", "null", [](auto& k) { EXPECT_FALSE(k.text); }, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.json);
    Set(c.field, json::parse(c.json));
    c.check(*k);
    // This has to come before the comparison below, because "skip" is not valid JSON and parsing
    // it would throw.
    if (c.dumped && std::string(c.dumped) == "skip") continue;
    // Parsing and dumping the expected text evens out spacing but keeps integers and floats apart.
    // A float field given 3 dumps as 3.0, which is why that row states its own expected text.
    EXPECT_EQ(Get(c.field).dump(), c.dumped ? json::parse(c.dumped).dump() : json::parse(c.json).dump());
  }
}

// The angles pass through a quaternion and are computed back from it, hence the tolerance instead
// of an exact match.
TEST_F(FieldsTest, WrittenRotationDumpsAsEulerDegrees) {
  Set("q", json::parse("[10, 30, 0]"));
  const json e = Get("q");
  EXPECT_NEAR(e[0].get<float>(), 10, 1e-3);
  EXPECT_NEAR(e[1].get<float>(), 30, 1e-3);
  EXPECT_NEAR(e[2].get<float>(), 0, 1e-3);
}

TEST_F(FieldsTest, ReferencesResolveThroughTheResolverAndDumpAsNames) {
  GameObject& other = scene.CreateObject("Other");
  // "peer" refers to a component, so the object its id resolves to needs an AllKinds of its own.
  auto& otherKinds = static_cast<AllKinds&>(type->AddTo(other));
  RefResolver r = [&](const std::string& id) -> GameObject* {
    if (id == "other") return &other;
    if (id == "self") return obj;
    return nullptr;
  };
  Set("obj", "other", r);
  Set("where", "self", r);
  Set("peer", "other", r);
  Set("objs", json::array({"self", "other"}), r);
  EXPECT_EQ(k->obj.get(), &other);
  EXPECT_EQ(k->where.get(), &obj->transform());
  EXPECT_EQ(k->peer.get(), &otherKinds);
  EXPECT_EQ(Get("obj"), "Other");
  EXPECT_EQ(Get("where"), "Holder");
  EXPECT_EQ(Get("peer"), "Other");
  EXPECT_EQ(Get("objs").dump(), R"(["Holder","Other"])");
  // The nullptr turns into JSON null, which clears the reference without asking for an id.
  Set("obj", nullptr, r);
  EXPECT_EQ(Get("obj"), nullptr);

  // A reference whose target is gone dumps as null.
  Set("obj", "other", r);
  // Both obj and peer point at this object or its component, so both must read as null afterwards.
  // The names other and otherKinds must not be used from here on.
  scene.DestroyImmediate(&other);
  EXPECT_EQ(Get("obj"), nullptr);
  EXPECT_EQ(Get("peer"), nullptr);
}

TEST_F(FieldsTest, ComponentDumpListsEveryField) {
  Set("i", 4);
  const json all = ComponentToJson(*k);
  // Fields that were not set are dumped too, with their defaults: mood as "Calm" and prefab as
  // null.
  EXPECT_EQ(all.size(), type->fields.size());
  EXPECT_EQ(all["i"], 4);
  EXPECT_EQ(all["mood"], "Calm");
  EXPECT_EQ(all["prefab"], nullptr);
}

struct BadField {
  const char* field;
  const char* json;
  // A path from the field down to the faulty element, counted from 0: the null in [1, 2, null, 4]
  // is at "/v4/2".
  const char* position;
  const char* expected;
};

TEST_F(FieldsTest, WrongValuesNameThePositionAndWhatWasExpected) {
  RefResolver r = [&](const std::string& id) -> GameObject* { return id == "holder" ? obj : nullptr; };
  GameObject& plain = scene.CreateObject("Plain");
  // Ignores the id, so the lookup succeeds and the missing component is what fails.
  RefResolver toPlain = [&](const std::string&) -> GameObject* { return &plain; };
  const BadField cases[] = {
      {"f", "\"1\"", "/f", "a number"},
      {"f", "true", "/f", "a number"},
      {"i", "1.5", "/i", "an integer"},
      {"i", "4294967296", "/i", "a 32-bit integer"},
      {"b", "1", "/b", "true or false"},
      {"s", "5", "/s", "a string"},
      {"v2", "[1, 2, 3]", "/v2", "an array of 2 numbers"},
      {"v3", "{\"x\": 1}", "/v3", "an array of 3 numbers"},
      {"v4", "[1, 2, null, 4]", "/v4/2", "a number"},
      {"c", "\"#12345\"", "/c", "\"#RRGGBB\""},
      {"c", "\"#GG0000\"", "/c", "\"#RRGGBB\""},
      {"c", "\"123456\"", "/c", "\"#RRGGBB\""},
      {"c", "[1, 0.5]", "/c", "[r, g, b]"},
      {"c", "[1, 2, 0]", "/c/1", "0..1"},
      {"q", "[0, 90]", "/q", "Euler degrees"},
      {"mood", "\"calm\"", "/mood", "a Mood name (one of Calm, Angry, Sleepy), found \"calm\""},
      {"mood", "3", "/mood", "one of Calm, Angry, Sleepy"},
      {"ints", "5", "/ints", "an array"},
      {"ints", "[1, \"2\"]", "/ints/1", "an integer"},
      {"obj", "\"nobody\"", "/obj", "no \"nobody\""},
      {"obj", "7", "/obj", "the id of an object"},
      {"objs", "[\"holder\", \"ghost\"]", "/objs/1", "no \"ghost\""},
      {"text", "\"Util/Missing\"", "/text", "an existing text asset, found no \"Util/Missing\""},
      {"text", "\"../Util/Words\"", "/text", "no \"../Util/Words\""},
      {"prefab", "3", "/prefab", "an asset path"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " = " + c.json);
    try {
      Set(c.field, json::parse(c.json), r);
      ADD_FAILURE() << "accepted";
    } catch (const AssetError& e) {
      EXPECT_EQ(e.position(), c.position);
      // Looks for a part of the text, so a row need not repeat the whole message.
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.expected();
    }
  }
  // A component reference to an object without that component.
  try {
    Set("peer", "plain", toPlain);
    ADD_FAILURE() << "accepted";
  } catch (const AssetError& e) {
    // The capital matters: "Plain" is the name of the object, while the id passed in was "plain".
    EXPECT_NE(e.expected().find("Plain"), std::string::npos) << e.expected();
  }
}

}  // namespace
}  // namespace av::testing
