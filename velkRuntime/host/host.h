#pragma once
// velk::host: the program's thin layer over SDL2 and OpenGL 3.3 core.
//
// It offers exactly what the runtime, the presenter, the input devices and the
// sound output stand on: one window with its GL context, an event pump with the
// keyboard state, RGBA8 textures, render targets, GLSL programs, one textured
// quad draw, pixel read-back, PNG encoding, the audio device, a steady clock with
// frame pacing, and game controllers, joysticks and force feedback.
//
// Contents, by implementing file:
//   keys.cpp            Key (USB HID usage ids), keyName
//   events.cpp          Event, KeyboardState, EventPump (quit, resize, keys, drops, hot-plug)
//   window.cpp          Window (GL 3.3 core context, modes, vsync, displays), DisplayInfo
//   gl.cpp              GlInfo, currentGlInfo, takeGlErrors, finishGl (libepoxy)
//   texture.cpp         Texture (RGBA8, nearest / linear)
//   render_target.cpp   RenderTarget, clear, bindDrawTarget
//   shader.cpp          ShaderProgram (GLSL 330, driver log on failure), quadVertexShaderText
//   quad.cpp            QuadRenderer, QuadDraw (one textured quad, optional shader)
//   readback.cpp        readPixels (RGBA8, rows top to bottom)
//   png.cpp             encodePng (stb_image_write)
//   audio.cpp           AudioDevice, AudioFormat (48 kHz, S16, stereo, 1024 frames)
//   alsa_errors.cpp     internal: ALSA's own error lines held back while a device is opened
//   clock.cpp           steadyNanoseconds, steadySeconds, sleepUntilNanoseconds, FramePacer
//   input.cpp           InputDevices, GameController (buttons, axes, rumble, LED, effects),
//                       Joystick (wheels: axes, buttons, hats)
//   force_feedback.cpp  ForceFeedback, ForceEffect (SDL_Haptic)
//   sdl_init.cpp        internal: counted SDL subsystem bring-up, SDL's only global
//
// A frame, in outline:
//   auto window = Window::open(options, error);      // GL context current
//   auto quads = QuadRenderer::create(error);
//   auto frame = Texture::create(640, 512, nullptr, TextureFilter::Linear, error);
//   for (;;) {
//     for (const Event& e : pump->poll()) ...        // pump: EventPump::open
//     frame->updateRegion({0, 0, w, h}, pixels);
//     clear(window->backBuffer(), {0, 0, 0, 1});
//     quads->draw(window->backBuffer(), *frame, {{0, 0, w, h}, pictureRect});
//     window->swap();
//     pacer.endFrame();
//   }
//
// No SDL or GL type appears here: windows and devices are opaque objects, GL
// objects are plain ids, keys and buttons are our own enums. Only the .cpp files
// of this directory include SDL or epoxy.
//
// Conventions used throughout:
// - Pixel coordinates have their origin at the top-left corner of a target, y
//   grows downwards. Images in memory are RGBA8, rows top to bottom.
// - Objects that can fail to come up are made by a static `open`/`create` that
//   returns null / empty and fills an error text; they never throw.
// - Device objects (window, event pump, audio device, controllers) are returned
//   as std::unique_ptr because SDL keeps pointers to them; GL resources
//   (texture, render target, shader program, quad renderer) are move-only values.
// - GL resources need the window's GL context current on the calling thread
//   and should be destroyed before the window that owns it (one destroyed
//   later only forgets its GL name; it does not call GL without a context).
// - SDL subsystems are brought up per object and counted (sdl_init.cpp), so the
//   audio device or the controllers work without a window.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk::host {

// ---------------------------------------------------------------------------
// Common value types (header only)
// ---------------------------------------------------------------------------

struct Colour {
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// A rectangle in pixels or texels; floats so that scaled rectangles stay exact.
struct Rect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Size {
  int width = 0, height = 0;
};

struct Point {
  int x = 0, y = 0;
};

// RGBA8 picture, rows top to bottom, tightly packed (width * 4 bytes a row).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// How the rows of a framebuffer are stored. The window's back buffer keeps GL's
// bottom-up order; our render targets are drawn with a flipped projection so
// that their memory (and their colour texture) is top row first, like every
// uploaded texture. Callers never flip anything themselves.
enum class RowOrder : std::uint8_t { BottomUp, TopDown };

// Where a draw, clear or read-back goes: the window's back buffer
// (`Window::backBuffer`) or a render target (`RenderTarget::target`).
struct DrawTarget {
  unsigned framebuffer = 0;  // GL framebuffer name; 0 is the window
  int width = 0;             // pixels
  int height = 0;
  RowOrder rows = RowOrder::BottomUp;
};

// ---------------------------------------------------------------------------
// keys.cpp: our key enum and its names
// ---------------------------------------------------------------------------

// Physical keys. The values are the USB HID keyboard usage ids (usage page 7),
// which SDL's scancodes follow, so any key SDL reports has a value here even
// when it has no name below. kKeyLimit bounds every value.
enum class Key : std::uint16_t {
  Unknown = 0,
  A = 4, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Digit1 = 30, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Enter = 40, Escape, Backspace, Tab, Space, Minus, Equals, LeftBracket, RightBracket,
  Backslash,
  Semicolon = 51, Apostrophe, Grave, Comma, Period, Slash, CapsLock,
  F1 = 58, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  PrintScreen = 70, ScrollLock, Pause, Insert, Home, PageUp, Delete, End, PageDown,
  Right = 79, Left, Down, Up,
  NumLock = 83, KeypadDivide, KeypadMultiply, KeypadMinus, KeypadPlus, KeypadEnter,
  Keypad1 = 89, Keypad2, Keypad3, Keypad4, Keypad5, Keypad6, Keypad7, Keypad8, Keypad9,
  Keypad0, KeypadPeriod,
  LeftCtrl = 224, LeftShift, LeftAlt, LeftGui, RightCtrl, RightShift, RightAlt, RightGui,
};
inline constexpr std::size_t kKeyLimit = 512;

// Readable key name ("F11", "Left Shift"); "" for a value without one.
std::string keyName(Key key);

// ---------------------------------------------------------------------------
// events.cpp: event pump and keyboard state
// ---------------------------------------------------------------------------

enum class EventKind : std::uint8_t {
  Quit,           // the user closed the window (or the session asked to quit)
  Resized,        // `size` holds the new drawable size in pixels
  KeyDown,        // `key`, `repeat`
  KeyUp,          // `key`
  FileDropped,    // `path` (UTF-8)
  DeviceAdded,    // joystick or game controller: `deviceIndex`, `isGameController`
  DeviceRemoved,  // `instanceId`
  FocusGained,
  FocusLost,
  TextInput,      // `text`: UTF-8 the keyboard (and input method) typed
  MouseDown,      // the left button went down at `x`, `y` (drawable pixels)
};

struct Event {
  EventKind kind = EventKind::Quit;
  Key key = Key::Unknown;
  bool repeat = false;
  Size size;
  std::string path;
  std::string text;
  int deviceIndex = -1;
  int instanceId = -1;
  bool isGameController = false;
  int x = 0, y = 0;
};

// Keys held, as the events that went through the pump say. Key state follows the
// events rather than SDL's own table so that injected events (tests, scripted
// input) count like real ones; losing focus releases every key.
class KeyboardState {
 public:
  bool isDown(Key key) const;
  // Pressed (a non-repeat key-down) during the most recent `EventPump::poll`.
  bool wasPressed(Key key) const;

  void beginPoll();  // clears the pressed-this-poll marks
  void press(Key key, bool repeat);
  void release(Key key);
  void releaseAll();

 private:
  std::array<bool, kKeyLimit> m_down{};
  std::array<bool, kKeyLimit> m_pressed{};
};

// Pumps SDL's event queue; main thread only. Holds the video and event
// subsystems (so it works with SDL's dummy video driver and no window) and the
// joystick subsystem so that device hot-plug events arrive.
class EventPump {
 public:
  static std::unique_ptr<EventPump> open(std::string& error);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Takes every queued event; returns the ones this layer knows, in order.
  std::vector<Event> poll();
  const KeyboardState& keyboard() const { return m_keyboard; }

  // Sees every raw SDL event (as `const SDL_Event*`) before it is translated;
  // for the Dear ImGui SDL2 back end. Empty function to remove.
  void setRawEventHook(std::function<void(const void* sdlEvent)> hook);

 private:
  EventPump();
  struct Subsystems;
  std::unique_ptr<Subsystems> m_subsystems;
  KeyboardState m_keyboard;
  std::function<void(const void*)> m_rawHook;
};

// ---------------------------------------------------------------------------
// window.cpp: the window and its OpenGL 3.3 core context
// ---------------------------------------------------------------------------

enum class WindowMode : std::uint8_t {
  Windowed,    // decorated window of the chosen size
  Borderless,  // undecorated window covering its display (desktop full screen)
  Fullscreen,  // exclusive full screen at the display's current video mode
};

enum class WindowPlacement : std::uint8_t {
  Normal,      // shown, centred, focused
  Hidden,      // created hidden; `show` later
  Background,  // shown without taking focus, far off-screen (x = -4000, y = 0)
};

enum class Resizable : std::uint8_t { No, Yes };
enum class VSync : std::uint8_t { Off, On };

struct WindowOptions {
  std::string title = "Vexra";
  int width = 960;
  int height = 720;
  Resizable resizable = Resizable::Yes;
  WindowPlacement placement = WindowPlacement::Normal;
  VSync vsync = VSync::Off;
};

struct DisplayInfo {
  int index = 0;
  std::string name;
  PixelRect bounds;      // the display in desktop coordinates
  PixelRect usable;      // bounds minus task bars and docks (the work area)
  int refreshHz = 0;     // current video mode; 0 when unknown
};

struct WindowBorders {
  int top = 0, left = 0, bottom = 0, right = 0;
};

class Window {
 public:
  // Creates the window and a GL 3.3 core context, makes it current on the
  // calling thread and checks the version the driver gave.
  static std::unique_ptr<Window> open(const WindowOptions& options, std::string& error);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  void setTitle(const std::string& title);
  void show();
  void hide();
  bool isVisible() const;
  bool hasFocus() const;

  Point position() const;
  void setPosition(Point topLeft);
  void centre();
  Size size() const;          // window coordinates
  void setSize(Size size);    // the windowed size (kept for later in full screen)
  Size drawableSize() const;  // pixels of the back buffer
  WindowBorders borders() const;  // decoration sizes; zero when unknown

  WindowMode mode() const;
  bool setMode(WindowMode mode, std::string* error = nullptr);
  // F11-style toggle between windowed and `fullMode`; returns the mode entered.
  WindowMode toggleMode(WindowMode fullMode = WindowMode::Borderless);

  bool setVsync(VSync vsync);  // false when the driver refuses
  VSync vsync() const;

  int displayIndex() const;  // the display holding the window's centre
  static int displayCount();
  static std::optional<DisplayInfo> display(int index);

  // The back buffer as a draw target (drawable size, bottom-up rows).
  DrawTarget backBuffer() const;
  void makeCurrent();
  void swap();

  // SDL_Window* and SDL_GLContext, for the Dear ImGui SDL2 / OpenGL3 back ends.
  void* nativeWindow() const;
  // The clipboard's text (UTF-8); empty when it holds none.
  std::string clipboardText() const;
  void* nativeGlContext() const;

 private:
  Window();
  struct State;
  std::unique_ptr<State> m_state;
};

// ---------------------------------------------------------------------------
// gl.cpp: GL function loading (libepoxy) and context facts
// ---------------------------------------------------------------------------

struct GlInfo {
  int major = 0;
  int minor = 0;
  bool core = false;
  std::string vendor;
  std::string renderer;
  std::string version;
  std::string shadingLanguage;
  int maxTextureSize = 0;
};

// Facts of the context current on this thread.
GlInfo currentGlInfo();
// Drains glGetError; "" when no error was pending, else the names joined.
std::string takeGlErrors();
// Waits until the GL has finished every command issued so far.
void finishGl();

// ---------------------------------------------------------------------------
// texture.cpp: RGBA8 textures
// ---------------------------------------------------------------------------

enum class TextureFilter : std::uint8_t { Nearest, Linear };
// What sampling does past the edges: repeat tiles a pattern (the overlays'
// ribbon graphic); every texture starts clamped.
enum class TextureWrap : std::uint8_t { Clamp, Repeat };

class Texture {
 public:
  Texture() = default;
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // `rgba` may be null (the texture starts transparent black); otherwise it
  // holds width * height pixels, rows top to bottom. Edges clamp.
  static std::optional<Texture> create(int width, int height, const void* rgba,
                                       TextureFilter filter, std::string& error);

  bool update(const void* rgba);  // the whole texture
  // A region; `rowLength` is the source row length in pixels (0: region width).
  bool updateRegion(PixelRect region, const void* rgba, int rowLength = 0);
  void setFilter(TextureFilter filter);
  TextureFilter filter() const { return m_filter; }
  void setWrap(TextureWrap wrap);

  unsigned id() const { return m_id; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  bool valid() const { return m_id != 0; }

 private:
  unsigned m_id = 0;
  int m_width = 0;
  int m_height = 0;
  TextureFilter m_filter = TextureFilter::Nearest;
};

// ---------------------------------------------------------------------------
// render_target.cpp: framebuffer with a colour texture; clearing a target
// ---------------------------------------------------------------------------

class RenderTarget {
 public:
  RenderTarget() = default;
  ~RenderTarget();
  RenderTarget(RenderTarget&& other) noexcept;
  RenderTarget& operator=(RenderTarget&& other) noexcept;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  static std::optional<RenderTarget> create(int width, int height, TextureFilter filter,
                                            std::string& error);

  DrawTarget target() const;
  // The colour texture, top row first: draw it like any other texture.
  const Texture& colour() const { return m_colour; }
  Texture& colour() { return m_colour; }
  int width() const { return m_colour.width(); }
  int height() const { return m_colour.height(); }
  bool valid() const { return m_framebuffer != 0; }

 private:
  unsigned m_framebuffer = 0;
  Texture m_colour;
};

// Fills the whole target with one colour.
void clear(const DrawTarget& target, Colour colour);
// Binds the target for GL code outside this layer (the Dear ImGui renderer
// draws into whatever framebuffer is bound) and sets the viewport to it. Our
// own draws, clears and reads bind their target themselves.
void bindDrawTarget(const DrawTarget& target);

// ---------------------------------------------------------------------------
// shader.cpp: GLSL 330 core programs
// ---------------------------------------------------------------------------

// The vertex stage that `QuadRenderer` draws with. A fragment shader written
// for it declares:
//   in vec2 fragTexCoord;       // 0..1 across the texture, (0,0) = top-left texel
//   in vec4 fragColor;          // the draw's tint
//   uniform sampler2D texture0; // the drawn texture, unit 0
//   out vec4 finalColor;
// Custom vertex stages take `in vec2 vertexPosition` (location 0, clip space)
// and `in vec2 vertexTexCoord` (location 1), and `uniform vec4 tint`.
std::string_view quadVertexShaderText();

class ShaderProgram {
 public:
  ShaderProgram() = default;
  ~ShaderProgram();
  ShaderProgram(ShaderProgram&& other) noexcept;
  ShaderProgram& operator=(ShaderProgram&& other) noexcept;
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  // Compiles and links; on failure returns empty with the driver's own log
  // (prefixed by the failing stage) in `log`.
  static std::optional<ShaderProgram> build(std::string_view vertexText,
                                            std::string_view fragmentText, std::string& log);
  // The fragment text with `quadVertexShaderText` as its vertex stage.
  static std::optional<ShaderProgram> buildFragment(std::string_view fragmentText,
                                                    std::string& log);

  // -1 for a name the program does not use (the setters then do nothing).
  int uniformLocation(const char* name) const;
  // The setters bind the program (glUseProgram) and leave it bound.
  void setInt(const char* name, int value);
  void setFloat(const char* name, float value);
  void setVec2(const char* name, float x, float y);
  void setVec3(const char* name, float x, float y, float z);
  void setVec4(const char* name, float x, float y, float z, float w);

  unsigned id() const { return m_id; }
  bool valid() const { return m_id != 0; }

 private:
  unsigned m_id = 0;
};

// ---------------------------------------------------------------------------
// quad.cpp: one textured quad
// ---------------------------------------------------------------------------

enum class Blend : std::uint8_t {
  Opaque,  // replaces the destination
  Alpha,   // straight alpha over the destination
};

struct QuadDraw {
  Rect source;       // texels of the texture; a negative width or height mirrors
  Rect destination;  // pixels of the target, top-left origin
  Colour tint{1.0f, 1.0f, 1.0f, 1.0f};  // multiplies the sample (default shader)
  const ShaderProgram* shader = nullptr;  // null: plain textured, tinted
  Blend blend = Blend::Opaque;
};

// Owns the vertex array, the quad's buffer and the default program. Each draw
// sets the GL state it relies on (framebuffer, viewport, program, texture unit
// 0, blending, no scissor or depth test), so GL use between draws (ImGui) is
// harmless.
class QuadRenderer {
 public:
  QuadRenderer() = default;
  ~QuadRenderer();
  QuadRenderer(QuadRenderer&& other) noexcept;
  QuadRenderer& operator=(QuadRenderer&& other) noexcept;
  QuadRenderer(const QuadRenderer&) = delete;
  QuadRenderer& operator=(const QuadRenderer&) = delete;

  static std::optional<QuadRenderer> create(std::string& error);

  void draw(const DrawTarget& target, const Texture& texture, const QuadDraw& quad);

 private:
  unsigned m_vertexArray = 0;
  unsigned m_buffer = 0;
  ShaderProgram m_default;
};

// ---------------------------------------------------------------------------
// readback.cpp: pixels back from a target
// ---------------------------------------------------------------------------

// Reads `area` (top-left origin; clipped to the target) as RGBA8, rows top to
// bottom, whatever the target's row order. Read the back buffer before `swap`.
Image readPixels(const DrawTarget& target, PixelRect area);
Image readPixels(const DrawTarget& target);  // the whole target

// ---------------------------------------------------------------------------
// png.cpp: PNG encoding (stb_image_write)
// ---------------------------------------------------------------------------

// `rgba` rows top to bottom, `strideBytes` apart (0: width * 4). Empty on failure.
// The file is the caller's to write (core/atomic_file.h: a fresh temporary,
// never through a link, renamed into place).
std::vector<std::uint8_t> encodePng(int width, int height, const std::uint8_t* rgba,
                                    int strideBytes = 0);
// Empty as well when the image does not hold width * height * 4 bytes.
std::vector<std::uint8_t> encodePng(const Image& image);

// ---------------------------------------------------------------------------
// audio.cpp: the audio device (signed 16-bit, interleaved, callback driven)
// ---------------------------------------------------------------------------

struct AudioFormat {
  int sampleRate = 48000;
  int channels = 2;
  int bufferFrames = 1024;  // frames per callback
  // Samples are always signed 16-bit in the machine's byte order.
};

// Runs on SDL's audio thread: fill `frames` frames (frames * channels samples).
using AudioCallback = std::function<void(std::int16_t* interleaved, int frames)>;

class AudioDevice {
 public:
  // Opens the default output device, paused. SDL converts when the hardware
  // differs, so `obtained` equals the request unless SDL could not honour it.
  static std::unique_ptr<AudioDevice> open(const AudioFormat& desired, AudioCallback callback,
                                           std::string& error);
  ~AudioDevice();  // stops the callback before returning
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  const AudioFormat& obtained() const { return m_obtained; }
  std::string driverName() const;

  void resume();
  void pause();
  bool isPaused() const;

  // Output gain applied after the callback: 1.0 leaves samples untouched, 0
  // gives silence; others scale, round half away from zero and clamp.
  void setGain(float gain);
  float gain() const;

  // While a Lock lives the callback does not run (SDL_LockAudioDevice).
  class Lock {
   public:
    explicit Lock(AudioDevice& device);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    AudioDevice& m_device;
  };

 private:
  AudioDevice();
  static void fill(void* self, std::uint8_t* stream, int bytes);

  struct State;
  std::unique_ptr<State> m_state;
  AudioFormat m_obtained;
  AudioCallback m_callback;
};

// ---------------------------------------------------------------------------
// clock.cpp: steady clock and frame pacing
// ---------------------------------------------------------------------------

// Monotonic time from an arbitrary fixed origin (std::chrono::steady_clock).
std::int64_t steadyNanoseconds();
double steadySeconds();
void sleepUntilNanoseconds(std::int64_t deadline);

// Holds a loop to a frame rate: `endFrame` sleeps until the next frame's start.
// A loop that falls more than one frame behind starts counting afresh instead of
// rushing to catch up.
class FramePacer {
 public:
  void setTargetRate(int framesPerSecond);  // 0 or less: no pacing
  int targetRate() const { return m_rate; }
  void endFrame();

 private:
  int m_rate = 0;
  std::int64_t m_next = 0;
};

// ---------------------------------------------------------------------------
// input.cpp: game controllers, joysticks and force feedback
// ---------------------------------------------------------------------------

enum class GamepadButton : std::uint8_t {
  A, B, X, Y, Back, Guide, Start, LeftStick, RightStick, LeftShoulder, RightShoulder,
  DpadUp, DpadDown, DpadLeft, DpadRight, Misc1, Paddle1, Paddle2, Paddle3, Paddle4,
  Touchpad,
  Count
};

enum class GamepadAxis : std::uint8_t {
  LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger,
  Count
};

enum class GamepadType : std::uint8_t {
  Unknown, Xbox360, XboxOne, PS3, PS4, PS5, SwitchPro, Virtual, Other
};

struct InputDeviceInfo {
  int deviceIndex = -1;
  int instanceId = -1;
  std::string name;
  std::string guid;  // 32 hex digits
  bool isGameController = false;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
};

// Brings up SDL's joystick, game-controller and haptic subsystems for as long
// as it lives, lists devices and refreshes their state. Reads and `update` may
// run on any thread beside the event pump: SDL locks its joystick list itself.
class InputDevices {
 public:
  static std::unique_ptr<InputDevices> open(std::string& error);
  ~InputDevices();
  InputDevices(const InputDevices&) = delete;
  InputDevices& operator=(const InputDevices&) = delete;

  std::vector<InputDeviceInfo> list() const;
  int count() const;  // devices attached now (allocates nothing)
  // Reads fresh device state; the event pump does this too while it runs.
  void update();

 private:
  InputDevices();
  struct Subsystems;
  std::unique_ptr<Subsystems> m_subsystems;
};

class GameController {
 public:
  static std::unique_ptr<GameController> open(int deviceIndex, std::string& error);
  ~GameController();
  GameController(const GameController&) = delete;
  GameController& operator=(const GameController&) = delete;

  bool isAttached() const;
  int instanceId() const;
  std::string name() const;
  GamepadType type() const;
  std::uint16_t vendor() const;   // USB ids; 0 when unknown
  std::uint16_t product() const;

  bool button(GamepadButton button) const;
  // Sticks -1..1 (down and right positive), triggers 0..1.
  float axis(GamepadAxis axis) const;

  bool hasRumble() const;
  // Motor strengths 0..1; lasts `milliseconds` unless replaced (0 stops).
  bool rumble(float low, float high, std::uint32_t milliseconds);
  bool rumbleTriggers(float left, float right, std::uint32_t milliseconds);
  bool setLed(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  // Device-specific effect packet (DualSense trigger effects and the like).
  bool sendEffect(const void* data, int size);

 private:
  GameController();
  struct State;
  std::unique_ptr<State> m_state;
};

// Hat directions as bits; a diagonal sets two.
enum HatBits : std::uint8_t { kHatUp = 1, kHatRight = 2, kHatDown = 4, kHatLeft = 8 };

class Joystick {
 public:
  static std::unique_ptr<Joystick> open(int deviceIndex, std::string& error);
  ~Joystick();
  Joystick(const Joystick&) = delete;
  Joystick& operator=(const Joystick&) = delete;

  bool isAttached() const;
  int instanceId() const;
  std::string name() const;
  int axisCount() const;
  int buttonCount() const;
  int hatCount() const;
  float axis(int index) const;          // -1..1; 0 for an index out of range
  bool button(int index) const;
  std::uint8_t hat(int index) const;    // HatBits
  bool rumble(float low, float high, std::uint32_t milliseconds);

  void* nativeJoystick() const;  // SDL_Joystick*, for ForceFeedback

 private:
  Joystick();
  struct State;
  std::unique_ptr<State> m_state;
};

// Force-feedback effects, in the units the haptic drivers use: levels and
// coefficients -32767..32767 (saturations 0..65535), direction in hundredths
// of a degree clockwise from north, times in milliseconds. SDL has no square
// wave; callers play a square as a sine.
enum class ForceKind : std::uint8_t {
  Constant, Ramp, Sine, Triangle, SawtoothUp, SawtoothDown, Spring, Damper, Friction
};

// Where an effect pushes: a polar direction, or the steering axis of a wheel
// (SDL picks the axis the driver steers with; the sign of the level then
// gives the side).
enum class ForceDirection : std::uint8_t { Polar, SteeringAxis };

inline constexpr std::uint32_t kForceInfinite = 0xFFFF'FFFFu;

struct ForceEnvelope {
  std::uint16_t attackLength = 0, attackLevel = 0, fadeLength = 0, fadeLevel = 0;
};

struct ForceEffect {
  ForceKind kind = ForceKind::Constant;
  ForceDirection directionKind = ForceDirection::Polar;
  std::int32_t direction = 0;  // Polar only
  std::uint32_t length = kForceInfinite;
  std::uint16_t delay = 0;
  // Constant
  std::int16_t level = 0;
  // Ramp
  std::int16_t rampStart = 0, rampEnd = 0;
  // Periodic (sine, triangle, sawtooth)
  std::uint16_t period = 100;
  std::int16_t magnitude = 0;
  std::int16_t offset = 0;
  std::uint16_t phase = 0;  // hundredths of a degree
  // Condition (spring, damper, friction), first axis only
  std::int16_t rightCoefficient = 0, leftCoefficient = 0;
  std::uint16_t rightSaturation = 0, leftSaturation = 0;
  std::uint16_t deadband = 0;
  std::int16_t centre = 0;
  ForceEnvelope envelope;
};

class ForceFeedback {
 public:
  // Fails with a message when the joystick has no force feedback.
  static std::unique_ptr<ForceFeedback> open(Joystick& joystick, std::string& error);
  ~ForceFeedback();
  ForceFeedback(const ForceFeedback&) = delete;
  ForceFeedback& operator=(const ForceFeedback&) = delete;

  bool supports(ForceKind kind) const;
  bool supportsGain() const;
  bool supportsAutocentre() const;
  bool setGain(int percent);        // 0..100
  bool setAutocentre(int percent);  // 0..100; 0 turns the device's centring spring off

  // Effect ids are >= 0; -1 on failure (`lastError` says why).
  int upload(const ForceEffect& effect);
  bool update(int id, const ForceEffect& effect);
  bool run(int id, std::uint32_t iterations = 1);  // kForceInfinite: repeat forever
  bool stop(int id);
  void destroy(int id);
  bool stopAll();
  std::string lastError() const;

 private:
  ForceFeedback();
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace velk::host
