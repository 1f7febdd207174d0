// The windowed backend: SDL2 window, OpenGL 3.3 core context, the scene and then the overlay drawn
// into an off-screen target, then shown letterboxed in the window. The game's coordinates are the
// render resolution; the target's pixels are no more than the window shows of it (quality.h).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "platform/input/input.h"
#include "platform/input/screen.h"
#include "platform/render/frame.h"
#include "platform/render/quality.h"
#include "platform/render/shaders.h"

namespace av::detail {
namespace {

// Returns 0 on failure and appends the log to error, so messages from several shaders can pile up
// in one string.
GLuint Compile(GLenum type, const char* body, bool fragment, std::string& error) {
  std::string src = "#version 330 core\n";
  // The version line must come first in GLSL, so shader bodies must not carry their own. The fog
  // function goes in front of every fragment body, ready to be called.
  if (fragment) src += std::string("precision highp float;\n") + shaders::kFogFn;
  src += body;
  GLuint s = glCreateShader(type);
  const char* p = src.c_str();
  glShaderSource(s, 1, &p, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    error += log;
    glDeleteShader(s);
    return 0;
  }
  return s;
}

// A linked shader program with a cache of its uniform locations. The setters act on whichever
// program is in use, so glUseProgram must come before them.
struct Program {
  GLuint id = 0;
  std::map<std::string, GLint> uniforms;
  bool Build(const char* vs, const char* fs, std::string& error) {
    // Both stages are compiled before either is checked, so one failed build reports the errors of
    // both.
    GLuint v = Compile(GL_VERTEX_SHADER, vs, false, error), f = Compile(GL_FRAGMENT_SHADER, fs, true, error);
    if (!v || !f) return false;
    id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    glLinkProgram(id);
    // The shaders are still attached, so GL only marks them here and frees them together with the
    // program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(id, sizeof log, nullptr, log);
      error += log;
      return false;
    }
    return true;
  }
  // Asks GL for each name once. A name the program lacks is cached as -1, which the glUniform
  // calls silently ignore.
  GLint U(const char* name) {
    auto it = uniforms.find(name);
    if (it == uniforms.end()) it = uniforms.emplace(name, glGetUniformLocation(id, name)).first;
    return it->second;
  }
  void Mat(const char* n, const Mat4& m) { glUniformMatrix4fv(U(n), 1, GL_FALSE, &m[0][0]); }
  void V3(const char* n, const Vec3& v) { glUniform3f(U(n), v.x, v.y, v.z); }
  void C3(const char* n, const Color& c) { glUniform3f(U(n), c.r, c.g, c.b); }
  void C4(const char* n, const Color& c) { glUniform4f(U(n), c.r, c.g, c.b, c.a); }
  void F(const char* n, float v) { glUniform1f(U(n), v); }
};

// Buffers of one uploaded mesh. The weak pointer lets the cache notice that the mesh has gone
// without keeping it alive.
struct GpuMesh {
  std::weak_ptr<const MeshData> source;
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei count = 0;
};

// Version 0 means nothing uploaded yet; an Image2D starts at 1, so a new entry gets its pixels on
// first use.
struct GpuTexture {
  std::weak_ptr<const Image2D> source;
  GLuint tex = 0;
  std::uint64_t version = 0;
};

// The off-screen surface. Drawing goes to fbo; resolveTex holds the finished single-sample picture
// that is shown or saved. Without multisampling fbo and resolveFbo are the same object and color
// stays 0.
struct Target {
  GLuint fbo = 0, color = 0, depth = 0;  // multisampled when samples > 1
  GLuint resolveFbo = 0, resolveTex = 0;
  int width = 0, height = 0, samples = 0;
};

// Owns the window, the GL context and every GPU copy. EndFrame gathers the scene and draws it into
// the target; Present then shows that target in the window. Present and SaveScreenshot do nothing
// useful until EndFrame has run once. Meshes and textures are uploaded on first use during drawing
// and dropped at the end of a later draw once their sources are gone.
class GlRenderSystem final : public RenderSystem {
 public:
  // GL names are deleted while their context still exists, and the context before its window. Init
  // may have stopped half-way, hence the checks.
  ~GlRenderSystem() override {
    if (context_) {
      for (auto& [k, m] : meshes_) Free(m);
      for (auto& [k, t] : textures_) glDeleteTextures(1, &t.tex);
      FreeTarget();
      SDL_GL_DeleteContext(context_);
    }
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // May return false at several points with part of the members set; the destructor cleans up
  // whatever exists by then.
  bool Init(const RenderConfig& c, std::string& error) {
    // Stops SDL from making mouse events out of touches and touches out of mouse events, which
    // would deliver one tap twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      error = SDL_GetError();
      return false;
    }
    // These attributes take effect when the window and context are created, so they have to be set
    // beforehand.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The window needs no depth buffer: depth testing happens in the off-screen target, and the
    // window receives only its colours.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // With high-DPI allowed, the drawable can have more pixels than the window has points, so the
    // two sizes must not be mixed; Pointer converts between them.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (c.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    windowFullscreen_ = c.fullscreen;
    window_ = SDL_CreateWindow(c.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(1, c.width), std::max(1, c.height), flags);
    if (!window_) {
      error = SDL_GetError();
      return false;
    }
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
      error = std::string("OpenGL 3.3 core context: ") + SDL_GetError();
      return false;
    }
    SDL_GL_SetSwapInterval(c.vsync ? 1 : 0);
    if (const GLubyte* r = glGetString(GL_RENDERER)) renderer_ = reinterpret_cast<const char*>(r);
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Needs the renderer's name and the driver's limit, so it can only run once the context
    // exists. MakeTarget uses the result for every target.
    samples_ = ChooseMsaaSamples(c.msaa, renderer_, maxSamples);
    fullResolution_ = c.fullResolution;
    std::string e;
    // Stops at the first program that fails, so e holds the messages of that one alone.
    if (!mesh_.Build(shaders::kMeshVs, shaders::kMeshFs, e) || !sky_.Build(shaders::kSkyVs, shaders::kSkyFs, e) ||
        !sprite_.Build(shaders::kSpriteVs, shaders::kSpriteFs, e) ||
        !world_.Build(shaders::kWorldVs, shaders::kWorldFs, e) ||
        !overlayProg_.Build(shaders::kOverlayVs, shaders::kOverlayFs, e) ||
        !copy_.Build(shaders::kCopyVs, shaders::kCopyFs, e)) {
      error = "shaders: " + e;
      return false;
    }
    // A core profile refuses to draw without a bound vertex array. This one has no attributes and
    // serves the draws that take no vertex data: the sky and the copy to the window.
    glGenVertexArrays(1, &emptyVao_);
    glGenBuffers(1, &instanceVbo_);
    glGenBuffers(1, &streamVbo_);
    // Sprites: a unit quad plus per-instance centre/size and colour.
    glGenVertexArrays(1, &spriteVao_);
    glGenBuffers(1, &cornerVbo_);
    glBindVertexArray(spriteVao_);
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, 0.5f};
    glBindBuffer(GL_ARRAY_BUFFER, cornerVbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glEnableVertexAttribArray(1);
    // Reads four floats from the start of the instance: center fills xyz and size lands in w. The
    // two fields must stay adjacent and in this order.
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(SpriteInstance), nullptr);
    // A divisor of 1 advances the attribute once per sprite instead of once per corner.
    glVertexAttribDivisor(1, 1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(SpriteInstance), (void*)offsetof(SpriteInstance, color));
    glVertexAttribDivisor(2, 1);
    // Streamed coloured vertices (trails, labels, overlay).
    glGenVertexArrays(1, &streamVao_);
    glBindVertexArray(streamVao_);
    // Each attribute pointer remembers the buffer bound at the time of the call. DrawStream later
    // refills this same buffer, so the pointers set here stay valid.
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ColorVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(ColorVertex), (void*)offsetof(ColorVertex, color));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(ColorVertex), (void*)offsetof(ColorVertex, uv));
    glBindVertexArray(0);
    // Stands in wherever there is no usable image, so untextured quads and trails can go through
    // the same textured path.
    glGenTextures(1, &white_);
    glBindTexture(GL_TEXTURE_2D, white_);
    const unsigned char px[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // The default minifying filter expects mipmaps; with a single level the texture would count as
    // incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    int dw, dh;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    width_ = std::max(1, dw);
    height_ = std::max(1, dh);
    // The drawable size goes in as the default and the chosen render size comes out in the same
    // variables.
    TakeResolution(seen_, width_, height_, width_, height_);  // one asked for before the window
    Screen::SetSize(width_, height_);
    // Comes last because it depends on the render size and the sample count settled above.
    return MakeTarget(TargetPixels(width_, height_, dw, dh, fullResolution_), error);
  }

  bool headless() const override { return false; }

  // Drains the whole queue even after a quit request, then returns false to tell the caller to
  // stop.
  bool PumpEvents() override {
    SDL_Event e;
    bool running = true;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: running = false; break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          // Mouse events that stem from a touch are dropped here as well, since the finger cases
          // already report them.
          if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
          Pointer(e.type == SDL_MOUSEBUTTONDOWN ? 0 : 2, float(e.button.x), float(e.button.y), false);
          break;
        case SDL_MOUSEMOTION:
          if (e.motion.which == SDL_TOUCH_MOUSEID) break;
          Pointer(1, float(e.motion.x), float(e.motion.y), false);
          break;
        case SDL_FINGERDOWN:
          // Follows one finger at a time. A second finger is ignored until the first lifts and
          // finger_ returns to -1.
          if (finger_ < 0) {
            finger_ = e.tfinger.fingerId;
            Pointer(0, e.tfinger.x, e.tfinger.y, true);
          }
          break;
        case SDL_FINGERMOTION:
          if (e.tfinger.fingerId == finger_) Pointer(1, e.tfinger.x, e.tfinger.y, true);
          break;
        case SDL_FINGERUP:
          if (e.tfinger.fingerId == finger_) {
            Pointer(2, e.tfinger.x, e.tfinger.y, true);
            finger_ = -1;
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          // Key repeat is filtered out, so a held key gives one KeyDown and, on release, one
          // KeyUp.
          if (e.key.repeat) break;
          KeyCode k = KeyCodeFromName(SDL_GetKeyName(e.key.keysym.sym));
          if (k == KeyCode::None) break;
          if (!feedsInput_) break;
          if (e.type == SDL_KEYDOWN) GameInput().KeyDown(k);
          else GameInput().KeyUp(k);
          break;
        }
        default: break;
      }
    }
    return running;
  }

  // Settles the resolution first, then the target, then gathers and draws, since each step uses
  // the sizes from the one before.
  void EndFrame(Scene& scene) override {
    int dw, dh;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    int w, h;
    if (TakeResolution(seen_, dw, dh, w, h)) {
      // On a phone the game's full-screen request is the screen itself. On a desktop the player
      // chose the window (a portrait window, or --fullscreen): the request does not take it over.
      SDL_SetWindowFullscreen(window_, windowFullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      width_ = w;
      height_ = h;
      Screen::SetSize(w, h);
    }
    // A new resolution, or a window resized, minimised or moved to a screen of another density.
    const PixelSize want = TargetPixels(width_, height_, dw, dh, fullResolution_);
    // Targets are rebuilt only when the size really differs; otherwise the storage would be
    // reallocated every frame.
    if (want != PixelSize{target_.width, target_.height}) {
      std::string err;
      if (!MakeTarget(want, err))
        std::fprintf(stderr, "render target %dx%d: %s\n", want.width, want.height, err.c_str());
    }
    // Gets the game's resolution, not the target's pixel size, so the camera's aspect stays the
    // same however large the window shows it. This also reads the overlay's quads, whose run
    // indices Draw relies on, so the overlay must not change between the two calls.
    BuildFrame(scene, width_, height_, overlay_, frame_, stats_);
    Draw();
    drawn_ = true;
  }

  // Shows the last drawn target. It can be called again without a new EndFrame and then repeats
  // the same picture.
  void Present() override {
    if (!drawn_) return;
    int dw, dh;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    Letterbox(dw, dh, vx_, vy_, vw_, vh_);
    // Clears the whole window, so whatever the letterbox leaves uncovered turns black. The scissor
    // test is switched off because it would limit the clear.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, dw, dh);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    if (vw_ == target_.width && vh_ == target_.height) {
      CopyTargetToWindow();
    } else {
      // Scaled to the letterbox: the target is not its size (a still image's full resolution, a
      // resolution smaller than the window).
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.resolveFbo);
      // Only the read side was rebound, so the window is still the destination. Linear filtering
      // smooths the change of size.
      glBlitFramebuffer(0, 0, target_.width, target_.height, vx_, vy_, vx_ + vw_, vy_ + vh_,
                        GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    SDL_GL_SwapWindow(window_);
    // Signals once, and after the swap, so that the time a launcher measures includes showing the
    // frame.
    if (!shown_) {
      shown_ = true;
      SignalFirstFrame();
    }
    pacer_.Wait();
  }

  // Reads the resolved target rather than the window, so the image has no black bars and has the
  // target's size.
  bool SaveScreenshot(const std::string& path) override {
    if (!drawn_) {
      std::fprintf(stderr, "screenshot %s not written: no frame has been drawn\n", path.c_str());
      return false;
    }
    int w = target_.width, h = target_.height;
    // Widened before multiplying, so a large target does not overflow int.
    std::vector<unsigned char> px(std::size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.resolveFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    // Makes the file fully opaque, whatever alpha the shaders left in the target.
    for (std::size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    // GL returns rows from the bottom up, while PNG stores them from the top down.
    stbi_flip_vertically_on_write(1);
    if (!stbi_write_png(path.c_str(), w, h, 4, px.data(), w * 4)) {
      std::fprintf(stderr, "screenshot %s could not be written\n", path.c_str());
      return false;
    }
    return true;
  }

 private:
  // A launcher that times the start (the cold-start benchmark) passes the write end of a pipe in
  // AV_FIRST_FRAME_FD: one byte goes there once the first frame has been swapped onto the screen.
  static void SignalFirstFrame() {
    const char* fd = std::getenv("AV_FIRST_FRAME_FD");
    if (!fd || !*fd) return;
    char* end = nullptr;
    const long n = std::strtol(fd, &end, 10);
    // The entire value must be a number: for "7x" end stops at the x and nothing is written.
    if (*end != '\0' || n < 0 || n > 65535) return;
    const char byte = 1;
    // The descriptor is closed right after the byte, so this works once per process, which shown_
    // ensures for this renderer.
    if (::write(int(n), &byte, 1) != 1) std::fprintf(stderr, "AV_FIRST_FRAME_FD %ld: not written\n", n);
    ::close(int(n));
  }

  // The target into the letterbox pixel for pixel, drawn by a shader that fetches each texel. A
  // framebuffer blit would do the same, but a software rasterizer (llvmpipe) builds a blit shader of
  // its own the first time, with the whole of its texture sampling: about 45 ms of the first frame,
  // against a few for this one. Each channel is read and written as the same 8-bit value.
  void CopyTargetToWindow() {
    // Limits the draw to the letterbox. Present calls this only when that rectangle has exactly
    // the target's size, so one pixel takes one texel.
    glViewport(vx_, vy_, vw_, vh_);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glUseProgram(copy_.id);
    glUniform1i(copy_.U("uTex"), 0);
    // The letterbox corner is passed along because window pixel (vx_, vy_) has to show texel (0,
    // 0).
    glUniform2i(copy_.U("uOrigin"), vx_, vy_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, target_.resolveTex);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_2D, 0);  // not left bound while the next frame draws into it
    glDepthMask(GL_TRUE);
  }

  // The rectangle of the window the render resolution is shown in (aspect kept, centred).
  void Letterbox(int dw, int dh, int& x, int& y, int& w, int& h) const {
    // The tighter axis decides the scale. A 1080 x 1920 game in a 1920 x 1080 drawable gets
    // 0.5625, which makes it 608 x 1080, placed at x 656 and y 0.
    float s = std::min(float(dw) / float(width_), float(dh) / float(height_));
    // At least one pixel, because Pointer divides by this size.
    w = std::max(1, int(width_ * s + 0.5f));
    h = std::max(1, int(height_ * s + 0.5f));
    x = (dw - w) / 2;
    y = (dh - h) / 2;
  }

  // kind: 0 down, 1 move, 2 up. Mouse positions are window points (y down); finger positions are
  // 0..1 of the window.
  void Pointer(int kind, float x, float y, bool normalised) {
    // Turns a window position into game coordinates in three steps: to drawable pixels, to y
    // pointing up, then through the letterbox to the render resolution.
    int ww, wh, dw, dh;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    int lx, ly, lw, lh;
    Letterbox(dw, dh, lx, ly, lw, lh);
    // On a window of 800 points with 1600 pixels, mouse x 100 becomes pixel 200. A finger at 0.125
    // lands on the same spot.
    float px = normalised ? x * dw : x * float(dw) / float(std::max(1, ww));
    float py = normalised ? y * dh : y * float(dh) / float(std::max(1, wh));
    py = float(dh) - py;  // y up
    // Not clamped: a press on a black bar gives a coordinate below 0 or beyond the render size.
    float rx = (px - lx) / float(lw) * width_, ry = (py - ly) / float(lh) * height_;
    if (!feedsInput_) return;
    if (kind == 0) GameInput().PointerDown(rx, ry);
    else if (kind == 1) GameInput().PointerMove(rx, ry);
    else GameInput().PointerUp(rx, ry);
  }

  // Resets the struct at the end, so a second call finds only zeros and deletes nothing.
  void FreeTarget() {
    // Without multisampling both names are one framebuffer, which the next statement deletes.
    if (target_.fbo && target_.fbo != target_.resolveFbo) glDeleteFramebuffers(1, &target_.fbo);
    if (target_.resolveFbo) glDeleteFramebuffers(1, &target_.resolveFbo);
    if (target_.color) glDeleteRenderbuffers(1, &target_.color);
    if (target_.depth) glDeleteRenderbuffers(1, &target_.depth);
    if (target_.resolveTex) glDeleteTextures(1, &target_.resolveTex);
    target_ = Target{};
  }

  // Replaces the old target completely. The context must be current and samples_ already chosen.
  bool MakeTarget(PixelSize size, std::string& error) {
    FreeTarget();
    Target& t = target_;
    t.width = size.width;
    t.height = size.height;
    t.samples = samples_;
    pixelWidth_ = t.width;
    pixelHeight_ = t.height;
    glGenTextures(1, &t.resolveTex);
    glBindTexture(GL_TEXTURE_2D, t.resolveTex);
    // Passing no data only reserves the storage; the pixels are undefined until the first draw or
    // resolve.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenFramebuffers(1, &t.resolveFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.resolveFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.resolveTex, 0);
    glGenRenderbuffers(1, &t.depth);
    if (t.samples > 1) {
      glGenFramebuffers(1, &t.fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
      glGenRenderbuffers(1, &t.color);
      glBindRenderbuffer(GL_RENDERBUFFER, t.color);
      // Colour and depth must have the same sample count, otherwise the framebuffer is incomplete.
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_RGBA8, t.width, t.height);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      glRenderbufferStorageMultisample(GL_RENDERBUFFER, t.samples, GL_DEPTH_COMPONENT24, t.width, t.height);
    } else {
      // Draw compares these two names to decide whether a resolve is needed.
      t.fbo = t.resolveFbo;
      glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, t.width, t.height);
    }
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    // Checks the framebuffer bound at this point, which in both branches is the one Draw renders
    // into.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      error = "framebuffer incomplete";
      return false;
    }
    return true;
  }

  // Deletes the GL names only; the caller must also erase the cache entry, or it would go on
  // pointing at dead buffers.
  static void Free(const GpuMesh& m) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }

  // Returns the GPU copy of a mesh, creating it on first use. Data is sent once per MeshData
  // object, so changed geometry has to arrive as a new object to be seen.
  GpuMesh& Upload(const std::shared_ptr<const MeshData>& mesh) {
    auto it = meshes_.find(mesh.get());
    // The key is an address, which a new mesh can reuse after an old one is freed. The old entry's
    // weak pointer then no longer matches, and its buffers are replaced.
    if (it != meshes_.end() && it->second.source.lock() == mesh) return it->second;
    if (it != meshes_.end()) {
      Free(it->second);
      meshes_.erase(it);
    }
    GpuMesh g;
    g.source = mesh;
    std::vector<float> v;
    v.reserve(mesh->positions.size() * 6);
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
      // Interleaves position and normal, six floats per vertex. Vertices without a normal get one
      // pointing up.
      Vec3 p = mesh->positions[i], n = i < mesh->normals.size() ? mesh->normals[i] : Vec3{0, 1, 0};
      v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z});
    }
    glGenVertexArrays(1, &g.vao);
    glBindVertexArray(g.vao);
    glGenBuffers(1, &g.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(float)), v.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, (void*)12);
    glGenBuffers(1, &g.ibo);
    // The index buffer binding is stored in the vertex array, so it must be made while g.vao is
    // bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh->indices.size() * 4), mesh->indices.data(), GL_STATIC_DRAW);
    // Locations 3 to 6 take the columns of the model matrix and 7 the colour, once per instance.
    // Their pointers are missing here because DrawMeshes sets them for each slice.
    for (int a = 3; a <= 7; ++a) {
      glEnableVertexAttribArray(a);
      glVertexAttribDivisor(a, 1);
    }
    g.count = GLsizei(mesh->indices.size());
    glBindVertexArray(0);
    return meshes_[mesh.get()] = g;
  }

  // Returns the texture for an image, uploading when the version differs. It may bind that texture
  // to the active unit as a side effect.
  GLuint Texture(const std::shared_ptr<const Image2D>& img) {
    // A pixel buffer shorter than its stated size would make the upload read past its end, so such
    // an image is drawn as white.
    if (!img || img->width <= 0 || img->height <= 0 ||
        img->rgba.size() < std::size_t(img->width) * img->height * 4)
      return white_;
    auto it = textures_.find(img.get());
    // Same guard as for meshes: the address matches, but the image that owned this entry is gone.
    if (it != textures_.end() && it->second.source.lock() != img) {
      glDeleteTextures(1, &it->second.tex);
      textures_.erase(it);
      it = textures_.end();
    }
    if (it == textures_.end()) {
      GpuTexture t;
      t.source = img;
      glGenTextures(1, &t.tex);
      it = textures_.emplace(img.get(), t).first;
    }
    GpuTexture& t = it->second;
    glBindTexture(GL_TEXTURE_2D, t.tex);
    // The filter setting is applied here too, so a change of filter alone shows only after the
    // version is bumped.
    if (t.version != img->version) {
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img->width, img->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img->rgba.data());
      GLint f = img->filter ? GL_LINEAR : GL_NEAREST;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
      t.version = img->version;
    }
    return t.tex;
  }

  // Sets the fog uniforms shared by the mesh, sprite and world programs. p must already be in use.
  // The third value of uFog switches the fog on or off.
  void Fog(Program& p) {
    p.V3("uCamPos", frame_.cameraPosition);
    p.C4("uFogColor", frame_.fogColor);
    glUniform3f(p.U("uFog"), frame_.fogStart, frame_.fogEnd, frame_.fog ? 1.0f : 0.0f);
  }

  // Draws batches in the order given, for the opaque list as well as the transparent one. Depth,
  // blend and culling state are left to the caller.
  void DrawMeshes(const std::vector<MeshBatch>& batches, const Mat4& vp) {
    if (batches.empty()) return;
    glUseProgram(mesh_.id);
    mesh_.Mat("uViewProj", vp);
    mesh_.V3("uSunDir", frame_.sunDirection);
    mesh_.C3("uSunColor", frame_.sunColor);
    mesh_.C3("uAmbSky", frame_.ambientSky);
    mesh_.C3("uAmbGround", frame_.ambientGround);
    Fog(mesh_);
    // All instances of the frame go up in one buffer; each draw points at its slice.
    std::size_t total = 0;
    for (const MeshBatch& b : batches) total += b.instances.size();
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    // New storage without data lets the driver keep the old contents for draws still under way.
    // The buffer is refilled several times a frame, by sprites too.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(total * sizeof(MeshInstance)), nullptr, GL_STREAM_DRAW);
    std::size_t offset = 0;
    for (const MeshBatch& b : batches) {
      glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset * sizeof(MeshInstance)),
                      GLsizeiptr(b.instances.size() * sizeof(MeshInstance)), b.instances.data());
      offset += b.instances.size();
    }
    // The slices were written in batch order, so this second pass must walk the batches in the
    // same order to find them.
    offset = 0;
    // Matches neither 0 nor 1, so the first batch always sets the uniform; later ones set it only
    // on a change.
    float lit = -1;
    for (const MeshBatch& b : batches) {
      GpuMesh& g = Upload(b.mesh);
      if ((b.lit ? 1.0f : 0.0f) != lit) {
        lit = b.lit ? 1.0f : 0.0f;
        mesh_.F("uLit", lit);
      }
      glBindVertexArray(g.vao);
      // Upload may have bound a vertex buffer of its own, and the pointers below have to refer to
      // the instance buffer.
      glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
      // OpenGL 3.3 cannot start a draw at a given instance, so the attribute pointers are moved
      // instead. For 1500 instances there are two draws, of 1024 and 476, the second reading from
      // instance offset + 1024.
      for (std::size_t first = 0; first < b.instances.size(); first += kMaxInstancesPerDraw) {
        std::size_t n = std::min<std::size_t>(kMaxInstancesPerDraw, b.instances.size() - first);
        std::size_t base = (offset + first) * sizeof(MeshInstance);
        for (int c = 0; c < 4; ++c)
          glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), (void*)(base + c * 16));
        glVertexAttribPointer(7, 4, GL_FLOAT, GL_FALSE, sizeof(MeshInstance), (void*)(base + offsetof(MeshInstance, color)));
        glDrawElementsInstanced(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr, GLsizei(n));
      }
      offset += b.instances.size();
    }
    glBindVertexArray(0);
  }

  // The right and up vectors set the plane the discs lie in: the camera's axes for particles, the
  // ground's for blob shadows.
  void DrawSprites(const std::vector<SpriteInstance>& s, const Mat4& vp, Vec3 right, Vec3 up, float softness) {
    if (s.empty()) return;
    glUseProgram(sprite_.id);
    sprite_.Mat("uViewProj", vp);
    sprite_.V3("uRight", right);
    sprite_.V3("uUp", up);
    sprite_.F("uSoftness", softness);
    Fog(sprite_);
    glBindBuffer(GL_ARRAY_BUFFER, instanceVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(s.size() * sizeof(SpriteInstance)), s.data(), GL_STREAM_DRAW);
    glBindVertexArray(spriteVao_);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, GLsizei(s.size()));
    glBindVertexArray(0);
  }

  // Uploads the vertices once and draws each run with its own image. The caller has to have its
  // program in use, with uTex set to unit 0; runs count in vertices.
  void DrawStream(const std::vector<ColorVertex>& v, const std::vector<TextureRun>& runs) {
    if (v.empty()) return;
    glBindBuffer(GL_ARRAY_BUFFER, streamVbo_);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(ColorVertex)), v.data(), GL_STREAM_DRAW);
    glBindVertexArray(streamVao_);
    glActiveTexture(GL_TEXTURE0);
    for (const TextureRun& r : runs) {
      // Bound explicitly because Texture returns the white one without binding it.
      glBindTexture(GL_TEXTURE_2D, Texture(r.image));
      glDrawArrays(GL_TRIANGLES, r.first, r.count);
    }
    glBindVertexArray(0);
  }

  // Draws frame_ into the target, from solid to blended and with the overlay on top, resolves
  // multisampling and then trims the caches.
  void Draw() {
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
    glViewport(0, 0, target_.width, target_.height);
    Color cc = frame_.clearColor;
    glClearColor(cc.r, cc.g, cc.b, 1);
    // Clearing obeys the depth mask, so writes must be on or the old depths would remain.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (frame_.hasCamera) {
      Mat4 vp = frame_.proj * frame_.view;
      glEnable(GL_DEPTH_TEST);
      // Less-or-equal lets something drawn exactly at the far plane pass against the cleared depth
      // of 1.
      glDepthFunc(GL_LEQUAL);
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(GL_CCW);
      glDisable(GL_BLEND);
      DrawMeshes(frame_.opaque, vp);
      if (frame_.drawSky) {
        glUseProgram(sky_.id);
        sky_.Mat("uInvViewProj", glm::inverse(vp));
        sky_.V3("uCamPos", frame_.cameraPosition);
        sky_.C4("uBottom", frame_.skyBottom);
        sky_.C4("uTop", frame_.skyTop);
        // The sky leaves the depth buffer as the opaque meshes wrote it, for the blended passes
        // that follow.
        glDepthMask(GL_FALSE);
        glBindVertexArray(emptyVao_);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
      }
      glEnable(GL_BLEND);
      // Alpha has its own factors so that an opaque target stays opaque: half-transparent over 1
      // gives 0.5 + 0.5 = 1, where the colour factors would give 0.75.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      glDepthMask(GL_FALSE);
      // Flat discs and camera-facing sprites are drawn from either side, so their winding must not
      // matter.
      glDisable(GL_CULL_FACE);
      DrawSprites(frame_.blobs, vp, {1, 0, 0}, {0, 0, 1}, 0.8f);
      glEnable(GL_CULL_FACE);
      // Transparent meshes do write depth, so particles, trails and labels behind them are hidden.
      // Among themselves they rely on the far-to-near order from BuildFrame.
      glDepthMask(GL_TRUE);
      DrawMeshes(frame_.transparent, vp);
      glDepthMask(GL_FALSE);
      glDisable(GL_CULL_FACE);
      DrawSprites(frame_.particles, vp, frame_.cameraRight, frame_.cameraUp, 0.6f);
      glUseProgram(world_.id);
      world_.Mat("uViewProj", vp);
      glUniform1i(world_.U("uTex"), 0);
      Fog(world_);
      // A single run without an image covers all trails, so they show their vertex colours alone.
      DrawStream(frame_.trailVertices, {{nullptr, 0, int(frame_.trailVertices.size())}});
      DrawStream(frame_.labelVertices, frame_.labelRuns);
    }
    DrawOverlay();
    glDepthMask(GL_TRUE);
    // Averages the samples into the texture that Present and SaveScreenshot read. Source and
    // destination rectangles must be the same size for such a resolve.
    if (target_.fbo != target_.resolveFbo) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target_.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_.resolveFbo);
      glBlitFramebuffer(0, 0, target_.width, target_.height, 0, 0, target_.width, target_.height,
                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Forget GPU copies of meshes and images nobody holds any more.
    std::erase_if(meshes_, [](auto& kv) {
      if (!kv.second.source.expired()) return false;
      Free(kv.second);
      return true;
    });
    std::erase_if(textures_, [](auto& kv) {
      if (!kv.second.source.expired()) return false;
      glDeleteTextures(1, &kv.second.tex);
      return true;
    });
  }

  // Paints the quads over the finished scene in the order they were added; with the depth test
  // off, that order alone decides what is on top.
  void DrawOverlay() {
    const auto& quads = overlay_.quads();
    if (quads.empty()) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    overlayVerts_.clear();
    for (const Quad2D& q : quads) {
      Vec2 c = (q.min + q.max) * 0.5f, h = (q.max - q.min) * 0.5f;
      float a = q.rotation * kDeg2Rad, cs = std::cos(a), sn = std::sin(a);
      // Rotates a corner about the centre. With half size (2, 1) and 90 degrees, the corner (2, 1)
      // moves to (-1, 2).
      auto at = [&](float sx, float sy, float u, float v) {
        Vec2 d{h.x * sx, h.y * sy};
        Vec2 p = c + Vec2{d.x * cs - d.y * sn, d.x * sn + d.y * cs};
        return ColorVertex{{p.x, p.y, 0}, q.color.vec(), {u, v}};
      };
      ColorVertex v0 = at(-1, -1, q.uvMin.x, q.uvMin.y), v1 = at(1, -1, q.uvMax.x, q.uvMin.y),
                  v2 = at(1, 1, q.uvMax.x, q.uvMax.y), v3 = at(-1, 1, q.uvMin.x, q.uvMax.y);
      overlayVerts_.insert(overlayVerts_.end(), {v0, v1, v2, v0, v2, v3});
    }
    // BuildFrame counts runs in quads and DrawStream in vertices: first 2, count 3 becomes 12 and
    // 18. Working on a copy leaves frame_ in quads.
    std::vector<TextureRun> runs = frame_.overlayRuns;
    for (TextureRun& r : runs) {
      r.first *= 6;
      r.count *= 6;
    }
    glUseProgram(overlayProg_.id);
    // Quads are placed in the render resolution, so the layout does not change when the target has
    // fewer pixels.
    glUniform2f(overlayProg_.U("uScreen"), float(width_), float(height_));  // the game's coordinates
    glUniform1i(overlayProg_.U("uTex"), 0);
    DrawStream(overlayVerts_, runs);
  }

  SDL_Window* window_ = nullptr;
  bool windowFullscreen_ = false;  // the desktop window mode the player asked for
  SDL_GLContext context_ = nullptr;
  Program mesh_, sky_, sprite_, world_, overlayProg_, copy_;
  GLuint emptyVao_ = 0, spriteVao_ = 0, streamVao_ = 0, cornerVbo_ = 0, instanceVbo_ = 0, streamVbo_ = 0;
  GLuint white_ = 0;
  Target target_;
  bool fullResolution_ = false;
  // Both caches are keyed by address and hold no ownership; a hit counts only if the weak pointer
  // still leads to the same object.
  std::unordered_map<const MeshData*, GpuMesh> meshes_;
  std::unordered_map<const Image2D*, GpuTexture> textures_;
  FrameData frame_;
  // Kept between frames so that its memory is reused.
  std::vector<ColorVertex> overlayVerts_;
  std::uint64_t seen_ = 0;
  // -1 while no finger is being followed.
  SDL_FingerID finger_ = -1;
  bool drawn_ = false;
  bool shown_ = false;  // the first frame has been swapped onto the screen
  // The letterbox as Present last worked it out, shared with CopyTargetToWindow; Pointer computes
  // its own from the current window size.
  int vx_ = 0, vy_ = 0, vw_ = 1, vh_ = 1;
  FramePacer pacer_;
};

}  // namespace

// On failure the half-built object is destroyed on return, while error keeps the reason.
std::unique_ptr<RenderSystem> CreateGlRenderSystem(const RenderConfig& config, std::string& error) {
  auto r = std::make_unique<GlRenderSystem>();
  if (!r->Init(config, error)) return nullptr;
  return r;
}

}  // namespace av::detail

namespace av {

// Starts SDL's video and events ahead of the renderer. SDL counts these starts, so the later one
// in Init only adds a reference instead of repeating the work.
bool StartWindowSystem() {
  // On an X11 desktop the window system's start opens an input method, which parses the locale's
  // whole table of compose sequences: about half of that start (12 of 25 ms under a virtual
  // display). The game reads no typed text, only which keys go down and up, so an empty table
  // serves it, unless the player named a table of their own. Other window systems never read the
  // variable. Set while the program has no other threads.
  ::setenv("XCOMPOSEFILE", "/dev/null", 0);
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  return SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

// Gives back the reference taken by StartWindowSystem, so it should be called once for each
// successful start.
void StopWindowSystem() { SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS); }

}  // namespace av
