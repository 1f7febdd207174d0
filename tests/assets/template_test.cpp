/*
 * Writes small JSON content directories, loads templates from them and instantiates these into a
 * scene, then compares the objects with the JSON: hierarchy, poses, overrides, generated children,
 * references by id and waking. A test creates its ContentDir first, loads a path without its
 * extension through Assets, and hands the template to Instantiate. The last part covers content
 * that must be refused: a table of broken files runs through one parameterised test that goes no
 * further than loading. Errors arrive as AssetError, whose file, position and expectation are
 * compared separately.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/assets/assets.h"
#include "tests/assets/content_dir.h"
#include "tests/assets/probes.h"

namespace av::testing {
namespace {

// Compares with a tolerance because the poses go through float arithmetic and rotations. A failure
// is reported at these lines and not at the caller's.
void ExpectVec(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Lists direct children in sibling order, so comparing the result checks order and number as well
// as names. Grandchildren are left out.
std::vector<std::string> ChildNames(const Transform& t) {
  std::vector<std::string> out;
  for (auto* ch : t.children()) out.push_back(ch->gameObject().name());
  return out;
}

class TemplateTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterProbes(); }
  // Uses EXPECT because gtest's ASSERT macros need a function that returns void. The ContentDir
  // with the file has to exist before this is called, and broken content leaves here as an
  // AssetError from Load.
  GameObject& Make(const std::string& path) {
    auto t = Assets::Get().Load<Template>(path);
    EXPECT_NE(t, nullptr) << path;
    return Instantiate(*t, scene);
  }
  Scene scene;
};

TEST_F(TemplateTest, BuildsHierarchyPoseTagsLayersAndActiveFlags) {
  ContentDir dir({{"Prefabs/House.json", R"({
    "name": "House", "tag": "Building", "layer": 4, "position": [1, 2, 3], "rotation": [0, 90, 0], "scale": 2,
    "components": [{"type": "Marker", "n": 5}],
    "children": [
      {"name": "Roof", "position": [0, 1, 0], "scale": [1, 0.5, 2]},
      {"name": "Door", "active": false, "children": [{"name": "Knob", "components": [{"type": "Marker"}]}]},
      {"name": "Sign", "components": [{"type": "Marker", "enabled": false}]}
    ]})"}});
  GameObject& house = Make("Prefabs/House");
  EXPECT_EQ(house.name(), "House");
  EXPECT_EQ(house.tag(), "Building");
  EXPECT_EQ(house.layer(), 4);
  ExpectVec(house.transform().position(), {1, 2, 3});
  // A single number in "scale" applies to the three axes, so 2 becomes (2, 2, 2).
  ExpectVec(house.transform().localScale(), {2, 2, 2});
  ExpectVec(house.transform().forward(), {1, 0, 0});  // 90 degrees about y faces +x
  ASSERT_NE(house.GetComponent<Marker>(), nullptr);
  EXPECT_EQ(house.GetComponent<Marker>()->n, 5);
  EXPECT_EQ(ChildNames(house.transform()), (std::vector<std::string>{"Roof", "Door", "Sign"}));

  Transform* roof = house.transform().Find("Roof");
  ExpectVec(roof->localScale(), {1, 0.5f, 2});
  // In y this gives 2 + 1 * 2 = 4. The house's turn about y does not move an offset that lies
  // along y.
  ExpectVec(roof->position(), {1, 4, 3});  // parent scale 2 applies to the local offset
  // The tag is not inherited: the parent is tagged "Building", but a child without a tag of its
  // own gets the default.
  EXPECT_EQ(roof->gameObject().tag(), "Untagged");

  GameObject& door = house.transform().Find("Door")->gameObject();
  EXPECT_FALSE(door.activeSelf());
  GameObject& knob = door.transform().Find("Knob")->gameObject();
  EXPECT_TRUE(knob.activeSelf());
  // Knob's own flag is still true; it is inactive because its parent Door is. Code that changes
  // how flags are applied must keep the two apart.
  EXPECT_FALSE(knob.activeInHierarchy());
  // "enabled" stands beside the fields in the JSON although Marker does not list it in AV_FIELDS,
  // so the loader has to treat it separately.
  EXPECT_FALSE(house.transform().Find("Sign")->gameObject().GetComponent<Marker>()->enabled());
  EXPECT_EQ(scene.FindWithTag("Building"), &house);
}

TEST_F(TemplateTest, InstantiateAtWorldPoseAndUnderParent) {
  ContentDir dir({{"Box.json", R"({"name": "Box", "position": [5, 0, 0], "children": [{"name": "Lid", "position": [0, 1, 0]}]})"}});
  auto t = Assets::Get().Load<Template>("Box");
  GameObject& parent = scene.CreateObject("Parent");
  parent.transform().setPosition({0, 10, 0});

  GameObject& underParent = Instantiate(*t, scene, &parent.transform());
  EXPECT_EQ(underParent.transform().parent(), &parent.transform());
  // Without an explicit pose the template's own root position is kept and is local to the parent:
  // (5, 0, 0) under a parent at (0, 10, 0) ends up at (5, 10, 0).
  ExpectVec(underParent.transform().position(), {5, 10, 0});

  GameObject& placed = Instantiate(*t, scene, Vec3{-2, 0, 3}, Euler(0, 180, 0));
  // A given pose replaces the root position from the file and is not added to it; otherwise x
  // would be 3 and not -2.
  ExpectVec(placed.transform().position(), {-2, 0, 3});
  // The children keep their local poses. Lid sits 1 above the root, and the half turn about y
  // leaves that offset unchanged.
  ExpectVec(placed.transform().Find("Lid")->position(), {-2, 1, 3});
  ExpectVec(placed.transform().forward(), {0, 0, -1});

  GameObject& placedUnder = Instantiate(*t, scene, Vec3{1, 1, 1}, Quat{1, 0, 0, 0}, &parent.transform());
  ExpectVec(placedUnder.transform().position(), {1, 1, 1});  // world pose, whatever the parent
  // The local position is worked out from the wanted world position: 1 - 10 = -9 in y, as the
  // parent stands at y = 10.
  ExpectVec(placedUnder.transform().localPosition(), {1, -9, 1});
}

// Places the same template twice, once plain and once with overrides. The plain copy is the
// control: an override that leaked into shared data would show up there.
TEST_F(TemplateTest, NestedTemplateOverridesAddAndChangeComponents) {
  ContentDir dir({
      {"Prefabs/Trees/Tree1.json", R"({
        "name": "Tree", "tag": "Tree", "components": [{"type": "Marker", "n": 1}],
        "children": [{"name": "Trunk", "children": [{"name": "Leaves", "layer": 2}]}]})"},
      {"Prefabs/Grove.json", R"({
        "name": "Grove", "children": [
          {"template": "Prefabs/Trees/Tree1"},
          {"template": "Prefabs/Trees/Tree1", "name": "BigTree", "tag": "Big", "layer": 3, "active": false,
           "position": [4, 0, 0], "rotation": [0, 45, 0], "scale": 3,
           "components": [{"type": "Marker", "n": 9}, {"type": "WakeProbe", "label": "added"}],
           "children": [{"name": "Bird"}],
           "set": {"Trunk/Leaves": {"name": "RedLeaves", "layer": 7, "components": [{"type": "Marker", "n": 2}]},
                   "Trunk": {"position": [0, 2, 0]}}}
        ]})"}});
  GameObject& grove = Make("Prefabs/Grove");
  ASSERT_EQ(grove.transform().childCount(), 2);
  GameObject& plain = grove.transform().GetChild(0)->gameObject();
  GameObject& big = grove.transform().GetChild(1)->gameObject();

  EXPECT_EQ(plain.name(), "Tree");
  EXPECT_EQ(plain.tag(), "Tree");
  EXPECT_EQ(plain.GetComponent<Marker>()->n, 1);
  EXPECT_EQ(ChildNames(plain.transform()), (std::vector<std::string>{"Trunk"}));
  EXPECT_EQ(plain.transform().Find("Trunk")->Find("Leaves")->gameObject().layer(), 2);

  EXPECT_EQ(big.name(), "BigTree");
  EXPECT_EQ(big.tag(), "Big");
  EXPECT_EQ(big.layer(), 3);
  EXPECT_FALSE(big.activeSelf());
  ExpectVec(big.transform().localPosition(), {4, 0, 0});
  ExpectVec(big.transform().localScale(), {3, 3, 3});
  EXPECT_NEAR(big.transform().localEulerAngles().y, 45, 1e-3);
  // A component in an override is matched by type. Tree1 already has a Marker, so its n goes from
  // 1 to 9, while the WakeProbe has no counterpart and is added.
  ASSERT_EQ(big.GetComponents<Marker>().size(), 1u);  // changed, not added
  EXPECT_EQ(big.GetComponent<Marker>()->n, 9);
  ASSERT_NE(big.GetComponent<WakeProbe>(), nullptr);
  EXPECT_EQ(big.GetComponent<WakeProbe>()->label, "added");
  EXPECT_EQ(ChildNames(big.transform()), (std::vector<std::string>{"Trunk", "Bird"}));  // appended
  Transform* trunk = big.transform().Find("Trunk");
  ExpectVec(trunk->localPosition(), {0, 2, 0});
  // A key in "set" is a path of names below the nested root, using the names in the nested file.
  // The object is therefore addressed as "Trunk/Leaves" and found afterwards as RedLeaves.
  GameObject& leaves = trunk->Find("RedLeaves")->gameObject();
  EXPECT_EQ(leaves.layer(), 7);
  // Leaves has no Marker in Tree1, so this one was added through "set".
  EXPECT_EQ(leaves.GetComponent<Marker>()->n, 2);

  // The nested template itself is unchanged by the overrides.
  auto tree = Assets::Get().Load<Template>("Prefabs/Trees/Tree1");
  // Had the overrides been written into the loaded template, the root would now be called BigTree
  // and have Bird as a second child.
  EXPECT_EQ(tree->root.name, "Tree");
  EXPECT_EQ(tree->root.children.size(), 1u);
}

// Generated children become ordinary siblings in the order of the "children" array, with {i}, {x},
// {y} and {z} filled in for each copy. In the item this applies to names, ids and the names of
// nested children.
TEST_F(TemplateTest, GridAndListGenerators) {
  ContentDir dir({{"Wall.json", R"({
    "name": "Wall", "children": [
      {"generate": "grid", "count": [3, 2, 1], "spacing": [1, 0.5, 1], "origin": [10, 0, 0],
       "item": {"name": "Block{i}_{x}_{y}", "id": "b{i}", "position": [0, 0, 0.25],
                "components": [{"type": "Marker", "n": 4}],
                "children": [{"name": "Chip{i}"}]}},
      {"generate": "list", "positions": [[1, 2, 3], [-1.5, 0, 0]],
       "item": {"name": "Post@{x},{y},{z}#{i}"}}
    ]})"}});
  GameObject& wall = Make("Wall");
  const auto names = ChildNames(wall.transform());
  // In the grid x runs fastest, so with a count of [3, 2, 1] the index is x + 3 * y: copy 4 has x
  // = 1 and y = 1. The list starts again at 0, and its placeholders stand for the coordinates
  // themselves.
  EXPECT_EQ(names, (std::vector<std::string>{"Block0_0_0", "Block1_1_0", "Block2_2_0", "Block3_0_1", "Block4_1_1",
                                             "Block5_2_1", "Post@1,2,3#0", "Post@-1.5,0,0#1"}));
  Transform& b4 = *wall.transform().GetChild(4);
  // Origin, grid step and the item's own position add up: 10 + 1 * 1 + 0 = 11 in x, 0 + 1 * 0.5 +
  // 0 = 0.5 in y, and 0.25 in z from the item.
  ExpectVec(b4.localPosition(), {11, 0.5f, 0.25f});
  EXPECT_EQ(b4.gameObject().GetComponent<Marker>()->n, 4);
  EXPECT_EQ(ChildNames(b4), (std::vector<std::string>{"Chip4"}));
  ExpectVec(wall.transform().GetChild(7)->localPosition(), {-1.5f, 0, 0});

  auto t = Assets::Get().Load<Template>("Wall");
  // One Wall, six blocks with a chip each, and two posts make 15 nodes. Generators are thus
  // already expanded in the loaded template, before anything is instantiated.
  EXPECT_EQ(t->nodeCount, 1 + 6 * 2 + 2);
  // The item's id "b{i}" yields b0 to b5 for six copies. Resolve returns a node index of 0 or more
  // when it finds the id and -1 when it does not, so b6 shows where the ids end.
  EXPECT_GE(t->Resolve(0, "b5"), 0);
  EXPECT_EQ(t->Resolve(0, "b6"), -1);
}

// Both files use ids of their own, and two carts are placed so that "wheel" and "root" exist
// twice. An id is looked up in the file that wrote it, and "second/wheel" steps through the id of
// a nested template to an id inside it.
TEST_F(TemplateTest, ReferencesResolveWithinEachFileAndIntoNestedTemplatesById) {
  ContentDir dir({
      {"Cart.json", R"({
        "name": "Cart", "id": "root",
        "components": [{"type": "AllKinds", "obj": "wheel", "peer": "root"}],
        "children": [{"name": "Wheel", "id": "wheel"}]})"},
      {"Train.json", R"({
        "name": "Train", "components": [{"type": "AllKinds", "obj": "second/wheel", "where": "first",
                                          "objs": ["engine", "first", "second/root", null]}],
        "children": [
          {"name": "Engine", "id": "engine"},
          {"template": "Cart", "id": "first", "name": "Cart1"},
          {"template": "Cart", "id": "second", "name": "Cart2",
           "components": [{"type": "AllKinds", "obj": "engine"}]}
        ]})"}});
  GameObject& train = Make("Train");
  auto* k = train.GetComponent<AllKinds>();
  GameObject& cart1 = train.transform().GetChild(1)->gameObject();
  GameObject& cart2 = train.transform().GetChild(2)->gameObject();
  EXPECT_EQ(k->obj.get(), &cart2.transform().Find("Wheel")->gameObject());
  EXPECT_EQ(k->where.get(), &cart1.transform());
  ASSERT_EQ(k->objs.size(), 4u);
  EXPECT_EQ(k->objs[0]->name(), "Engine");
  EXPECT_EQ(k->objs[1].get(), &cart1);
  // "second/root" names the root by its id within Cart, "second" by its id within Train, and both
  // lead to the same object.
  EXPECT_EQ(k->objs[2].get(), &cart2);
  // A null in the list keeps its place as an empty reference, which is why the list has four
  // entries.
  EXPECT_FALSE(k->objs[3]);

  // Each cart's own references stay inside that cart.
  auto* c1 = cart1.GetComponent<AllKinds>();
  EXPECT_EQ(c1->obj.get(), &cart1.transform().Find("Wheel")->gameObject());
  EXPECT_EQ(c1->peer.get(), c1);
  // The override written in Train names Train's "engine".
  auto* c2 = cart2.GetComponent<AllKinds>();
  EXPECT_EQ(c2->obj->name(), "Engine");
  // The override sets obj alone. The peer written in Cart survives and still resolves inside this
  // cart, although the same component now holds references written in two files.
  EXPECT_EQ(c2->peer.get(), c2);
}

// An entry in the log reads label, number of objects in the scene, name of the target. Five
// objects exist: A, B, C, D and Hidden. Seeing 5 already in the first entry proves that no Awake
// ran before the hierarchy was complete.
TEST_F(TemplateTest, AwakeRunsAfterTheWholeHierarchyExistsWithFieldsSet) {
  std::vector<std::string> log;
  // The pointer is static and refers to a local vector, so it is set back to nullptr after Make; a
  // probe waking later would otherwise write to a vector that no longer exists.
  WakeProbe::log = &log;
  ContentDir dir({{"Pair.json", R"({
    "name": "A", "components": [{"type": "WakeProbe", "label": "a", "target": "last"}],
    "children": [{"name": "B", "components": [{"type": "WakeProbe", "label": "b", "target": "first"}]},
                 {"name": "C", "id": "last", "children": [{"name": "D", "id": "first"}]},
                 {"name": "Hidden", "active": false, "components": [{"type": "WakeProbe", "label": "hidden"}]}]})"}});
  Make("Pair");
  WakeProbe::log = nullptr;
  // Both targets come later in the file than the probes that name them, so a bound name here also
  // shows that references are filled in before the first Awake.
  EXPECT_EQ(log, (std::vector<std::string>{"a:5:C", "b:5:D"}));  // the inactive one does not wake
}

TEST_F(TemplateTest, ComponentReferenceToObjectWithoutThatComponentFailsAndLeavesNothing) {
  ContentDir dir({{"Bad.json", R"({"name": "Bad", "components": [{"type": "AllKinds", "peer": "plain"}],
                                   "children": [{"name": "Plain", "id": "plain"}]})"}});
  // Loading is outside the try block because it is expected to succeed: the id "plain" exists.
  // That the object lacks an AllKinds comes out during Instantiate.
  auto t = Assets::Get().Load<Template>("Bad");
  try {
    Instantiate(*t, scene);
    FAIL() << "expected an error";
  } catch (const AssetError& e) {
    EXPECT_NE(e.file().find("Bad.json"), std::string::npos);
    EXPECT_EQ(e.position(), "/components/0/peer");
    EXPECT_NE(e.expected().find("Plain"), std::string::npos) << e.what();
  }
  // A failed Instantiate must take back what it has created, both the root and the child, so that
  // the scene is left as it was.
  EXPECT_EQ(scene.Find("Bad"), nullptr);
  EXPECT_EQ(scene.Find("Plain"), nullptr);
}

TEST_F(TemplateTest, RunawayContentIsRefusedNotFollowed) {
  std::string deep = R"({"name": "Leaf"})";
  // Wraps the leaf 300 times, well past the limit of 200 levels named in the expected message.
  for (int i = 0; i < 300; ++i) deep = R"({"children": [)" + deep + "]}";
  // Generators inside generators multiply: 1000 x 1000 objects.
  const std::string wide = R"({"children": [{"generate": "grid", "count": [1000, 1, 1], "item": {"children": [
      {"generate": "grid", "count": [1000, 1, 1], "item": {}}]}}]})";
  ContentDir dir({{"Deep.json", deep}, {"Wide.json", wide}});
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"Deep", "nested at most 200 deep"}, {"Wide", "at most 200000 objects"}};
  for (auto& c : cases) {
    try {
      // The refusal has to come from Load. Neither grid is large by itself, but 1000 * 1000 copies
      // make a million objects against a limit of 200000, so the count has to be kept across
      // nested generators.
      Assets::Get().Load<Template>(c.path);
      ADD_FAILURE() << c.path;
    } catch (const AssetError& e) {
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.what();
    }
  }
}

// ---- malformed content

struct BadCase {
  // Also becomes the name of the test, so labels must still differ after characters other than
  // letters and digits have been replaced by underscores.
  const char* label;
  std::map<std::string, std::string> files;
  const char* load;      // asset path loaded
  // For nested templates this may be a different file from the one loaded: loading "A" reports
  // B.json when the fault is in B.
  const char* file;      // file the error names (suffix)
  // Takes two forms. Text that cannot be parsed gives line and column, counted from 1; otherwise
  // it is a JSON pointer, with "/" for the document as a whole. A slash inside a key is written as
  // ~1, so "Nope/Leaf" appears as Nope~1Leaf.
  const char* position;  // position reported
  const char* expected;  // part of what was expected
};
// Test names and failure messages show the case's label, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

// Joins the template fixture with gtest's parameter interface, which lets TEST_P read a BadCase
// through GetParam.
class MalformedTemplate : public TemplateTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(MalformedTemplate, NamesFilePositionAndExpectation) {
  const BadCase& c = GetParam();
  ContentDir dir(c.files);
  try {
    // Nothing is instantiated, so these faults have to be found while loading. FAIL on the next
    // line is reached when no error was thrown.
    Assets::Get().Load<Template>(c.load);
    FAIL() << "no error for " << c.label;
  } catch (const AssetError& e) {
    const std::string file = e.file();
    // Compares the end of the path, since the error may put a directory before the name. The
    // length is checked first because the subtraction is unsigned and would wrap around for a
    // shorter path.
    EXPECT_TRUE(file.size() >= strlen(c.file) && file.compare(file.size() - strlen(c.file), strlen(c.file), c.file) == 0)
        << e.what();
    EXPECT_EQ(e.position(), c.position) << e.what();
    EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.what();
    // The position must be in the full message too, so that someone who sees nothing but what()
    // can find the fault.
    EXPECT_NE(std::string(e.what()).find(c.position), std::string::npos);
  }
  // Nothing broken stays cached: loading again fails again.
  EXPECT_THROW(Assets::Get().Load<Template>(c.load), AssetError);
}

const BadCase kBadCases[] = {
    {"syntax", {{"A.json", "{\n  \"name\": \"A\",\n  \"children\": [,]\n}"}}, "A", "A.json", "3:16", "value"},
    {"missing comma", {{"A.json", "{\"name\": \"A\"\n \"tag\": \"x\"}"}}, "A", "A.json", "2:6", "'}'"},
    {"empty file", {{"A.json", ""}}, "A", "A.json", "1:1", "value"},
    {"root not object", {{"A.json", "[1]"}}, "A", "A.json", "/", "an object"},
    {"name type", {{"A.json", R"({"name": 3})"}}, "A", "A.json", "/name", "a name (a string), found 3"},
    {"layer range", {{"A.json", R"({"children": [{"layer": 32}]})"}}, "A", "A.json", "/children/0/layer", "0..31"},
    {"layer float", {{"A.json", R"({"layer": 1.5})"}}, "A", "A.json", "/layer", "an integer 0..31"},
    {"position length", {{"A.json", R"({"position": [1, 2]})"}}, "A", "A.json", "/position", "[x, y, z]"},
    {"position element", {{"A.json", R"({"position": [1, "2", 3]})"}}, "A", "A.json", "/position/1", "a number"},
    {"active type", {{"A.json", R"({"active": "yes"})"}}, "A", "A.json", "/active", "true or false"},
    {"unknown key", {{"A.json", R"({"nmae": "A"})"}}, "A", "A.json", "/nmae", "\"nmae\" is unknown"},
    {"children type", {{"A.json", R"({"children": {}})"}}, "A", "A.json", "/children", "an array of child objects"},
    {"unknown component",
     {{"A.json", R"({"children": [{"components": [{"type": "Nope"}]}]})"}},
     "A", "A.json", "/children/0/components/0/type", "\"Nope\" is unknown"},
    {"component without type", {{"A.json", R"({"components": [{"n": 1}]})"}}, "A", "A.json", "/components/0/type",
     "\"type\""},
    {"unknown field", {{"A.json", R"({"components": [{"type": "Marker", "m": 1}]})"}}, "A", "A.json",
     "/components/0/m", "a field of Marker (n, or enabled)"},
    {"field type", {{"A.json", R"({"components": [{"type": "Marker", "n": "one"}]})"}}, "A", "A.json",
     "/components/0/n", "an integer"},
    {"unknown enum", {{"A.json", R"({"components": [{"type": "AllKinds", "mood": "Happy"}]})"}}, "A", "A.json",
     "/components/0/mood", "one of Calm, Angry, Sleepy"},
    {"enum in list", {{"A.json", R"({"components": [{"type": "AllKinds", "moods": ["Calm", "Sad"]}]})"}}, "A",
     "A.json", "/components/0/moods/1", "one of Calm, Angry, Sleepy"},
    {"missing nested template", {{"A.json", R"({"children": [{"template": "Prefabs/Nope"}]})"}}, "A", "A.json",
     "/children/0/template", "there is no \"Prefabs/Nope\""},
    {"unsafe nested template", {{"A.json", R"({"children": [{"template": "../A"}]})"}}, "A", "A.json",
     "/children/0/template", "there is no \"../A\""},
    {"self inclusion", {{"A.json", R"({"children": [{"template": "A"}]})"}}, "A", "A.json", "/children/0/template",
     "A -> A"},
    {"recursion through another",
     {{"A.json", R"({"children": [{"template": "B"}]})"}, {"B.json", R"({"children": [{"children": [{"template": "A"}]}]})"}},
     "A", "B.json", "/children/0/children/0/template", "A -> B -> A"},
    {"recursion through a template field",
     {{"A.json", R"({"children": [{"template": "B"}]})"},
      {"B.json", R"({"components": [{"type": "AllKinds", "prefab": "A"}]})"}},
     "A", "A.json", "/", "A -> B -> A"},
    {"broken nested file", {{"A.json", R"({"children": [{"template": "B"}]})"}, {"B.json", R"({"layer": -1})"}}, "A",
     "B.json", "/layer", "0..31"},
    {"duplicate id", {{"A.json", R"({"id": "x", "children": [{"id": "y"}, {"id": "x"}]})"}}, "A", "A.json",
     "/children/1/id", "\"x\" is used twice"},
    {"generated duplicate id",
     {{"A.json", R"({"children": [{"generate": "list", "positions": [[0,0,0],[1,0,0]], "item": {"id": "same"}}]})"}},
     "A", "A.json", "/children/0/item/id", "\"same\" is used twice"},
    {"id with slash", {{"A.json", R"({"id": "a/b"})"}}, "A", "A.json", "/id", "without '/'"},
    {"missing reference id", {{"A.json", R"({"components": [{"type": "AllKinds", "obj": "ghost"}]})"}}, "A",
     "A.json", "/components/0/obj", "there is no \"ghost\""},
    {"reference into nested without id",
     {{"A.json", R"({"components": [{"type": "AllKinds", "obj": "inner"}], "children": [{"template": "B"}]})"},
      {"B.json", R"({"id": "inner"})"}},
     "A", "A.json", "/components/0/obj", "there is no \"inner\""},
    {"set unknown descendant", {{"A.json", R"({"children": [{"template": "B", "set": {"Nope/Leaf": {}}}]})"}, {"B.json", "{}"}},
     "A", "A.json", "/children/0/set/Nope~1Leaf", "there is no \"Nope/Leaf\""},
    {"set id not allowed",
     {{"A.json", R"({"children": [{"template": "B", "set": {"C": {"id": "c"}}}]})"}, {"B.json", R"({"children": [{"name": "C"}]})"}},
     "A", "A.json", "/children/0/set/C/id", "\"id\" is unknown"},
    {"unknown generator", {{"A.json", R"({"children": [{"generate": "ring", "item": {}}]})"}}, "A", "A.json",
     "/children/0/generate", "\"ring\" is unknown"},
    {"grid count", {{"A.json", R"({"children": [{"generate": "grid", "count": [2, -1, 1], "item": {}}]})"}}, "A",
     "A.json", "/children/0/count/1", "an integer"},
    {"grid too big", {{"A.json", R"({"children": [{"generate": "grid", "count": [1000, 1000, 1000], "item": {}}]})"}},
     "A", "A.json", "/children/0/count", "at most"},
    {"generator item error",
     {{"A.json", R"({"children": [{"generate": "grid", "count": [1, 1, 1], "item": {"layer": "x"}}]})"}}, "A",
     "A.json", "/children/0/item/layer", "0..31"},
    {"missing asset", {{"A.json", R"({"components": [{"type": "AllKinds", "text": "Util/None"}]})"}}, "A", "A.json",
     "/components/0/text", "no \"Util/None\""},
    // Values out of range: far placements would have the navigation bake or the physics ask for the
    // impossible, far field numbers do not fit what the game computes with.
    {"grid spacing out of range",
     {{"A.json", R"({"children": [{"generate": "grid", "count": [2, 1, 1], "spacing": [4294967295, 0, 0], "item": {}}]})"}},
     "A", "A.json", "/children/0/spacing/0", "a number from -10000 to 10000, found 4294967295"},
    {"grid reaching out of range",
     {{"A.json", R"({"children": [{"generate": "grid", "count": [1000, 1, 1], "spacing": [20, 0, 0], "item": {}}]})"}},
     "A", "A.json", "/children/0/spacing", "the last copy would be at [19980, 0, 0]"},
    {"grid origin out of range",
     {{"A.json", R"({"children": [{"generate": "grid", "count": [1, 1, 1], "origin": [0, -20000, 0], "item": {}}]})"}},
     "A", "A.json", "/children/0/origin/1", "a number from -10000 to 10000"},
    {"list position out of range",
     {{"A.json", R"({"children": [{"generate": "list", "positions": [[0, 0, 0], [0, 0, 1e6]], "item": {}}]})"}},
     "A", "A.json", "/children/0/positions/1/2", "a number from -10000 to 10000"},
    {"list copy moved out of range",
     {{"A.json", R"({"children": [{"generate": "list", "positions": [[9000, 0, 0]], "item": {"position": [2000, 0, 0]}}]})"}},
     "A", "A.json", "/children/0", "copy 0 would be at [11000, 0, 0]"},
    {"position out of range", {{"A.json", R"({"children": [{"position": [1, 2, -1e5]}]})"}}, "A", "A.json",
     "/children/0/position/2", "a number from -10000 to 10000"},
    {"rotation out of range", {{"A.json", R"({"rotation": [0, 1e9, 0]})"}}, "A", "A.json", "/rotation/1",
     "a number from -10000 to 10000"},
    {"scale out of range", {{"A.json", R"({"scale": 65536})"}}, "A", "A.json", "/scale", "a number from -10000 to 10000"},
    {"float field out of range", {{"A.json", R"({"components": [{"type": "AllKinds", "f": 3e38}]})"}}, "A", "A.json",
     "/components/0/f", "a number from -1000000 to 1000000"},
    {"vector field out of range", {{"A.json", R"({"components": [{"type": "AllKinds", "v3": [1, -4294967295, 0]}]})"}},
     "A", "A.json", "/components/0/v3/1", "a number from -1000000 to 1000000"},
    {"int field out of range", {{"A.json", R"({"components": [{"type": "AllKinds", "i": 4294967295}]})"}}, "A",
     "A.json", "/components/0/i", "a 32-bit integer"},
    {"number beyond a double", {{"A.json", R"({"position": [1e400, 0, 0]})"}}, "A", "A.json", "/",
     "numbers within the range of a double"},
    {"nested beyond any content",
     {{"A.json", R"({"components": [{"type": "AllKinds", "ints": )" + std::string(5000, '[') + std::string(5000, ']') + "}]}"}},
     "A", "A.json", "/", "nested at most 1000 deep"},
};

// Runs the test once per row of the table. The lambda names the instances, so a failure shows the
// label instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedTemplate, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) {
                           std::string n = info.param.label;
                           // gtest accepts letters, digits and underscores in these names, so
                           // "name type" becomes "name_type". The cast is needed because isalnum
                           // is undefined for negative char values.
                           for (auto& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace av::testing
