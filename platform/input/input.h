#pragma once
// The primary pointer and the keyboard, as game code reads them.
//
// Producers (the window's event pump, the scenario runner) feed events to the InputSystem at any
// time; BeginFrame latches everything fed since the previous frame into that frame's state, which is
// what `Input` answers all frame long. Within one frame:
//   - a press reports down that frame and held from then on until a release; a release reports up
//     that frame and held no more;
//   - a press and release fed within one frame report both down and up, and not held;
//   - a release and press within one frame (while held) report both up and down, and held;
//   - a repeated press while held and a release while not held change nothing but the position;
//   - the pointer position follows the last pointer event (pixels, origin bottom left, y up).
// Keys follow the same rules.
#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/scene/math.h"
#include "platform/scene/scene.h"

namespace av {

enum class KeyCode : std::uint8_t {
  None = 0,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Alpha0, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
  Space, Return, Escape, Backspace, Tab,
  UpArrow, DownArrow, LeftArrow, RightArrow,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Count
};

// The key's name ("G", "Alpha1", "Space", "UpArrow", "F5"); "None" for None and out-of-range codes.
std::string_view KeyCodeName(KeyCode k);
// The key a script or the window names, case-insensitively: the names above, and also "1" for
// Alpha1, "Enter" for Return, "Esc" for Escape, "Up"/"Down"/"Left"/"Right" for the arrows (the
// window system's names). KeyCode::None when nothing matches.
KeyCode KeyCodeFromName(std::string_view name);

// One frame's latched view of the pointer and keys.
struct InputFrame {
  bool pointerDown = false;  // pressed this frame
  bool pointerHeld = false;  // pressed at the end of this frame's events
  bool pointerUp = false;    // released this frame
  Vec2 pointer{0, 0};
  std::bitset<static_cast<std::size_t>(KeyCode::Count)> keyDown, keyHeld, keyUp;
};

class InputSystem : public SceneSystem {
 public:
  // The feed. Events queue until the next BeginFrame / Latch.
  void PointerDown(float x, float y) { queue_.push_back({Kind::PointerDown, {x, y}, KeyCode::None}); }
  void PointerMove(float x, float y) { queue_.push_back({Kind::PointerMove, {x, y}, KeyCode::None}); }
  void PointerUp(float x, float y) { queue_.push_back({Kind::PointerUp, {x, y}, KeyCode::None}); }
  void KeyDown(KeyCode k) { queue_.push_back({Kind::KeyDown, {}, k}); }
  void KeyUp(KeyCode k) { queue_.push_back({Kind::KeyUp, {}, k}); }
  // Releases the pointer and every held key at the next latch (the window lost focus).
  void ReleaseAll();
  // Forgets everything: state and queued events.
  void Reset();
  // Something above the game (a full-screen card) took the pointer: from now on the game sees it
  // neither pressed nor held, nor released, until the finger that is down now is lifted.
  void CapturePointer();
  bool pointerCaptured() const { return captured_; }

  // Starts a new frame's state from what was fed since the last one.
  void Latch();
  void BeginFrame(Scene&) override { Latch(); }

  const InputFrame& frame() const { return frame_; }
  std::size_t queued() const { return queue_.size(); }

 private:
  enum class Kind : std::uint8_t { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp, ReleaseAll };
  struct Event {
    Kind kind;
    Vec2 pos;
    KeyCode key;
  };
  std::vector<Event> queue_;
  InputFrame frame_;
  bool captured_ = false;  // the finger down belongs to someone else until it lifts
};

// The input of the running game, set by the app (a default instance until then).
InputSystem& GameInput();
void SetGameInput(InputSystem* input);

// Static shorthand in the vocabulary components are written in. Button 0 is the primary pointer
// (the left mouse button, or the first finger); there are no other buttons.
struct Input {
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonUp(int button);
  static Vec3 mousePosition();  // pixels, origin bottom left, y up, z = 0
  // 1 while the pointer is held and on the frames it went down or up, else 0.
  static int touchCount();
  static bool GetKeyDown(KeyCode k);
  static bool GetKey(KeyCode k);
  static bool GetKeyUp(KeyCode k);
  // A key or the pointer went down this frame.
  static bool anyKeyDown();
  static bool anyKey();
};

}  // namespace av
