#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/render/render.h"

namespace av {
namespace {

// The window system's start leaves the desktop's table of compose sequences empty (the game reads no
// typed text), but a table the player named stays theirs. Whether a display is there or not, the
// variable is settled before the start.
TEST(WindowSystem, EmptyComposeTableUnlessThePlayerNamedOne) {
  const char* before = std::getenv("XCOMPOSEFILE");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  auto startAndStop = [] {
    if (StartWindowSystem()) StopWindowSystem();
  };

  ::unsetenv("XCOMPOSEFILE");
  startAndStop();
  ASSERT_NE(std::getenv("XCOMPOSEFILE"), nullptr);
  EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "/dev/null");

  ::setenv("XCOMPOSEFILE", "/home/player/.XCompose", 1);
  startAndStop();
  EXPECT_STREQ(std::getenv("XCOMPOSEFILE"), "/home/player/.XCompose");

  if (saved)
    ::setenv("XCOMPOSEFILE", saved->c_str(), 1);
  else
    ::unsetenv("XCOMPOSEFILE");
}

}  // namespace
}  // namespace av
