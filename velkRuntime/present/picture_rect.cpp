// The picture rectangle every overlay lays itself out in (512 x 512 units
// over the game picture, whatever its aspect), and the race camera's clock.

#include "present.h"

#include <algorithm>

namespace velk {
namespace {

// Written and read on the thread that owns the window only.
struct PublishedRect {
  float x = -1, y = -1, width = 0, height = 0;
};
PublishedRect g_picture;

// Written by the game thread, read by the main thread; a reading one frame
// late only delays a font change, so relaxed ordering is enough.
std::atomic<double> g_lastRaceCameraFrame{-1.0};

host::Rect pictureSize(int32_t windowHeight) {
  if (g_picture.width > 0 && g_picture.height > 0) return {0, 0, g_picture.width, g_picture.height};
  const float height = float(std::max(1, windowHeight));
  return {0, 0, height * 4.0f / 3.0f, height};
}

}  // namespace

void setPictureRect(float x, float y, float width, float height) { g_picture = {x, y, width, height}; }

host::Rect pictureRect(int32_t windowWidth, int32_t windowHeight) {
  host::Rect rect = pictureSize(windowHeight);
  if (g_picture.x >= 0 && g_picture.y >= 0) {
    rect.x = g_picture.x;
    rect.y = g_picture.y;
  } else {
    rect.x = (float(windowWidth) - rect.width) * 0.5f;
    rect.y = (float(windowHeight) - rect.height) * 0.5f;
  }
  return rect;
}

UnitScale overlayUnitScale(int32_t windowHeight) {
  const host::Rect size = pictureSize(windowHeight);
  return {size.width / 512.0f, size.height / 512.0f};
}

double noteRaceCameraFrame() {
  const double now = secondsSinceProgramStart();
  g_lastRaceCameraFrame.store(now, std::memory_order_relaxed);
  return now;
}

void forgetRaceCameraFramesForTests() { g_lastRaceCameraFrame.store(-1.0, std::memory_order_relaxed); }

bool raceCameraRecentlyDrawn() {
  const double last = g_lastRaceCameraFrame.load(std::memory_order_relaxed);
  const double now = secondsSinceProgramStart();
  return last >= 0 && last <= now && now - last <= 0.5;
}

host::Rect letterboxRect(float windowWidth, float windowHeight, float aspect) {
  const float width = std::min(windowHeight * aspect, windowWidth);
  const float height = width / aspect;
  return {(windowWidth - width) / 2, (windowHeight - height) / 2, width, height};
}

}  // namespace velk
