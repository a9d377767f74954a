#pragma once
// The presenter's state, shared by the files of the presentation unit that
// implement DisplayPresenter (window_modes.cpp, filters.cpp,
// frame_presentation.cpp). Main thread only.

#include "present.h"

namespace velk {

struct DisplayPresenter::State {
  std::unique_ptr<PresenterWindow> window;
  // The settings as applied; windowMode is the mode actually entered (always
  // 0 while the window runs in the background).
  DisplaySettings current;
  bool background = false;
  int32_t lastFullMode = kWindowModeBorderless;  // what F11 enters from mode 0
  int32_t savedWidth = 0, savedHeight = 0;       // the size kept on entering mode 2
  int refreshRate = 60;
  double lastRefreshCheck = -10.0;  // window seconds; the first frame reads the rate
  unsigned frameTextureId = 0;      // the frame texture whose sampling was last set
  int frameTextureFilter = -1;      // and that sampling (0 nearest, 1 bilinear)
  ShaderSlot sharp, crt, fsrEasu, fsrRcas;
  std::optional<host::RenderTarget> fsrTarget;
  float crtCurvature = 0.0f;
  ShaderSlot colorBlind;
  std::optional<host::RenderTarget> colorBlindTarget;
  int32_t loggedColorBlindMode = 0;
  std::optional<host::QuadRenderer> quads;  // made on the first draw
  bool quadsFailed = false;
  std::string testNotice;
  bool testNoticeRead = false;
};

// The shared quad renderer, or null when it cannot be made (logged once).
host::QuadRenderer* presenterQuads(DisplayPresenter::State& state);
// The refresh-rate check: once a second, re-targets the limiter when the
// window's monitor changed its rate.
void checkRefreshRate(DisplayPresenter::State& state);

}  // namespace velk
