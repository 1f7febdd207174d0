/*
 * Checks how queued press, move and release events become per-frame answers. Events fed to an
 * InputSystem wait in a queue until Latch, which works out the down, held and up states that the
 * static Input functions then report. One table of event sequences drives both the pointer and a
 * key, so the two must follow the same rules. Other tests cover the pointer position, latching by
 * the scene at the start of a frame, and the lookup between key names and codes.
 */
#include "platform/input/input.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace av {
namespace {

// One fed event: a press, move or release (for the pointer at a position; for a key the position is
// ignored), or a release of everything.
struct Ev {
  char kind;  // 'D' down, 'M' move, 'U' up, 'R' release all
  float x = 0, y = 0;
};
// The position may be left out for presses and releases, since the button tables do not look at
// it; a move needs one.
Ev D(float x = 0, float y = 0) { return {'D', x, y}; }
Ev M(float x, float y) { return {'M', x, y}; }
Ev U(float x = 0, float y = 0) { return {'U', x, y}; }
Ev R() { return {'R'}; }

// What one frame reports after latching the events fed before it.
struct FrameExpect {
  // May be empty: such a frame must clear the down and up marks of the frame before while a held
  // button stays held.
  std::vector<Ev> fed;
  bool down, held, up;
};

// The frames run in order on one input state, so each expectation builds on the frames before it.
struct Sequence {
  const char* name;
  std::vector<FrameExpect> frames;
};

// Built once and shared by the pointer and key tests. Down and up tell whether a press or release
// took effect during the frame, while held is the state after its last event. So a press and
// release in one frame give down and up without held, and a release and new press while held give
// all three.
const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> seqs = {
      {"nothing fed", {{{}, false, false, false}, {{}, false, false, false}}},
      {"press, hold, release",
       {{{D()}, true, true, false},
        {{}, false, true, false},
        {{}, false, true, false},
        {{U()}, false, false, true},
        {{}, false, false, false}}},
      {"press and release within one frame",
       {{{D(), U()}, true, false, true}, {{}, false, false, false}}},
      {"release and press again within one frame",
       {{{D()}, true, true, false}, {{U(), D()}, true, true, true}, {{}, false, true, false}}},
      {"press, release, press within one frame",
       {{{D(), U(), D()}, true, true, true}, {{U()}, false, false, true}}},
      {"a second press while held is ignored",
       {{{D()}, true, true, false}, {{D()}, false, true, false}, {{U()}, false, false, true}}},
      {"a release while not held is ignored",
       {{{U()}, false, false, false}, {{D(), U(), U()}, true, false, true}}},
      {"moves change no button state",
       {{{M(1, 1)}, false, false, false}, {{D(), M(2, 2)}, true, true, false}, {{M(3, 3)}, false, true, false}}},
      {"release all while held",
       {{{D()}, true, true, false}, {{R()}, false, false, true}, {{}, false, false, false}}},
      {"release all with nothing held", {{{R()}, false, false, false}}},
  };
  return seqs;
}

class InputTest : public ::testing::Test {
 protected:
  // The static Input functions read whichever system is set here. It is cleared again in TearDown,
  // because `input` is a member and the global pointer would otherwise outlive it.
  void SetUp() override { SetGameInput(&input); }
  void TearDown() override { SetGameInput(nullptr); }
  void FeedPointer(const std::vector<Ev>& evs) {
    for (auto& e : evs) {
      if (e.kind == 'D') input.PointerDown(e.x, e.y);
      if (e.kind == 'M') input.PointerMove(e.x, e.y);
      if (e.kind == 'U') input.PointerUp(e.x, e.y);
      if (e.kind == 'R') input.ReleaseAll();
    }
  }
  // Moves have no branch here because a key has no position, so the sequence with moves must give
  // the same answers from its press alone.
  void FeedKey(KeyCode k, const std::vector<Ev>& evs) {
    for (auto& e : evs) {
      if (e.kind == 'D') input.KeyDown(k);
      if (e.kind == 'U') input.KeyUp(k);
      if (e.kind == 'R') input.ReleaseAll();
    }
  }
  InputSystem input;
};

TEST_F(InputTest, PointerLatchingPerFrame) {
  for (auto& seq : Sequences()) {
    // Some sequences end with the button still held; without a reset, the first press of the next
    // one would be ignored as a repeat.
    input.Reset();
    int n = 0;
    for (auto& f : seq.frames) {
      SCOPED_TRACE(std::string(seq.name) + ", frame " + std::to_string(n++));
      FeedPointer(f.fed);
      // Feeding alone changes nothing that Input reports, so the latch has to come between the
      // events and the checks.
      input.Latch();
      EXPECT_EQ(Input::GetMouseButtonDown(0), f.down);
      EXPECT_EQ(Input::GetMouseButton(0), f.held);
      EXPECT_EQ(Input::GetMouseButtonUp(0), f.up);
      // A touch still counts in the frame that releases it: down and held are false there, up is
      // true, and the count is 1.
      EXPECT_EQ(Input::touchCount(), (f.down || f.held || f.up) ? 1 : 0);
      // A pointer press counts as a key going down here, although no key was fed.
      EXPECT_EQ(Input::anyKeyDown(), f.down);
      // Only the primary pointer exists.
      EXPECT_FALSE(Input::GetMouseButtonDown(1) || Input::GetMouseButton(1) || Input::GetMouseButtonUp(2));
    }
  }
}

TEST_F(InputTest, KeyLatchingPerFrame) {
  for (auto& seq : Sequences()) {
    input.Reset();
    int n = 0;
    for (auto& f : seq.frames) {
      SCOPED_TRACE(std::string(seq.name) + ", frame " + std::to_string(n++));
      FeedKey(KeyCode::G, f.fed);
      input.Latch();
      EXPECT_EQ(Input::GetKeyDown(KeyCode::G), f.down);
      EXPECT_EQ(Input::GetKey(KeyCode::G), f.held);
      EXPECT_EQ(Input::GetKeyUp(KeyCode::G), f.up);
      EXPECT_EQ(Input::anyKeyDown(), f.down);
      // Follows held, not down: a key pressed and released within one frame gives anyKeyDown but
      // not anyKey.
      EXPECT_EQ(Input::anyKey(), f.held);
      EXPECT_FALSE(Input::GetKeyDown(KeyCode::H) || Input::GetKey(KeyCode::F) ||
                   Input::GetKeyUp(KeyCode::H));
      EXPECT_FALSE(Input::GetMouseButton(0)) << "keys do not move the pointer";
    }
  }
}

TEST_F(InputTest, KeysAreIndependentAndReleaseAllLetsGoOfEveryKey) {
  input.KeyDown(KeyCode::A);
  input.KeyDown(KeyCode::Escape);
  input.Latch();
  input.KeyUp(KeyCode::A);
  input.KeyDown(KeyCode::F12);
  // The second frame has each key in a different phase: A goes up, Escape stays held without a new
  // press, and F12 goes down.
  input.Latch();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::A));
  EXPECT_FALSE(Input::GetKey(KeyCode::A));
  EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::F12));

  input.PointerDown(5, 5);
  // Queued after the press, so it applies to the pointer as well: the frame reports both down and
  // up for it, and an up for the two keys still held.
  input.ReleaseAll();
  input.Latch();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::F12));
  EXPECT_FALSE(Input::GetKeyUp(KeyCode::A)) << "released the frame before";
  EXPECT_FALSE(Input::anyKey());
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButtonUp(0));

  // None and codes out of range are ignored, never stored.
  input.KeyDown(KeyCode::None);
  input.KeyDown(KeyCode::Count);
  input.KeyDown(static_cast<KeyCode>(250));
  input.Latch();
  EXPECT_FALSE(Input::anyKeyDown());
  EXPECT_FALSE(Input::GetKey(KeyCode::None));
  EXPECT_FALSE(Input::GetKey(static_cast<KeyCode>(250)));
}

TEST_F(InputTest, PositionFollowsTheLastPointerEvent) {
  struct Case {
    std::vector<Ev> fed;
    Vec3 expected;
  };
  // The rows are successive frames of one run with no reset between them, so a row without events
  // expects the position of the row before. When a row has several events, the last one decides.
  const Case cases[] = {
      {{}, {0, 0, 0}},
      {{D(100, 200)}, {100, 200, 0}},
      {{M(110, 220), M(130, 260)}, {130, 260, 0}},
      {{}, {130, 260, 0}},  // kept while nothing is fed
      {{U(140, 270)}, {140, 270, 0}},
      {{M(10.5f, 1919)}, {10.5f, 1919, 0}},  // moves count when not held too
      {{D(1, 2), U(3, 4)}, {3, 4, 0}},
      {{U(7, 8)}, {7, 8, 0}},  // an ignored release still moves the pointer
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(n++));
    FeedPointer(c.fed);
    input.Latch();
    EXPECT_EQ(Input::mousePosition(), c.expected);
  }
}

TEST_F(InputTest, EventsWaitForTheNextLatch) {
  input.PointerDown(1, 1);
  input.KeyDown(KeyCode::Space);
  // Both events are still waiting, so the two checks below must find nothing pressed.
  EXPECT_EQ(input.queued(), 2u);
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
  input.Latch();
  EXPECT_EQ(input.queued(), 0u);
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  input.Reset();
  // Reset takes effect at once: the held states are gone without another Latch.
  EXPECT_FALSE(Input::GetMouseButton(0));
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
}

// A component reads in Update what the input system latched at the start of the same frame;
// events fed during a frame show on the next one.
class PointerReader : public Component {
 public:
  // One entry per Update, with a letter for each of down, held and up and a dash where it is
  // false.
  std::vector<std::string> seen;
  InputSystem* feedDuringUpdate = nullptr;
  // Reads the state first and feeds the release afterwards, so the entry for this frame shows what
  // was latched before Update ran.
  void Update() override {
    std::string s;
    s += Input::GetMouseButtonDown(0) ? 'D' : '-';
    s += Input::GetMouseButton(0) ? 'H' : '-';
    s += Input::GetMouseButtonUp(0) ? 'U' : '-';
    seen.push_back(s);
    if (feedDuringUpdate) {
      feedDuringUpdate->PointerUp(0, 0);
      // Cleared so that the release is fed in one frame only.
      feedDuringUpdate = nullptr;
    }
  }
};

TEST_F(InputTest, TheSceneLatchesAtTheStartOfEachFrame) {
  Scene scene;
  // As a system of the scene, the input is latched by Frame itself, so this test makes no Latch
  // call of its own.
  scene.AddSystem(&input);
  auto& reader = scene.CreateObject("reader").AddComponent<PointerReader>();
  input.PointerDown(10, 10);
  scene.Frame(1.0 / 60);
  reader.feedDuringUpdate = &input;
  scene.Frame(1.0 / 60);
  scene.Frame(1.0 / 60);
  scene.Frame(1.0 / 60);
  // The first frame sees the press, and the second sees it held while feeding the release. That
  // release arrived after the second latch, so it shows in the third frame, and the fourth is
  // empty.
  EXPECT_EQ(reader.seen, (std::vector<std::string>{"DH-", "-H-", "--U", "---"}));
  scene.RemoveSystem(&input);
}

TEST(KeyCodeNames, NamesAndAliasesResolve) {
  struct Case {
    const char* name;
    KeyCode key;
  };
  // Names match without regard to case, a single digit stands for its Alpha key, and some keys
  // have a short alias. The match is on the whole text, so "GG", "10" and " G" with its leading
  // space give None, as does the empty name.
  const Case cases[] = {
      {"G", KeyCode::G},           {"g", KeyCode::G},
      {"A", KeyCode::A},           {"z", KeyCode::Z},
      {"Alpha0", KeyCode::Alpha0}, {"1", KeyCode::Alpha1},
      {"9", KeyCode::Alpha9},      {"space", KeyCode::Space},
      {"Return", KeyCode::Return}, {"Enter", KeyCode::Return},
      {"Escape", KeyCode::Escape}, {"esc", KeyCode::Escape},
      {"Backspace", KeyCode::Backspace}, {"Tab", KeyCode::Tab},
      {"UpArrow", KeyCode::UpArrow}, {"Up", KeyCode::UpArrow},
      {"Down", KeyCode::DownArrow}, {"Left", KeyCode::LeftArrow},
      {"RIGHTARROW", KeyCode::RightArrow}, {"F1", KeyCode::F1},
      {"f10", KeyCode::F10},       {"F12", KeyCode::F12},
      {"F13", KeyCode::None},      {"", KeyCode::None},
      {"GG", KeyCode::None},       {"None", KeyCode::None},
      {"10", KeyCode::None},       {" G", KeyCode::None},
  };
  // The quotes in the message make an empty name or a leading space visible when a row fails.
  for (auto& c : cases) EXPECT_EQ(KeyCodeFromName(c.name), c.key) << '"' << c.name << '"';
}

TEST(KeyCodeNames, EveryCodeHasADistinctNameThatReadsBack) {
  // Holds views and not copies, so the names returned by KeyCodeName have to stay valid for the
  // whole loop.
  std::set<std::string_view> names;
  // Starts at 1 to pass over None and stops before Count, which marks the end of the range and is
  // not a key. A code added without a name of its own fails here.
  for (int i = 1; i < static_cast<int>(KeyCode::Count); ++i) {
    auto k = static_cast<KeyCode>(i);
    std::string_view name = KeyCodeName(k);
    EXPECT_NE(name, "None") << i;
    // The insert reports false when the name is already in the set, which means that two codes
    // share it.
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(KeyCodeFromName(name), k) << name;
  }
  EXPECT_EQ(KeyCodeName(KeyCode::G), "G");
  EXPECT_EQ(KeyCodeName(KeyCode::Alpha3), "Alpha3");
  // Count lies just past the last key, so it gets the same name as no key at all.
  EXPECT_EQ(KeyCodeName(KeyCode::Count), "None");
}

}  // namespace
}  // namespace av
