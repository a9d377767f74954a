// Window modes, F11 and the fit into the work area, against a window layer
// that records what the presenter asks of it.
#include "fake_window.h"

#include <gtest/gtest.h>

namespace velk {
namespace {

using Calls = std::vector<std::string>;

// Runs a real presenter on a fake window whose state and call log live in `world`. A test calls
// startWith first, then drives the presenter and compares world.calls, in order, with what it
// expects. Writing to `world` directly plays the part of the user or the system, which change the
// window or monitor without the presenter asking.
class WindowModes : public testing::Test {
 protected:
  // Declared before the presenter, whose fake window is built on it. Members are constructed in
  // this order and destroyed in reverse, so the world outlives the window.
  FakeWindow::World world;
  DisplayPresenter presenter{std::make_unique<FakeWindow>(world)};

  // Starts with `settings` and forgets the calls start made.
  void startWith(DisplaySettings settings, bool background = false) {
    // The start writes its "[ventana]" lines to stderr; they are kept in startLog for the tests
    // that check them.
    testing::internal::CaptureStderr();
    presenter.start(settings, background);
    startLog = testing::internal::GetCapturedStderr();
    world.calls.clear();
  }
  std::string startLog;
};

// Codes are 0 for window, 1 for borderless and 2 for fullscreen. Filter, vsync and the frame-rate
// display keep their defaults.
DisplaySettings mode(int32_t windowMode, int width = 960, int height = 720) {
  DisplaySettings s;
  s.windowMode = windowMode;
  s.width = width;
  s.height = height;
  return s;
}

TEST(WindowModeSteps, LeaveThenEnter) {
  using S = WindowModeStep;
  // The arguments are the old and the new mode. The old full mode is left before the new one is
  // entered, and plain window mode has no step of its own, so 0 to 1 is a single enter, 2 to 0 a
  // single leave, and 1 to 1 nothing.
  EXPECT_EQ(windowModeSteps(0, 1), (std::vector<S>{S::EnterBorderless}));
  EXPECT_EQ(windowModeSteps(1, 2), (std::vector<S>{S::LeaveBorderless, S::EnterFullscreen}));
  EXPECT_EQ(windowModeSteps(2, 1), (std::vector<S>{S::LeaveFullscreen, S::EnterBorderless}));
  EXPECT_EQ(windowModeSteps(2, 0), (std::vector<S>{S::LeaveFullscreen}));
  EXPECT_TRUE(windowModeSteps(1, 1).empty());
}

TEST_F(WindowModes, StartFitsAndReportsTheMonitor) {
  startWith(mode(0));
  EXPECT_NE(startLog.find("[ventana] filtro=bilineal vsync=0 mostrar_fps=0 pantalla=ventana tamano=960x720; "
                          "monitor 0 (falso): 1920x1080 a 60 Hz\n"),
            std::string::npos)
      << startLog;
  EXPECT_EQ(world.size.width, 960);
}

TEST_F(WindowModes, F11FromWindowToFullscreenAndBackRestoresTheSize) {
  startWith(mode(2));            // lastFullMode becomes 2
  presenter.toggleWindowMode();  // back to the window
  world.calls.clear();
  // Resized as a user would do it, with the settings still at 960x720. The toggle has to save the
  // window's real size, or the way back would ask for 960x720.
  world.size = {1000, 750};
  EXPECT_EQ(presenter.toggleWindowMode().windowMode, kWindowModeFullscreen);
  // The window takes the monitor's size before it enters fullscreen. F11 picks fullscreen rather
  // than borderless because that was the last full mode used.
  EXPECT_EQ(world.calls, (Calls{"size 1920x1080", "enter fullscreen"}));
  world.calls.clear();
  EXPECT_EQ(presenter.toggleWindowMode().windowMode, kWindowModeWindow);
  EXPECT_EQ(world.calls, (Calls{"leave fullscreen", "size 1000x750"}));
}

TEST_F(WindowModes, SizeChosenInFullscreenIsKeptButNotApplied) {
  startWith(mode(0));
  world.size = {960, 720};
  presenter.applySettings(mode(2));
  // In fullscreen a new size goes into the settings alone; the window is not resized.
  presenter.applySettings(mode(2, 1280, 960));
  EXPECT_EQ(presenter.currentSettings().width, 1280);
  world.calls.clear();
  // The settings hold 1280x960 before and after this call, so only the mode changes, and the
  // window returns to the 960x720 saved on entering fullscreen.
  presenter.applySettings(mode(0, 1280, 960));
  EXPECT_EQ(world.calls, (Calls{"leave fullscreen", "size 960x720"}));
}

TEST_F(WindowModes, BorderlessToFullscreenSavesThePlainWindowsSize) {
  startWith(mode(0));
  world.size = {1024, 768};
  presenter.applySettings(mode(1));
  presenter.applySettings(mode(2));
  // The plain size is saved once, on entering borderless. Saving again on the step to fullscreen
  // would risk storing a full-screen size, and 1024x768 could not come back below.
  EXPECT_EQ(world.calls, (Calls{"enter borderless", "leave borderless", "size 1920x1080", "enter fullscreen"}));
  world.calls.clear();
  presenter.applySettings(mode(0));
  EXPECT_EQ(world.calls, (Calls{"leave fullscreen", "size 1024x768"}));
}

TEST_F(WindowModes, LeavingAModeTheWindowNoLongerHasDoesNothing) {
  startWith(mode(1));
  world.borderless = false;  // left behind the presenter's back
  presenter.applySettings(mode(0));
  // The presenter's settings still say borderless, so the window itself must be asked before
  // leaving. Going by the settings alone would record a "leave borderless" here.
  EXPECT_EQ(world.calls, Calls{});
}

TEST_F(WindowModes, BackgroundStaysInWindowMode) {
  startWith(mode(2), true);
  EXPECT_NE(startLog.find("[ventana] pantalla = completa no se usa con la ventana en segundo plano\n"),
            std::string::npos);
  // The refused mode is replaced in the settings too, so they agree with what the window shows.
  EXPECT_EQ(presenter.currentSettings().windowMode, kWindowModeWindow);
  EXPECT_FALSE(world.fullscreen);
  // F11 and the settings are both tried, since either could otherwise take a background window out
  // of window mode.
  presenter.toggleWindowMode();
  presenter.applySettings(mode(1));
  EXPECT_FALSE(world.borderless);
  EXPECT_EQ(presenter.currentSettings().windowMode, kWindowModeWindow);
  // In the background a fitted window keeps its off-screen position.
  for (const std::string& call : world.calls) EXPECT_EQ(call.rfind("position", 0), std::string::npos) << call;
}

TEST_F(WindowModes, VsyncRetargetsTheLimiterAndFollowsTheMonitor) {
  startWith(mode(0));
  DisplaySettings vsync = mode(0);
  vsync.vsync = true;
  presenter.applySettings(vsync);
  // The limiter is re-targeted after vsync goes on, to twice the monitor's 60 Hz.
  EXPECT_EQ(world.calls, (Calls{"vsync on", "fps 120"}));
  world.calls.clear();
  // Moved to a 75 Hz monitor: re-targeted within a second.
  world.monitor.refreshHz = 75;
  world.seconds = 0.5;
  presenter.drawPresenterOverlays(0);
  world.seconds = 1.2;
  presenter.drawPresenterOverlays(0);
  // The two draws together make one request, 2 x 75 = 150; an unchanged rate is not sent again.
  EXPECT_EQ(world.calls, Calls{"fps 150"});
  world.calls.clear();
  world.seconds = 1.4;
  // The last check was at 1.2 s, so at 1.4 s this change goes unnoticed. A check would have asked
  // for 288.
  world.monitor.refreshHz = 144;
  presenter.drawPresenterOverlays(0);  // less than a second since the last check
  EXPECT_EQ(world.calls, Calls{});
}

TEST(FitWindowToWorkArea, ShrinksKeepingTheAspect) {
  struct Case {
    int width, height;
    int areaWidth, areaHeight;
    int expectedWidth, expectedHeight;
    bool reported;
  };
  // Frame: 5 left and right, 30 top, 5 bottom.
  const Case cases[] = {
      {1920, 1080, 1930, 1045, 1795, 1010, true},  // 1920 x 1010 / 1080
      {200, 100, 1930, 1045, 320, 240, true},      // the minimum alone
      {960, 720, 1930, 1045, 960, 720, false},
      {3000, 1000, 1930, 1045, 1920, 640, true},  // width-bound
  };
  // The frame takes 10 from the width and 35 from the height, leaving 1920x1010 for the contents.
  // 1920x1080 is scaled by 1010/1080 to a width of 1795.5, cut to 1795; 3000x1000 is scaled by
  // 1920/3000 to 1920x640. The minimum of 320x240 is applied to each side, so 200x100 loses its
  // aspect.
  for (const Case& c : cases) {
    FakeWindow::World world;
    // An origin away from zero exposes a position worked out without the work area's own offset.
    world.monitor.workArea = {100, 50, c.areaWidth, c.areaHeight};
    FakeWindow window(world);
    testing::internal::CaptureStderr();
    fitWindowToWorkArea(window, c.width, c.height, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(world.size.width, c.expectedWidth) << c.width << "x" << c.height;
    EXPECT_EQ(world.size.height, c.expectedHeight) << c.width << "x" << c.height;
    // The message is due exactly when the size set differs from the size asked, which includes
    // raising it to the minimum.
    EXPECT_EQ(log.find("no cabe en el area de trabajo") != std::string::npos, c.reported) << log;
    // Centred in the area less the frame.
    const int availableWidth = c.areaWidth - 10, availableHeight = c.areaHeight - 35;
    // The position is that of the contents, inside the frame. For 960x720 it is 100 + 5 + 480 =
    // 585 across and 50 + 30 + 145 = 225 down.
    EXPECT_EQ(world.position.x, 100 + 5 + std::max(0, (availableWidth - c.expectedWidth) / 2));
    EXPECT_EQ(world.position.y, 50 + 30 + std::max(0, (availableHeight - c.expectedHeight) / 2));
  }
}

TEST(FitWindowToWorkArea, WithoutAMonitorTheSizeIsSetAsAsked) {
  FakeWindow::World world;
  world.hasMonitor = false;
  FakeWindow window(world);
  fitWindowToWorkArea(window, 5000, 100, true);
  // Neither limit applies without a work area: 5000 is not cut, 100 is not raised to 240, and no
  // position is set although the last argument asks for centring.
  EXPECT_EQ(world.calls, (Calls{"size 5000x100"}));
}

TEST(FitWindowToWorkArea, ReportLine) {
  FakeWindow::World world;
  world.monitor.workArea = {0, 0, 1930, 1045};
  FakeWindow window(world);
  testing::internal::CaptureStderr();
  // With false as the last argument the size is fitted but the window is not moved, so the log
  // holds no position call.
  fitWindowToWorkArea(window, 1920, 1080, false);
  // The message names the whole work area, 1930x1045, not the 1920x1010 left inside the frame.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ventana] 1920x1080 no cabe en el area de trabajo del monitor (1930x1045 con el marco de la ventana): "
            "1795x1010\n");
  EXPECT_EQ(world.calls, (Calls{"size 1795x1010"}));
}

}  // namespace
}  // namespace velk
