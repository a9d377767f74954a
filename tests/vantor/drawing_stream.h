#pragma once
// Seeded random GIF streams for the drawing tests: points, lines, sprites
// and triangles into PSMCT32, 24, 16 and 16S frames, flat, shaded and
// textured in every form the device draws, backgrounds on the frame's
// edges, with the states, uploads and primitives the CPU draws in between.
#include "bridge_fixture.h"

#include <cstdlib>
#include <cstring>
#include <random>

namespace drawing_stream {

constexpr uint8_t kPrim = 0x00, kRgbaq = 0x01, kSt = 0x02, kUv = 0x03, kXyzf2 = 0x04, kXyz2 = 0x05, kTex0 = 0x06,
                  kFog = 0x0A, kClamp = 0x08, kTex1 = 0x14, kXyoffset = 0x18, kPrmodecont = 0x1A, kTexa = 0x3B,
                  kFogcol = 0x3D, kTexflush = 0x3F, kScissor = 0x40, kAlpha = 0x42, kTest = 0x47, kPabe = 0x49,
                  kFba = 0x4A, kFrame = 0x4C, kZbuf = 0x4E, kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52,
                  kTrxdir = 0x53;

// The drawing switch for one scope.
class GpuDrawingOn {
 public:
  GpuDrawingOn() { setenv("VELK_GS_GPU_DIBUJO", "1", 1); }
  ~GpuDrawingOn() { unsetenv("VELK_GS_GPU_DIBUJO"); }
};

// Where one stream draws: frame and depth buffers (pages, 64-pixel width),
// depth format (0 Z32, 1 Z24) and the scissor's right edge.
struct Layout {
  uint32_t fbp, fbw, zbp, zpsm, right;
};
// Ordinary buffers in both depth formats; a narrow frame whose scissor
// reaches past its width (pixels that share memory: the CPU draws those);
// depth pages inside the frame (the CPU draws what touches depth).
constexpr Layout kLayouts[] = {{0, 10, 150, 1, 639}, {0, 10, 150, 0, 639}, {20, 4, 200, 1, 400}, {0, 10, 70, 1, 639}};

inline uint64_t frameRegister(const Layout& l, uint32_t psm, uint32_t mask) {
  return uint64_t(l.fbp) | uint64_t(l.fbw) << 16 | uint64_t(psm) << 24 | uint64_t(mask) << 32;
}

// A triangle or sprite of a stream as the GS receives it: corners in
// sixteenths of a pixel of the frame (the offset taken off), and the scissor
// it was drawn under (inclusive pixel bounds).
struct Shape {
  bool sprite = false;
  int32_t x[3] = {}, y[3] = {};
  int32_t scissor[4] = {};  // left, right, top, bottom
};

// kLocal: every pixel of the frame depends on what is drawn on it alone:
// 32-bit frames only (no 16-bit pixels sharing other pixels' words), no
// sprite reading the frame it draws, one depth per primitive (so a depth test
// is decided alike for all of a pixel's samples).
enum class StreamForm { Any, Local };

class StreamMaker {
 public:
  StreamMaker(uint32_t seed, const Layout& layout, StreamForm form = StreamForm::Any)
      : m_random(seed), m_layout(layout), m_local(form == StreamForm::Local) {
    m_scissor[1] = int32_t(layout.right);
    m_scissor[3] = 447;
  }
  // The triangles and sprites made so far, in order.
  const std::vector<Shape>& shapes() const { return m_shapes; }

  std::vector<std::vector<uint8_t>> make(uint32_t primitives) {
    std::vector<std::vector<uint8_t>> packets;
    packets.push_back(setUp());
    for (uint32_t n = 0; n < primitives; ++n) {
      if (chance(8)) packets.push_back(newState());
      if (chance(6)) packets.push_back(newTexture());
      const uint32_t kind = below(100);
      if (kind < 25)
        packets.push_back(triangles(3, 1, false));
      else if (kind < 33)
        packets.push_back(triangles(4 + below(2), 4 + below(2), false));
      else if (kind < 45)
        packets.push_back(triangles(3 + below(2), 1 + below(3) * 3, true));
      else if (kind < 64)
        packets.push_back(sprite(false));
      else if (kind < 84)
        packets.push_back(sprite(true));
      else if (kind < 90)
        packets.push_back(lineOrPoint());
      else if (kind < 93)
        packets.push_back(sixteenBitSprite());
      else if (kind < 95)
        packets.push_back(onTheFramesEdges());
      else
        packets.push_back(upload());
    }
    return packets;
  }

 private:
  uint32_t below(uint32_t n) { return uint32_t(m_random() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }

  std::vector<uint8_t> setUp() {
    GifBuilder b;
    b.tag(9, 0, {0xE})
        .ad(kFrame, frameRegister(m_layout, 0, 0))
        .ad(kZbuf, m_layout.zbp | uint64_t(m_layout.zpsm) << 24)
        .ad(kXyoffset, uint64_t(kOffset) | uint64_t(kOffset) << 32)
        .ad(kScissor, uint64_t(m_layout.right) << 16 | uint64_t(447) << 48)
        .ad(kPrmodecont, 1)
        .ad(kTest, uint64_t(1) << 16 | uint64_t(1) << 17)
        .ad(kFogcol, 0x204060)
        .ad(kTexflush, 0)
        .ad(kAlpha, 0x44);
    // A 128 x 128 CT32 texture at page 300, black here and there (for
    // TEXA's AEM on CT24).
    std::vector<uint32_t> texels(128 * 128);
    for (uint32_t& t : texels) t = chance(5) ? uint32_t(m_random()) & 0xFF000000u : uint32_t(m_random());
    appendUpload(b, kTexturePage * 32, 2, 0, 0, 128, 128, texels);
    // 128 x 128 texels of 8 and 4 bits, and a CT32 and a CT16 palette (16 x 16).
    std::vector<uint32_t> indices(128 * 128 / 4);
    for (uint32_t& t : indices) t = uint32_t(m_random());
    appendUpload(b, kT8Page * 32, 2, 0, 0, 128, 128, indices, 19);
    indices.resize(128 * 128 / 8);
    appendUpload(b, kT4Page * 32, 2, 0, 0, 128, 128, indices, 20);
    std::vector<uint32_t> palette(16 * 16);
    for (uint32_t& t : palette) t = uint32_t(m_random());
    appendUpload(b, kClutPage * 32, 1, 0, 0, 16, 16, palette);
    palette.resize(16 * 16 / 2);
    appendUpload(b, (kClutPage + 1) * 32, 1, 0, 0, 16, 16, palette, 2);
    std::vector<uint8_t> texture = newTexture();
    b.bytes.insert(b.bytes.end(), texture.begin(), texture.end());
    return b.bytes;
  }

  // A texture (at a block offset now and then): 32, 24 or 16 bits, or indices
  // into a palette loaded with it (CT32 or CT16, at an offset for 4-bit
  // indices), 16 to 128 texels a side, every texture function, wrap mode
  // and filter.
  std::vector<uint8_t> newTexture() {
    GifBuilder b;
    b.tag(4, 0, {0xE});
    const uint64_t formats[] = {0, 0, 1, 2, 10, 19, 19, 20, 20, 27, 36, 44};
    const uint64_t psm = formats[below(12)];
    const uint64_t page = psm == 19 ? kT8Page : psm == 20 ? kT4Page : kTexturePage;
    const uint64_t tbp = page * 32 + (chance(20) ? 4 : 0), tbw = 1 + below(2);
    const uint64_t tw = 4 + below(4), th = 4 + below(4), tcc = chance(70), tfx = below(4);
    // The palette: CT32 or CT16 from the CLUT pages, loaded on this write,
    // or not (the CLUT buffer as it is, seen through the new CSA and formats).
    const uint64_t cpsm = chance(60) ? 0 : 2, cbp = (kClutPage + (cpsm ? 1 : 0)) * 32;
    const uint64_t csa = psm == 20 || psm == 36 || psm == 44 ? below(cpsm ? 32 : 16) : 0;
    m_tex0 = tbp | tbw << 14 | psm << 20 | tw << 26 | th << 30 | tcc << 34 | tfx << 35 | cbp << 37 | cpsm << 51 |
             csa << 56 | uint64_t(chance(60)) << 61;
    b.ad(kTex0, m_tex0);
    auto region = [&] { return uint64_t(below(128)); };
    const uint64_t wms = below(4), wmt = below(4);
    b.ad(kClamp, wms | wmt << 2 | region() << 4 | region() << 14 | region() << 24 | region() << 34);
    // MMAG (bit 5) or MMIN (bits 6-8) linear: the bilinear filter.
    const uint64_t tex1 = chance(50) ? 0 : chance(50) ? uint64_t(1) << 5 : uint64_t(1 + 4 * below(2)) << 6;
    b.ad(kTex1, tex1);
    b.ad(kTexa, below(256) | uint64_t(chance(50)) << 15 | uint64_t(below(256)) << 32);
    return b.bytes;
  }

  static void appendUpload(GifBuilder& b, uint32_t dbp, uint32_t dbw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                           const std::vector<uint32_t>& texels, uint32_t dpsm = 0) {
    b.tag(4, 0, {0xE})
        .ad(kBitbltbuf, uint64_t(dbp) << 32 | uint64_t(dbw) << 48 | uint64_t(dpsm) << 56)
        .ad(kTrxpos, uint64_t(x) << 32 | uint64_t(y) << 48)
        .ad(kTrxreg, w | uint64_t(h) << 32)
        .ad(kTrxdir, 0);
    b.tag(uint32_t(texels.size() / 4), 2, {});
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(texels.data());
    b.bytes.insert(b.bytes.end(), bytes, bytes + texels.size() * 4);
  }

  // New tests, blending, masks, scissor and fog colour.
  std::vector<uint8_t> newState() {
    GifBuilder b;
    b.tag(7, 0, {0xE});
    const uint64_t ate = chance(50), atst = below(8), aref = below(256), afail = below(4);
    const uint64_t date = chance(20), datm = below(2), ztst = chance(5) ? 0 : 1 + below(3);
    b.ad(kTest, ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | uint64_t(1) << 16 | ztst << 17);
    b.ad(kAlpha, below(3) | below(3) << 2 | below(3) << 4 | below(3) << 6 | uint64_t(below(256)) << 32);
    const uint32_t masks[] = {0, 0, 0, 0xFF000000u, 0x00FF00FFu, uint32_t(m_random())};
    const uint32_t formats[] = {0, 0, 0, 1, 2, 10};  // PSMCT32, 24, 16, 16S
    m_framePsm = formats[below(6)];
    if (m_local && m_framePsm >= 2) m_framePsm = 0;
    b.ad(kFrame, frameRegister(m_layout, m_framePsm, masks[below(6)]));
    b.ad(kZbuf, m_layout.zbp | uint64_t(m_layout.zpsm) << 24 | uint64_t(chance(25)) << 32);
    const uint64_t x0 = below(200), y0 = below(150);
    const uint64_t x1 = chance(50) ? m_layout.right : x0 + below(m_layout.right + 1 - uint32_t(x0));
    const uint64_t y1 = chance(50) ? 447 : y0 + below(448 - uint32_t(y0));
    b.ad(kScissor, x0 | x1 << 16 | y0 << 32 | y1 << 48);
    m_scissor[0] = int32_t(x0);
    m_scissor[1] = int32_t(x1);
    m_scissor[2] = int32_t(y0);
    m_scissor[3] = int32_t(y1);
    b.ad(kFba, chance(20));
    b.ad(kPabe, chance(20));
    return b.bytes;
  }

  // Guest coordinates: pixels around the frame, in 12.4 with the offset.
  uint64_t xy(int32_t px, int32_t py) {
    const uint32_t x = uint32_t(kOffset + px * 16 + int32_t(below(16)));
    const uint32_t y = uint32_t(kOffset + py * 16 + int32_t(below(16)));
    m_lastX = int32_t(x & 0xFFFF) - kOffset;
    m_lastY = int32_t(y & 0xFFFF) - kOffset;
    return uint64_t(x & 0xFFFF) | uint64_t(y & 0xFFFF) << 16;
  }
  uint64_t depth() {
    if (m_local && m_haveFlatDepth) return m_flatDepth;
    const uint32_t levels[] = {0, 1000, 0x7F0000, 0xFFFFFF, 0xFFFFFFFFu};
    const uint32_t base = levels[below(5)];
    return m_layout.zpsm == 1 ? (base + below(5000)) & 0xFFFFFF : base + uint32_t(m_random() % 5000);
  }
  uint64_t colour() {
    const uint64_t alpha = chance(50) ? 0x80 : below(256);
    return below(256) | uint64_t(below(256)) << 8 | uint64_t(below(256)) << 16 | alpha << 24;
  }
  uint64_t primBits(uint32_t prim, bool textured, bool uv = true) {
    return prim | uint64_t(chance(50)) << 3 | uint64_t(textured) << 4 | uint64_t(chance(25)) << 5 |
           uint64_t(chance(40)) << 6 | (textured && uv ? uint64_t(1) << 8 : 0);
  }
  static uint64_t floatBits(float f) {
    uint32_t word;
    std::memcpy(&word, &f, 4);
    return word;
  }
  // Texture coordinates of the next vertex: UV in sixteenths of a texel, up
  // to 200 texels (past the texture's edges), or S and T with a Q (0 now and
  // then, which counts as 1) for the RGBAQ that follows.
  void texelCoordinates(GifBuilder& b, bool uv) {
    if (uv) {
      b.ad(kUv, uint64_t(below(200 * 16)) | uint64_t(below(200 * 16)) << 16);
      return;
    }
    m_q = chance(5) ? 0.0f : 0.25f + float(below(1000)) / 500.0f;
    const float q = m_q == 0.0f ? 1.0f : m_q;
    const float s = (float(below(2000)) / 1000.0f - 0.4f) * q, t = (float(below(2000)) / 1000.0f - 0.4f) * q;
    b.ad(kSt, floatBits(s) | floatBits(t) << 32);
  }
  // One vertex: colour (with the Q of its texture coordinates), then position
  // with Z (XYZF2 carries a fog value).
  void vertex(GifBuilder& b, int32_t px, int32_t py) {
    b.ad(kRgbaq, colour() | floatBits(m_q) << 32);
    const uint64_t z = depth();
    if (m_layout.zpsm == 1 && chance(50))
      b.ad(kXyzf2, xy(px, py) | (z & 0xFFFFFF) << 32 | uint64_t(below(256)) << 56);
    else
      b.ad(kXyz2, xy(px, py) | z << 32);
  }
  // A new primitive: its one depth (local streams).
  void beginPrimitive() {
    m_haveFlatDepth = false;
    if (m_local) {
      m_flatDepth = depth();
      m_haveFlatDepth = true;
    }
  }
  void addShape(bool sprite, const int32_t* xs, const int32_t* ys) {
    Shape shape;
    shape.sprite = sprite;
    for (int i = 0; i < (sprite ? 2 : 3); ++i) {
      shape.x[i] = xs[i];
      shape.y[i] = ys[i];
    }
    std::memcpy(shape.scissor, m_scissor, sizeof m_scissor);
    m_shapes.push_back(shape);
  }
  // The triangles of a list (3), strip (4) or fan (5) of these vertices.
  void addTriangles(uint32_t prim, const std::vector<int32_t>& xs, const std::vector<int32_t>& ys) {
    for (size_t i = 2; i < xs.size(); ++i) {
      if (prim == 3 && i % 3 != 2) continue;
      const size_t a = prim == 5 ? 0 : i - 2;
      const int32_t tx[3] = {xs[a], xs[i - 1], xs[i]}, ty[3] = {ys[a], ys[i - 1], ys[i]};
      addShape(false, tx, ty);
    }
  }

  // A list of `count` vertices of triangle kind prim (3 list, 4 strip, 5 fan):
  // large and small, thin and wide, partly off the frame.
  std::vector<uint8_t> triangles(uint32_t count, uint32_t prim, bool textured) {
    GifBuilder b;
    b.tag(1, 0, {0xE});
    const bool uv = chance(50);
    b.ad(kPrim, primBits(prim == 1 ? 3 : prim, textured, uv));
    const int32_t size = chance(10) ? 400 : chance(50) ? 60 : 8;
    const int32_t cx = int32_t(below(680)) - 20, cy = int32_t(below(490)) - 20;
    beginPrimitive();
    GifBuilder v;
    std::vector<int32_t> xs, ys;
    for (uint32_t i = 0; i < count; ++i) {
      if (textured) texelCoordinates(v, uv);
      vertex(v, cx + int32_t(below(uint32_t(2 * size + 1))) - size, cy + int32_t(below(uint32_t(2 * size + 1))) - size);
      xs.push_back(m_lastX);
      ys.push_back(m_lastY);
      if (chance(20)) v.ad(kFog, uint64_t(below(256)) << 56);
    }
    addTriangles(prim == 1 ? 3 : prim, xs, ys);
    b.tag(uint32_t(v.bytes.size() / 16), 0, {0xE});
    b.bytes.insert(b.bytes.end(), v.bytes.begin(), v.bytes.end());
    return b.bytes;
  }

  std::vector<uint8_t> sprite(bool textured) {
    GifBuilder b;
    const int32_t w = chance(8) ? 640 : int32_t(below(120)) + 1, h = chance(8) ? 448 : int32_t(below(90)) + 1;
    const int32_t x = int32_t(below(700)) - 40, y = int32_t(below(500)) - 40;
    // From the texture page, or now and then from the frame itself: what the
    // device drew (the CPU draws a sprite that reads the pages it draws).
    const bool fromFrame = textured && chance(25) && !m_local;
    if (fromFrame) {
      const uint64_t tbp = m_layout.fbp * 32, tbw = m_layout.fbw;
      b.tag(1, 0, {0xE}).ad(kTex0, tbp | tbw << 14 | uint64_t(6) << 26 | uint64_t(6) << 30 | uint64_t(1) << 34);
    }
    const bool uv = chance(60);
    b.tag(1, 0, {0xE});
    b.ad(kPrim, primBits(6, textured, uv));
    beginPrimitive();
    GifBuilder v;
    int32_t xs[2], ys[2];
    if (textured) texelCoordinates(v, uv);
    vertex(v, x, y);
    xs[0] = m_lastX;
    ys[0] = m_lastY;
    if (textured) texelCoordinates(v, uv);
    vertex(v, x + w, y + h);
    xs[1] = m_lastX;
    ys[1] = m_lastY;
    addShape(true, xs, ys);
    b.tag(uint32_t(v.bytes.size() / 16), 0, {0xE});
    b.bytes.insert(b.bytes.end(), v.bytes.begin(), v.bytes.end());
    if (fromFrame) b.tag(1, 0, {0xE}).ad(kTex0, m_tex0);
    return b.bytes;
  }

  // A point, a line or a line strip (TME set now and then: they are drawn
  // untextured), long or short, partly off the frame.
  std::vector<uint8_t> lineOrPoint() {
    GifBuilder b;
    const uint32_t prim = below(3), vertices = prim == 0 ? 1 : prim == 1 ? 2 : 3 + below(3);
    b.tag(1, 0, {0xE}).ad(kPrim, primBits(prim, chance(20)));
    GifBuilder v;
    const int32_t reach = chance(50) ? 700 : 30;
    beginPrimitive();
    int32_t x = int32_t(below(640)), y = int32_t(below(448));
    for (uint32_t i = 0; i < vertices; ++i) {
      vertex(v, x, y);
      x += int32_t(below(uint32_t(2 * reach))) - reach;
      y += int32_t(below(uint32_t(2 * reach))) - reach;
    }
    b.tag(uint32_t(v.bytes.size() / 16), 0, {0xE});
    b.bytes.insert(b.bytes.end(), v.bytes.begin(), v.bytes.end());
    return b.bytes;
  }

  // A sprite through another format over the same pages (the pixels of one
  // batch's format are others' parts of words), then the frame as it was.
  std::vector<uint8_t> sixteenBitSprite() {
    if (m_local) return sprite(false);
    GifBuilder b;
    b.tag(1, 0, {0xE}).ad(kFrame, frameRegister(m_layout, m_framePsm == 2 ? 0 : 2, 0));
    std::vector<uint8_t> s = sprite(false);
    b.bytes.insert(b.bytes.end(), s.begin(), s.end());
    b.tag(1, 0, {0xE}).ad(kFrame, frameRegister(m_layout, m_framePsm, 0));
    return b.bytes;
  }

  // A background as programs draw one: two triangles (flat or shaded) or a
  // sprite whose corners lie exactly on the scissor's edges, the first row
  // and column included.
  std::vector<uint8_t> onTheFramesEdges() {
    GifBuilder b;
    const bool sprite = chance(30);
    b.tag(1, 0, {0xE}).ad(kPrim, sprite ? 6 : 3 | uint64_t(chance(50)) << 3);
    const int32_t w = int32_t(m_layout.right) + 1, h = 448;
    const int32_t corners[] = {0, 0, w, 0, 0, h, w, 0, w, h, 0, h};
    const int32_t spriteCorners[] = {0, 0, w, h};
    const int32_t* c = sprite ? spriteCorners : corners;
    beginPrimitive();
    std::vector<int32_t> xs, ys;
    for (uint32_t i = 0; i < (sprite ? 2u : 6u); ++i) {
      xs.push_back(c[2 * i] * 16);
      ys.push_back(c[2 * i + 1] * 16);
    }
    if (sprite)
      addShape(true, xs.data(), ys.data());
    else
      addTriangles(3, xs, ys);
    GifBuilder v;
    for (uint32_t i = 0; i < (sprite ? 2u : 6u); ++i) {
      v.ad(kRgbaq, colour() | floatBits(1.0f) << 32);
      v.ad(kXyz2, uint64_t(uint32_t(kOffset + c[2 * i] * 16) & 0xFFFF) |
                      uint64_t(uint32_t(kOffset + c[2 * i + 1] * 16) & 0xFFFF) << 16 | depth() << 32);
    }
    b.tag(uint32_t(v.bytes.size() / 16), 0, {0xE});
    b.bytes.insert(b.bytes.end(), v.bytes.begin(), v.bytes.end());
    return b.bytes;
  }

  // Host-to-local data into the frame, over what the device drew.
  std::vector<uint8_t> upload() {
    GifBuilder b;
    std::vector<uint32_t> texels(16 * 8);
    for (uint32_t& t : texels) t = uint32_t(m_random());
    appendUpload(b, m_layout.fbp * 32, m_layout.fbw, below(m_layout.fbw * 64 - 16), below(440), 16, 8, texels);
    return b.bytes;
  }

  static constexpr int32_t kOffset = 2048 * 16;
  static constexpr uint32_t kTexturePage = 300, kT8Page = 310, kT4Page = 314, kClutPage = 320;
  std::mt19937 m_random;
  Layout m_layout;
  bool m_local = false;
  bool m_haveFlatDepth = false;
  uint64_t m_flatDepth = 0;
  int32_t m_lastX = 0, m_lastY = 0;  // the last vertex, in sixteenths of the frame
  int32_t m_scissor[4] = {};
  std::vector<Shape> m_shapes;
  uint64_t m_tex0 = 0;
  uint32_t m_framePsm = 0;
  float m_q = 0;  // the Q of the next RGBAQ
};

}  // namespace drawing_stream
