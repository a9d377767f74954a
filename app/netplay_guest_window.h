#pragma once
// The guest program's window (--invitado): the connection form, the state
// screen, the host's picture and sound, the local pad as player 2.
//
// Contents, by implementing file:
//   netplay_guest_window.cpp   runNetplayGuest: start-up, the frame loop, the
//                              sound device, captures, the end
//   netplay_guest_screens.cpp  the layout, the form's keys, the form and
//                              state screens, the statistics lines
//   netplay_guest_shapes.cpp   the screens' filled shapes (coverage masks)
//                              and the fallback font

#include "netplay/guest.h"
#include "present/overlays.h"

#include <filesystem>
#include <memory>

#include <optional>
#include <string>
#include <vector>

namespace velk {
namespace host {
class KeyboardState;
class RenderTarget;
class Window;
}  // namespace host

// Runs the guest window until it is closed; the exit code: 2 after a
// rejected or failed session or a bad script, else 0.
int runNetplayGuest(const netplay::NetplayGuestConfig& config, bool showForm);

// The screens are laid out on 512 x 512 units over the window's 4:3 area.
class GuestShapes;
struct GuestLayout {
  float x0 = 0, y0 = 0, w43 = 0, h43 = 0;
  float sx = 1, sy = 1;  // pixels per unit
  float width = 0, height = 0;
  const HostFont* font = nullptr;  // the fallback font; none: the built-in one
  GuestShapes* shapes = nullptr;   // none: no filled shapes are drawn
};
GuestLayout guestLayout(int width, int height);

// Filled shapes in window pixels: convex polygons of either winding.
struct ShapePoint {
  float x = 0, y = 0;
};
using ShapePolygon = std::vector<ShapePoint>;
// White texels whose alpha is the union's coverage of each pixel (16
// samples), for polygons already moved to the mask's own origin.
GameTexture shapeMask(const std::vector<ShapePolygon>& polygons, int width, int height);
// Draws shapes as tinted masks, each made once and kept while the window's
// GL context lives (release before it goes).
class GuestShapes {
 public:
  GuestShapes();
  ~GuestShapes();
  GuestShapes(const GuestShapes&) = delete;
  GuestShapes& operator=(const GuestShapes&) = delete;
  void fill(const std::vector<ShapePolygon>& polygons, HostOverlayColor colour);
  void release();

 private:
  struct Masks;
  std::unique_ptr<Masks> m_masks;
};

// The text font without the game's: DejaVu Sans (the options window's face,
// from the system's fonts folder; empty path when it is not there) rasterised at `pixelSize` with ASCII and
// the Spanish letters and signs; none when the file does not load.
std::filesystem::path fallbackFontPath();
std::optional<HostFont> rasteriseFallbackFont(const std::vector<uint8_t>& file, int pixelSize);

struct GuestScreens {
  netplay::GuestConnectionForm form;
  // The panels of a frame end where the previous frame's help bar began.
  float helpTop = 448;
  bool keyboardHelp = true;  // the keys' names in the help, else the pad's
  GuestShapes shapes;
  // The fallback font (DejaVu Sans), else none: the built-in pixel font.
  std::optional<HostFont> fallbackFont;
  void release() {
    shapes.release();
    fallbackFont.reset();
  }
};
// Typing and backspace come as events; this takes the keys: paste, the
// rows, F4, Enter. True when the player asks to connect.
bool handleFormKeys(netplay::GuestConnectionForm& form, const host::KeyboardState& keys, host::Window& window);
void drawFormScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame, double now);
void drawStateScreen(GuestScreens& screens, const GuestLayout& layout, host::RenderTarget& frame,
                     const netplay::NetplayGuestStatus& status, const netplay::NetplayPadRecord& record,
                     const std::string& hostText, bool showForm, double now);
// The one or two statistics lines over the picture (the second, the sound's,
// once the host sent a sound configuration).
std::vector<std::string> statisticsLines(const netplay::NetplayGuestStatus& status, float volume, bool muted);
void drawStatisticsLines(const std::vector<std::string>& lines);

// What the picture view shows in one frame. The window draws and presents a
// frame of it only when this differs from the last one presented (a new
// picture, new statistics text, a notice, a new size) or when the last
// present is kRefreshSeconds old: presenting the same frame again at 120
// per second would cost the machine a full redraw each time for nothing, and
// on a loaded PC that time is taken from the host's and the sound's threads.
struct PictureView {
  uint64_t picture = 0;  // counts the pictures taken
  std::vector<std::string> statistics;
  bool notice = false;
  int width = 0, height = 0;
  bool operator==(const PictureView&) const = default;
};
struct PictureViewPacing {
  static constexpr double kRefreshSeconds = 0.25;
  std::optional<PictureView> presented;
  double presentedAt = 0;
  // True when `view` needs drawing at `now`; the caller then draws it and
  // calls presentedView.
  bool needsDrawing(const PictureView& view, double now) const;
  void presentedView(PictureView view, double now);
  void forget() { presented.reset(); }  // the next frame draws (another screen was shown)
};
void drawSoundNotice(const GuestLayout& layout, float volume, bool muted);

}  // namespace velk
