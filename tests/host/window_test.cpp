// A real window with a GL 3.3 core context (Xvfb + Mesa llvmpipe under ctest):
// clears, quads, render targets, shaders and read-back, checked pixel by pixel.
#include "host/host.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace velk::host {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

// The probe coordinates in the tests below are worked out for this size, so changing it means
// working them out again.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Clear colours whose components are exact multiples of 1/255.
constexpr Colour kClear{0.2f, 0.4f, 0.6f, 1.0f};
// 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, so the bytes can be compared without a
// tolerance.
constexpr Rgba kClearBytes{51, 102, 153, 255};

// 2 x 2 pattern, rows top to bottom.
constexpr Rgba kTopLeft{255, 0, 0, 255};
constexpr Rgba kTopRight{0, 255, 0, 255};
constexpr Rgba kBottomLeft{0, 0, 255, 255};
// The one texel that is not opaque: it shows whether a draw keeps the source alpha, blends with it
// or overwrites it.
constexpr Rgba kBottomRight{255, 255, 0, 128};

// Rows run top to bottom with four bytes per pixel: in a 320-wide image (1, 2) starts at byte (2 *
// 320 + 1) * 4 = 2564. Coordinates are not checked, so assert the image size first.
Rgba pixel(const Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

// The window has no alpha channel under every X server; compare colour only.
Rgba opaque(Rgba value) { return {value[0], value[1], value[2], 255}; }

// Pixels are compared as text so that a failure prints decimal components; a raw uint8_t would
// print as a character.
std::string text(Rgba value) {
  return "(" + std::to_string(value[0]) + ", " + std::to_string(value[1]) + ", " +
         std::to_string(value[2]) + ", " + std::to_string(value[3]) + ")";
}

// A macro rather than a function, so that a failure names the line of the test. A braced expected
// colour needs parentheses around it, because the preprocessor splits arguments at its commas.
#define EXPECT_PIXEL(image, x, y, expected) \
  EXPECT_EQ(text(pixel(image, x, y)), text(expected)) << "at " << (x) << ", " << (y)

// For pixels read from the window: both sides get alpha 255 before they are compared. Render
// targets do keep alpha, so use EXPECT_PIXEL for those.
#define EXPECT_PIXEL_RGB(image, x, y, expected) \
  EXPECT_EQ(text(opaque(pixel(image, x, y))), text(opaque(expected))) << "at " << (x) << ", " << (y)

// Shares one window and one quad renderer among all the tests, which draw into its back buffer or
// a render target, read the pixels back and compare them. A test that opens another window changes
// the current context, so the shared one has to be made current again afterwards.
class WindowTest : public testing::Test {
 protected:
  // The window comes first because the renderer creates GL objects and needs its context. If
  // either step fails, the pointers stay null and SetUp stops each test before it uses them.
  static void SetUpTestSuite() {
    std::string error;
    WindowOptions options;
    options.title = "velk host test";
    options.width = kWidth;
    options.height = kHeight;
    // A fixed size keeps the drawable at the dimensions the probe coordinates assume.
    options.resizable = Resizable::No;
    // Ownership passes to the raw static pointer, so that TearDownTestSuite decides when the
    // window goes instead of static destruction at exit.
    s_window = Window::open(options, error).release();
    ASSERT_NE(s_window, nullptr) << error;
    auto renderer = QuadRenderer::create(error);
    ASSERT_TRUE(renderer.has_value()) << error;
    // Moved to the heap for the same reason: its GL objects have to be deleted while the context
    // still exists.
    s_renderer = new QuadRenderer(std::move(*renderer));
  }

  static void TearDownTestSuite() {
    // GL objects go before the context that owns them.
    delete s_renderer;
    s_renderer = nullptr;
    delete s_window;
    s_window = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(s_window, nullptr);
    ASSERT_NE(s_renderer, nullptr);
    // An earlier test may have left another context, or none, current.
    s_window->makeCurrent();
    // On a high-density display the drawable can have more pixels than the window's nominal size,
    // and each probe would then miss its place.
    ASSERT_EQ(s_window->drawableSize().width, kWidth);
    ASSERT_EQ(s_window->drawableSize().height, kHeight);
  }

  // Uploads the four colours as a 2 x 2 texture in the order top-left, top-right, bottom-left,
  // bottom-right. Uses EXPECT, since ASSERT cannot be used in a function that returns a value;
  // after a failure the caller gets an empty Texture.
  static Texture pattern(TextureFilter filter = TextureFilter::Nearest) {
    std::array<std::uint8_t, 16> texels{};
    const Rgba order[] = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
    for (int i = 0; i < 4; ++i) {
      // Texel i starts at byte i * 4, so the bottom-left one (i = 2) fills bytes 8 to 11.
      for (int c = 0; c < 4; ++c) texels[i * 4 + c] = order[i][c];
    }
    std::string error;
    std::optional<Texture> texture = Texture::create(2, 2, texels.data(), filter, error);
    EXPECT_TRUE(texture.has_value()) << error;
    return texture ? std::move(*texture) : Texture{};
  }

  // `texels` may be null, which asks for a texture without initial data. A failure is reported
  // here and comes back as an empty optional, so callers must check before dereferencing.
  static std::optional<Texture> makeTexture(int width, int height, const std::uint8_t* texels) {
    std::string error;
    std::optional<Texture> texture = Texture::create(width, height, texels, TextureFilter::Nearest, error);
    EXPECT_TRUE(texture.has_value()) << error;
    return texture;
  }

  static std::optional<RenderTarget> makeTarget(int width, int height) {
    std::string error;
    std::optional<RenderTarget> target = RenderTarget::create(width, height, TextureFilter::Nearest, error);
    EXPECT_TRUE(target.has_value()) << error;
    return target;
  }

  // A plain draw of the `source` texels onto the `destination` pixels.
  static QuadDraw quadOf(Rect source, Rect destination) {
    // Blend, tint and shader keep their defaults, which the exact comparisons below rely on: the
    // texels are copied unchanged, alpha included.
    QuadDraw quad;
    quad.source = source;
    quad.destination = destination;
    return quad;
  }

  // The whole pattern at (40, 30), each texel covering 80 x 60 pixels.
  static QuadDraw patternQuad() { return quadOf({0, 0, 2, 2}, {40, 30, 160, 120}); }

  // Gives the test a known background, because the back buffer may still hold what an earlier test
  // drew.
  static DrawTarget clearedBackBuffer() {
    const DrawTarget back = s_window->backBuffer();
    clear(back, kClear);
    return back;
  }

  // Owned through raw pointers: created in SetUpTestSuite, deleted in TearDownTestSuite and null
  // outside that span.
  static inline Window* s_window = nullptr;
  static inline QuadRenderer* s_renderer = nullptr;
};

TEST_F(WindowTest, ContextIsAtLeastGl33Core) {
  const GlInfo info = currentGlInfo();
  // Puts the version into one number, so 3.3 is 33 and 4.1 is 41 and one comparison covers both
  // parts.
  EXPECT_GE(info.major * 10 + info.minor, 33) << info.version;
  EXPECT_TRUE(info.core) << info.version;
  EXPECT_FALSE(info.renderer.empty());
  // 1024 is the smallest limit that GL 3.3 lets a driver have.
  EXPECT_GE(info.maxTextureSize, 1024);
  EXPECT_EQ(takeGlErrors(), "");
}

TEST_F(WindowTest, DisplayIsDescribed) {
  ASSERT_GE(Window::displayCount(), 1);
  const std::optional<DisplayInfo> display = Window::display(s_window->displayIndex());
  ASSERT_TRUE(display.has_value());
  EXPECT_GT(display->bounds.width, 0);
  EXPECT_GT(display->bounds.height, 0);
  EXPECT_FALSE(Window::display(-1).has_value());
  // Valid indices run from 0 to the count minus one, so the count itself is the first bad one.
  EXPECT_FALSE(Window::display(Window::displayCount()).has_value());
}

TEST_F(WindowTest, QuadLandsInItsRectangleWithEachTexelInPlace) {
  Texture texture = pattern();
  const DrawTarget back = clearedBackBuffer();
  s_renderer->draw(back, texture, patternQuad());
  const Image image = readPixels(back);
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  EXPECT_EQ(takeGlErrors(), "");

  // One pixel to look at and the colour it must have.
  struct Probe {
    int x, y;
    Rgba expected;
  };
  // The rectangle spans x from 40 up to but not including 200 and y from 30 up to 150. With 80 x
  // 60 pixels per texel the colours change at x = 120 and y = 90, so a shift of one pixel in any
  // direction makes a probe fail.
  const Probe probes[] = {
      // centre of each texel's area
      {80, 60, kTopLeft}, {160, 60, kTopRight}, {80, 120, kBottomLeft}, {160, 120, kBottomRight},
      // the four corner pixels of the rectangle
      {40, 30, kTopLeft}, {199, 30, kTopRight}, {40, 149, kBottomLeft}, {199, 149, kBottomRight},
      // either side of the texel boundaries
      {119, 89, kTopLeft}, {120, 89, kTopRight}, {119, 90, kBottomLeft}, {120, 90, kBottomRight},
      // just outside the rectangle, and the window's corners
      {39, 30, kClearBytes}, {40, 29, kClearBytes}, {200, 149, kClearBytes},
      {199, 150, kClearBytes}, {0, 0, kClearBytes}, {kWidth - 1, kHeight - 1, kClearBytes},
  };
  for (const Probe& probe : probes) EXPECT_PIXEL_RGB(image, probe.x, probe.y, probe.expected);
}

TEST_F(WindowTest, PartialReadKeepsTopToBottomRows) {
  Texture texture = pattern();
  const DrawTarget back = clearedBackBuffer();
  s_renderer->draw(back, texture, patternQuad());
  // 4 x 20 pixels straddling the horizontal texel boundary at y = 90.
  const Image area = readPixels(back, {60, 80, 4, 20});
  // GL counts rows from the bottom, where this area starts at 240 - 80 - 20 = 140. Both that
  // offset and the row order have to be turned round to get the rows from 80 down.
  ASSERT_EQ(area.width, 4);
  ASSERT_EQ(area.height, 20);
  for (int y = 0; y < 20; ++y) {
    // Row 0 is y = 80 in the window, so the boundary at y = 90 falls at row 10. Column 0 is x =
    // 60, inside the left-hand texels.
    EXPECT_PIXEL_RGB(area, 0, y, y < 10 ? kTopLeft : kBottomLeft);
  }
  // Clipped to the target: only the part inside comes back.
  const Image clipped = readPixels(back, {kWidth - 2, kHeight - 3, 10, 10});
  // Two columns remain, 318 and 319, and three rows, 237 to 239. The image must report this
  // clipped size, not the 10 x 10 asked for.
  EXPECT_EQ(clipped.width, 2);
  EXPECT_EQ(clipped.height, 3);
  // x = 320 is the first column outside the window, so nothing is left after clipping.
  EXPECT_EQ(readPixels(back, {kWidth, 0, 5, 5}).rgba.size(), 0u);
}

TEST_F(WindowTest, NegativeSourceWidthMirrors) {
  Texture texture = pattern();
  const DrawTarget back = clearedBackBuffer();
  // The source starts at x = 2 and runs back to 0, so the right-hand texels land in the left half,
  // while the rows keep their order.
  s_renderer->draw(back, texture, quadOf({2, 0, -2, 2}, {0, 0, 100, 100}));
  const Image image = readPixels(back);
  EXPECT_PIXEL_RGB(image, 25, 25, kTopRight);
  EXPECT_PIXEL_RGB(image, 75, 25, kTopLeft);
  EXPECT_PIXEL_RGB(image, 25, 75, kBottomRight);
  EXPECT_PIXEL_RGB(image, 75, 75, kBottomLeft);
}

TEST_F(WindowTest, SourceSubRectangleSelectsOneTexel) {
  Texture texture = pattern();
  const DrawTarget back = clearedBackBuffer();
  s_renderer->draw(back, texture, quadOf({0, 1, 1, 1}, {10, 10, 20, 20}));  // bottom-left texel only
  const Image image = readPixels(back);
  EXPECT_PIXEL_RGB(image, 10, 10, kBottomLeft);
  EXPECT_PIXEL_RGB(image, 29, 29, kBottomLeft);
  // The rectangle covers pixels 10 to 29 on both axes, so 30 is the first one outside.
  EXPECT_PIXEL_RGB(image, 30, 30, kClearBytes);
}

TEST_F(WindowTest, RenderTargetKeepsAlphaAndOrientation) {
  Texture texture = pattern();
  std::optional<RenderTarget> target = makeTarget(64, 32);
  ASSERT_TRUE(target.has_value());
  // Transparent black, so that a pixel the draw missed differs from each pattern colour in alpha
  // as well.
  clear(target->target(), {0, 0, 0, 0});
  QuadDraw quad = quadOf({0, 0, 2, 2}, {0, 0, 64, 32});
  s_renderer->draw(target->target(), texture, quad);
  const Image image = readPixels(target->target());
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 32);
  EXPECT_PIXEL(image, 0, 0, kTopLeft);
  EXPECT_PIXEL(image, 63, 0, kTopRight);
  EXPECT_PIXEL(image, 0, 31, kBottomLeft);
  EXPECT_PIXEL(image, 63, 31, kBottomRight);  // alpha 128 kept (opaque draw)

  // Only part of the target drawn: the rest keeps the clear.
  clear(target->target(), {0, 0, 0, 0});
  quad.destination = {8, 4, 16, 8};
  s_renderer->draw(target->target(), texture, quad);
  const Image part = readPixels(target->target());
  EXPECT_PIXEL(part, 8, 4, kTopLeft);
  // The rectangle starts at (8, 4) and is 16 x 8, so (23, 11) is its last pixel and (24, 11) lies
  // just outside.
  EXPECT_PIXEL(part, 23, 11, kBottomRight);
  EXPECT_PIXEL(part, 7, 4, (Rgba{0, 0, 0, 0}));
  EXPECT_PIXEL(part, 8, 3, (Rgba{0, 0, 0, 0}));
  EXPECT_PIXEL(part, 24, 11, (Rgba{0, 0, 0, 0}));

  // The target's colour texture draws upright into the window like any texture.
  quad.destination = {0, 0, 64, 32};
  // Fills the whole target again, since the step before left the pattern in only part of it.
  s_renderer->draw(target->target(), texture, quad);
  const DrawTarget back = clearedBackBuffer();
  s_renderer->draw(back, target->colour(), quadOf({0, 0, 64, 32}, {100, 50, 128, 64}));
  const Image window = readPixels(back);
  // The 64 x 32 target is doubled to 128 x 64 at (100, 50), which puts its far corner at (227,
  // 113). Top and bottom colours would trade places here if the target's rows were stored the
  // other way up from an uploaded texture's.
  EXPECT_PIXEL_RGB(window, 100, 50, kTopLeft);
  EXPECT_PIXEL_RGB(window, 227, 50, kTopRight);
  EXPECT_PIXEL_RGB(window, 100, 113, kBottomLeft);
  EXPECT_PIXEL_RGB(window, 227, 113, kBottomRight);
  EXPECT_PIXEL_RGB(window, 99, 50, kClearBytes);
  EXPECT_EQ(takeGlErrors(), "");
}

TEST_F(WindowTest, AlphaBlendMixesWithTheDestination) {
  const std::array<std::uint8_t, 4> half{255, 255, 255, 128};
  std::optional<Texture> texture = makeTexture(1, 1, half.data());
  ASSERT_TRUE(texture.has_value());
  std::optional<RenderTarget> target = makeTarget(4, 4);
  ASSERT_TRUE(target.has_value());
  clear(target->target(), {0, 0, 0, 1});
  QuadDraw quad = quadOf({0, 0, 1, 1}, {0, 0, 4, 4});
  // Alpha needs a source factor of one, apart from the colour's. Were it multiplied by the source
  // alpha like the colour, the result would be about 64 + 127 = 191 instead of 255, and the target
  // would turn partly transparent.
  quad.blend = Blend::Alpha;
  s_renderer->draw(target->target(), *texture, quad);
  const Rgba got = pixel(readPixels(target->target()), 1, 1);
  // 255 * 128/255 + 0 * (1 - 128/255) = 128, give or take the driver's rounding.
  EXPECT_NEAR(got[0], 128, 1);
  EXPECT_NEAR(got[1], 128, 1);
  EXPECT_NEAR(got[2], 128, 1);
  // Destination alpha: 128/255 * 1 + 1 * (1 - 128/255) = 1.
  EXPECT_EQ(got[3], 255);
}

TEST_F(WindowTest, TintMultipliesTheSample) {
  const std::array<std::uint8_t, 4> white{255, 255, 255, 255};
  std::optional<Texture> texture = makeTexture(1, 1, white.data());
  ASSERT_TRUE(texture.has_value());
  std::optional<RenderTarget> target = makeTarget(2, 2);
  ASSERT_TRUE(target.has_value());
  // The target is not cleared first: the quad covers all of it and is drawn opaque, so what was
  // there before has no effect.
  QuadDraw quad = quadOf({0, 0, 1, 1}, {0, 0, 2, 2});
  quad.tint = {0.2f, 0.4f, 0.6f, 0.8f};
  s_renderer->draw(target->target(), *texture, quad);
  // The texel is white, so the result is the tint itself; for alpha, 0.8 * 255 = 204.
  EXPECT_PIXEL(readPixels(target->target()), 0, 0, (Rgba{51, 102, 153, 204}));
}

TEST_F(WindowTest, TextureUpdatesReplaceTexels) {
  Texture texture = pattern();
  // A 1 x 2 column taken from a 2-pixel-wide buffer: the row length matters.
  const std::array<std::uint8_t, 16> source{
      10, 20, 30, 255, 1, 1, 1, 1,  //
      40, 50, 60, 255, 2, 2, 2, 2,
  };
  // The last argument is the length of a source row in pixels. The upload takes the first pixel of
  // each row and skips the second; read as tightly packed, the lower texel would become 1, 1, 1,
  // 1.
  EXPECT_TRUE(texture.updateRegion({1, 0, 1, 2}, source.data(), 2));
  EXPECT_FALSE(texture.updateRegion({1, 1, 1, 2}, source.data(), 2));  // past the bottom
  EXPECT_FALSE(texture.updateRegion({0, 0, 2, 1}, source.data(), 1));  // row too short
  // Null is refused for an update, although create() accepts it. The three refused calls must
  // leave the texture as it was, which the untouched left column confirms below.
  EXPECT_FALSE(texture.updateRegion({0, 0, 1, 1}, nullptr));
  std::optional<RenderTarget> target = makeTarget(2, 2);
  ASSERT_TRUE(target.has_value());
  const QuadDraw quad = quadOf({0, 0, 2, 2}, {0, 0, 2, 2});
  s_renderer->draw(target->target(), texture, quad);
  const Image image = readPixels(target->target());
  EXPECT_PIXEL(image, 0, 0, kTopLeft);
  EXPECT_PIXEL(image, 1, 0, (Rgba{10, 20, 30, 255}));
  EXPECT_PIXEL(image, 0, 1, kBottomLeft);
  EXPECT_PIXEL(image, 1, 1, (Rgba{40, 50, 60, 255}));

  const std::array<std::uint8_t, 16> whole{
      1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
  };
  EXPECT_TRUE(texture.update(whole.data()));
  s_renderer->draw(target->target(), texture, quad);
  const Image after = readPixels(target->target());
  // Texture and target are both 2 x 2, so each texel lands on one pixel and the bytes can be
  // compared whole, with the low alpha values unchanged.
  EXPECT_EQ(after.rgba, std::vector<std::uint8_t>(whole.begin(), whole.end()));
}

TEST_F(WindowTest, NewTextureWithoutDataIsTransparentBlack) {
  std::optional<Texture> texture = makeTexture(3, 3, nullptr);
  ASSERT_TRUE(texture.has_value());
  std::optional<RenderTarget> target = makeTarget(3, 3);
  ASSERT_TRUE(target.has_value());
  // White first, so the zeros read back can only have come from the texture.
  clear(target->target(), {1, 1, 1, 1});
  s_renderer->draw(target->target(), *texture, quadOf({0, 0, 3, 3}, {0, 0, 3, 3}));
  // GL leaves a texture's contents undefined when it is given no data, so create() has to supply
  // the zeros. 3 * 3 pixels of 4 bytes make 36.
  EXPECT_EQ(readPixels(target->target()).rgba, std::vector<std::uint8_t>(36, 0));
}

TEST_F(WindowTest, LinearFilterBlendsNeighbours) {
  // Two texels, red 0 and 255, stretched over four pixels. Pixel centres sit at
  // texel coordinates 0.25, 0.75, 1.25, 1.75; bilinear weights give 0, 63.75,
  // 191.25, 255 (edges clamp); nearest gives 0, 0, 255, 255.
  const std::array<std::uint8_t, 8> ramp{0, 0, 0, 255, 255, 0, 0, 255};
  std::optional<Texture> texture = makeTexture(2, 1, ramp.data());
  ASSERT_TRUE(texture.has_value());
  std::optional<RenderTarget> target = makeTarget(4, 1);
  ASSERT_TRUE(target.has_value());
  const QuadDraw quad = quadOf({0, 0, 2, 1}, {0, 0, 4, 1});
  s_renderer->draw(target->target(), *texture, quad);
  Image image = readPixels(target->target());
  EXPECT_EQ(pixel(image, 0, 0)[0], 0);
  EXPECT_EQ(pixel(image, 1, 0)[0], 0);
  EXPECT_EQ(pixel(image, 2, 0)[0], 255);
  EXPECT_EQ(pixel(image, 3, 0)[0], 255);

  // Changes the filter on the existing texture, so the second draw shows that the setting takes
  // effect without a new upload.
  texture->setFilter(TextureFilter::Linear);
  EXPECT_EQ(texture->filter(), TextureFilter::Linear);
  s_renderer->draw(target->target(), *texture, quad);
  image = readPixels(target->target());
  // This tests the clamped edge: if the texture repeated, this pixel would take a quarter of the
  // red texel on the far side and read about 64.
  EXPECT_EQ(pixel(image, 0, 0)[0], 0);
  EXPECT_NEAR(pixel(image, 1, 0)[0], 64, 2);
  EXPECT_NEAR(pixel(image, 2, 0)[0], 191, 2);
  EXPECT_EQ(pixel(image, 3, 0)[0], 255);
}

TEST_F(WindowTest, CustomShaderGetsTextureAndUniforms) {
  // Swaps red and blue and adds a uniform to green.
  const char* fragment = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
uniform sampler2D texture0;
uniform vec2 offset;
out vec4 finalColor;
void main() {
  vec4 c = texture(texture0, fragTexCoord);
  finalColor = vec4(c.b, c.g + offset.y, c.r, 1.0);
}
)";
  std::string log;
  std::optional<ShaderProgram> shader = ShaderProgram::buildFragment(fragment, log);
  // Only a fragment stage is given, so its inputs and texture0 must match the names that the
  // built-in vertex stage and the renderer supply.
  ASSERT_TRUE(shader.has_value()) << log;
  EXPECT_GE(shader->uniformLocation("offset"), 0);
  // GL reports -1 for a name that is not an active uniform, which also happens to a declared
  // uniform that the shader does not use.
  EXPECT_EQ(shader->uniformLocation("notThere"), -1);
  // Set before the draw, so the value has to stay with the program until the renderer uses it.
  shader->setVec2("offset", 0.0f, 0.2f);  // + 51
  shader->setFloat("notThere", 1.0f);     // ignored, no GL error
  EXPECT_EQ(takeGlErrors(), "");

  Texture texture = pattern();
  std::optional<RenderTarget> target = makeTarget(2, 2);
  ASSERT_TRUE(target.has_value());
  QuadDraw quad = quadOf({0, 0, 2, 2}, {0, 0, 2, 2});
  // The quad only points at the shader inside the optional, so the shader must stay alive until
  // the draw is done.
  quad.shader = &*shader;
  s_renderer->draw(target->target(), texture, quad);
  const Image image = readPixels(target->target());
  EXPECT_PIXEL(image, 0, 0, (Rgba{0, 51, 255, 255}));    // red -> blue
  // 255 + 51 goes past the top and is clamped when it is stored, rather than wrapping round to a
  // small value.
  EXPECT_PIXEL(image, 1, 0, (Rgba{0, 255, 0, 255}));     // green saturates
  EXPECT_PIXEL(image, 0, 1, (Rgba{255, 51, 0, 255}));    // blue -> red
  EXPECT_PIXEL(image, 1, 1, (Rgba{0, 255, 255, 255}));   // yellow -> cyan-ish
  EXPECT_EQ(takeGlErrors(), "");
}

TEST_F(WindowTest, CompileErrorReturnsTheDriverMessage) {
  const char* broken = R"(#version 330
out vec4 finalColor;
void main() { finalColor = undefinedColourName; }
)";
  std::string log;
  std::optional<ShaderProgram> shader = ShaderProgram::buildFragment(broken, log);
  EXPECT_FALSE(shader.has_value());
  // rfind with position 0 can match only at the start, so this checks that the log begins with the
  // stage that failed.
  EXPECT_EQ(log.rfind("fragment shader: ", 0), 0u) << log;
  // The driver names the offending identifier.
  EXPECT_NE(log.find("undefinedColourName"), std::string::npos) << log;

  std::string vertexLog;
  // The fragment source is valid here, so the failure must be reported against the vertex stage.
  EXPECT_FALSE(ShaderProgram::build("#version 330\nvoid main() { gl_Position = nope; }",
                                    "#version 330\nout vec4 finalColor;\nvoid main() {}", vertexLog)
                   .has_value());
  EXPECT_EQ(vertexLog.rfind("vertex shader: ", 0), 0u) << vertexLog;
  EXPECT_NE(vertexLog.find("nope"), std::string::npos) << vertexLog;
}

TEST_F(WindowTest, LinkErrorReturnsTheDriverMessage) {
  // Compiles alone, but the function it calls is defined nowhere.
  const char* unmatched = R"(#version 330
vec4 functionDefinedNowhere();
out vec4 finalColor;
void main() { finalColor = functionDefinedNowhere(); }
)";
  std::string log;
  EXPECT_FALSE(ShaderProgram::buildFragment(unmatched, log).has_value());
  // The prefix shows how far the build got: had the compiler refused the source, the log would
  // begin with "fragment shader: " instead.
  EXPECT_EQ(log.rfind("link: ", 0), 0u) << log;
  EXPECT_NE(log.find("functionDefinedNowhere"), std::string::npos) << log;
}

TEST_F(WindowTest, BadSizesAreRefusedWithAMessage) {
  std::string error;
  EXPECT_FALSE(Texture::create(0, 4, nullptr, TextureFilter::Nearest, error).has_value());
  EXPECT_FALSE(error.empty());
  error.clear();
  // 1 << 20 is 1048576 texels, chosen to be wider than the driver's texture size limit.
  EXPECT_FALSE(Texture::create(1 << 20, 1, nullptr, TextureFilter::Nearest, error).has_value());
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(RenderTarget::create(-1, 4, TextureFilter::Nearest, error).has_value());
  EXPECT_FALSE(error.empty());
  // The refusals must leave no GL error behind, or a later check would blame an unrelated call.
  EXPECT_EQ(takeGlErrors(), "");
}

TEST_F(WindowTest, BackBufferEncodesAsPngThatDecodesToTheSamePixels) {
  Texture texture = pattern();
  const DrawTarget back = clearedBackBuffer();
  s_renderer->draw(back, texture, patternQuad());
  const Image image = readPixels(back);

  const std::vector<std::uint8_t> png = encodePng(image);
  ASSERT_FALSE(png.empty());
  int width = 0, height = 0, channels = 0;
  stbi_uc* decoded = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
  ASSERT_NE(decoded, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  // Compared with the pixels read back rather than the pattern's colours, so it holds whatever
  // alpha the window gives.
  EXPECT_EQ(std::vector<std::uint8_t>(decoded, decoded + width * height * 4), image.rgba);
  stbi_image_free(decoded);
}

TEST_F(WindowTest, TextureOutlivingItsWindowIsForgottenNotDeleted) {
  std::string error;
  WindowOptions options;
  options.width = 64;
  options.height = 64;
  // Opening the window makes its context current even though it is hidden, so the texture and the
  // target below belong to it and not to the shared window.
  options.placement = WindowPlacement::Hidden;
  std::unique_ptr<Window> second = Window::open(options, error);
  ASSERT_NE(second, nullptr) << error;
  std::optional<Texture> texture = makeTexture(4, 4, nullptr);
  ASSERT_TRUE(texture.has_value());
  std::optional<RenderTarget> target = makeTarget(4, 4);
  ASSERT_TRUE(target.has_value());
  second.reset();  // its context goes, and with it the current context
  // Object names are plain numbers that are reused between contexts, so a late delete could also
  // hit an unrelated object if another context were current.
  texture.reset();  // must not call into GL without a context
  target.reset();
  // Error checks need a current context, and closing the second window left none.
  s_window->makeCurrent();
  EXPECT_EQ(takeGlErrors(), "");
}

TEST_F(WindowTest, BackgroundWindowIsShownFarOffScreen) {
  std::string error;
  WindowOptions options;
  options.width = 64;
  options.height = 48;
  options.placement = WindowPlacement::Background;
  std::unique_ptr<Window> background = Window::open(options, error);
  ASSERT_NE(background, nullptr) << error;
  EXPECT_TRUE(background->isVisible());
  // Placed well to the left of the desktop: the window counts as visible, yet nothing of it should
  // appear on a screen.
  EXPECT_EQ(background->position().x, -4000);
  EXPECT_EQ(background->size().width, 64);
  EXPECT_EQ(background->size().height, 48);
  background.reset();
  s_window->makeCurrent();
}

TEST_F(WindowTest, ModeToggleGoesToTheFullModeAndBack) {
  std::string error;
  WindowOptions options;
  options.width = 200;
  options.height = 100;
  std::unique_ptr<Window> window = Window::open(options, error);
  ASSERT_NE(window, nullptr) << error;
  EXPECT_EQ(window->mode(), WindowMode::Windowed);
  // Without an argument the full mode is borderless. The return value is the mode the window is in
  // afterwards.
  EXPECT_EQ(window->toggleMode(), WindowMode::Borderless);
  EXPECT_EQ(window->toggleMode(), WindowMode::Windowed);
  // The argument chooses which full mode to enter from windowed.
  EXPECT_EQ(window->toggleMode(WindowMode::Fullscreen), WindowMode::Fullscreen);
  EXPECT_TRUE(window->setMode(WindowMode::Windowed, &error)) << error;
  EXPECT_EQ(window->mode(), WindowMode::Windowed);
  window.reset();
  // This window's context was the current one, so the shared context is put back once it has gone.
  s_window->makeCurrent();
}

TEST_F(WindowTest, SwapAndVsyncDoNotDisturbTheContext) {
  clear(s_window->backBuffer(), kClear);
  // What the back buffer holds after a swap is undefined, so this test checks state and errors but
  // no pixels.
  s_window->swap();
  s_window->setVsync(VSync::Off);
  EXPECT_EQ(s_window->vsync(), VSync::Off);
  EXPECT_NE(s_window->nativeWindow(), nullptr);
  EXPECT_NE(s_window->nativeGlContext(), nullptr);
  EXPECT_EQ(takeGlErrors(), "");
}

}  // namespace
}  // namespace velk::host
