// The picture's draw: the filter pass (nearest, bilinear, sharp bilinear,
// CRT, FSR) into the picture rectangle, optionally through the colour-blind
// pass (the filtered picture into a picture-sized target, then one colour
// matrix into the window). Shaders compile lazily, at most once per run;
// a filter whose shader failed falls back to bilinear.

#include "presenter_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk {
namespace {

// Puts the game picture on the window, either straight from the frame texture or by way of
// intermediate targets. drawGamePicture sets the picture rectangle and the overlay clock, then
// builds a FilterPass for this one draw, which settles on a usable filter, sets the texture
// sampling and issues the quads. Compiled shaders, targets and the last sampling mode live in the
// presenter's State, so they carry over between frames while the pass itself does not. When a
// shader or target cannot be had, a simpler draw takes its place.
constexpr host::Colour kOpaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};

// A render target of `width` x `height`, kept while its size stays; one
// that cannot be made is tried again on the next frame that needs it.
host::RenderTarget* sizedTarget(std::optional<host::RenderTarget>& target, int width, int height) {
  if (target && target->valid() && target->width() == width && target->height() == height) return &*target;
  // The old target is released before the new one is made, so a pointer returned earlier for this
  // slot is no longer valid after a size change.
  target.reset();
  std::string error;
  target = host::RenderTarget::create(width, height, host::TextureFilter::Nearest, error);
  if (!target || !target->valid()) {
    target.reset();
    return nullptr;
  }
  return &*target;
}

// Holds references only, so it must not outlive the call that builds it. The picture size is the
// part of the texture that is read; the output size is the area it fills.
struct FilterPass {
  DisplayPresenter::State& state;
  host::QuadRenderer& quads;
  host::Texture& frame;
  float pictureWidth, pictureHeight;
  float outputWidth, outputHeight;

  host::QuadDraw plain(float x, float y) const {
    host::QuadDraw draw;
    draw.source = {0, 0, pictureWidth, pictureHeight};
    draw.destination = {x, y, outputWidth, outputHeight};
    return draw;
  }

  int32_t chooseFilter() {
    const int32_t filter = state.current.filter;
    bool sharpOk = false, crtOk = false, fsrOk = false;
    // Just the chosen filter's shaders are compiled. The flags left false do no harm, because
    // effectiveFilter looks only at the one belonging to the chosen filter.
    if (filter == kFilterSharp) sharpOk = compileShaderOrBilinear(state.sharp, sharpBilinearShaderText(), "nitido");
    if (filter == kFilterCrt) crtOk = compileShaderOrBilinear(state.crt, crtShaderText(), "crt");
    // FSR needs both programs; if EASU fails, RCAS is not even tried.
    if (filter == kFilterFsr)
      fsrOk = compileShaderOrBilinear(state.fsrEasu, fsrEasuShaderText(), "fsr (EASU)") &&
              compileShaderOrBilinear(state.fsrRcas, fsrRcasShaderText(), "fsr (RCAS)");
    return effectiveFilter(filter, sharpOk, crtOk, fsrOk);
  }

  void setSampling(int32_t filter) {
    const int wanted = filter == kFilterNearest ? 0 : 1;
    // Sampling belongs to the texture, so it is set again when either the mode or the texture id
    // changes, and skipped otherwise.
    if (frame.id() == state.frameTextureId && wanted == state.frameTextureFilter) return;
    frame.setFilter(wanted == 0 ? host::TextureFilter::Nearest : host::TextureFilter::Linear);
    state.frameTextureId = frame.id();
    state.frameTextureFilter = wanted;
  }

  void drawFsr(const host::DrawTarget& target, float x, float y) {
    // Targets have whole pixels and at least one: an output 0.4 wide would round to 0 and is
    // raised to 1.
    const int width = std::max(1, roundHalfAway(outputWidth));
    const int height = std::max(1, roundHalfAway(outputHeight));
    host::RenderTarget* upscaled = sizedTarget(state.fsrTarget, width, height);
    if (!upscaled) {
      quads.draw(target, frame, plain(x, y));  // the frame already samples bilinearly
      return;
    }
    // EASU only when the picture grows (or keeps its size) in some direction;
    // a pure reduction is one bilinear draw.
    const bool easu = width >= pictureWidth || height >= pictureHeight;
    host::clear(upscaled->target(), kOpaqueBlack);
    host::QuadDraw scale;
    scale.source = {0, 0, pictureWidth, pictureHeight};
    scale.destination = {0, 0, float(width), float(height)};
    if (easu) {
      host::ShaderProgram& program = *state.fsrEasu.program;
      program.setVec2("textureSize", float(frame.width()), float(frame.height()));
      program.setVec2("sourceSize", pictureWidth, pictureHeight);
      scale.shader = &program;
    }
    quads.draw(upscaled->target(), frame, scale);
    host::ShaderProgram& rcas = *state.fsrRcas.program;
    rcas.setVec2("textureSize", float(width), float(height));
    // About 0.87, which is RCAS's linear form of 0.2 stops below full sharpening.
    rcas.setFloat("sharpness", std::exp2(-0.2f));
    host::QuadDraw sharpen;
    sharpen.source = {0, 0, float(width), float(height)};
    // Whole-pixel position and the target's own size make one texel land on one window pixel; a
    // fractional offset would misalign the sharpened picture.
    sharpen.destination = {float(roundHalfAway(x)), float(roundHalfAway(y)), float(width), float(height)};
    sharpen.shader = &rcas;
    quads.draw(target, upscaled->colour(), sharpen);
  }

  void draw(const host::DrawTarget& target, float x, float y) {
    const int32_t filter = chooseFilter();
    // Sampling follows the filter that will really run, not the one asked for, so this comes after
    // chooseFilter. drawFsr's plain fallback relies on the linear mode set here.
    setSampling(filter);
    host::QuadDraw quad = plain(x, y);
    switch (filter) {
      case kFilterSharp: {
        const Prescale prescale = sharpBilinearPrescale(pictureWidth, pictureHeight, outputWidth, outputHeight);
        host::ShaderProgram& program = *state.sharp.program;
        program.setVec2("textureSize", float(frame.width()), float(frame.height()));
        program.setVec2("prescale", float(prescale.x), float(prescale.y));
        quad.shader = &program;
        break;
      }
      case kFilterCrt: {
        host::ShaderProgram& program = *state.crt.program;
        program.setVec2("textureSize", float(frame.width()), float(frame.height()));
        program.setVec2("sourceSize", pictureWidth, pictureHeight);
        program.setFloat("scanlines", float(crtScanlines(pictureHeight, outputHeight)));
        program.setFloat("curvature", state.crtCurvature);
        quad.shader = &program;
        break;
      }
      case kFilterFsr:
        // FSR issues its own draws, so it returns before the shared one below, which would paint
        // over its result.
        drawFsr(target, x, y);
        return;
      default:
        break;
    }
    quads.draw(target, frame, quad);
  }
};

}  // namespace

// Halves move away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int roundHalfAway(float value) { return static_cast<int>(std::lround(value)); }

bool compileShaderOrBilinear(ShaderSlot& slot, std::string_view fragmentText, const char* name) {
  if (slot.tried) return slot.ok;
  // Marked before building, so a failed shader is neither compiled nor reported again on later
  // frames.
  slot.tried = true;
  std::string log;
  slot.program = host::ShaderProgram::buildFragment(fragmentText, log);
  slot.ok = slot.program.has_value() && slot.program->valid();
  if (!slot.ok) {
    slot.program.reset();
    std::fprintf(stderr, "[ventana] el shader %s no compila; se usa bilineal\n", name);
  }
  return slot.ok;
}

int crtScanlines(float pictureHeight, float outputHeight) {
  int lines = static_cast<int>(pictureHeight);
  if (lines < 1) return 1;
  // Tall pictures are halved once, then halved further while each line would get under 3 output
  // pixels and at least 200 lines remain. At an output height of 1080, 448 lines need 1344 pixels
  // and drop to 224, which need 672 and stay.
  if (lines > 512) lines /= 2;
  while (lines >= 200 && 3.0f * float(lines) > outputHeight) lines /= 2;
  return lines;
}

Prescale sharpBilinearPrescale(float pictureWidth, float pictureHeight, float outputWidth, float outputHeight) {
  // Leaves early on empty sizes, which would otherwise divide by zero below.
  if (pictureWidth <= 0 || pictureHeight <= 0 || outputWidth <= 0 || outputHeight <= 0) return {};
  // The whole-number part of the scale on each axis: 640x448 to 1440x1080 is 2.25 by 2.41, giving
  // 2 by 2. A shrinking picture would give 0 and is held at 1.
  return {std::max(1, static_cast<int>(std::floor(outputWidth / pictureWidth))),
          std::max(1, static_cast<int>(std::floor(outputHeight / pictureHeight)))};
}

int32_t effectiveFilter(int32_t filter, bool sharpOk, bool crtOk, bool fsrOk) {
  switch (filter) {
    case kFilterNearest:
      return kFilterNearest;
    case kFilterSharp:
      return sharpOk ? kFilterSharp : kFilterBilinear;
    case kFilterCrt:
      return crtOk ? kFilterCrt : kFilterBilinear;
    case kFilterFsr:
      return fsrOk ? kFilterFsr : kFilterBilinear;
    // Unknown codes are drawn as bilinear too.
    default:
      return kFilterBilinear;
  }
}

host::QuadRenderer* presenterQuads(DisplayPresenter::State& state) {
  if (state.quads) return &*state.quads;
  if (state.quadsFailed) return nullptr;
  std::string error;
  state.quads = host::QuadRenderer::create(error);
  if (!state.quads) {
    // Remembers the failure, so creation is not retried and the message is printed once for this
    // state.
    state.quadsFailed = true;
    std::fprintf(stderr, "[ventana] no se puede dibujar la imagen: %s\n", error.c_str());
    return nullptr;
  }
  return &*state.quads;
}

void DisplayPresenter::drawGamePicture(host::Texture& frame, float pictureWidth, float pictureHeight, float x, float y,
                                       float width, float height) {
  // The rectangle and the overlay frame are set before the early return below, so overlays have
  // current values even when no picture can be drawn.
  setPictureRect(x, y, width, height);
  State& s = *m_state;
  // Every overlay of this frame measures in this picture and this clock.
  beginOverlayFrame(s.window->backBuffer(), s.window->seconds());
  host::QuadRenderer* quads = presenterQuads(s);
  if (!quads || !frame.valid()) return;
  const host::DrawTarget window = s.window->backBuffer();
  FilterPass pass{s, *quads, frame, pictureWidth, pictureHeight, width, height};

  const int32_t mode = colorBlindMode();
  // Logs only when the mode changes, not on every frame.
  if (mode != s.loggedColorBlindMode) {
    s.loggedColorBlindMode = mode;
    std::fprintf(stderr, "[ventana] daltonismo=%s\n", colorBlindModeName(mode));
  }
  // The correction shader is compiled the first time a mode other than 0 is drawn. If it or its
  // target is unavailable, control falls to the direct draw at the end and the picture appears
  // uncorrected.
  if (mode != 0 && compileShaderOrBilinear(s.colorBlind, colorBlindShaderText(), "daltonismo")) {
    const int targetWidth = std::max(1, roundHalfAway(width));
    const int targetHeight = std::max(1, roundHalfAway(height));
    // This target is separate from the FSR one because both are in use at once: FSR reads its own
    // while drawing into this.
    if (host::RenderTarget* filtered = sizedTarget(s.colorBlindTarget, targetWidth, targetHeight)) {
      host::clear(filtered->target(), kOpaqueBlack);
      // Drawn at the target's origin; the window offset is applied once, in the correcting draw.
      pass.draw(filtered->target(), 0, 0);
      const ColorMatrix matrix = colorBlindMatrix(mode);
      host::ShaderProgram& program = *s.colorBlind.program;
      // Each row holds the weights for one output channel, as in applyColorMatrix; passing columns
      // instead would mix the channels wrongly.
      program.setVec3("row0", matrix[0][0], matrix[0][1], matrix[0][2]);
      program.setVec3("row1", matrix[1][0], matrix[1][1], matrix[1][2]);
      program.setVec3("row2", matrix[2][0], matrix[2][1], matrix[2][2]);
      host::QuadDraw correct;
      correct.source = {0, 0, float(targetWidth), float(targetHeight)};
      correct.destination = {float(roundHalfAway(x)), float(roundHalfAway(y)), float(targetWidth), float(targetHeight)};
      correct.shader = &program;
      quads->draw(window, filtered->colour(), correct);
      return;
    }
  }
  pass.draw(window, x, y);
}

}  // namespace velk
