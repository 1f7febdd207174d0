/*
 * Exercises the shared asset database: path rules, file kinds, the cache, JSON error positions and
 * making assets on worker threads ahead of a load. Tests that need files write them into a
 * temporary ContentDir, whose constructor points the database at that folder, so it has to exist
 * before the first load. Most database tests register a loader for an extension and load by a path
 * without it. Comparing returned pointers and counting loader calls then tells a cached asset from
 * one made again. Loaders that run on workers record their calls under a mutex or in atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/assets/assets.h"
#include "platform/assets/log.h"
#include "tests/assets/content_dir.h"
#include "tests/assets/probes.h"

namespace av::testing {
namespace {
namespace fs = std::filesystem;

// An accepted path is one or more non-empty names joined by single forward slashes. Dots within a
// name are fine, as in "a.b/c", but a segment that is just "." or ".." is refused even where it
// would cancel out, as in "a/../b".
TEST(AssetPaths, UnsafePathsAreRefused) {
  struct Case {
    const char* path;
    bool safe;
  } cases[] = {
      {"Prefabs/Player/Player", true}, {"A", true},        {"a.b/c", true},   {"../x", false},
      {"a/../b", false},               {"/etc/passwd", false}, {"a\\b", false}, {"a//b", false},
      {"a/", false},                   {"", false},        {"./a", false},    {"a/./b", false},
      {"..", false},                   {"C:/x", false},
  };
  for (auto& c : cases) EXPECT_EQ(IsSafeAssetPath(c.path), c.safe) << c.path;
}

TEST(AssetPaths, NothingOutsideTheRootIsReachable) {
  // Each ContentDir makes itself the root, so this one must be declared before `dir`. The other
  // way round, the secret would lie inside the root and the test would prove nothing.
  ContentDir outside({{"secret.txt", "outside"}});
  const fs::path secret = outside.root() / "secret.txt";
  ContentDir dir({{"Util/Inside.txt", "inside"}});
  // "Util/Link" and "Out/secret" are well-formed paths, so refusing them depends on where the
  // links lead, not on how the path is spelled.
  fs::create_symlink(secret, dir.root() / "Util" / "Link.txt");
  fs::create_directory_symlink(outside.root(), dir.root() / "Out");
  fs::create_symlink(dir.root() / "Util" / "Inside.txt", dir.root() / "Util" / "Alias.txt");

  // Several of these, such as "Util//Inside" and "Util/../Util/Inside", would reach the real file
  // if they were normalised first. They are refused for their spelling alone.
  const char* refused[] = {"../x", "/etc/passwd", "Util\\Inside", "Util//Inside", "Util/Link", "Out/secret",
                           "Util/../Util/Inside", "Util/Inside/"};
  for (const char* p : refused) {
    EXPECT_FALSE(Assets::Get().Resolve(p, "text")) << p;
    EXPECT_EQ(LoadTextAsset(p), nullptr) << p;
  }
  ASSERT_NE(LoadTextAsset("Util/Inside"), nullptr);
  EXPECT_EQ(LoadTextAsset("Util/Inside")->text, "inside");
  ASSERT_NE(LoadTextAsset("Util/Alias"), nullptr);  // a link that stays inside is fine
  // Util holds three .txt entries, but Link is left out because its target is outside. The result
  // is sorted by path.
  EXPECT_EQ(Assets::Get().List("Util", "text"), (std::vector<std::string>{"Util/Alias", "Util/Inside"}));
  EXPECT_TRUE(Assets::Get().List("Out", "text").empty());
  EXPECT_TRUE(Assets::Get().List("..", "text").empty());
}

TEST(AssetDatabase, KindsExtensionsListingAndCache) {
  ContentDir dir({{"Materials/Grass.mat.json", R"({"colour": "#00FF00"})"},
                  {"Materials/Rock.mat.json", R"({"colour": "#888888"})"},
                  {"Materials/Notes.json", R"({"name": "Notes"})"},
                  {"Materials/readme.txt", "x"},
                  {"Materials/Sub/Deep.mat.json", "{}"}});
  struct Mat {
    std::string colour;
  };
  // Counts loader runs, which is how the test tells a cache hit from a second load.
  int loads = 0;
  // Passing true has the file parsed before the loader runs, so it can read s.json; loaders
  // registered with false use s.text instead.
  Assets::Get().RegisterKind("testmat", ".mat.json", true, [&](const AssetSource& s) -> std::shared_ptr<const void> {
    ++loads;
    return std::make_shared<Mat>(Mat{(*s.json)["colour"].get<std::string>()});
  });
  EXPECT_TRUE(Assets::Get().HasKind("testmat"));
  EXPECT_FALSE(Assets::Get().HasKind("nothing"));
  // Listed paths keep the folder and drop the kind's extension. Materials/Sub/Deep has the right
  // extension but is missing here, since a listing does not go into subfolders.
  EXPECT_EQ(Assets::Get().List("Materials", "testmat"),
            (std::vector<std::string>{"Materials/Grass", "Materials/Rock"}));
  // Grass.mat.json also ends in .json, yet it must not show up as a template; only Notes does.
  EXPECT_EQ(Assets::Get().List("Materials", "template"), (std::vector<std::string>{"Materials/Notes"}));
  EXPECT_EQ(Assets::Get().List("Materials", "text"), (std::vector<std::string>{"Materials/readme"}));
  EXPECT_TRUE(Assets::Get().List("Materials", "nothing").empty());

  auto grass = std::static_pointer_cast<const Mat>(Assets::Get().LoadKind("Materials/Grass", "testmat"));
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->colour, "#00FF00");
  EXPECT_EQ(Assets::Get().LoadKind("Materials/Grass", "testmat"), grass);  // cached
  EXPECT_EQ(loads, 1);
  // An unregistered kind and a missing file both give null rather than an exception.
  EXPECT_EQ(Assets::Get().LoadKind("Materials/Grass", "nothing"), nullptr);
  EXPECT_EQ(Assets::Get().LoadKind("Materials/Missing", "testmat"), nullptr);

  // Released only when nobody else holds it.
  auto rock = Assets::Get().LoadKind("Materials/Rock", "testmat");
  // Grass and Rock are both still held by this test, so nothing may go yet. Each reset below
  // leaves the cache as the sole holder of one more asset, and the count falls from 2 to 1 to 0.
  Assets::Get().ReleaseUnused();
  EXPECT_EQ(Assets::Get().cachedCount(), 2u);
  rock.reset();
  Assets::Get().ReleaseUnused();
  EXPECT_EQ(Assets::Get().cachedCount(), 1u);
  grass.reset();
  Assets::Get().ReleaseUnused();
  EXPECT_EQ(Assets::Get().cachedCount(), 0u);
  Assets::Get().LoadKind("Materials/Grass", "testmat");
  // One run for Grass, one for Rock, and a third for Grass again because its cached copy had been
  // released.
  EXPECT_EQ(loads, 3);
}

TEST(AssetDatabase, ReleasingATemplateReleasesTheAssetsItHeld) {
  RegisterProbes();
  ContentDir dir({{"Holder.json", R"({"components": [{"type": "AllKinds", "text": "Words"}]})"}, {"Words.txt", "w"}});
  // The result is dropped at once, so only the cache holds the template, while the template itself
  // holds Words. That makes two cached assets from one load.
  Assets::Get().Load<Template>("Holder");
  EXPECT_EQ(Assets::Get().cachedCount(), 2u);
  // Words becomes unused only once Holder is gone, so one call has to go on until nothing more can
  // be released. A single pass that met Words first would leave it behind.
  Assets::Get().ReleaseUnused();
  EXPECT_EQ(Assets::Get().cachedCount(), 0u);
}

TEST(AssetDatabase, JsonSyntaxErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    // Line and column count from 1 and point at the last character read when parsing failed. In
    // the first case that is the brace after the comma, the ninth character. "[1, 2" has five
    // characters, so its error is at 1:6, just past the end. In the last case it is the closing
    // quote of "b", the end of the unexpected token.
    const char* position;
    const char* expected;
  } cases[] = {
      {"{\"a\": 1,}", "1:9", "string literal"},
      {"{\n  \"a\": tru\n}", "2:11", "value"},
      {"[1, 2", "1:6", "']'"},
      {"{\"a\": 1 \"b\": 2}", "1:11", "'}'"},
  };
  for (auto& c : cases) {
    try {
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
      Assets::ParseJsonText(c.text, "Some/File.json");
      ADD_FAILURE() << c.text;
    } catch (const AssetError& e) {
      EXPECT_EQ(e.file(), "Some/File.json");
      EXPECT_EQ(e.position(), c.position) << c.text << " -> " << e.what();
      EXPECT_NE(e.expected().find(c.expected), std::string::npos) << e.what();
      // rfind with position 0 matches only at the start, so this checks that the message begins
      // with file, position and "expected".
      EXPECT_EQ(std::string(e.what()).rfind("Some/File.json:" + std::string(c.position) + ": expected", 0), 0u)
          << e.what();
    }
  }
  EXPECT_EQ(Assets::ParseJsonText("{\"a\": [1]}", "f")["a"][0], 1);
  // Parsing a missing file directly throws, unlike LoadKind, which returns null for a missing
  // asset.
  EXPECT_THROW(Assets::ParseJsonFile("/nonexistent/file.json"), AssetError);
}

// The JSON library throws its own exception type when text is read as an int. LoadKind has to turn
// it into an AssetError that names the file, so callers need to catch only one type.
TEST(AssetDatabase, LoaderErrorsOfOtherKindsBecomeAssetErrors) {
  ContentDir dir({{"Bad.strict.json", R"({"value": "text"})"}});
  Assets::Get().RegisterKind("strict", ".strict.json", true, [](const AssetSource& s) -> std::shared_ptr<const void> {
    return std::make_shared<int>((*s.json)["value"].get<int>());  // throws a type error
  });
  try {
    Assets::Get().LoadKind("Bad", "strict");
    FAIL();
  } catch (const AssetError& e) {
    EXPECT_NE(e.file().find("Bad.strict.json"), std::string::npos);
  }
}

// Icons and sounds are made on worker threads ahead of their first load: a load takes the asset made
// there (once, never made again on the caller's thread), a malformed file still throws at the load
// that asks for it, and kinds whose loaders may reach other assets are never run on a worker.
TEST(AssetDatabase, PrefetchMakesStandaloneAssetsOnWorkersOnce) {
  // Bad is valid JSON whose size is a string, so its loader runs and then throws. Broken fails
  // while being parsed, so its loader is never reached.
  ContentDir dir({{"Icons/A.icon.json", R"({"size": 1})"},
                  {"Icons/B.icon.json", R"({"size": 2})"},
                  {"Icons/Bad.icon.json", R"({"size": "big"})"},
                  {"Icons/Broken.icon.json", R"({"size": )"},
                  {"Icons/Plain.plain.json", R"({"size": 3})"}});
  struct Icon {
    int size;
    std::thread::id madeOn;
  };
  std::mutex m;
  std::map<std::string, int> made;
  auto loader = [&](const AssetSource& s) -> std::shared_ptr<const void> {
    {
      // Workers may run the loader at the same time, so the map needs the lock. The call is
      // counted before the size is read, which is why Bad counts as made although it throws.
      std::lock_guard lock(m);
      ++made[s.assetPath];
    }
    return std::make_shared<Icon>(Icon{(*s.json)["size"].get<int>(), std::this_thread::get_id()});
  };
  Assets::Get().RegisterKind("testicon", ".icon.json", true, loader, /*standalone=*/true);
  Assets::Get().RegisterKind("testplain", ".plain.json", true, loader);
  auto b = Assets::Get().LoadKind("Icons/B", "testicon");  // cached before: not made again
  Assets::Get().Prefetch("Icons", "testicon");
  Assets::Get().Prefetch("Icons", "testplain");
  Assets::Get().Prefetch("Icons", "testicon");  // under way already: queued once
  // The comparison below needs the workers to be done; without this call the counts could still be
  // changing.
  Assets::Get().FinishPrefetch();
  {
    std::lock_guard lock(m);
    // B's single run is the load before the prefetch. Broken never reached the loader, and Plain
    // is absent because its kind was not registered as standalone.
    EXPECT_EQ(made, (std::map<std::string, int>{{"Icons/A", 1}, {"Icons/B", 1}, {"Icons/Bad", 1}}));
  }
  const std::thread::id here = std::this_thread::get_id();
  auto a = std::static_pointer_cast<const Icon>(Assets::Get().LoadKind("Icons/A", "testicon"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->size, 1);
  EXPECT_NE(a->madeOn, here);
  EXPECT_EQ(Assets::Get().LoadKind("Icons/A", "testicon"), a);  // cached from then on
  EXPECT_EQ(Assets::Get().LoadKind("Icons/B", "testicon"), b);
  EXPECT_THROW(Assets::Get().LoadKind("Icons/Bad", "testicon"), AssetError);
  try {
    Assets::Get().LoadKind("Icons/Broken", "testicon");
    ADD_FAILURE() << "a syntax error made on a worker must throw at the load";
  } catch (const AssetError& e) {
    // The text {"size": and its trailing space make nine characters, so the error lies at column
    // 10, the end of the input.
    EXPECT_EQ(e.position(), "1:10");
  }
  auto plain = std::static_pointer_cast<const Icon>(Assets::Get().LoadKind("Icons/Plain", "testplain"));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->madeOn, here);
  {
    std::lock_guard lock(m);
    // Bad still stands at 1, so its load reported the worker's failure without running the loader
    // again. Only Plain is new.
    EXPECT_EQ(made, (std::map<std::string, int>{{"Icons/A", 1}, {"Icons/B", 1}, {"Icons/Bad", 1}, {"Icons/Plain", 1}}));
  }
  // The loader refers to locals of this test, so the kind must not stay registered after they are
  // gone.
  Assets::Get().UnregisterKind("testicon");
  Assets::Get().UnregisterKind("testplain");
}

// A load that comes while its asset is still being made waits for it rather than making it twice.
TEST(AssetDatabase, ALoadWaitsForTheAssetBeingMade) {
  ContentDir dir({{"Slow/One.slow.json", "{}"}});
  std::atomic<int> made{0};
  std::atomic<bool> release{false};
  Assets::Get().RegisterKind("testslow", ".slow.json", true, [&](const AssetSource&) -> std::shared_ptr<const void> {
    // Raised before the wait, so the test can see that a worker is inside the loader.
    ++made;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_shared<int>(7);
  }, /*standalone=*/true);
  // The loop below holds the test until a worker has started. A load before that could make the
  // asset on this thread, and no waiting would be tested.
  Assets::Get().Prefetch("Slow", "testslow");
  while (made == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The load below blocks this thread, so another one has to let the loader go. The 20 ms delay
  // gives the load time to start waiting first.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  auto one = std::static_pointer_cast<const int>(Assets::Get().LoadKind("Slow/One", "testslow"));
  opener.join();
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(*one, 7);
  EXPECT_EQ(made, 1);
  Assets::Get().UnregisterKind("testslow");
}

// A load of an asset no worker has started yet makes it on the caller's thread at once, instead of
// waiting while the workers are busy with others; the workers then skip it.
TEST(AssetDatabase, ALoadMakesAnAssetNoWorkerHasStartedItself) {
  ContentDir dir({{"Busy/A.busy.json", "{}"},
                  {"Busy/B.busy.json", "{}"},
                  {"Busy/C.busy.json", "{}"},
                  {"Busy/D.busy.json", "{}"},
                  {"Busy/Last.busy.json", "{}"}});
  std::mutex m;
  std::map<std::string, int> made;
  std::map<std::string, std::thread::id> madeOn;
  std::atomic<bool> release{false};
  Assets::Get().RegisterKind("testbusy", ".busy.json", true, [&](const AssetSource& s) -> std::shared_ptr<const void> {
    {
      std::lock_guard lock(m);
      ++made[s.assetPath];
      madeOn[s.assetPath] = std::this_thread::get_id();
    }
    // The workers' first jobs hold them until the test lets go (or a few seconds pass, so a load
    // that wrongly waits fails the test below instead of hanging it).
    if (s.assetPath != "Busy/Last")
      for (int i = 0; i < 3000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::make_shared<std::string>(s.assetPath);
  }, /*standalone=*/true);
  Assets::Get().Prefetch("Busy", "testbusy");  // at most three workers: "Last" is never among the first
  auto last = std::static_pointer_cast<const std::string>(Assets::Get().LoadKind("Busy/Last", "testbusy"));
  {
    std::lock_guard lock(m);
    // Had the load waited for a worker, the recorded thread would be the worker's and this would
    // fail once the loader's wait ran out.
    EXPECT_EQ(madeOn["Busy/Last"], std::this_thread::get_id());
  }
  // Must come before FinishPrefetch, which would otherwise wait for loaders that are still being
  // held.
  release = true;
  Assets::Get().FinishPrefetch();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(*last, "Busy/Last");
  for (const char* path : {"Busy/A", "Busy/B", "Busy/C", "Busy/D"}) {
    auto asset = std::static_pointer_cast<const std::string>(Assets::Get().LoadKind(path, "testbusy"));
    ASSERT_NE(asset, nullptr) << path;
    EXPECT_EQ(*asset, path);
  }
  EXPECT_EQ(Assets::Get().LoadKind("Busy/Last", "testbusy"), last);
  {
    std::lock_guard lock(m);
    // Last was made once, by the load above, so the workers passed over its queued job.
    EXPECT_EQ(made, (std::map<std::string, int>{{"Busy/A", 1}, {"Busy/B", 1}, {"Busy/C", 1}, {"Busy/D", 1}, {"Busy/Last", 1}}));
  }
  Assets::Get().UnregisterKind("testbusy");
}

// The log is shared by the whole process, so it is cleared before and after. Lines are still
// recorded while the echo is off.
TEST(Log, KeepsLinesInOrder) {
  ClearLog();
  SetLogEcho(false);
  LogInfo("one");
  LogInfo("two");
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"one", "two"}));
  ClearLog();
  EXPECT_TRUE(LogLines().empty());
  SetLogEcho(true);
}

}  // namespace
}  // namespace av::testing
