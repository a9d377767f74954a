#pragma once
// velkRuntime/present: the game's picture in the window.
//
// The presenter (core/display_presenter.h declares it and the run's
// presentation, so that the run loop can drive them) applies the display
// settings to the window, fetches each new guest picture from the GS device,
// draws it letterboxed through the chosen filter, serves photos and capture
// requests, and measures the pacing. Everything here runs on the main thread
// except the photo writers ("Foto" threads) and the setters marked otherwise.
//
// Contents, by implementing file:
//   display_settings.cpp    settings texts and parsers, window sizes, targetFrameRate
//   presenter_window.cpp    PresenterWindow over the host window (modes, monitor, limiter)
//   window_modes.cpp        DisplayPresenter: start, applySettings, F11, fitWindowToWorkArea,
//                           the refresh-rate check
//   color_blind.cpp         colour-blind modes and correction matrices
//   shader_texts.cpp        the GLSL 330 texts of the filters
//   filters.cpp             the filter pass and the colour-blind pass, shader slots
//   frame_presentation.cpp  presentFrame (new-picture test, upload, growth), drawGamePicture,
//                           drawPresenterOverlays, the runtime's FrameSource
//   stream_tap.cpp          SharedScanOut, StreamTap: the network stream's pictures, one per
//                           guest frame on their own thread ("Red imagen")
//   presentation_run.cpp    PresentationRun: one pass of the host loop; aspect and rectangle
//   frame_statistics.cpp    GuestFrameRateMeter, FrameTimeStats, the frame trace
//   photos.cpp              SavePhoto and its writer threads, the photo key
//   captures.cpp            the capture request file and window captures
//   qoi_image.cpp           the QOI encoder of ".qoi" captures
//   boot_services.cpp       what start-up hands over (captures folder, unique names, switches)
//   picture_rect.cpp        the published picture rectangle, the race-camera clock
//   overlays.h              the overlays over the picture, their game assets, photo mode
//                           and the replay controls (their own table of contents)

#include <core/display_presenter.h>
#include <host/host.h>
#include <host/process_clock.h>

#include "overlays.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class PS2Runtime;

namespace velk {

// ---------------------------------------------------------------------------
// display_settings.cpp: texts of the settings (any thread, no shared state)
// ---------------------------------------------------------------------------

using OptionMap = std::map<std::string, std::string>;

// "0"/"1" (the values the options file exports) or a filter text.
bool parseDisplayFilter(std::string_view text, int32_t& filter);
bool parseWindowMode(std::string_view text, int32_t& mode);
bool parseFlagText(std::string_view text, bool& flag);  // exactly "0" or "1"
// "<w>x<h>" (x or X), 1 to 5 digits each, 320..7680 by 240..4320.
bool parseWindowSize(std::string_view text, int32_t& width, int32_t& height);
std::string windowSizeText(int32_t width, int32_t height);
const char* displayFilterName(int32_t filter);  // "bilineal" outside the table
const char* windowModeName(int32_t mode);       // "ventana" outside the table
// Keys "filtro", "vsync", "mostrar_fps", "pantalla", "tamano_ventana".
DisplaySettings displaySettingsFromOptions(const OptionMap& options);
OptionMap displaySettingsToOptions(const DisplaySettings& settings);
// The sizes the options menu offers for a monitor (0 x 0: unknown), with the
// extra texts that parse, sorted and without repeats.
std::vector<std::string> listWindowSizes(const std::vector<std::string>& extraTexts, int32_t monitorWidth,
                                         int32_t monitorHeight);
// 60 without vsync; with it twice the refresh rate, at least 120.
int targetFrameRate(bool vsync, int refreshRate);

// ---------------------------------------------------------------------------
// presenter_window.cpp: the window as the presenter sees it
// ---------------------------------------------------------------------------

struct MonitorInfo {
  int index = 0;
  std::string name;
  int width = 0, height = 0;  // current video mode
  int refreshHz = 0;          // 0 when unknown
  host::PixelRect workArea;   // the usable bounds (without panels and docks)
};

// The operations the presenter needs of a window, so that window-mode steps
// can be checked against a fake. Sizes are window coordinates.
class PresenterWindow {
 public:
  virtual ~PresenterWindow() = default;
  virtual bool isOpen() const = 0;
  virtual void setVsync(bool on) = 0;
  virtual void setTargetFrameRate(int framesPerSecond) = 0;
  virtual bool isBorderless() const = 0;
  // Leaving the borderless mode restores the plain window's position and size.
  virtual void toggleBorderless() = 0;
  virtual bool isFullscreen() const = 0;
  virtual void toggleFullscreen() = 0;
  virtual host::Size size() const = 0;
  virtual void setSize(host::Size size) = 0;
  virtual void setPosition(host::Point topLeft) = 0;
  virtual std::optional<MonitorInfo> currentMonitor() const = 0;
  virtual host::WindowBorders frame() const = 0;
  virtual double seconds() const = 0;  // the window clock
  // Drawing: the back buffer, and the frame's end (swap, then the limiter).
  virtual host::DrawTarget backBuffer() const = 0;
  virtual void endFrame() = 0;
};

std::unique_ptr<PresenterWindow> makeHostPresenterWindow(host::Window& window);
// A window that presents into a render target instead (off-screen drawing:
// tests, benchmarks); it has no monitor and ignores modes and sizes.
std::unique_ptr<PresenterWindow> makeRenderTargetPresenterWindow(host::RenderTarget& target);

// ---------------------------------------------------------------------------
// window_modes.cpp
// ---------------------------------------------------------------------------

enum class WindowModeStep : uint8_t { LeaveBorderless, LeaveFullscreen, EnterBorderless, EnterFullscreen };
// Leave the current mode, then enter the target.
std::vector<WindowModeStep> windowModeSteps(int32_t from, int32_t to);
// Sizes the window to fit the current monitor's work area (keeping the
// aspect, at least 320 x 240), centred when asked.
void fitWindowToWorkArea(PresenterWindow& window, int32_t width, int32_t height, bool centre);
// The window's monitor's refresh rate, or `fallback`.
int monitorRefreshRate(const PresenterWindow& window, int fallback);

// ---------------------------------------------------------------------------
// color_blind.cpp: colour-blind correction
// ---------------------------------------------------------------------------

using ColorMatrix = std::array<std::array<float, 3>, 3>;
using ColorRgb = std::array<float, 3>;

// 0 "no", 1 "protanopia", 2 "deuteranopia", 3 "tritanopia" (any case).
bool parseColorBlindMode(std::string_view text, int32_t& mode);
int32_t colorBlindModeFromEnv(const EnvironmentLookup& lookup);  // VELK_DALTONISMO
const char* colorBlindModeName(int32_t mode);                    // "no" outside 0..3
// The process-wide mode (atomic): set by the presenter's start and the
// options menu (any thread), read by every drawn frame.
void setColorBlindMode(int32_t mode);
int32_t colorBlindMode();
ColorMatrix colorBlindSimulationMatrix(int32_t mode);                          // identity for 0
ColorMatrix colorBlindMatrix(int32_t mode);                                    // I + E (I - S)
ColorRgb applyColorMatrix(const ColorMatrix& matrix, const ColorRgb& colour);  // clamped 0..1

// ---------------------------------------------------------------------------
// shader_texts.cpp, filters.cpp
// ---------------------------------------------------------------------------

std::string_view sharpBilinearShaderText();
std::string_view crtShaderText();
std::string_view fsrEasuShaderText();
std::string_view fsrRcasShaderText();
std::string_view colorBlindShaderText();

// A fragment shader compiled at most once per run.
struct ShaderSlot {
  std::optional<host::ShaderProgram> program;
  bool tried = false;
  bool ok = false;
};
// Compiles on first use; on failure logs "[ventana] el shader <name> no
// compila; se usa bilineal" once. Returns whether the slot holds a program.
bool compileShaderOrBilinear(ShaderSlot& slot, std::string_view fragmentText, const char* name);

// Scan lines of the CRT filter for a picture height in an output height.
int crtScanlines(float pictureHeight, float outputHeight);
struct Prescale {
  int x = 1, y = 1;
};
Prescale sharpBilinearPrescale(float pictureWidth, float pictureHeight, float outputWidth, float outputHeight);
// The filter drawn for a chosen one, given which shaders compile (2 needs the
// sharp shader, 4 the CRT one, 3 both FSR passes; else bilinear).
int32_t effectiveFilter(int32_t filter, bool sharpOk, bool crtOk, bool fsrOk);
// Nearest integer, halves away from zero (render-target sizes and FSR's
// whole-pixel positions).
int roundHalfAway(float value);

// ---------------------------------------------------------------------------
// picture_rect.cpp: where the picture is (window thread) and the race camera
// ---------------------------------------------------------------------------

void setPictureRect(float x, float y, float width, float height);
// The published rectangle; until one is, a 4:3 picture as tall as the window,
// centred.
host::Rect pictureRect(int32_t windowWidth, int32_t windowHeight);
struct UnitScale {
  float x = 0, y = 0;
};
UnitScale overlayUnitScale(int32_t windowHeight);  // one of 512 x 512 units
double noteRaceCameraFrame();                      // game thread
bool raceCameraRecentlyDrawn();
// Tests: no race camera frame noted yet, as a process starts.
void forgetRaceCameraFramesForTests();
// The letterbox: the largest rectangle of `aspect` inside the window, centred.
host::Rect letterboxRect(float windowWidth, float windowHeight, float aspect);

// ---------------------------------------------------------------------------
// presentation_run.cpp
// ---------------------------------------------------------------------------

// The letterbox's aspect. Modes as the runtime's aspect mode: 0 automatic
// (the game's widescreen flag), 1 "4:3", 2 "16:9", 3 "pixel" (the picture's
// own ratio).
struct AspectChoice {
  int32_t mode = 0;
  int32_t shown = 1;  // the aspect drawn now: 1, 2 or 3

  // VELK_ASPECTO: unset automatic, "16:9", "pixel", any other text 4:3.
  static AspectChoice fromSetting(const char* text);
  void request(int32_t requested);      // 0..3, from the options menu
  void followGame(int32_t widescreen);  // automatic mode: -1 keeps, 0 4:3, else 16:9
  void cycle();                         // F10: explicit, 4:3 -> 16:9 -> pixel -> 4:3
  float ratio(uint32_t pictureWidth, uint32_t pictureHeight) const;
};

// ---------------------------------------------------------------------------
// boot_services.cpp: what start-up hands the presentation unit
// ---------------------------------------------------------------------------

using UniqueNameFunction =
    std::function<std::filesystem::path(const std::filesystem::path& folder, const std::tm& localTime,
                                        const std::function<bool(const std::filesystem::path&)>& isTaken)>;

struct BootServices {
  // The published captures folder ("capturas" of the folder layout).
  std::function<std::filesystem::path()> capturesFolder;
  // The photo name: "Vexra_YYYY-MM-DD_HH-MM-SS[_n].png", the first free one
  // of 1000 candidates (the last even when taken).
  UniqueNameFunction uniqueFileName;
  // A file named by a capture request, confined to the captures folder; none
  // when the name is not a plain file name.
  std::function<std::optional<std::filesystem::path>(const std::string& name)> captureFile;
  std::optional<std::string> captureRequestPath;  // VELK_CAPTURA_PETICION
  bool frameTrace = false;                        // VELK_TRAZA_FOTOGRAMAS
  // The local calendar time photo names are stamped with; the system's
  // when empty.
  std::function<std::tm()> localTime;
  // Network play's host: while it asks, the picture of each guest frame
  // (RGBA rows, stride in bytes) is handed over on the stream tap's thread,
  // and the aspect the picture is shown at is reported every pass.
  bool (*streamWantsFrames)() = nullptr;
  void (*streamFrame)(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride) = nullptr;
  void (*streamAspect)(float aspect) = nullptr;
};
// Called by main before the run; the services are read on the main thread,
// by photo writers and by the game layer's gearbox diagnostics (which write
// capture requests) afterwards.
void setBootServices(BootServices services);
const BootServices& bootServices();

// ---------------------------------------------------------------------------
// photos.cpp
// ---------------------------------------------------------------------------

// Copies the picture (rows `rowPixels` apart) and leaves naming's outcome,
// the PNG encoding and the write to a "Foto" thread. Main thread.
void SavePhoto(const std::vector<uint8_t>& rgba, uint32_t rowPixels, uint32_t width, uint32_t height);
// Writers started and not finished yet.
int32_t pendingPhotoCount();
// The run's end: waits while a writer is still busy, 10 ms at a time and at
// most 200 times (2 s); the writers left then finish on their own, without
// a notice, and the run goes on closing. False when some were left.
bool waitForPhotoWrites();
// Tests: waits for every writer, however long it takes.
void finishPhotoWriters();
// Tests: each writer calls `hold` with its target just before it writes the
// file, where a stalled disk would hold it. Null for none.
using PhotoWriteHold = void (*)(const std::filesystem::path& target);
void setPhotoWriteHoldForTest(PhotoWriteHold hold);
// The photo key for a name: "f12", "f9", "f8"; any other text is none.
host::Key photoKeyCode(std::string_view name);

// ---------------------------------------------------------------------------
// captures.cpp
// ---------------------------------------------------------------------------

// Reads the request file on the first call and every 11th after: a frame
// capture writes the picture (and guest RAM with VELK_CAPTURA_RAM=1) into
// the captures folder; with VELK_CAPTURA_VENTANA=1 the window is captured
// at the end of this pass instead.
void pollCaptureRequest(const std::vector<uint8_t>& frame, uint32_t rowPixels, uint32_t width, uint32_t height,
                        const uint8_t* guestRam);
// Writes the window's back buffer when a window capture is pending.
void captureWindowIfRequested(const host::DrawTarget& backBuffer);
// Asks for the window as this pass ends, under `name` in the captures
// folder, announced as a request file's capture is (the menu's scripts ask
// so, to capture the very frame their step changed).
void requestWindowCapture(const std::string& name);
// Forgets the request state (tests run several requests in one process).
void resetCaptureState();
// qoi_image.cpp: a width x height RGBA picture (rows packed) as a QOI file.
std::vector<uint8_t> encodeQoi(uint32_t width, uint32_t height, const uint8_t* rgba);
// A capture request file's first line, without a byte-order mark and
// trailing carriage returns, line feeds, spaces and tabs; none when the file
// cannot be read. (Other windows of the program serve requests the same way.)
std::optional<std::string> readCaptureRequestLine(const std::string& requestPath);

// ---------------------------------------------------------------------------
// frame_presentation.cpp
// ---------------------------------------------------------------------------

// Where pictures come from: the GS device and the kernel's vblank count.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual uint64_t vblankCount() = 0;
  virtual uint64_t gpuFrameNumber() = 0;  // 0 unless the GPU renderer drew recently
  virtual void presentGsFrame() = 0;
  // RGBA rows of the picture's own width; false when there is none.
  virtual bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) = 0;
  virtual const uint8_t* guestRam() = 0;
};
std::unique_ptr<FrameSource> makeRuntimeFrameSource(PS2Runtime& runtime);

// ---------------------------------------------------------------------------
// stream_tap.cpp
// ---------------------------------------------------------------------------

// One scan-out per guest frame for everyone who takes pictures (the window's
// pass and the stream tap): whoever asks first in a guest frame scans out,
// the other gets the same picture. Scan-outs and copies are serialised here,
// so the GS device sees one caller at a time. Any thread.
class SharedScanOut final : public FrameSource {
 public:
  explicit SharedScanOut(FrameSource& inner) : m_inner(inner) {}
  uint64_t vblankCount() override { return m_inner.vblankCount(); }
  uint64_t gpuFrameNumber() override { return m_inner.gpuFrameNumber(); }
  void presentGsFrame() override;
  bool copyPresentedFrame(std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) override;
  const uint8_t* guestRam() override { return m_inner.guestRam(); }
  uint64_t scanOuts() const { return m_scanOuts.load(); }

 private:
  FrameSource& m_inner;
  std::mutex m_lock;  // guards the inner source's scan-out and copy, and the key below
  bool m_scanned = false;
  uint64_t m_vblank = 0, m_gpuFrame = 0;
  std::atomic<uint64_t> m_scanOuts{0};
};

// The network stream's own picture tap: while the stream asks, each guest
// frame's picture is scanned out and handed over on the tap's thread, so the
// stream follows the game's frames and not the window's passes (a costly
// filter under a software GL driver holds those to a few per second).
class StreamTap {
 public:
  using Wants = std::function<bool()>;
  using Deliver = std::function<void(const uint8_t* rgba, uint32_t width, uint32_t height, uint32_t stride)>;
  StreamTap(FrameSource& source, Wants wants, Deliver deliver);
  ~StreamTap();  // stops the thread
  StreamTap(const StreamTap&) = delete;
  StreamTap& operator=(const StreamTap&) = delete;

  // One look: when the stream asks and the guest reached a new frame, its
  // picture is delivered (true).
  bool poll();
  // The thread: a look every 2 ms while the stream asks, every 20 ms while
  // it does not. A second start does nothing.
  void start();
  void stop();
  uint64_t delivered() const { return m_delivered.load(); }

 private:
  FrameSource& m_source;
  Wants m_wants;
  Deliver m_deliver;
  bool m_taken = false;  // poll's own state (the tap's thread, or the caller's)
  uint64_t m_vblank = 0, m_gpuFrame = 0;
  std::vector<uint8_t> m_pixels;
  std::atomic<uint64_t> m_delivered{0};
  std::mutex m_threadLock;  // the thread, the stop flag
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
};

// What presentFrame keeps between passes (main thread).
struct FrameUpload {
  std::vector<uint8_t> uploadBuffer;  // texture-sized, the picture top-left, zeros elsewhere
  std::vector<uint8_t> pixels;        // the last fetched picture
  bool pictureShown = false;
  uint32_t lastPictureWidth = 0, lastPictureHeight = 0;
  bool fetchedOnce = false;
  uint64_t lastVblankCount = 0, lastGpuFrame = 0;
};

// The frame texture as the run creates it: 640 x 512, transparent.
std::optional<host::Texture> makeFrameTexture(std::string& error);
class FrameTrace;
// Brings the frame texture up to date (serving photo and capture requests
// from the picture that was on screen first); `width` and `height` give the
// picture inside it, at its top-left corner. `trace` may be null.
void presentFrame(host::Texture& frameTexture, FrameSource& source, FrameUpload& upload, FrameTrace* trace,
                  uint32_t& width, uint32_t& height);
// The first line of the file named by VELK_AVISO_PRUEBA ("" when none).
std::string readTestNotice();

// ---------------------------------------------------------------------------
// frame_statistics.cpp
// ---------------------------------------------------------------------------

// Guest pictures per second, from the display-buffer flips.
struct GuestFrameRateMeter {
  bool rateStarted = false;
  double baseFrames = 0;
  double baseTime = 0;
  double rate = 0;
  bool haveSample = false;
  uint64_t lastChangeCount = 0;
  uint64_t lastDispfb1 = 0;
  uint64_t lastDispfb2 = 0;
  uint32_t changesPerFrame = 0;
  double frames = 0;

  // True when `rate` was updated (at most once a second).
  bool sample(uint64_t changeCount, uint64_t dispfb1, uint64_t dispfb2, uint8_t pmode, double now);
};

struct FrameTimeReport {
  double duration = 0;
  int hostFrames = 0;
  double meanMs = 0, stdDevMs = 0, maxMs = 0;
  int guestFrames = 0;
  std::map<int, int> histogram;  // host frames a picture stayed -> pictures
  double longestGuestGapMs = 0;
};

struct FrameTimeStats {
  bool started = false;
  double startTime = 0;
  double lastTime = 0;
  double lastGuestTime = 0;
  double lastGuestGap = 0;
  uint32_t hostFramesSinceGuest = 0;
  bool haveGuestFrame = false;
  uint32_t hostFrames = 0;
  uint32_t guestFrames = 0;
  double sumMs = 0;
  double sumSquaresMs = 0;
  double maxMs = 0;
  double longestGuestGap = 0;
  std::map<int, int> histogram;

  void addFrame(double now, bool changedPicture);
  bool takeReport(double period, FrameTimeReport& report);
};

// The picture hash of the frame-change test.
uint64_t framePictureHash(const std::vector<uint8_t>& pixels);
// The 8-bit luma grid (24 rows of 32) the CSV row compares; empty when the
// vector is shorter than the picture.
std::vector<uint8_t> frameLumaGrid(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);

// The trace of VELK_TRAZA_FOTOGRAMAS (main thread).
class FrameTrace {
 public:
  // `csvPath` empty: no CSV. `clock` gives the seconds since program start.
  FrameTrace(bool on, std::string csvPath, std::function<double()> clock);
  ~FrameTrace();
  bool on() const { return m_on; }
  // On every fetched picture: the change test and the CSV row.
  void notePicture(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height);
  // Once per pass after the frame ends; lines go to `out`.
  void endPass(uint64_t displayChanges, uint64_t vblanks, std::FILE* out);
  bool frameChanged() const { return m_frameChanged; }

 private:
  bool m_on = false;
  std::string m_csvPath;
  std::function<double()> m_clock;
  bool m_csvTried = false;
  std::FILE* m_csv = nullptr;
  std::vector<uint8_t> m_previousGrid;
  uint64_t m_lastHash = 0;
  bool m_frameChanged = false;
  bool m_baselines = false;
  uint64_t m_displayBaseline = 0, m_vblankBaseline = 0;
  FrameTimeStats m_stats;
};
// Seconds since the program started, on the process's one clock
// (host/process_clock.h: the same start and steady clock as every "t=" of
// the diagnostics; a test's diagnostic clock does not move it).
double secondsSinceProgramStart();

}  // namespace velk
