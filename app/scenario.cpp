#include "app/scenario.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace av {

namespace {
using json = nlohmann::json;

const char* KindName(ScenarioStep::Kind k) {
  switch (k) {
    case ScenarioStep::Kind::Wait: return "wait";
    case ScenarioStep::Kind::Press: return "press";
    case ScenarioStep::Kind::Move: return "move";
    case ScenarioStep::Kind::Release: return "release";
    case ScenarioStep::Kind::Key: return "key";
    case ScenarioStep::Kind::Tap: return "tap";
    case ScenarioStep::Kind::WalkTo: return "walkTo";
    case ScenarioStep::Kind::Dump: return "dump";
    case ScenarioStep::Kind::Expect: return "expect";
  }
  return "?";
}

bool Finite(const json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

bool ReadPair(const json& v, Vec2& out) {
  if (!v.is_array() || v.size() != 2 || !Finite(v[0]) || !Finite(v[1])) return false;
  out = {v[0].get<float>(), v[1].get<float>()};
  return true;
}

std::string Fmt(const Vec3& p) { return fmt::format("({:.2f}, {:.2f}, {:.2f})", p.x, p.y, p.z); }

float Horizontal(const Vec3& a, const Vec3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
}  // namespace

std::optional<Scenario> Scenario::Parse(const json& doc, std::string& error) {
  if (!doc.is_object() || !doc.contains("steps") || !doc["steps"].is_array()) {
    error = "a scenario is an object with a \"steps\" array";
    return std::nullopt;
  }
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "steps") {
      error = fmt::format("unknown top-level key \"{}\" (only \"steps\")", it.key());
      return std::nullopt;
    }
  Scenario s;
  int n = 0;
  for (const json& st : doc["steps"]) {
    ++n;
    ScenarioStep step;
    bool timeoutGiven = false;
    bool withinGiven = false;
    const std::string where = fmt::format("step {}", n);
    if (!st.is_object()) {
      error = where + ": expected an object such as {\"wait\": 1}";
      return std::nullopt;
    }
    int actions = 0;
    for (auto it = st.begin(); it != st.end(); ++it) {
      const std::string& k = it.key();
      const json& v = it.value();
      auto bad = [&](const char* expected) {
        error = fmt::format("{} ({}): expected {}, got {}", where, k, expected, v.dump());
        return false;
      };
      bool ok = true;
      if (k == "timeout") {
        if (!Finite(v) || v.get<double>() <= 0) ok = bad("a positive number of seconds");
        else step.timeout = v.get<double>();
        if (!ok) return std::nullopt;
        timeoutGiven = true;
        continue;
      }
      if (k == "within") {
        if (!Finite(v) || v.get<double>() <= 0) ok = bad("a positive distance");
        else step.within = static_cast<float>(v.get<double>());
        if (!ok) return std::nullopt;
        withinGiven = true;
        continue;
      }
      ++actions;
      if (k == "wait") {
        step.kind = ScenarioStep::Kind::Wait;
        if (!Finite(v) || v.get<double>() < 0) ok = bad("a number of seconds (0 or more)");
        else step.seconds = v.get<double>();
      } else if (k == "press" || k == "move") {
        step.kind = k == "press" ? ScenarioStep::Kind::Press : ScenarioStep::Kind::Move;
        if (!ReadPair(v, step.point)) ok = bad("[x, y] in screen pixels");
      } else if (k == "release") {
        step.kind = ScenarioStep::Kind::Release;
        if (v != json(true)) ok = bad("true");
      } else if (k == "key") {
        step.kind = ScenarioStep::Kind::Key;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("a key name such as \"G\"");
        else step.text = v.get<std::string>();
      } else if (k == "tap") {
        step.kind = ScenarioStep::Kind::Tap;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("the name of a screen widget");
        else step.text = v.get<std::string>();
      } else if (k == "walkTo") {
        step.kind = ScenarioStep::Kind::WalkTo;
        if (v.is_array()) {
          if (!ReadPair(v, step.point)) ok = bad("[x, z] or {\"tag\": ..., \"name\": ...}");
        } else if (v.is_object() && v.contains("tag") && v["tag"].is_string() && !v["tag"].get<std::string>().empty()) {
          step.toObject = true;
          step.text = v["tag"].get<std::string>();
          for (auto f = v.begin(); f != v.end(); ++f) {
            if (f.key() == "tag") continue;
            if (f.key() == "name" && f.value().is_string()) {
              step.name = f.value().get<std::string>();
            } else if (f.key() == "ifAny" && f.value().is_boolean()) {
              step.ifAny = f.value().get<bool>();
            } else {
              ok = bad("[x, z] or {\"tag\": \"T\", \"name\": \"N\", \"ifAny\": true} (name and ifAny optional)");
              break;
            }
          }
        } else {
          ok = bad("[x, z] or {\"tag\": \"T\", \"name\": \"N\"} (name optional)");
        }
      } else if (k == "dump") {
        step.kind = ScenarioStep::Kind::Dump;
        if (!v.is_string() || v.get<std::string>().empty()) ok = bad("a file name");
        else step.text = v.get<std::string>();
      } else if (k == "expect") {
        step.kind = ScenarioStep::Kind::Expect;
        if (!v.is_object() || v.empty()) {
          ok = bad("an object of JSON pointers and matchers, such as {\"/prefs/level\": 2}");
        } else {
          for (auto f = v.begin(); f != v.end(); ++f) {
            try {
              (void)json::json_pointer(f.key());
            } catch (const json::exception&) {
              error = fmt::format("{} (expect): \"{}\" is not a JSON pointer (it starts with '/')", where, f.key());
              return std::nullopt;
            }
          }
          step.expect = std::make_shared<json>(v);
          step.expectKeys = ExpectedKeys(v);
        }
      } else {
        error = fmt::format("{}: unknown step \"{}\" (wait, press, move, release, key, tap, walkTo, dump, expect)", where, k);
        return std::nullopt;
      }
      if (!ok) return std::nullopt;
    }
    if (actions != 1) {
      error = fmt::format("{}: expected exactly one action (wait, press, move, release, key, tap, walkTo, dump), found {}",
                          where, actions);
      return std::nullopt;
    }
    if (step.kind == ScenarioStep::Kind::Expect && !timeoutGiven) step.timeout = 0;
    if (withinGiven && step.kind != ScenarioStep::Kind::WalkTo) {
      error = fmt::format("{}: \"within\" belongs to a walkTo step", where);
      return std::nullopt;
    }
    step.label = fmt::format("{} ({})", where, KindName(step.kind));
    s.steps.push_back(std::move(step));
  }
  return s;
}

std::optional<Scenario> Scenario::Load(const std::string& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = fmt::format("cannot read scenario file '{}'", file);
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  json doc;
  try {
    doc = json::parse(ss.str());
  } catch (const json::parse_error& e) {
    error = fmt::format("{}: not valid JSON: {}", file, e.what());
    return std::nullopt;
  }
  auto s = Parse(doc, error);
  if (!s) error = file + ": " + error;
  return s;
}

namespace {
bool SameValue(const json& a, const json& b) {
  if (a.is_number() && b.is_number()) {
    const double x = a.get<double>(), y = b.get<double>();
    return std::abs(x - y) <= 1e-6 * std::max(1.0, std::max(std::abs(x), std::abs(y)));
  }
  return a == b;
}

std::string Short(const json& v) {
  std::string s = v.dump();
  if (s.size() > 200) s = s.substr(0, 200) + "...";
  return s;
}

bool MatchOne(const json* got, const json& m, std::string& why) {
  const bool checks = m.is_object() && !m.empty() && [&] {
                        for (auto it = m.begin(); it != m.end(); ++it) {
                          const std::string& k = it.key();
                          if (k != "equals" && k != "min" && k != "max" && k != "approx" && k != "tol" &&
                              k != "contains" && k != "length" && k != "exists" && k != "not")
                            return false;
                        }
                        return true;
                      }();
  if (!checks) {
    if (!got) return why = "is missing, expected " + Short(m), false;
    if (!SameValue(*got, m)) return why = "is " + Short(*got) + ", expected " + Short(m), false;
    return true;
  }
  if (m.contains("exists")) {
    const bool want = m["exists"].get<bool>();
    if (want != (got != nullptr)) return why = want ? "is missing" : "exists (" + Short(*got) + ")", false;
    if (!got) return true;
  }
  if (!got) return why = "is missing", false;
  if (m.contains("equals") && !SameValue(*got, m["equals"]))
    return why = "is " + Short(*got) + ", expected " + Short(m["equals"]), false;
  if (m.contains("not") && SameValue(*got, m["not"])) return why = "is " + Short(*got) + ", expected anything else", false;
  if (m.contains("min") || m.contains("max") || m.contains("approx")) {
    if (!got->is_number()) return why = "is " + Short(*got) + ", expected a number", false;
    const double v = got->get<double>();
    if (m.contains("min") && v < m["min"].get<double>()) return why = "is " + Short(*got) + ", below " + Short(m["min"]), false;
    if (m.contains("max") && v > m["max"].get<double>()) return why = "is " + Short(*got) + ", above " + Short(m["max"]), false;
    if (m.contains("approx")) {
      const double tol = m.contains("tol") ? m["tol"].get<double>() : 1e-3;
      if (std::abs(v - m["approx"].get<double>()) > tol)
        return why = "is " + Short(*got) + ", expected " + Short(m["approx"]) + " within " + std::to_string(tol), false;
    }
  }
  if (m.contains("contains")) {
    const json& c = m["contains"];
    bool found = false;
    if (got->is_array()) {
      for (auto& e : *got) found = found || SameValue(e, c);
    } else if (got->is_string() && c.is_string()) {
      found = got->get<std::string>().find(c.get<std::string>()) != std::string::npos;
    } else if (got->is_object() && c.is_string()) {
      found = got->contains(c.get<std::string>());
    }
    if (!found) return why = "is " + Short(*got) + ", which does not contain " + Short(c), false;
  }
  if (m.contains("length")) {
    if (!got->is_array() && !got->is_object() && !got->is_string()) return why = "has no length", false;
    const std::size_t n = got->is_string() ? got->get<std::string>().size() : got->size();
    if (n != m["length"].get<std::size_t>())
      return why = "has length " + std::to_string(n) + ", expected " + Short(m["length"]), false;
  }
  return true;
}
}  // namespace

std::vector<std::string> ExpectedKeys(const json& expect) {
  std::vector<std::string> keys;
  bool everything = false;
  auto add = [&](const std::string& pointer) {
    const json::json_pointer p(pointer);
    if (p.empty()) {
      everything = true;  // the whole document
      return;
    }
    // The first reference token, unescaped.
    json::json_pointer top = p;
    while (!top.parent_pointer().empty()) top = top.parent_pointer();
    const std::string key = top.back();
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    try {
      add(it.key());
      const json& m = it.value();
      if (m.is_object() && m.contains("sameAs") && m["sameAs"].is_string()) add(m["sameAs"].get<std::string>());
    } catch (const json::exception&) {
      everything = true;  // reported when matched
    }
  }
  if (everything) keys.clear();
  return keys;
}

bool MatchState(const json& state, const json& expect, std::string& why) {
  for (auto it = expect.begin(); it != expect.end(); ++it) {
    const json::json_pointer ptr(it.key());
    const json* got = state.contains(ptr) ? &state.at(ptr) : nullptr;
    std::string w;
    bool ok = false;
    try {
      const json& m = it.value();
      if (m.is_object() && m.size() == 1 && m.contains("sameAs") && m["sameAs"].is_string()) {
        // Another value of the same dump: {"sameAs": "/other/pointer"}.
        const json::json_pointer other(m["sameAs"].get<std::string>());
        const json* want = state.contains(other) ? &state.at(other) : nullptr;
        if (!want)
          w = "cannot be compared: " + m["sameAs"].get<std::string>() + " is missing";
        else if (!got)
          w = "is missing, expected " + Short(*want) + " as " + m["sameAs"].get<std::string>();
        else if (!SameValue(*got, *want))
          w = "is " + Short(*got) + ", expected " + Short(*want) + " as " + m["sameAs"].get<std::string>();
        else
          ok = true;
      } else {
        ok = MatchOne(got, m, w);
      }
    } catch (const json::exception& e) {
      w = std::string("has a malformed matcher: ") + e.what();
    }
    if (!ok) {
      why = it.key() + " " + w;
      return false;
    }
  }
  return true;
}

ScenarioRunner::ScenarioRunner(Scenario s, ScenarioHooks hooks) : script_(std::move(s)), hooks_(std::move(hooks)) {}

void ScenarioRunner::Fail(const ScenarioStep& step, const std::string& why) {
  Lift();
  status_ = Status::Failed;
  failure_ = step.label + ": " + why;
}

void ScenarioRunner::Stop() {
  Lift();
  if (status_ == Status::Running) status_ = Status::Done;
}

void ScenarioRunner::Lift() {
  if (fingerDown_ && hooks_.pointerUp) hooks_.pointerUp(finger_.x, finger_.y);
  fingerDown_ = false;
}

ScenarioRunner::Status ScenarioRunner::Tick(Scene& scene) {
  if (status_ != Status::Running) return status_;
  if (index_ >= script_.steps.size()) return status_ = Status::Done;
  ScenarioStep& step = script_.steps[index_];
  if (!begun_) {
    begun_ = true;
    started_ = scene.clock().time();
    phase_ = 0;
  }
  if (RunStep(scene, step)) {
    ++index_;
    begun_ = false;
    path_.clear();
    pathPlannedAt_ = -1;
    noPath_ = false;
  }
  if (status_ == Status::Running && index_ >= script_.steps.size() && !begun_) {
    // The last step finished this tick; the run ends after this frame.
    status_ = Status::Done;
  }
  return status_;
}

bool ScenarioRunner::RunStep(Scene& scene, ScenarioStep& step) {
  const double elapsed = scene.clock().time() - started_;
  switch (step.kind) {
    case ScenarioStep::Kind::Wait:
      return elapsed + 1e-9 >= step.seconds;
    case ScenarioStep::Kind::Press:
      finger_ = step.point;
      fingerDown_ = true;
      if (hooks_.pointerDown) hooks_.pointerDown(finger_.x, finger_.y);
      return true;
    case ScenarioStep::Kind::Move:
      finger_ = step.point;
      if (hooks_.pointerMove) hooks_.pointerMove(finger_.x, finger_.y);
      return true;
    case ScenarioStep::Kind::Release:
      if (hooks_.pointerUp) hooks_.pointerUp(finger_.x, finger_.y);
      fingerDown_ = false;
      return true;
    case ScenarioStep::Kind::Key:
      if (!hooks_.key || !hooks_.key(step.text, phase_ == 0)) {
        Fail(step, fmt::format("unknown key \"{}\"", step.text));
        return false;
      }
      return phase_++ == 1;
    case ScenarioStep::Kind::Tap: {
      if (phase_ == 1) {
        if (hooks_.pointerUp) hooks_.pointerUp(tapAt_.x, tapAt_.y);
        fingerDown_ = false;
        return true;
      }
      std::optional<Vec2> at = hooks_.findWidget ? hooks_.findWidget(step.text) : std::nullopt;
      if (!at) {
        if (elapsed >= step.timeout)
          Fail(step, fmt::format("no active screen widget named \"{}\" within {} s", step.text, step.timeout));
        return false;
      }
      tapAt_ = *at;
      finger_ = *at;
      fingerDown_ = true;
      if (hooks_.pointerDown) hooks_.pointerDown(at->x, at->y);
      phase_ = 1;
      return false;
    }
    case ScenarioStep::Kind::WalkTo:
      return Walk(scene, step);
    case ScenarioStep::Kind::Expect: {
      if (!hooks_.state) {
        Fail(step, "no state dump to check");
        return false;
      }
      std::string why;
      if (MatchState(hooks_.state(step.expectKeys), *step.expect, why)) return true;
      if (elapsed + 1e-9 >= step.timeout)
        Fail(step, step.timeout > 0 ? fmt::format("still after {} s: {}", step.timeout, why) : why);
      return false;
    }
    case ScenarioStep::Kind::Dump: {
      std::string err;
      if (!hooks_.dump || !hooks_.dump(step.text, err)) {
        Fail(step, err.empty() ? "the state dump could not be written" : err);
        return false;
      }
      return true;
    }
  }
  return true;
}

bool ScenarioRunner::Walk(Scene& scene, ScenarioStep& step) {
  const double elapsed = scene.clock().time() - started_;
  if (phase_ == 1) {  // arrived on the previous tick: the finger is up, the step is over
    return true;
  }
  GameObject* player = scene.FindWithTag("Player");
  GameObject* target = nullptr;
  Vec3 goal{step.point.x, 0, step.point.y};
  if (step.targetObject.expired()) {
    Fail(step, "the object walked to is gone");
    return false;
  }
  if (player && step.targetObject) {
    target = step.targetObject.get();  // the goal is the step's point (where its volume is), arrival its volume
  } else if (player && step.toObject) {
    float best = std::numeric_limits<float>::max();
    const Vec3 p = player->transform().position();
    for (GameObject* o : scene.FindGameObjectsWithTag(step.text)) {
      if (!step.name.empty() && o->name() != step.name) continue;
      const float d = glm::length(o->transform().position() - p);
      if (d < best) {
        best = d;
        target = o;
      }
    }
    if (target) goal = target->transform().position();
  }
  // A walk to whatever of that kind is left is over when nothing is left.
  if (player && step.toObject && step.ifAny && !target) return true;
  if (elapsed >= step.timeout) {
    std::string why;
    if (!player)
      why = "no active object tagged \"Player\"";
    else if (step.toObject && !target)
      why = fmt::format("no active object tagged \"{}\"{}", step.text,
                        step.name.empty() ? "" : fmt::format(" named \"{}\"", step.name));
    else if (noPath_)
      why = fmt::format("no path from {} to {}", Fmt(player->transform().position()), Fmt(goal));
    else
      why = fmt::format("player at {} did not reach {}", Fmt(player->transform().position()), Fmt(goal));
    Fail(step, fmt::format("timed out after {} s: {}", step.timeout, why));
    return false;
  }
  if (!player || (step.toObject && !target)) return false;

  const Vec3 pos = player->transform().position();
  const bool arrived = Horizontal(pos, goal) <= step.within ||
                       (target && hooks_.insideTrigger && hooks_.insideTrigger(*player, *target));
  if (arrived) {
    Lift();
    phase_ = 1;
    return false;
  }

  // Plan (again every half second, or when the goal moved).
  const double now = scene.clock().time();
  if (hooks_.findPath && (pathPlannedAt_ < 0 || now - pathPlannedAt_ >= 0.5 || Horizontal(goal, pathTarget_) > 0.5f)) {
    pathPlannedAt_ = now;
    pathTarget_ = goal;
    auto found = hooks_.findPath(pos, goal);
    noPath_ = !found.has_value();
    path_ = found ? *found : std::vector<Vec3>{};
    pathIndex_ = 0;
  }
  if (noPath_) {
    Lift();
    return false;
  }
  Vec3 next = goal;
  while (pathIndex_ < path_.size() && Horizontal(pos, path_[pathIndex_]) < 0.35f) ++pathIndex_;
  if (pathIndex_ < path_.size()) next = path_[pathIndex_];

  Vec2 dir{next.x - pos.x, next.z - pos.z};
  const float len = glm::length(dir);
  if (len < 1e-4f) return false;
  dir /= len;
  const float width = hooks_.screenWidth ? hooks_.screenWidth() : 720.0f;
  const float radius = 0.3f * width;  // the movement's drag radius
  if (!fingerDown_) {
    anchor_ = hooks_.screenCentre ? hooks_.screenCentre() : Vec2{width / 2, width};
    finger_ = anchor_;
    fingerDown_ = true;
    dragStartedAt_ = now;
    dragStartPos_ = pos;
    if (hooks_.pointerDown) hooks_.pointerDown(anchor_.x, anchor_.y);
    return false;
  }
  // A drag that has not moved the player for a second went unheard (the game was not ready for
  // it, e.g. still showing its menu): lift the finger and touch again, as a player would.
  if (now - dragStartedAt_ >= 1.0) {
    if (Horizontal(pos, dragStartPos_) < 0.05f) {
      Lift();
      // Held at the edge of the target's volume (the target's own reaction, a dialog, stopped the
      // player): that is where the walk was going.
      if (target && hooks_.touchingTrigger && hooks_.touchingTrigger(*player, *target)) phase_ = 1;
      return false;
    }
    dragStartedAt_ = now;
    dragStartPos_ = pos;
  }
  finger_ = anchor_ + dir * (0.6f * radius);
  if (hooks_.pointerMove) hooks_.pointerMove(finger_.x, finger_.y);
  return false;
}

}  // namespace av
