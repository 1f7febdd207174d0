/*
 * Turns queued pointer and key events into one state per frame and answers the game's queries from
 * it. Feed calls only append to the queue; Latch replays it in order over the previous frame's
 * state and then empties it. Between latches the state holds still unless CapturePointer or Reset
 * changes it. The static Input functions read whichever system SetGameInput chose last, or the
 * built-in default. Key names convert both ways through tables ordered like KeyCode.
 */
#include "platform/input/input.h"

#include <array>
#include <cctype>
#include <string>

namespace av {

namespace {

constexpr std::size_t kKeyCount = static_cast<std::size_t>(KeyCode::Count);

constexpr std::array<std::string_view, kKeyCount> kNames = {
    "None",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
    "Alpha0", "Alpha1", "Alpha2", "Alpha3", "Alpha4",
    "Alpha5", "Alpha6", "Alpha7", "Alpha8", "Alpha9",
    "Space", "Return", "Escape", "Backspace", "Tab",
    "UpArrow", "DownArrow", "LeftArrow", "RightArrow",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
};
// Too few names would still compile and leave empty entries at the end, so testing the last one
// catches a missing name.
static_assert(kNames.back() == "F12", "every key code has a name");

struct Alias {
  std::string_view name;
  KeyCode key;
};
constexpr Alias kAliases[] = {
    {"0", KeyCode::Alpha0}, {"1", KeyCode::Alpha1}, {"2", KeyCode::Alpha2}, {"3", KeyCode::Alpha3},
    {"4", KeyCode::Alpha4}, {"5", KeyCode::Alpha5}, {"6", KeyCode::Alpha6}, {"7", KeyCode::Alpha7},
    {"8", KeyCode::Alpha8}, {"9", KeyCode::Alpha9}, {"Enter", KeyCode::Return},
    {"Esc", KeyCode::Escape}, {"Up", KeyCode::UpArrow}, {"Down", KeyCode::DownArrow},
    {"Left", KeyCode::LeftArrow}, {"Right", KeyCode::RightArrow},
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: tolower is undefined for negative char values other than EOF.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Maps None and out-of-range codes to 0, which callers treat as "no key", so the result can index
// the tables and bitsets directly.
std::size_t Index(KeyCode k) {
  auto i = static_cast<std::size_t>(k);
  return (i == 0 || i >= kKeyCount) ? 0 : i;
}

InputSystem gDefaultInput;
InputSystem* gInput = &gDefaultInput;

}  // namespace

std::string_view KeyCodeName(KeyCode k) { return kNames[Index(k)]; }

KeyCode KeyCodeFromName(std::string_view name) {
  for (std::size_t i = 1; i < kKeyCount; ++i)
    if (SameName(name, kNames[i])) return static_cast<KeyCode>(i);
  for (auto& a : kAliases)
    if (SameName(name, a.name)) return a.key;
  return KeyCode::None;
}

void InputSystem::ReleaseAll() { queue_.push_back({Kind::ReleaseAll, {}, KeyCode::None}); }

void InputSystem::Reset() {
  queue_.clear();
  frame_ = InputFrame{};
  captured_ = false;
}

// Held is tested before the flags are cleared, since only a finger already down needs its later
// release swallowed. Clearing at once hides the pointer for the rest of this frame too, with no
// release reported.
void InputSystem::CapturePointer() {
  if (frame_.pointerHeld) captured_ = true;
  frame_.pointerDown = frame_.pointerHeld = frame_.pointerUp = false;
}

void InputSystem::Latch() {
  InputFrame& f = frame_;
  f.pointerDown = false;
  f.pointerUp = false;
  f.keyDown.reset();
  f.keyUp.reset();
  for (const Event& e : queue_) {
    switch (e.kind) {
      case Kind::PointerDown:
        f.pointer = e.pos;
        if (captured_) break;  // the captured finger is still down
        if (!f.pointerHeld) {
          f.pointerHeld = true;
          f.pointerDown = true;
        }
        break;
      case Kind::PointerMove:
        f.pointer = e.pos;
        break;
      case Kind::PointerUp:
        f.pointer = e.pos;
        if (captured_) {  // the captured finger lifts: the game never saw it
          captured_ = false;
          break;
        }
        if (f.pointerHeld) {
          f.pointerHeld = false;
          f.pointerUp = true;
        }
        break;
      case Kind::KeyDown:
        // Slot 0 is skipped, so None never counts as a key. The held test keeps auto-repeat from
        // reporting a second press.
        if (std::size_t i = Index(e.key); i && !f.keyHeld[i]) {
          f.keyHeld.set(i);
          f.keyDown.set(i);
        }
        break;
      case Kind::KeyUp:
        if (std::size_t i = Index(e.key); i && f.keyHeld[i]) {
          f.keyHeld.reset(i);
          f.keyUp.set(i);
        }
        break;
      case Kind::ReleaseAll:
        captured_ = false;
        if (f.pointerHeld) {
          f.pointerHeld = false;
          f.pointerUp = true;
        }
        // Merged before keyHeld is cleared, and with |= so earlier releases survive: if B went up
        // earlier in this batch while A is still held, both report up.
        f.keyUp |= f.keyHeld;
        f.keyHeld.reset();
        break;
    }
  }
  queue_.clear();
}

InputSystem& GameInput() { return *gInput; }
// The system is not owned: it must outlive its use here, or be replaced first. Null brings back
// the default.
void SetGameInput(InputSystem* input) { gInput = input ? input : &gDefaultInput; }

bool Input::GetMouseButtonDown(int button) { return button == 0 && GameInput().frame().pointerDown; }
bool Input::GetMouseButton(int button) { return button == 0 && GameInput().frame().pointerHeld; }
bool Input::GetMouseButtonUp(int button) { return button == 0 && GameInput().frame().pointerUp; }

Vec3 Input::mousePosition() {
  Vec2 p = GameInput().frame().pointer;
  return {p.x, p.y, 0};
}

int Input::touchCount() {
  const InputFrame& f = GameInput().frame();
  // Down and up count too, so a tap that starts and ends within one frame still shows as a touch.
  return (f.pointerHeld || f.pointerDown || f.pointerUp) ? 1 : 0;
}

bool Input::GetKeyDown(KeyCode k) {
  std::size_t i = Index(k);
  return i && GameInput().frame().keyDown[i];
}
bool Input::GetKey(KeyCode k) {
  std::size_t i = Index(k);
  return i && GameInput().frame().keyHeld[i];
}
bool Input::GetKeyUp(KeyCode k) {
  std::size_t i = Index(k);
  return i && GameInput().frame().keyUp[i];
}

bool Input::anyKeyDown() {
  const InputFrame& f = GameInput().frame();
  return f.pointerDown || f.keyDown.any();
}
bool Input::anyKey() {
  const InputFrame& f = GameInput().frame();
  return f.pointerHeld || f.keyHeld.any();
}

}  // namespace av
