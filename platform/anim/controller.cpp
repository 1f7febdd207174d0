// Reading animation controllers and sampling their curves.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "platform/anim/anim.h"

namespace av {

namespace {

using nlohmann::json;

// Checks and converts the JSON values of one file. Its reading methods take a value together with
// its JSON pointer, and either hand back a typed result or throw through Fail. Callers therefore
// need no error branches, and an error names the exact spot in the document.
class Reader {
 public:
  explicit Reader(std::string file) : file_(std::move(file)) {}

  // An empty pointer stands for the whole document and is shown as "/". The text lands after the
  // word "expected" in the message, so callers phrase it as what should stand there. Since Fail
  // does not return, code after a failed check can rely on that check.
  [[noreturn]] void Fail(const std::string& pointer, std::string expected) const {
    throw AssetError(file_, pointer.empty() ? "/" : pointer, std::move(expected));
  }

  // Gives back the reference it received, so the result lives as long as `j` and nothing is
  // copied. Which keys are present is left to the caller.
  const json& Object(const json& j, const std::string& at, std::string what) const {
    if (!j.is_object()) Fail(at, std::move(what));
    return j;
  }
  // Every key of `j` must be one of `allowed`.
  void Keys(const json& j, const std::string& at, std::initializer_list<const char*> allowed) const {
    // A misspelled optional key would otherwise be passed over and its default used without a
    // word. Missing keys are not noticed here: an empty object passes, and required keys are
    // tested with contains().
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool ok = false;
      std::string list;
      // The loop goes on after a match so that the list in the message is whole, as in "part,
      // property, interpolation, keys".
      for (const char* a : allowed) {
        if (it.key() == a) ok = true;
        list += list.empty() ? "" : ", ";
        list += a;
      }
      if (!ok) Fail(at + "/" + it.key(), "no key '" + it.key() + "' here (known keys: " + list + ")");
    }
  }
  // Refuses the empty text as well as other types. A curve's "part" and an event's "string" do not
  // come through here, because an empty text is allowed for them.
  std::string Name(const json& j, const std::string& at, const char* what) const {
    if (!j.is_string() || j.get<std::string>().empty()) Fail(at, std::string("a non-empty text: ") + what);
    return j.get<std::string>();
  }
  float Number(const json& j, const std::string& at, const char* what) const {
    // Integers count as numbers too, so 2 is as good as 2.0.
    if (!j.is_number()) Fail(at, std::string("a number: ") + what);
    const double d = j.get<double>();
    if (!std::isfinite(d)) Fail(at, std::string("a finite number: ") + what);
    return static_cast<float>(d);
  }
  bool Bool(const json& j, const std::string& at, const char* what) const {
    if (!j.is_boolean()) Fail(at, std::string("true or false: ") + what);
    return j.get<bool>();
  }
  int Int(const json& j, const std::string& at, const char* what) const {
    // The test is on how the number is stored, not on its value: 3.0 is parsed as a floating-point
    // number and is refused.
    if (!j.is_number_integer()) Fail(at, std::string("a whole number: ") + what);
    const long long v = j.get<long long>();
    // The range is the same on both sides of zero: -2147483647 passes and -2147483648 does not, so
    // the result can be negated without overflow.
    if (v < -2147483647LL || v > 2147483647LL) Fail(at, std::string("a whole number in 32 bits: ") + what);
    return static_cast<int>(v);
  }
  Vec3 Vector(const json& j, const std::string& at) const {
    if (!j.is_array() || j.size() != 3) Fail(at, "a vector [x, y, z]");
    Vec3 v;
    // Components carry their own index in the pointer, so a bad y in the vector at ".../keys/1/1"
    // is reported at ".../keys/1/1/1".
    for (int i = 0; i < 3; ++i) v[i] = Number(j[i], at + "/" + std::to_string(i), "a vector component");
    return v;
  }
  // Turns a text into the enum value paired with it. A value that is not a text matches no option
  // and ends in the same error as an unknown text, with the full list of choices. Callers name E
  // themselves, since it can't be deduced from a braced list.
  template <class E>
  E Choice(const json& j, const std::string& at, std::initializer_list<std::pair<const char*, E>> options) const {
    std::string list;
    for (auto& o : options) {
      if (j.is_string() && j.get<std::string>() == o.first) return o.second;
      list += list.empty() ? "" : ", ";
      list += std::string("\"") + o.first + "\"";
    }
    Fail(at, "one of " + list);
  }

 private:
  std::string file_;
};

// Builds the pointer of a child from that of its parent: Ptr(Ptr("/states", 2), "clip") gives
// "/states/2/clip". A literal 0 picks the index overload, because converting an integer ranks
// ahead of constructing a string.
std::string Ptr(const std::string& base, const std::string& key) { return base + "/" + key; }
std::string Ptr(const std::string& base, std::size_t i) { return base + "/" + std::to_string(i); }

// Reads one clip, named by its key in the "clips" object. Once it returns, the clip has a positive
// length, no two curves share a part and property, key times rise strictly, and events are in time
// order. The first problem found throws, so no half-read clip gets out.
AnimClip ReadClip(const Reader& r, const std::string& name, const json& j, const std::string& at) {
  r.Object(j, at, "a clip object {\"length\", \"curves\", \"events\"}");
  r.Keys(j, at, {"length", "relative", "curves", "events"});
  AnimClip c;
  c.name = name;
  // Optional keys that are absent leave the field at the value AnimClip gives it. The same holds
  // for the other optional keys read below.
  if (j.contains("relative")) c.relative = r.Bool(j["relative"], Ptr(at, "relative"), "whether values are offsets from the rest pose");
  if (!j.contains("length")) r.Fail(Ptr(at, "length"), "the clip's length in seconds");
  // The length has to be known before curves and events are read, because their times are checked
  // against it.
  c.length = r.Number(j["length"], Ptr(at, "length"), "the clip's length in seconds");
  if (c.length <= 0) r.Fail(Ptr(at, "length"), "a length greater than 0 seconds");

  if (j.contains("curves")) {
    const json& curves = j["curves"];
    const std::string cat = Ptr(at, "curves");
    if (!curves.is_array()) r.Fail(cat, "a list of curves");
    for (std::size_t i = 0; i < curves.size(); ++i) {
      const std::string ci = Ptr(cat, i);
      const json& cj = r.Object(curves[i], ci, "a curve object {\"part\", \"property\", \"keys\"}");
      r.Keys(cj, ci, {"part", "property", "interpolation", "keys"});
      AnimCurve curve;
      // The part must be written out even when it is empty. A forgotten "part" is thus an error
      // and is not taken for the animator's own object.
      if (!cj.contains("part") || !cj["part"].is_string()) r.Fail(Ptr(ci, "part"), "the name of the part it moves (\"\" for the animator's object)");
      curve.part = cj["part"].get<std::string>();
      if (!cj.contains("property")) r.Fail(Ptr(ci, "property"), "\"position\", \"rotation\" or \"scale\"");
      // Choice lets only texts through, so the duplicate check below can read "property" as a
      // string without testing its type again.
      curve.property = r.Choice<AnimProperty>(cj["property"], Ptr(ci, "property"),
                                              {{"position", AnimProperty::Position},
                                               {"rotation", AnimProperty::Rotation},
                                               {"scale", AnimProperty::Scale}});
      if (cj.contains("interpolation"))
        curve.interpolation = r.Choice<AnimInterpolation>(
            cj["interpolation"], Ptr(ci, "interpolation"),
            {{"linear", AnimInterpolation::Linear}, {"smooth", AnimInterpolation::Smooth}});
      // Compares with earlier curves only: curve 2 is held against 0 and 1, and the error lands on
      // the later one. Those entries have already passed the checks above, so value() finds texts
      // in them.
      for (std::size_t k = 0; k < i; ++k) {
        // Two curves for the same part and property would fight over it.
        const json& other = curves[k];
        if (other.value("part", std::string()) == curve.part && other.value("property", std::string()) == cj["property"])
          r.Fail(ci, "one curve per part and property ('" + curve.part + "' " + cj["property"].get<std::string>() +
                         " is already animated by curve " + std::to_string(k) + ")");
      }
      const std::string kat = Ptr(ci, "keys");
      // At least one key is required, so a curve read from a file does not reach the empty case in
      // AnimCurve::Sample.
      if (!cj.contains("keys") || !cj["keys"].is_array() || cj["keys"].empty())
        r.Fail(kat, "a non-empty list of keys [time, [x, y, z]]");
      const json& keys = cj["keys"];
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string ka = Ptr(kat, k);
        if (!keys[k].is_array() || keys[k].size() != 2) r.Fail(ka, "a key [time, [x, y, z]]");
        AnimKey key;
        key.time = r.Number(keys[k][0], Ptr(ka, 0), "the key's time in seconds");
        // Both ends count as inside: in a clip of 2 seconds, keys at 0 and at 2 are accepted.
        if (key.time < 0 || key.time > c.length)
          r.Fail(Ptr(ka, 0), "a key time from 0 to the clip's length " + json(c.length).dump());
        // Sample searches the keys by halving and needs them in order. Equal times are refused
        // too, so 0, 0.5, 0.5 fails at the third key. The comparison is made on floats, so times
        // that differ only beyond float precision count as equal.
        if (!curve.keys.empty() && key.time <= curve.keys.back().time)
          r.Fail(Ptr(ka, 0), "key times in increasing order (after " + json(curve.keys.back().time).dump() + ")");
        key.value = r.Vector(keys[k][1], Ptr(ka, 1));
        curve.keys.push_back(key);
      }
      c.curves.push_back(std::move(curve));
    }
  }

  if (j.contains("events")) {
    const json& events = j["events"];
    const std::string eat = Ptr(at, "events");
    if (!events.is_array()) r.Fail(eat, "a list of events");
    // Unlike keys, events may share a time and may stand in any order in the file.
    for (std::size_t i = 0; i < events.size(); ++i) {
      const std::string ei = Ptr(eat, i);
      const json& ej = r.Object(events[i], ei, "an event object {\"time\", \"function\", \"int\", \"string\"}");
      r.Keys(ej, ei, {"time", "function", "int", "string"});
      AnimClipEvent e;
      if (!ej.contains("time")) r.Fail(Ptr(ei, "time"), "the event's time in seconds");
      e.time = r.Number(ej["time"], Ptr(ei, "time"), "the event's time in seconds");
      if (e.time < 0 || e.time > c.length)
        r.Fail(Ptr(ei, "time"), "an event time from 0 to the clip's length " + json(c.length).dump());
      if (!ej.contains("function")) r.Fail(Ptr(ei, "function"), "the name of the function the event calls");
      e.function = r.Name(ej["function"], Ptr(ei, "function"), "the name of the function the event calls");
      if (ej.contains("int")) e.intParameter = r.Int(ej["int"], Ptr(ei, "int"), "the event's integer");
      if (ej.contains("string")) {
        if (!ej["string"].is_string()) r.Fail(Ptr(ei, "string"), "a text: the event's text");
        e.stringParameter = ej["string"].get<std::string>();
      }
      c.events.push_back(std::move(e));
    }
    // A stable sort keeps the file's order among events at the same time: A at 0.5, B at 0.2 and C
    // at 0.5 become B, A, C.
    std::stable_sort(c.events.begin(), c.events.end(),
                     [](const AnimClipEvent& a, const AnimClipEvent& b) { return a.time < b.time; });
  }
  return c;
}

}  // namespace

// Holds the first value before the first key and the last value after the last, and blends between
// the two neighbouring keys otherwise. It relies on `keys` being sorted by time. A curve without
// keys gives the zero vector.
Vec3 AnimCurve::Sample(float t) const {
  if (keys.empty()) return Vec3(0);
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // First key after t.
  auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const AnimKey& k) { return v < k.time; });
  const AnimKey& b = *it;
  // The two returns above leave only times strictly between the first and last key. The search
  // therefore ends neither at the first key nor past the last, and both neighbours exist.
  const AnimKey& a = *(it - 1);
  // The share of the way from a to b: with keys at 1 and 3 and t = 1.5, u is 0.25. The divisor is
  // above zero because b lies after t and a does not.
  float u = (t - a.time) / (b.time - a.time);
  // Keeps 0 and 1 in place but flattens the slope at both, so the motion eases out of one key and
  // into the next. A u of 0.25 becomes 0.15625, so between the values 0 and 8 the result is 1.25
  // where linear gives 2.
  if (interpolation == AnimInterpolation::Smooth) u = u * u * (3 - 2 * u);
  return a.value + (b.value - a.value) * u;
}

// Returns the index of the exact name, or -1. Transitions store these indexes, so `states` must
// keep its order once they are read. During FromJson it sees just the states added so far, which
// is how a repeated name is noticed.
int AnimatorController::FindState(std::string_view stateName) const {
  for (std::size_t i = 0; i < states.size(); ++i)
    if (states[i].name == stateName) return static_cast<int>(i);
  return -1;
}

// Works like FindState, for parameters. Conditions store the index it returns.
int AnimatorController::FindParameter(std::string_view paramName) const {
  for (std::size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == paramName) return static_cast<int>(i);
  return -1;
}

// Reads the sections in the order they depend on each other: states refer to clips, transitions to
// states and parameters. Names become indexes along the way, and an unknown name throws at the
// place where it is used.
std::shared_ptr<const AnimatorController> AnimatorController::FromJson(const json& j, const std::string& file) {
  Reader r(file);
  auto c = std::make_shared<AnimatorController>();
  r.Object(j, "", "a controller object {\"parameters\", \"clips\", \"states\", \"transitions\"}");
  r.Keys(j, "", {"parameters", "clips", "states", "defaultState", "transitions"});

  // Parameters.
  if (j.contains("parameters")) {
    const json& ps = j["parameters"];
    if (!ps.is_array()) r.Fail("/parameters", "a list of parameters {\"name\", \"type\", \"default\"}");
    for (std::size_t i = 0; i < ps.size(); ++i) {
      const std::string at = Ptr("/parameters", i);
      const json& pj = r.Object(ps[i], at, "a parameter object {\"name\", \"type\", \"default\"}");
      r.Keys(pj, at, {"name", "type", "default"});
      AnimParamDef p;
      if (!pj.contains("name")) r.Fail(Ptr(at, "name"), "the parameter's name");
      p.name = r.Name(pj["name"], Ptr(at, "name"), "the parameter's name");
      if (c->FindParameter(p.name) >= 0) r.Fail(Ptr(at, "name"), "a parameter name not used before ('" + p.name + "' is)");
      if (!pj.contains("type")) r.Fail(Ptr(at, "type"), "the parameter's type: \"trigger\", \"bool\", \"int\" or \"float\"");
      p.type = r.Choice<AnimParamType>(pj["type"], Ptr(at, "type"),
                                       {{"trigger", AnimParamType::Trigger},
                                        {"bool", AnimParamType::Bool},
                                        {"int", AnimParamType::Int},
                                        {"float", AnimParamType::Float}});
      if (pj.contains("default")) {
        const std::string da = Ptr(at, "default");
        switch (p.type) {
          // Fail does not return, so this case needs no break and cannot run on into the next one.
          case AnimParamType::Trigger: r.Fail(da, "no default for a trigger (triggers start unset)");
          // The defaults of all types share one float field: a bool is kept as 1 or 0, an int as
          // its float value.
          case AnimParamType::Bool: p.defaultValue = r.Bool(pj["default"], da, "the bool's default") ? 1.f : 0.f; break;
          case AnimParamType::Int: p.defaultValue = static_cast<float>(r.Int(pj["default"], da, "the integer's default")); break;
          case AnimParamType::Float: p.defaultValue = r.Number(pj["default"], da, "the float's default"); break;
        }
      }
      c->parameters.push_back(std::move(p));
    }
  }

  // Clips.
  std::vector<std::string> clipNames;
  if (j.contains("clips")) {
    const json& cs = j["clips"];
    if (!cs.is_object()) r.Fail("/clips", "an object of clips by name");
    // The library keeps object keys sorted, so clip indexes follow the names and not the file:
    // "walk" written before "idle" still gives idle 0 and walk 1. A parsed object holds each key
    // once, so repeated names need no check here.
    for (auto it = cs.begin(); it != cs.end(); ++it) {
      // A state has to give a non-empty clip name, so a clip with an empty one could not be
      // reached.
      if (it.key().empty()) r.Fail("/clips/", "a non-empty clip name");
      c->clips.push_back(ReadClip(r, it.key(), it.value(), Ptr("/clips", it.key())));
    }
  }
  // Looks up a clip by name and gives -1 when there is none, as FindState does. It is called once
  // all clips are in, so the indexes it returns stay valid.
  auto findClip = [&](const std::string& n) {
    for (std::size_t i = 0; i < c->clips.size(); ++i)
      if (c->clips[i].name == n) return static_cast<int>(i);
    return -1;
  };

  // States.
  if (!j.contains("states") || !j["states"].is_array() || j["states"].empty())
    r.Fail("/states", "a non-empty list of states {\"name\", \"clip\", \"loop\", \"speed\"}");
  const json& ss = j["states"];
  for (std::size_t i = 0; i < ss.size(); ++i) {
    const std::string at = Ptr("/states", i);
    const json& sj = r.Object(ss[i], at, "a state object {\"name\", \"clip\", \"loop\", \"speed\"}");
    r.Keys(sj, at, {"name", "clip", "loop", "speed"});
    AnimState s;
    if (!sj.contains("name")) r.Fail(Ptr(at, "name"), "the state's name");
    s.name = r.Name(sj["name"], Ptr(at, "name"), "the state's name");
    // The transition loop tests for the word "Any" before it looks up states, so a state of that
    // name could not be left by a transition of its own.
    if (s.name == "Any") r.Fail(Ptr(at, "name"), "a state name other than \"Any\" (it names every state in transitions)");
    if (c->FindState(s.name) >= 0) r.Fail(Ptr(at, "name"), "a state name not used before ('" + s.name + "' is)");
    if (!sj.contains("clip")) r.Fail(Ptr(at, "clip"), "the name of the state's clip");
    const std::string clipName = r.Name(sj["clip"], Ptr(at, "clip"), "the name of the state's clip");
    s.clip = findClip(clipName);
    if (s.clip < 0) r.Fail(Ptr(at, "clip"), "the name of a clip under /clips (there is no '" + clipName + "')");
    if (sj.contains("loop")) s.loop = r.Bool(sj["loop"], Ptr(at, "loop"), "whether the state loops");
    if (sj.contains("speed")) {
      s.speed = r.Number(sj["speed"], Ptr(at, "speed"), "the state's speed");
      // Zero is accepted; only negative speeds are refused.
      if (s.speed < 0) r.Fail(Ptr(at, "speed"), "a speed of 0 or more");
    }
    c->states.push_back(std::move(s));
  }
  // Looked up after all states are read, so it may name any of them. Without the key the field
  // keeps its initial value.
  if (j.contains("defaultState")) {
    const std::string n = r.Name(j["defaultState"], "/defaultState", "the name of the state to start in");
    c->defaultState = c->FindState(n);
    if (c->defaultState < 0) r.Fail("/defaultState", "the name of a state (there is no '" + n + "')");
  }

  // Transitions.
  if (j.contains("transitions")) {
    const json& ts = j["transitions"];
    if (!ts.is_array()) r.Fail("/transitions", "a list of transitions {\"from\", \"to\", \"conditions\", \"exitTime\"}");
    for (std::size_t i = 0; i < ts.size(); ++i) {
      const std::string at = Ptr("/transitions", i);
      const json& tj = r.Object(ts[i], at, "a transition object {\"from\", \"to\", \"conditions\", \"exitTime\"}");
      r.Keys(tj, at, {"from", "to", "conditions", "exitTime", "offset", "canTransitionToSelf"});
      AnimTransition t;
      if (!tj.contains("from")) r.Fail(Ptr(at, "from"), "the state it leaves, or \"Any\"");
      const std::string from = r.Name(tj["from"], Ptr(at, "from"), "the state it leaves, or \"Any\"");
      // -1 marks a transition from any state, and it is also what FindState returns for an unknown
      // name. The two cases must stay apart: without the check in the else branch, a misspelled
      // state would turn into an "Any" transition.
      if (from == "Any") {
        t.from = -1;
      } else {
        t.from = c->FindState(from);
        if (t.from < 0) r.Fail(Ptr(at, "from"), "the name of a state or \"Any\" (there is no '" + from + "')");
      }
      if (!tj.contains("to")) r.Fail(Ptr(at, "to"), "the state it enters");
      const std::string to = r.Name(tj["to"], Ptr(at, "to"), "the state it enters");
      t.to = c->FindState(to);
      if (t.to < 0) r.Fail(Ptr(at, "to"), "the name of a state (there is no '" + to + "')");
      if (tj.contains("exitTime")) {
        // Relies on `from` having been resolved above, so "from" has to be read before "exitTime"
        // and "canTransitionToSelf".
        if (t.from < 0) r.Fail(Ptr(at, "exitTime"), "no exit time on an \"Any\" transition (it has no state of its own to finish)");
        t.hasExitTime = true;
        t.exitTime = r.Number(tj["exitTime"], Ptr(at, "exitTime"), "the normalised time at which it may leave");
        // There is no upper limit, so 1.5 is accepted here, while "offset" below must stay within
        // 0 to 1.
        if (t.exitTime < 0) r.Fail(Ptr(at, "exitTime"), "an exit time of 0 or more");
      }
      if (tj.contains("offset")) {
        t.offset = r.Number(tj["offset"], Ptr(at, "offset"), "the normalised start time in the target");
        if (t.offset < 0 || t.offset > 1) r.Fail(Ptr(at, "offset"), "an offset from 0 to 1");
      }
      if (tj.contains("canTransitionToSelf")) {
        if (t.from >= 0) r.Fail(Ptr(at, "canTransitionToSelf"), "this switch only on \"Any\" transitions");
        t.canTransitionToSelf = r.Bool(tj["canTransitionToSelf"], Ptr(at, "canTransitionToSelf"), "whether it restarts its own state");
      }
      if (tj.contains("conditions")) {
        const json& cs = tj["conditions"];
        const std::string cat = Ptr(at, "conditions");
        if (!cs.is_array()) r.Fail(cat, "a list of conditions {\"parameter\", \"mode\", \"value\"}");
        for (std::size_t k = 0; k < cs.size(); ++k) {
          const std::string ca = Ptr(cat, k);
          const json& cj = r.Object(cs[k], ca, "a condition object {\"parameter\", \"mode\", \"value\"}");
          r.Keys(cj, ca, {"parameter", "mode", "value"});
          AnimCondition cond;
          if (!cj.contains("parameter")) r.Fail(Ptr(ca, "parameter"), "the name of a parameter");
          const std::string pn = r.Name(cj["parameter"], Ptr(ca, "parameter"), "the name of a parameter");
          cond.parameter = c->FindParameter(pn);
          if (cond.parameter < 0) r.Fail(Ptr(ca, "parameter"), "the name of a declared parameter (there is no '" + pn + "')");
          // The parameter's declared type decides below which modes are allowed and how "value" is
          // read.
          const AnimParamType pt = c->parameters[cond.parameter].type;
          if (!cj.contains("mode")) r.Fail(Ptr(ca, "mode"), "the condition's mode");
          cond.mode = r.Choice<AnimConditionMode>(cj["mode"], Ptr(ca, "mode"),
                                                  {{"trigger", AnimConditionMode::Trigger},
                                                   {"if", AnimConditionMode::If},
                                                   {"ifNot", AnimConditionMode::IfNot},
                                                   {"equals", AnimConditionMode::Equals},
                                                   {"notEqual", AnimConditionMode::NotEqual},
                                                   {"greater", AnimConditionMode::Greater},
                                                   {"less", AnimConditionMode::Less}});
          // Written as a list of exceptions: a mode added to the enum counts as needing a value
          // until it is named here.
          const bool needsValue = cond.mode != AnimConditionMode::Trigger && cond.mode != AnimConditionMode::If &&
                                  cond.mode != AnimConditionMode::IfNot;
          // Pairs types with modes. Ints take all four comparisons, floats only "greater" and
          // "less", since exact equality of computed floats is seldom met. An int parameter with
          // "if" matches no row and fails.
          const bool fits = (pt == AnimParamType::Trigger && cond.mode == AnimConditionMode::Trigger) ||
                            (pt == AnimParamType::Bool && (cond.mode == AnimConditionMode::If || cond.mode == AnimConditionMode::IfNot)) ||
                            (pt == AnimParamType::Int && needsValue) ||
                            (pt == AnimParamType::Float && (cond.mode == AnimConditionMode::Greater || cond.mode == AnimConditionMode::Less));
          if (!fits) {
            // Spells out the table above for the message, so the two must be changed together.
            const char* modes = pt == AnimParamType::Trigger ? "\"trigger\""
                                : pt == AnimParamType::Bool  ? "\"if\" or \"ifNot\""
                                : pt == AnimParamType::Int   ? "\"equals\", \"notEqual\", \"greater\" or \"less\""
                                                             : "\"greater\" or \"less\"";
            r.Fail(Ptr(ca, "mode"), std::string("a mode for the parameter '") + pn + "': " + modes);
          }
          if (needsValue) {
            if (!cj.contains("value")) r.Fail(Ptr(ca, "value"), "the value to compare with");
            // An int parameter needs a whole number, so 2.5 is refused for it. Both types end up
            // in the same float field.
            cond.value = pt == AnimParamType::Int ? static_cast<float>(r.Int(cj["value"], Ptr(ca, "value"), "the integer to compare with"))
                                                  : r.Number(cj["value"], Ptr(ca, "value"), "the number to compare with");
          } else if (cj.contains("value")) {
            // A value beside "if", for instance, would have no effect, so it is refused instead of
            // being ignored.
            r.Fail(Ptr(ca, "value"), "no value for this mode");
          }
          t.conditions.push_back(cond);
        }
      }
      // An empty "conditions" list counts as none. As "Any" transitions may not have an exit time,
      // they need at least one condition.
      if (t.conditions.empty() && !t.hasExitTime)
        r.Fail(at, "a condition or an exit time (without either it would be taken every frame)");
      // Transitions keep the order of the file.
      c->transitions.push_back(std::move(t));
    }
  }
  return c;
}

// May be called repeatedly: once the kind is there, later calls leave it alone.
void RegisterAnimAssets(Assets& assets) {
  if (assets.HasKind("animcontroller")) return;
  // The `true` asks for parsed JSON, which is why src.json can be used without a null test.
  assets.RegisterKind("animcontroller", ".anim.json", true, [](const AssetSource& src) -> std::shared_ptr<const void> {
    auto c = AnimatorController::FromJson(*src.json, src.file.string());
    // FromJson creates the object as non-const and hands out the only pointer to it, so writing
    // through the cast is allowed. It has to happen here, before the asset is returned and shared.
    std::const_pointer_cast<AnimatorController>(c)->name = src.assetPath;
    return c;
  });
}

}  // namespace av
