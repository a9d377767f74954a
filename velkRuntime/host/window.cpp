/*
 * Wraps one SDL window and its OpenGL 3.3 core context behind a private State that owns both.
 * open() does the whole start in order: video subsystem, GL attributes, window, context, version
 * check, vsync; a failure at any step returns null with a reason, and destroying the half-built
 * object frees what was already made. The other methods pass through to SDL, while the window mode
 * and vsync are remembered in State and change only once SDL has accepted them. Display queries
 * are static and depend on SDL's video being started.
 */
#include "host/host.h"
#include "sdl_init.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace velk::host {

struct Window::State {
  SdlSubsystem video;
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  WindowMode mode = WindowMode::Windowed;
  VSync vsync = VSync::Off;

  // The context goes before the window it was made for. Both go before `video`, because members
  // are destroyed only after this body has run.
  ~State() {
    if (context != nullptr) SDL_GL_DeleteContext(context);
    if (window != nullptr) SDL_DestroyWindow(window);
  }
};

Window::Window() : m_state(std::make_unique<State>()) {}
Window::~Window() = default;

namespace {

// The window library's desktop full screen is the borderless mode: an
// undecorated window of the display's size that leaves the video mode alone.
Uint32 fullscreenFlags(WindowMode mode) {
  switch (mode) {
    case WindowMode::Borderless:
      return SDL_WINDOW_FULLSCREEN_DESKTOP;
    case WindowMode::Fullscreen:
      return SDL_WINDOW_FULLSCREEN;
    case WindowMode::Windowed:
      break;
  }
  // With 0, SDL_SetWindowFullscreen returns the window to windowed mode.
  return 0;
}

}  // namespace

std::unique_ptr<Window> Window::open(const WindowOptions& options, std::string& error) {
  if (options.width <= 0 || options.height <= 0) {
    error = "tamano de ventana no valido: " + std::to_string(options.width) + "x" +
            std::to_string(options.height);
    return nullptr;
  }
  std::unique_ptr<Window> self(new Window());
  State& state = *self->m_state;
  if (!state.video.acquire(SDL_INIT_VIDEO, error)) {
    // acquire() leaves its reason in `error`, and this puts the context in front of it, so the old
    // text has to be read in the same expression.
    error = "no se pudo iniciar el video de SDL: " + error;
    return nullptr;
  }

  // SDL reads these attributes when it creates the window and the context, so they must all be set
  // before SDL_CreateWindow; setting them later would not change either one.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // No alpha in the window: under a compositing window manager an alpha
  // channel makes every pixel drawn with alpha below 1 see-through.
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable == Resizable::Yes) flags |= SDL_WINDOW_RESIZABLE;
  // Both special placements start hidden. Background is shown at the end of open(), once it is in
  // place, and the other stays hidden until show() is called.
  if (options.placement != WindowPlacement::Normal) flags |= SDL_WINDOW_HIDDEN;
  int x = SDL_WINDOWPOS_CENTERED;
  int y = SDL_WINDOWPOS_CENTERED;
  if (options.placement == WindowPlacement::Background) {
    // Far left of every display, so it never covers the desktop; it keeps
    // running and presenting without focus.
    x = -4000;
    y = 0;
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  }
  state.window = SDL_CreateWindow(options.title.c_str(), x, y, options.width, options.height,
                                  flags);
  if (state.window == nullptr) {
    error = std::string("no se pudo abrir la ventana: ") + SDL_GetError();
    return nullptr;
  }
  state.context = SDL_GL_CreateContext(state.window);
  if (state.context == nullptr) {
    error = std::string("no se pudo crear el contexto OpenGL 3.3 core: ") + SDL_GetError();
    return nullptr;
  }
  if (SDL_GL_MakeCurrent(state.window, state.context) != 0) {
    error = std::string("no se pudo activar el contexto OpenGL: ") + SDL_GetError();
    return nullptr;
  }
  const GlInfo info = currentGlInfo();
  // The version is compared as one number: 3.2 gives 32 and is refused, 3.3 gives 33 and 4.6 gives
  // 46, which pass. The profile is checked too, since the driver may hand out something other than
  // what was asked for.
  if (info.major * 10 + info.minor < 33 || !info.core) {
    error = "el controlador da OpenGL " + info.version + " (" + info.renderer +
            "); hace falta 3.3 core";
    return nullptr;
  }
  // A refused swap interval does not fail the opening; vsync() then goes on reporting Off, the
  // value State starts with.
  self->setVsync(options.vsync);
  if (options.placement == WindowPlacement::Background) {
    SDL_SetWindowPosition(state.window, -4000, 0);
    SDL_ShowWindow(state.window);
  }
  return self;
}

void Window::setTitle(const std::string& title) {
  SDL_SetWindowTitle(m_state->window, title.c_str());
}

void Window::show() { SDL_ShowWindow(m_state->window); }
void Window::hide() { SDL_HideWindow(m_state->window); }

bool Window::isVisible() const {
  // This is SDL's shown flag, not what the user can see: a Background window far off to the left
  // still counts as visible.
  return (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_SHOWN) != 0;
}

bool Window::hasFocus() const {
  return (SDL_GetWindowFlags(m_state->window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

Point Window::position() const {
  Point point;
  SDL_GetWindowPosition(m_state->window, &point.x, &point.y);
  return point;
}

void Window::setPosition(Point topLeft) {
  SDL_SetWindowPosition(m_state->window, topLeft.x, topLeft.y);
}

void Window::centre() {
  SDL_SetWindowPosition(m_state->window, SDL_WINDOWPOS_CENTERED_DISPLAY(displayIndex()),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(displayIndex()));
}

Size Window::size() const {
  Size result;
  SDL_GetWindowSize(m_state->window, &result.width, &result.height);
  return result;
}

void Window::setSize(Size size) {
  if (size.width <= 0 || size.height <= 0) return;
  SDL_SetWindowSize(m_state->window, size.width, size.height);
}

Size Window::drawableSize() const {
  Size result;
  SDL_GL_GetDrawableSize(m_state->window, &result.width, &result.height);
  return result;
}

WindowBorders Window::borders() const {
  WindowBorders b;
  // On failure a fresh value is returned, so no partly written sizes reach the caller.
  if (SDL_GetWindowBordersSize(m_state->window, &b.top, &b.left, &b.bottom, &b.right) != 0) {
    return {};
  }
  return b;
}

WindowMode Window::mode() const { return m_state->mode; }

bool Window::setMode(WindowMode mode, std::string* error) {
  if (mode == m_state->mode) return true;
  if (mode == WindowMode::Fullscreen) {
    // Exclusive full screen takes the display's current video mode, not the
    // window's size.
    SDL_DisplayMode current;
    if (SDL_GetCurrentDisplayMode(displayIndex(), &current) == 0) {
      SDL_SetWindowDisplayMode(m_state->window, &current);
    }
  }
  if (SDL_SetWindowFullscreen(m_state->window, fullscreenFlags(mode)) != 0) {
    // The caller may pass no error string, as toggleMode() does. The stored mode is left alone on
    // failure, so mode() keeps telling what the window really is.
    if (error != nullptr) *error = SDL_GetError();
    return false;
  }
  m_state->mode = mode;
  return true;
}

WindowMode Window::toggleMode(WindowMode fullMode) {
  // From either full screen mode the target is Windowed, whatever fullMode says. From Windowed it
  // is fullMode, except that asking for Windowed there would toggle nothing, so Borderless is
  // taken instead. The result is the mode after the attempt, which is the old one if SDL refused.
  const WindowMode target = m_state->mode == WindowMode::Windowed
                                ? (fullMode == WindowMode::Windowed ? WindowMode::Borderless
                                                                    : fullMode)
                                : WindowMode::Windowed;
  setMode(target);
  return m_state->mode;
}

bool Window::setVsync(VSync vsync) {
  // The swap interval belongs to the current context, so this window's context must be current
  // before it is set.
  makeCurrent();
  if (SDL_GL_SetSwapInterval(vsync == VSync::On ? 1 : 0) != 0) return false;
  m_state->vsync = vsync;
  return true;
}

VSync Window::vsync() const { return m_state->vsync; }

int Window::displayIndex() const {
  const int index = SDL_GetWindowDisplayIndex(m_state->window);
  // SDL gives a negative index on error; the first display stands in, so callers such as centre()
  // have a usable index.
  return index < 0 ? 0 : index;
}

int Window::displayCount() {
  const int count = SDL_GetNumVideoDisplays();
  return count < 0 ? 0 : count;
}

std::optional<DisplayInfo> Window::display(int index) {
  if (index < 0 || index >= displayCount()) return std::nullopt;
  DisplayInfo info;
  info.index = index;
  if (const char* name = SDL_GetDisplayName(index)) info.name = name;
  SDL_Rect rect;
  if (SDL_GetDisplayBounds(index, &rect) == 0) info.bounds = {rect.x, rect.y, rect.w, rect.h};
  // The usable area is the display without the space the desktop keeps for its bars. If SDL cannot
  // tell, the whole display is used.
  if (SDL_GetDisplayUsableBounds(index, &rect) == 0) {
    info.usable = {rect.x, rect.y, rect.w, rect.h};
  } else {
    info.usable = info.bounds;
  }
  SDL_DisplayMode mode;
  // SDL reports a rate of 0 when it does not know it; refreshHz then keeps its initial value.
  if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) {
    info.refreshHz = mode.refresh_rate;
  }
  return info;
}

DrawTarget Window::backBuffer() const {
  // The size is in pixels, not window units: at a scale of 2, an 800x600 window has a 1600x1200
  // back buffer. GL counts rows from the bottom, hence BottomUp.
  const Size pixels = drawableSize();
  return DrawTarget{0, pixels.width, pixels.height, RowOrder::BottomUp};
}

void Window::makeCurrent() {
  if (SDL_GL_GetCurrentContext() != m_state->context) {
    SDL_GL_MakeCurrent(m_state->window, m_state->context);
  }
}

void Window::swap() { SDL_GL_SwapWindow(m_state->window); }

void* Window::nativeWindow() const { return m_state->window; }
void* Window::nativeGlContext() const { return m_state->context; }

std::string Window::clipboardText() const {
  // SDL allocates this string and the caller must give it back with SDL_free, so it is copied
  // first. A null result becomes an empty string.
  char* text = SDL_GetClipboardText();
  std::string copy = text != nullptr ? text : "";
  SDL_free(text);
  return copy;
}

}  // namespace velk::host
