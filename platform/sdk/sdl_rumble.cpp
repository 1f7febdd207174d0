// Haptics on the desktop: the rumble motors of a game controller, when SDL finds one.
#include <SDL.h>

#include <algorithm>

#include "platform/sdk/publisher.h"

namespace av {

namespace {

// Opens the first joystick that SDL reports as able to rumble and drives its motors until the
// device object is destroyed. OpenSdlRumble starts the joystick subsystem and hands that duty to
// the object, whose destructor closes the joystick before quitting the subsystem.
class SdlRumble : public RumbleDevice {
 public:
  explicit SdlRumble(SDL_Joystick* j) : joystick_(j) {}
  ~SdlRumble() override {
    SDL_JoystickClose(joystick_);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }
  void Rumble(float low, float high, int milliseconds) override {
    // Out-of-range levels are clamped before scaling, so 0.5 becomes 32767 and 1.7 becomes 65535
    // instead of wrapping.
    auto level = [](float v) { return Uint16(std::clamp(v, 0.0f, 1.0f) * 65535.0f); };
    SDL_JoystickRumble(joystick_, level(low), level(high), Uint32(std::max(0, milliseconds)));
  }

 private:
  SDL_Joystick* joystick_;
};

}  // namespace

std::unique_ptr<RumbleDevice> OpenSdlRumble() {
  if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return nullptr;
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    SDL_Joystick* j = SDL_JoystickOpen(i);
    if (!j) continue;
    if (SDL_JoystickHasRumble(j)) return std::make_unique<SdlRumble>(j);
    SDL_JoystickClose(j);
  }
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  return nullptr;
}

}  // namespace av
