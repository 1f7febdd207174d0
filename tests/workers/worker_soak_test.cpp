// Six worker bots at work on island 2 of the real game for twenty minutes of game time (run in the
// release preset by scripts/soak: under the sanitizers it takes minutes), with the
// storage emptied now and then as a player building from it would. Every frame: no bot that has
// work and somewhere to put it stands in one spot for more than 15 s; every ten seconds: every
// piece the bots' hits made is on a back, in the storage or taken away, none lost.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/workers/worker_fixture.h"
#include "sources/drop_zone_controller.h"

namespace av::testing {
namespace {

constexpr double kSoakSeconds = 20 * 60;
constexpr double kStandLimit = 15.0;
constexpr float kSpot = 0.5f;          // within this of where it stood it has not left the spot
constexpr double kEmptyEvery = 75.0;   // the storage is emptied this often
constexpr double kBalanceEvery = 10.0;

class WorkerSoakTest : public WorkerTest {
 protected:
  // The spawn points a path from the storage leads to (the island's sources beyond an unbuilt
  // bridge are out of reach).
  void FindReachableSources() {
    const Vec3 from = DropZone().transform().position();
    for (GameObject* o : scene.FindGameObjectsWithTag("Respawner")) {
      const std::vector<Vec3> path = scene.GetSystem<NavSystem>()->FindPath(from, o->transform().position());
      if (!path.empty() && Flat(path.back(), o->transform().position()) <= Worker::kSourceReach)
        reachable.emplace_back(o);
    }
  }
  // Live sources the bots can get to: work to do. (Six bots outpace the regrowth of island 2's
  // near sources now and then, and stand by their spots until one grows back.)
  int LiveSources() {
    int n = 0;
    for (const Weak<GameObject>& o : reachable) n += Worker::IsResourceAlive(o.get());
    return n;
  }
  std::vector<Weak<GameObject>> reachable;
  // Takes every stored piece away, as a player carrying them to a site would.
  int EmptyStorage() {
    GameObject& zone = DropZone();
    auto* controller = zone.GetComponent<DropZoneController>();
    int n = 0;
    const std::vector<Transform*> stored = zone.transform().children();  // changes as pieces leave
    for (Transform* t : stored) {
      GameObject& piece = t->gameObject();
      if (auto* p = piece.GetComponent<CraftResource>()) {
        if (p->isMoving) continue;  // still flying in: next time
        controller->ResourceTaken(*p);
      }
      t->SetParent(nullptr, true);
      scene.Destroy(&piece);
      ++n;
    }
    return n;
  }
  static int Carried(const Worker& w) {
    int n = 0;
    for (const auto& r : w.collector->resources) n += r.get() != nullptr;
    return n;
  }
};

TEST_F(WorkerSoakTest, SixBotsForTwentyMinutesNeverStandStuckAndLoseNothing) {
  LoadIsland2();
  FindReachableSources();
  ASSERT_GE(reachable.size(), 8u);
  const Vec3 spots[] = {{21, 0, -1}, {24, 0, -1}, {17, 0, -2}, {9, 0, 0}, {0, 0, -4}, {-4, 0, -7}};
  std::vector<Worker*> workers;
  for (const Vec3& p : spots) workers.push_back(&MakeWorker(Ground(p), false));
  Run(Worker::kActivateDelay + 0.2);

  struct Watch {
    Vec3 anchor{0, 0, 0};
    double since = -1;
    double longest = 0;
  };
  std::vector<Watch> watch(workers.size());
  int taken = 0, emptyings = 0, restedFrames = 0, checks = 0, idleFrames = 0;
  double nextEmpty = Now() + kEmptyEvery, nextBalance = Now() + kBalanceEvery;
  const double end = Now() + kSoakSeconds;
  while (Now() < end) {
    Step();
    const double now = Now();
    const bool workToDo = LiveSources() > 0;
    idleFrames += !workToDo;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      Worker& w = *workers[i];
      Watch& s = watch[i];
      const Vec3 here = w.transform().position();
      if (w.IsResting() || !workToDo) {
        restedFrames += w.IsResting();
        s.since = -1;
        continue;
      }
      if (s.since < 0 || Flat(here, s.anchor) > kSpot) {
        s.anchor = here;
        s.since = now;
        continue;
      }
      s.longest = std::max(s.longest, now - s.since);
      ASSERT_LE(now - s.since, kStandLimit)
          << "bot " << i << " stood at (" << here.x << ", " << here.z << ") since " << s.since << " in state "
          << EnumName(w.state) << ", target " << (w.targetResource ? w.targetResource->name() : "none")
          << ", carrying " << Carried(w) << ", storage " << DropZone().transform().childCount();
    }
    if (now >= nextEmpty) {
      nextEmpty += kEmptyEvery;
      taken += EmptyStorage();
      ++emptyings;
    }
    if (now >= nextBalance) {
      nextBalance += kBalanceEvery;
      int gathered = 0, carried = 0;
      for (Worker* w : workers) {
        gathered += w->gathered;
        carried += Carried(*w);
      }
      const int stored = DropZone().transform().childCount();
      ASSERT_EQ(gathered, carried + stored + taken) << "at " << now << " s: carried " << carried << ", stored "
                                                    << stored << ", taken " << taken;
      ++checks;
    }
  }
  int delivered = 0;
  for (Worker* w : workers) {
    delivered += w->delivered;
    EXPECT_GT(w->delivered, 0) << "every bot unloaded";
  }
  double longest = 0;
  for (const Watch& s : watch) longest = std::max(longest, s.longest);
  std::printf("soak: %d pieces delivered, %d taken in %d emptyings, %d balance checks, longest stand %.1f s, "
              "%.0f s with no source standing\n",
              delivered, taken, emptyings, checks, longest, idleFrames / 60.0);
  EXPECT_GT(restedFrames, 0) << "the storage filled past its limit between emptyings and the bots rested";
  EXPECT_GT(taken, 6 * 60) << "the bots kept working the whole time";
}

}  // namespace
}  // namespace av::testing
