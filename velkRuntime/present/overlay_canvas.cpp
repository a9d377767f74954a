// Where this frame's overlays go: the presenter names the draw target and
// the window clock before the first overlay, and every overlay part draws
// through the two operations here (filled rectangles and textured quads with
// straight alpha). Main thread only; the GL objects are made on first use.

#include "overlays.h"

#include <cmath>
#include <cstdio>

namespace velk {
namespace {

struct OverlayCanvas {
  host::DrawTarget target;
  double seconds = 0;
  bool ready = false;
  std::optional<host::QuadRenderer> quads;
  std::optional<host::Texture> white;
  bool failed = false;
};

OverlayCanvas& canvas() {
  static OverlayCanvas* instance = new OverlayCanvas;  // main thread, lives until exit
  return *instance;
}

host::Colour toColour(HostOverlayColor c) {
  return {float(c.r) / 255.0f, float(c.g) / 255.0f, float(c.b) / 255.0f, float(c.a) / 255.0f};
}

bool prepare(OverlayCanvas& c) {
  if (!c.ready || c.failed) return false;
  if (c.quads && c.white) return true;
  std::string error;
  if (!c.quads) c.quads = host::QuadRenderer::create(error);
  const uint32_t pixel = 0xFFFF'FFFFu;
  if (c.quads && !c.white) c.white = host::Texture::create(1, 1, &pixel, host::TextureFilter::Nearest, error);
  if (!c.quads || !c.white) {
    std::fprintf(stderr, "[avisos] no se pueden dibujar los avisos: %s\n", error.c_str());
    c.failed = true;
    return false;
  }
  return true;
}

}  // namespace

void beginOverlayFrame(const host::DrawTarget& target, double windowSeconds) {
  OverlayCanvas& c = canvas();
  c.target = target;
  c.seconds = windowSeconds;
  c.ready = true;
}

bool overlayCanvasReady() { return canvas().ready; }
double overlaySeconds() { return canvas().seconds; }
host::Size overlayTargetSize() { return {canvas().target.width, canvas().target.height}; }

void fillOverlayRect(float x, float y, float width, float height, HostOverlayColor colour) {
  OverlayCanvas& c = canvas();
  if (colour.a == 0 || !prepare(c)) return;
  const float left = std::trunc(x), top = std::trunc(y), right = std::trunc(x + width), bottom = std::trunc(y + height);
  if (right <= left || bottom <= top) return;
  host::QuadDraw quad;
  quad.source = {0, 0, 1, 1};
  quad.destination = {left, top, right - left, bottom - top};
  quad.tint = toColour(colour);
  quad.blend = host::Blend::Alpha;
  c.quads->draw(c.target, *c.white, quad);
}

void drawOverlayTexture(const host::Texture& texture, host::Rect source, host::Rect destination,
                        HostOverlayColor tint) {
  OverlayCanvas& c = canvas();
  if (tint.a == 0 || destination.width == 0 || destination.height == 0 || !prepare(c)) return;
  // A negative width mirrors: the quad runs from the right edge back.
  if (source.width < 0) source.x -= source.width;
  host::QuadDraw quad;
  quad.source = source;
  quad.destination = destination;
  quad.tint = toColour(tint);
  quad.blend = host::Blend::Alpha;
  c.quads->draw(c.target, texture, quad);
}

void releaseOverlayResources() {
  OverlayCanvas& c = canvas();
  c.quads.reset();
  c.white.reset();
  c.failed = false;
  c.ready = false;
  releaseGameFontTextures();
  releaseBuiltinFont();
  releaseGameGraphicsTextures();
}

}  // namespace velk
