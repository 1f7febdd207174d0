// The whole run, in process: command line, content, store, scene, loop, scenario and dump.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/game_app.h"
#include "app/options.h"
#include "core/resource_loader.h"
#include "platform/input/input.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/registry.h"

namespace av {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Walks while the primary pointer is held, towards the drag from where it went down.
class TestWalker : public Component {
 public:
  // Units per second. Listed in AV_FIELDS so that a scene file can set it; the scene that SetUp
  // writes gives 5.
  float speed = 4;
  AV_FIELDS(TestWalker, speed)
  Vec2 anchor{0, 0};
  // The anchor is stored before the drag is measured, so the drag is zero in the frame of the
  // press and the walker stands still.
  void Update() override {
    if (Input::GetMouseButtonDown(0)) anchor = Vec2(Input::mousePosition());
    if (!Input::GetMouseButton(0)) return;
    Vec2 d = Vec2(Input::mousePosition()) - anchor;
    // A drag shorter than one pixel is ignored; normalizing a zero vector would divide by zero and
    // spoil the position.
    if (glm::length(d) < 1) return;
    d = glm::normalize(d);
    // Screen x becomes world x and screen y becomes world z. The direction is normalized, so a
    // longer drag does not walk faster.
    transform().setPosition(transform().position() + Vec3(d.x, 0, d.y) * speed * Time::deltaTime());
  }
};

// Loads a template that does not exist when it wakes, as the game's managers load theirs.
class TemplateUser : public Component {
 public:
  void Awake() override { ResourceLoader::LoadPrefab("Prefabs/Nowhere"); }
};

// Gives each test its own folder with a content tree and a place for the data. Runs within one
// test share both, so files written for one run are still there for the next.
class RunGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Components must be registered before a scene that names them is loaded. SetUp runs before
    // each test, so within one process the same names are registered repeatedly.
    RegisterAllComponents();
    ComponentRegistry::Get().Register<TestWalker>("TestWalker");
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folders.
    root = fs::temp_directory_path() / ("av_run_game_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended early may have left a folder of this name behind.
    fs::remove_all(root);
    fs::create_directories(root / "content/Scenes");
    // The scene that runs when no --scene is given. The other tests rely on its parts: one object
    // tagged Player to walk, a Flag tagged Goal as a target, and a button named Go to tap.
    Write("content/Scenes/Main.json", R"({"name": "Main", "children": [
        {"name": "Managers", "components": [{"type": "AnimationManager"}]},
        {"name": "Hero", "tag": "Player", "components": [{"type": "TestWalker", "speed": 5}]},
        {"name": "Flag", "tag": "Goal", "position": [-3, 0, 4]},
        {"name": "Canvas", "components": [{"type": "RectTransform"}, {"type": "Canvas"}], "children": [
          {"name": "Go", "components": [
            {"type": "RectTransform", "anchorMin": [0.5, 0.1], "anchorMax": [0.5, 0.1], "sizeDelta": [200, 80]},
            {"type": "Image"}, {"type": "Button"}]}]}
      ]})");
  }
  void TearDown() override { fs::remove_all(root); }
  // Makes missing parent folders and replaces an existing file. The stream is a temporary, so it
  // is flushed and closed by the end of its statement and a run that follows reads the whole text.
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << text;
  }
  // Plays the program's main path in process: the result is the exit code of ParseOptions if it
  // gives one, and otherwise that of RunGame. A caller sees one number and tells the two apart by
  // the text in err.
  int Run(std::vector<std::string> args) {
    std::vector<const char*> argv{"ambervoss", "--headless", "--content"};
    // argv holds bare pointers into these strings, so they need names that live until RunGame
    // returns.
    const std::string content = (root / "content").string(), data = (root / "data").string();
    argv.push_back(content.c_str());
    argv.push_back("--data-dir");
    argv.push_back(data.c_str());
    // By reference: pointers into a copy made for each turn of the loop would dangle.
    for (auto& a : args) argv.push_back(a.c_str());
    Options opt;
    std::ostringstream out;
    // Emptied for each run, so a check on err sees the messages of the latest run alone.
    err.str("");
    if (auto code = ParseOptions(static_cast<int>(argv.size()), argv.data(), opt, out, err)) return *code;
    return RunGame(opt, out, err);
  }
  // A missing or malformed file makes the parse throw, which fails the test.
  json ReadJson(const fs::path& p) {
    std::ifstream in(p);
    return json::parse(in);
  }
  fs::path root;
  std::ostringstream err;
};

// Ten seconds in steps of 1/60 s are 600 frames, so the frame count is checked exactly and the
// time to within rounding.
TEST_F(RunGameTest, TimedRunWritesTheDump) {
  const std::string dump = (root / "s.json").string();
  ASSERT_EQ(Run({"--seconds", "10", "--dump-state", dump}), 0) << err.str();
  const json d = ReadJson(dump);
  EXPECT_NEAR(d["time"].get<double>(), 10.0, 1e-6);
  EXPECT_EQ(d["frames"], 600);
  EXPECT_EQ(d["objects"]["Player"], 1);
  EXPECT_TRUE(d["prefs"].is_object());
}

// The path of the middle dump is spliced into the script between two raw strings. One dump comes
// from that last step and the other from --dump-state at the end of the run.
TEST_F(RunGameTest, EveryStepKindRuns) {
  const std::string dump = (root / "end.json").string(), mid = (root / "mid.json").string();
  Write("script.json", R"({"steps": [
      {"wait": 0.2},
      {"press": [100, 100]}, {"move": [100, 300]}, {"wait": 0.5}, {"release": true},
      {"expect": {"/objects/Player": 1}},
      {"key": "G"},
      {"tap": "Go"},
      {"walkTo": [4, 1]},
      {"walkTo": {"tag": "Goal", "name": "Flag"}},
      {"dump": ")" + mid + R"("}
    ]})");
  ASSERT_EQ(Run({"--script", (root / "script.json").string(), "--dump-state", dump}), 0) << err.str();
  const json d = ReadJson(mid);
  // The two waits add up to 0.7 s, or 42 frames, so more than 60 shows that the walks took game
  // time as well.
  EXPECT_GT(d["frames"].get<int>(), 60);
  EXPECT_TRUE(fs::exists(dump));
}

// Code 2 stands for a run that cannot begin as asked, 3 for a script that ran and failed, and 1
// for content that could not be loaded. Each look at err belongs to the Run just above it.
TEST_F(RunGameTest, ExitCodes) {
  Write("bad.json", R"({"steps": [{"fly": 1}]})");
  Write("fail.json", R"({"steps": [{"walkTo": {"tag": "Nothing"}, "timeout": 1}]})");
  Write("expect.json", R"({"steps": [{"expect": {"/objects/Player": 2}}]})");
  EXPECT_EQ(Run({"--script", (root / "bad.json").string()}), 2);
  EXPECT_NE(err.str().find("step 1: unknown step \"fly\""), std::string::npos) << err.str();
  EXPECT_EQ(Run({"--script", (root / "missing.json").string()}), 2);
  EXPECT_EQ(Run({"--script", (root / "fail.json").string()}), 3);
  EXPECT_NE(err.str().find("step 1 (walkTo): timed out after 1 s"), std::string::npos) << err.str();
  EXPECT_EQ(Run({"--script", (root / "expect.json").string()}), 3);
  EXPECT_NE(err.str().find("/objects/Player is 1, expected 2"), std::string::npos) << err.str();
  EXPECT_EQ(Run({}), 2);  // headless with nothing to end the run
  EXPECT_EQ(Run({"--seconds", "1", "--scene", "Scenes/Nope"}), 1);
  EXPECT_NE(err.str().find("no scene 'Scenes/Nope'"), std::string::npos) << err.str();
}

TEST_F(RunGameTest, ScriptsThatCannotBeReadSafelyExitWithTwo) {
  // Four levels surround the inner arrays: the document, the steps array, the step and its expect
  // object. So nested(60) is exactly 64 deep, the most that is accepted.
  auto nested = [](int depth) {
    return R"({"steps": [{"expect": {"/objects": )" + std::string(depth, '[') + std::string(depth, ']') + "}}]}";
  };
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // The numbers lie beyond the largest double, about 1.8e308. In the last row 70 objects sit
  // inside three outer levels, which makes 73. The tests run in process, so a crash on deep
  // nesting would take the whole test program down.
  const Case cases[] = {
      {"a number beyond a double", R"({"steps": [{"wait": 1e400}]})", "number overflow parsing '1e400'"},
      {"a negative one", R"({"steps": [{"wait": 1}, {"expect": {"/time": -1e999}}]})", "number overflow"},
      {"nested 10000 deep", nested(10000), "nested more than 64 deep"},
      {"nested 100000 deep", nested(100000), "nested more than 64 deep"},
      {"objects nested deep", R"({"steps": [{"wait": 1, "x": )" + [] {
         std::string o;
         for (int i = 0; i < 70; ++i) o += R"({"a": )";
         return o + "1" + std::string(70, '}');
       }() + "}]}",
       "nested more than 64 deep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("script.json", c.text);
    EXPECT_EQ(Run({"--script", (root / "script.json").string()}), 2);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // Nesting as deep as a script may go is fine.
  Write("script.json", nested(60));
  // Code 3 rather than 2 shows that the script was read: /objects holds an object in the dump,
  // which does not equal 60 nested arrays.
  EXPECT_EQ(Run({"--script", (root / "script.json").string()}), 3) << err.str();  // runs; its check fails
}

// The dump replaces a regular file or makes a new one, and refuses anything else at that path
// before the run starts, leaving it as it was.
TEST_F(RunGameTest, TheDumpGoesOnlyToARegularFileOrANewPath) {
  fs::create_directories(root / "out");
  const fs::path out = root / "out";
  // Counts names that begin with a dot. None of the files this test makes does, and a directory
  // iterator skips the "." and ".." entries.
  auto leftovers = [&] {
    int n = 0;
    for (auto& e : fs::directory_iterator(out)) n += e.path().filename().string().starts_with(".");  // a temporary
    return n;
  };
  // A regular file: replaced by the dump, keeping its permissions.
  Write("out/old.json", "old");
  // These permissions are 0640, which differs from the 0644 a new file gets under the common umask
  // of 022, so a replacement that forgot to copy them would show.
  fs::permissions(out / "old.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(Run({"--seconds", "0.1", "--dump-state", (out / "old.json").string()}), 0) << err.str();
  EXPECT_TRUE(ReadJson(out / "old.json").contains("time"));
  EXPECT_EQ(fs::status(out / "old.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A new path.
  ASSERT_EQ(Run({"--seconds", "0.1", "--dump-state", (out / "new.json").string()}), 0) << err.str();
  EXPECT_TRUE(ReadJson(out / "new.json").contains("time"));
  EXPECT_EQ(leftovers(), 0) << "no temporary file stays behind";

  // What is refused.
  Write("out/target.txt", "precious");
  // Writing through the link would destroy the target's text, which is read back at the end.
  fs::create_symlink(out / "target.txt", out / "link.json");
  // Opening a FIFO for writing blocks until a reader comes, so the kind of file has to be found
  // out without such an open or the run would hang.
  ASSERT_EQ(::mkfifo((out / "fifo.json").c_str(), 0644), 0);
  fs::create_directories(out / "dir.json");
  // Making a device node takes privileges. Where the call fails, the device case is left out and
  // the rest still runs.
  const bool device = ::mknod((out / "full.json").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0;  // as /dev/full
  struct Case {
    std::string name;
    const char* message;
  };
  // The last row names a folder that does not exist, so the complaint is about the folder and not
  // about the file.
  std::vector<Case> cases = {{"link.json", "is a symbolic link"},
                             {"fifo.json", "is a FIFO"},
                             {"dir.json", "is a directory"},
                             {"missing/x.json", "its folder"}};
  if (device) cases.push_back({"full.json", "is a device"});
  // Each path is tried in four ways: as the dump option, in a script's dump step, as the autoplay
  // report and as the screenshot. All four must end with code 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (out / c.name).string();
    EXPECT_EQ(Run({"--seconds", "0.1", "--dump-state", path}), 2);
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    // The same target in a script's dump step is refused before the run, naming the step.
    Write("script.json", R"({"steps": [{"wait": 0.1}, {"dump": ")" + path + R"("}]})");
    EXPECT_EQ(Run({"--script", (root / "script.json").string()}), 2);
    EXPECT_NE(err.str().find("step 2 (dump)"), std::string::npos) << err.str();
    // The game's other output files are held to the same, before anything runs.
    EXPECT_EQ(Run({"--autoplay", "--autoplay-report", path}), 2);
    EXPECT_NE(err.str().find("--autoplay-report:"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(Run({"--seconds", "0.1", "--screenshot", path}), 2);
    EXPECT_NE(err.str().find("--screenshot:"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
  }
  // After all the refused runs each object must still be of its own kind; a replacement by rename
  // would have left a regular file here.
  EXPECT_TRUE(fs::is_symlink(out / "link.json"));
  std::ifstream kept(out / "target.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");
  EXPECT_TRUE(fs::is_fifo(out / "fifo.json"));
  EXPECT_TRUE(fs::is_directory(out / "dir.json"));
  if (device) {
    EXPECT_TRUE(fs::is_character_file(out / "full.json"));
  }
  EXPECT_EQ(leftovers(), 0);
}

// The first half has a child whose name is a number, the second a store that is plain text. Both
// messages must name the file at fault.
TEST_F(RunGameTest, BrokenContentAndStoreExitWithOne) {
  Write("content/Scenes/Broken.json", R"({"name": "x", "children": [ {"name": 3} ]})");
  EXPECT_EQ(Run({"--seconds", "1", "--scene", "Scenes/Broken"}), 1);
  EXPECT_NE(err.str().find("Broken.json"), std::string::npos) << err.str();
  fs::create_directories(root / "data");
  Write("data/prefs.db", "this is not a database, it is a note");
  EXPECT_EQ(Run({"--seconds", "1"}), 1);
  EXPECT_NE(err.str().find("prefs.db"), std::string::npos) << err.str();
  // The player's file is left as it was.
  std::ifstream in(root / "data/prefs.db");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The whole text is compared, so a store that was truncated, recreated or added to would fail.
  EXPECT_EQ(text, "this is not a database, it is a note");
}

}  // namespace
}  // namespace av

namespace av {
namespace {

TEST_F(RunGameTest, AMissingTemplateEndsTheRunWithItsName) {
  // The game loads its shared templates when its managers wake; one missing stops the start.
  Write("content/Scenes/NeedsTemplate.json", R"({"name": "x", "components": [{"type": "TemplateUser"}]})");
  // Registered here since no other test's scene uses it, and before Run, because the scene file
  // names the type.
  ComponentRegistry::Get().Register<TemplateUser>("TemplateUser");
  EXPECT_EQ(Run({"--seconds", "1", "--scene", "Scenes/NeedsTemplate"}), 1);
  EXPECT_NE(err.str().find("...no file found - please check the configuration (asset \"Prefabs/Nowhere\""),
            std::string::npos)
      << err.str();
}

}  // namespace
}  // namespace av
