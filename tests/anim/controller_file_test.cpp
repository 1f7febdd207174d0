// Reading controller files: what a good one gives, and what each kind of mistake reports.
#include <gtest/gtest.h>

#include "platform/assets/assets.h"
#include "tests/anim/anim_fixture.h"
#include "tests/assets/content_dir.h"

namespace av::testing {
namespace {

// Checks what reading an animator controller from JSON gives for a good text and what it reports
// for a bad one. The first test reads kGood and checks the result field by field, including list
// order and names turned into indices. The second runs a table of broken texts and compares the
// AssetError thrown with the file, position and wording expected. The third goes through Assets
// instead, which adds file lookup, missing files and JSON syntax errors. kGood serves the first
// and third tests, so a change to it must suit both.
const char* kGood = R"({
  "parameters": [{"name": "Go", "type": "trigger"}, {"name": "Fast", "type": "bool", "default": true},
                 {"name": "Level", "type": "int", "default": 3}, {"name": "Blend", "type": "float", "default": 0.5}],
  "clips": {
    "Still": {"length": 1, "curves": [{"part": "Body", "property": "scale", "keys": [[0, [1, 1, 1]]]}]},
    "Wave": {"length": 2, "relative": true,
             "curves": [{"part": "ArmL", "property": "rotation", "interpolation": "smooth",
                         "keys": [[0, [0, 0, 0]], [1, [90, 0, 0]], [2, [0, 0, 0]]]}],
             "events": [{"time": 1.5, "function": "B"}, {"time": 0.5, "function": "A", "int": 7, "string": "x"}]}
  },
  "states": [{"name": "Still", "clip": "Still"}, {"name": "Wave", "clip": "Wave", "loop": true, "speed": 1.5}],
  "defaultState": "Wave",
  "transitions": [{"from": "Any", "to": "Still", "conditions": [{"parameter": "Go", "mode": "trigger"}]},
                  {"from": "Still", "to": "Wave", "exitTime": 1, "offset": 0.25,
                   "conditions": [{"parameter": "Level", "mode": "greater", "value": 2}]}]
})";

TEST(ControllerFile, ReadsEverySection) {
  auto c = Controller(kGood);
  ASSERT_EQ(c->parameters.size(), 4u);
  EXPECT_EQ(c->parameters[1].type, AnimParamType::Bool);
  // Bool, int and float defaults share one float field, so the JSON value true comes back as 1.
  EXPECT_EQ(c->parameters[1].defaultValue, 1.f);
  EXPECT_EQ(c->parameters[2].defaultValue, 3.f);
  EXPECT_EQ(c->parameters[3].defaultValue, 0.5f);
  ASSERT_EQ(c->states.size(), 2u);
  // The file gives a name and the reader turns it into a position. "Wave" is second in the list,
  // hence 1, which a plain fallback to the first state would not produce.
  EXPECT_EQ(c->defaultState, 1);
  const AnimState& wave = c->states[1];
  EXPECT_TRUE(wave.loop);
  EXPECT_FALSE(c->states[0].loop);
  EXPECT_FLOAT_EQ(wave.speed, 1.5f);
  // A state holds its clip as an index into clips. Going through that index checks the link and
  // keeps the test independent of the order in which clips are stored.
  const AnimClip& clip = c->clips[static_cast<std::size_t>(wave.clip)];
  EXPECT_EQ(clip.name, "Wave");
  EXPECT_TRUE(clip.relative);
  EXPECT_FLOAT_EQ(clip.length, 2);
  ASSERT_EQ(clip.curves.size(), 1u);
  EXPECT_EQ(clip.curves[0].interpolation, AnimInterpolation::Smooth);
  EXPECT_EQ(clip.curves[0].property, AnimProperty::Rotation);
  // Events come sorted by time whatever their order in the file.
  ASSERT_EQ(clip.events.size(), 2u);
  // kGood lists B at 1.5 before A at 0.5, so A in front proves the sort. Checking its int and
  // string as well shows that an event's data moves with it.
  EXPECT_EQ(clip.events[0].function, "A");
  EXPECT_EQ(clip.events[0].intParameter, 7);
  EXPECT_EQ(clip.events[0].stringParameter, "x");
  EXPECT_EQ(clip.events[1].function, "B");
  ASSERT_EQ(c->transitions.size(), 2u);
  // "Any" is not a state and has no index; -1 stands for it, which cannot clash with a real
  // position.
  EXPECT_EQ(c->transitions[0].from, -1);
  EXPECT_TRUE(c->transitions[1].hasExitTime);
  EXPECT_FLOAT_EQ(c->transitions[1].offset, 0.25f);
  EXPECT_EQ(c->transitions[1].conditions[0].mode, AnimConditionMode::Greater);
}

// One malformed controller and the error it must cause. The position is compared whole but the
// expectation by a fragment, so a message can be reworded around that fragment without touching
// the table.
struct BadCase {
  const char* label;
  const char* json;
  // List entries count from 0 and a key is a [time, vector] pair, so "/clips/C/curves/0/keys/1/0"
  // is the time of the second key, the 0.2 that follows 0.5. A missing entry is reported where it
  // should have stood, and a duplicate at the later of the two, as in "/states/1/name".
  const char* position;  // JSON pointer reported
  const char* expected;  // part of the expectation text
};

// A minimal valid controller is {"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}]}.
const BadCase kBad[] = {
    {"not an object", R"([1])", "/", "controller object"},
    {"unknown top key", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}], "state": 1})",
     "/state", "known keys"},
    {"no states", R"({"clips": {"C": {"length": 1}}})", "/states", "non-empty list of states"},
    {"empty states", R"({"clips": {"C": {"length": 1}}, "states": []})", "/states", "non-empty list of states"},
    {"state without name", R"({"clips": {"C": {"length": 1}}, "states": [{"clip": "C"}]})", "/states/0/name", "name"},
    {"duplicate state", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}, {"name": "S", "clip": "C"}]})",
     "/states/1/name", "not used before"},
    {"state named Any", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "Any", "clip": "C"}]})", "/states/0/name",
     "other than \"Any\""},
    {"missing clip", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "D"}]})", "/states/0/clip",
     "no 'D'"},
    {"negative state speed", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C", "speed": -1}]})",
     "/states/0/speed", "0 or more"},
    {"loop not a bool", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C", "loop": 1}]})",
     "/states/0/loop", "true or false"},
    {"unknown default state", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}], "defaultState": "T"})",
     "/defaultState", "no 'T'"},
    {"zero length", R"({"clips": {"C": {"length": 0}}, "states": [{"name": "S", "clip": "C"}]})", "/clips/C/length",
     "greater than 0"},
    {"no length", R"({"clips": {"C": {}}, "states": [{"name": "S", "clip": "C"}]})", "/clips/C/length", "length"},
    {"bad property", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "colour", "keys": [[0, [0,0,0]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/property", "\"position\", \"rotation\", \"scale\""},
    {"bad interpolation", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "scale", "interpolation": "cubic", "keys": [[0, [0,0,0]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/interpolation", "\"linear\", \"smooth\""},
    {"no keys", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "scale", "keys": []}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/keys", "non-empty list of keys"},
    {"keys out of order", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "scale", "keys": [[0.5, [1,1,1]], [0.2, [1,1,1]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/keys/1/0", "increasing order"},
    {"key past the end", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "scale", "keys": [[1.5, [1,1,1]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/keys/0/0", "from 0 to the clip's length"},
    {"short vector", R"({"clips": {"C": {"length": 1, "curves": [{"part": "Body", "property": "scale", "keys": [[0, [1,1]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/0/keys/0/1", "[x, y, z]"},
    {"two curves on one property", R"({"clips": {"C": {"length": 1, "curves": [
        {"part": "Body", "property": "scale", "keys": [[0, [1,1,1]]]}, {"part": "Body", "property": "scale", "keys": [[0, [2,2,2]]]}]}},
        "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/curves/1", "one curve per part and property"},
    {"event past the end", R"({"clips": {"C": {"length": 1, "events": [{"time": 2, "function": "F"}]}}, "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/events/0/time", "from 0 to the clip's length"},
    {"event without function", R"({"clips": {"C": {"length": 1, "events": [{"time": 0.5}]}}, "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/events/0/function", "function"},
    {"event int not whole", R"({"clips": {"C": {"length": 1, "events": [{"time": 0.5, "function": "F", "int": 1.5}]}}, "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/events/0/int", "whole number"},
    {"event string not text", R"({"clips": {"C": {"length": 1, "events": [{"time": 0.5, "function": "F", "string": 3}]}}, "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/events/0/string", "a text"},
    {"unknown event key", R"({"clips": {"C": {"length": 1, "events": [{"time": 0.5, "function": "F", "float": 3}]}}, "states": [{"name": "S", "clip": "C"}]})",
     "/clips/C/events/0/float", "known keys"},
    {"bad parameter type", R"({"parameters": [{"name": "P", "type": "string"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}]})",
     "/parameters/0/type", "\"trigger\", \"bool\", \"int\", \"float\""},
    {"duplicate parameter", R"({"parameters": [{"name": "P", "type": "bool"}, {"name": "P", "type": "int"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}]})",
     "/parameters/1/name", "not used before"},
    {"trigger with default", R"({"parameters": [{"name": "P", "type": "trigger", "default": true}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}]})",
     "/parameters/0/default", "no default for a trigger"},
    {"int default not whole", R"({"parameters": [{"name": "P", "type": "int", "default": 0.5}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}]})",
     "/parameters/0/default", "whole number"},
    {"transition to nowhere", R"({"parameters": [{"name": "P", "type": "trigger"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "T", "conditions": [{"parameter": "P", "mode": "trigger"}]}]})",
     "/transitions/0/to", "no 'T'"},
    {"transition from nowhere", R"({"parameters": [{"name": "P", "type": "trigger"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "X", "to": "S", "conditions": [{"parameter": "P", "mode": "trigger"}]}]})",
     "/transitions/0/from", "no 'X'"},
    {"undeclared parameter", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "conditions": [{"parameter": "Q", "mode": "trigger"}]}]})",
     "/transitions/0/conditions/0/parameter", "no 'Q'"},
    {"mode of another type", R"({"parameters": [{"name": "P", "type": "bool"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "conditions": [{"parameter": "P", "mode": "trigger"}]}]})",
     "/transitions/0/conditions/0/mode", "\"if\" or \"ifNot\""},
    {"float equality", R"({"parameters": [{"name": "P", "type": "float"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "conditions": [{"parameter": "P", "mode": "equals", "value": 1}]}]})",
     "/transitions/0/conditions/0/mode", "\"greater\" or \"less\""},
    {"comparison without value", R"({"parameters": [{"name": "P", "type": "int"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "conditions": [{"parameter": "P", "mode": "equals"}]}]})",
     "/transitions/0/conditions/0/value", "value to compare"},
    {"value on a bool", R"({"parameters": [{"name": "P", "type": "bool"}], "clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "conditions": [{"parameter": "P", "mode": "if", "value": true}]}]})",
     "/transitions/0/conditions/0/value", "no value"},
    {"unconditional transition", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}, {"name": "T", "clip": "C"}],
        "transitions": [{"from": "S", "to": "T"}]})",
     "/transitions/0", "a condition or an exit time"},
    {"exit time on any", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}],
        "transitions": [{"from": "Any", "to": "S", "exitTime": 1}]})",
     "/transitions/0/exitTime", "no exit time on an \"Any\""},
    {"offset past the end", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}, {"name": "T", "clip": "C"}],
        "transitions": [{"from": "S", "to": "T", "exitTime": 1, "offset": 2}]})",
     "/transitions/0/offset", "from 0 to 1"},
    {"self switch on a state transition", R"({"clips": {"C": {"length": 1}}, "states": [{"name": "S", "clip": "C"}, {"name": "T", "clip": "C"}],
        "transitions": [{"from": "S", "to": "T", "exitTime": 1, "canTransitionToSelf": true}]})",
     "/transitions/0/canTransitionToSelf", "only on \"Any\""},
};

// A new row should be valid except for the one mistake it is about, because a second mistake could
// be reported first and hide the one meant.
TEST(ControllerFile, MalformedFilesNameFilePositionAndExpectation) {
  for (const BadCase& c : kBad) {
    SCOPED_TRACE(c.label);
    // The try sits inside the loop, so the rows after a caught error still run. An exception of
    // another type is not caught here: it ends the loop and fails the test with the remaining rows
    // unchecked.
    try {
      Controller(c.json);
      // Reached when nothing was thrown. ADD_FAILURE records the failure without leaving the test,
      // so one wrongly accepted text does not hide the rows after it.
      ADD_FAILURE() << "accepted";
    } catch (const AssetError& e) {
      // The rows hold JSON text and no file name, so this name has to come from the Controller
      // helper; the two must change together.
      EXPECT_EQ(e.file(), "test.anim.json");
      EXPECT_EQ(e.position(), c.position);
      // find gives npos when the fragment is absent. The full text is printed then, since the
      // comparison alone would show two numbers and not what the message said.
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << "expected text: " << e.expected();
    }
  }
}

TEST(ControllerFile, LoadsAsAnAssetAndReportsSyntaxErrorsWithTheFile) {
  // The keys carry the full file ending, unlike the paths given to Load. The line breaks written
  // into Broken matter: they put its fault, a "name" with no value, on the second line.
  ContentDir dir({{"Animations/Good.anim.json", kGood},
                  {"Animations/Broken.anim.json", "{\"states\": [\n  {\"name\": }\n]}"},
                  {"Animations/Wrong.anim.json", R"({"clips": {}, "states": [{"name": "S", "clip": "C"}]})"}});
  RegisterAnimAssets(Assets::Get());
  // The path has no ".anim.json" although the file does, so the ending is supplied during the
  // load.
  auto good = Assets::Get().Load<AnimatorController>("Animations/Good");
  ASSERT_NE(good, nullptr);
  // The name is the path as requested; the JSON itself has no name at its top level.
  EXPECT_EQ(good->name, "Animations/Good");
  // A file that does not exist is not reported by an exception: the caller gets null and has to
  // check for it. Broken and Wrong do exist, and they throw.
  EXPECT_EQ(Assets::Get().Load<AnimatorController>("Animations/Missing"), nullptr);
  try {
    Assets::Get().Load<AnimatorController>("Animations/Broken");
    ADD_FAILURE() << "syntax error accepted";
  } catch (const AssetError& e) {
    // A search and not a comparison, because folders may stand in front. The ending must be there,
    // although the load was asked for without it.
    EXPECT_NE(e.file().find("Broken.anim.json"), std::string::npos);
    // rfind with a start of 0 can match at the very front and nowhere else, so this asks whether
    // the position begins with "2:". A syntax error is placed by line, as there is no parsed
    // document for a JSON pointer to point into. What follows the colon is left open.
    EXPECT_EQ(e.position().rfind("2:", 0), 0u) << e.position();
  }
  try {
    // Wrong is proper JSON, so it gets past the parser. What fails is the link from state S to a
    // clip "C" that the empty "clips" does not hold, and the position is a JSON pointer again.
    Assets::Get().Load<AnimatorController>("Animations/Wrong");
    ADD_FAILURE() << "missing clip accepted";
  } catch (const AssetError& e) {
    EXPECT_NE(e.file().find("Wrong.anim.json"), std::string::npos);
    EXPECT_EQ(e.position(), "/states/0/clip");
  }
}

}  // namespace
}  // namespace av::testing
