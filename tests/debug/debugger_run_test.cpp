// The debugger window on a real run: the program, started in its own folder
// (development mode), shows its picture; the first function key opens the
// "Runtime Debugger" window over it and closes it again. Window captures
// (the capture request file) are read back and checked by their structure:
// the window's frame and title bar where it opens, text on its dark
// background, the picture untouched around it.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include "support/png_file.h"
#include "support/program_process.h"
#include "support/temp_folder.h"
#include "x11/x11_client.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vexra_test::Png;
using vexra_test::readPng;
using vexra_test::Rgb;

bool near(Rgb a, Rgb b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// The program under test, started in its own folder (development mode). Its
// memory cards would lie beside the ELF, in the build folder that every test
// of this folder shares: they go in the test's folder.
class Program {
 public:
  explicit Program(const fs::path& dir)
      : m_dir(dir),
        m_process(dir, PROBE_PROGRAM, "programa", {PROBE_WINDOW_ELF},
                  {"VELK_CAPTURA_VENTANA=1", "VELK_LOG=0", "VELK_TARJETAS=" + (dir / "tarjetas").string()}) {}
  bool waitForLine(const std::string& text) { return m_process.waitForLine(text); }
  Png capture(const std::string& name) {
    if (!m_process.requestCapture(name)) return {};
    Png png = readPng(m_dir / "capturas" / name);
    fs::remove(m_dir / "capturas" / name);
    return png;
  }
  int stop() { return m_process.stop(); }
  std::string log() const { return m_process.log(); }

 private:
  fs::path m_dir;
  vexra_test::ProgramProcess m_process;
};

// Dear ImGui's dark style: the focused title bar, the window background over
// the picture (94 % opaque).
constexpr Rgb kTitleActive{41, 74, 122};
constexpr Rgb kTabSelected{51, 105, 173}, kTabHovered{59, 123, 203};
// The debugger opens at (20, 20), 780 x 620 pixels.
constexpr int kLeft = 20, kTop = 20, kWidth = 780, kHeight = 620;

bool showsDebugger(const Png& png) {
  if (png.width < kLeft + kWidth || png.height < kTop + kHeight) return false;
  return near(png.at(kLeft + 300, kTop + 8), kTitleActive, 12) && near(png.at(kLeft + kWidth - 60, kTop + 8), kTitleActive, 12);
}

TEST(DebuggerRun, FirstFunctionKeyOpensAndClosesTheWindow) {
  const test_support::TempFolder temporary("vexra-debug-run-");
  const fs::path dir = temporary.path();
  ASSERT_FALSE(dir.empty());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  vexra_test::ignoreXErrors();
  {
    Program program(dir);
    ASSERT_TRUE(program.waitForLine("imagen lista")) << program.log();
    // The guest's picture (white in the bottom right quadrant), once drawn.
    const Rgb outside{255, 255, 255};
    Png before;
    for (int attempt = 0; attempt < 20 && (before.width == 0 || before.at(before.width - 10, before.height - 10) != outside);
         ++attempt)
      before = program.capture("antes.png");
    ASSERT_GE(before.width, kLeft + kWidth) << program.log();
    ASSERT_EQ(before.at(before.width - 10, before.height - 10), outside);
    EXPECT_FALSE(showsDebugger(before));

    Window target = 0;
    for (int attempt = 0; attempt < vexra_test::scaledPasses(100) && !target; ++attempt) {
      target = vexra_test::findTitledWindow(display, DefaultRootWindow(display));
      if (!target) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(target, 0u);
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    vexra_test::sendKey(display, target, XK_F1, true, true);
    XFlush(display);
    Png open;
    for (int attempt = 0; attempt < 40 && !showsDebugger(open); ++attempt) open = program.capture("abierta.png");
    ASSERT_TRUE(showsDebugger(open)) << program.log();
    // Dark window background with light text in the CPU tab's area.
    int dark = 0, light = 0;
    for (int y = kTop + 80; y < kTop + 300; ++y)
      for (int x = kLeft + 10; x < kLeft + 400; ++x) {
        const Rgb p = open.at(x, y);
        if (p[0] < 60 && p[1] < 60 && p[2] < 60) ++dark;
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) ++light;
      }
    EXPECT_GT(dark, 390 * 220 / 2);
    EXPECT_GT(light, 300);  // the register lines' glyphs
    EXPECT_EQ(open.at(open.width - 10, open.height - 10), outside);  // the picture around the window

    // Each other tab, clicked as a player would (xdotool moves the pointer
    // through XTest), shows a view of its own: eleven different contents.
    auto contentHash = [](const Png& view) {
      uint64_t hash = 1469598103934665603ull;
      for (int y = kTop + 90; y < kTop + 300; ++y)
        for (int xx = kLeft + 10; xx < kLeft + 500; ++xx)
          for (int c : view.at(xx, y)) hash = (hash ^ uint64_t(c)) * 1099511628211ull;
      return hash;
    };
    const int tabX[] = {90, 148, 207, 284, 345, 394, 438, 479, 526, 574};
    std::vector<uint64_t> views{contentHash(open)};
    for (int x : tabX) {
      const std::string window = std::to_string(target);
      const std::string click = "xdotool mousemove --window " + window + " " + std::to_string(x) +
                                " 75 sleep 0.2 click 1 sleep 0.2 mousemove --window " + window + " 900 700 sleep 0.2";
      ASSERT_EQ(std::system(click.c_str()), 0);
      // The clicked tab takes the selected (or, under the pointer, the
      // hovered) colour once the click is seen.
      auto tabLit = [&](const Png& view) {
        return view.width && (near(view.at(x, 68), kTabSelected, 6) || near(view.at(x, 68), kTabHovered, 6));
      };
      Png view;
      for (int attempt = 0; attempt < 20 && (!tabLit(view) || contentHash(view) == views.back()); ++attempt)
        view = program.capture("pestana.png");
      ASSERT_TRUE(showsDebugger(view));
      ASSERT_TRUE(tabLit(view)) << "tab at x=" << x << "\n" << program.log();
      views.push_back(contentHash(view));
    }
    std::vector<uint64_t> distinct = views;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_EQ(distinct.size(), std::size(tabX) + 1) << program.log();

    vexra_test::sendKey(display, target, XK_F1, true, true);
    XFlush(display);
    Png closed = open;
    for (int attempt = 0; attempt < 40 && showsDebugger(closed); ++attempt) closed = program.capture("cerrada.png");
    EXPECT_FALSE(showsDebugger(closed));
    EXPECT_EQ(closed.at(kLeft + 300, kTop + 8), before.at(kLeft + 300, kTop + 8));
    EXPECT_EQ(program.stop(), 0) << program.log();
  }
  XCloseDisplay(display);
}

}  // namespace
