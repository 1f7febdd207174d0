#pragma once
// The screen interface's sounds go through the audio manager; a scene without one stays silent.
#include "core/root_manager.h"

#if __has_include("services/audio_manager.h")
#include "services/audio_manager.h"
#define AV_GUI_HAS_AUDIO_MANAGER 1
#elif __has_include("core/audio_manager.h")
#include "core/audio_manager.h"
#define AV_GUI_HAS_AUDIO_MANAGER 1
#endif

namespace av {

inline void PlayGuiSound([[maybe_unused]] AudioManager* audio, [[maybe_unused]] const char* name,
                         [[maybe_unused]] float pitch) {
#ifdef AV_GUI_HAS_AUDIO_MANAGER
  if (audio) audio->PlaySfx(name, pitch);
#endif
}

}  // namespace av
