// Time per pixel of the software GS renderers. The counter s_per_pixel
// prints with an SI suffix ("3.2n" is 3.2 ns per pixel; pixels per second is
// its inverse).
//
// Single core, one primitive drawn by:
//   _Generic      renderSpriteGeneric / renderTriangleGeneric (sampler and
//                 pixel writer through pointers)
//   _Specialised  the renderer the choice makes for a band job (fast paths,
//                 flat block fill, triangle span forms), all rows on this core
//   _Direct       DrawPrimitive of the plain backend: the single-threaded draw
//                 (specialised renderers, fast paths when the draw's frame,
//                 depth and texture are apart)
//   _Reference    the reference paths
// The whole threaded path (GSThreadedBackend with N band workers, the
// specialised renderers on): _BandsN. With one band there are no band
// workers: the "GS raster" worker draws directly.
//
// The memory reference (BM_PlainFill_ThreadsN): the stores of the flat fill without
// any GS code, by N plain threads.
//
// Every pixel passes the depth test (Z at its maximum with GEQUAL, or
// ALWAYS), so no path saves work on hidden pixels.

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "gs/cpu_backend.h"
#include "gs/raster/gs_band.h"
#include "gs/raster/gs_renderers.h"
#include "gs/raster/gs_setup.h"
#include "gs/raster/gs_texel.h"
#include "gs/threaded_backend.h"

namespace {

enum class Path { Generic, Specialised, Direct, Reference };

constexpr double kScreenPixels = 640.0 * 448.0;

void fillRandom(std::vector<uint8_t>& vram) {
  uint32_t seed = 1;
  for (auto& b : vram) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
}

struct Scene {
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGsVramBytes, 0);
  GSCpuBackend backend;
  Scene() {
    fillRandom(vram);
    backend.Initialize(vram.data(), kGsVramBytes);
  }
  void draw(const GsPrimitive& p, Path path) {
    const bool sprite = p.state.prim == 6;
    switch (path) {
      case Path::Generic:
      case Path::Specialised: {
        GsPrimitiveSetup setup;
        if (!backend.prepareSetup(p, setup)) return;
        GsRendererFn renderer = sprite ? renderSpriteGeneric : renderTriangleGeneric;
        if (path == Path::Specialised) {
          setup.fastPathAllowed = 1;
          renderer = sprite ? chooseSpriteRenderer(setup) : chooseTriangleRenderer(setup);
        }
        renderer(&setup, 0, 1, 0);
        break;
      }
      case Path::Direct:
        backend.DrawPrimitive(p);
        break;
      case Path::Reference:
        if (sprite)
          backend.drawSpriteReference(p);
        else
          backend.drawTriangleReference(p);
        break;
    }
  }
};

GsDrawState baseState(uint8_t prim, uint64_t depthTest) {
  GsDrawState st;
  st.prim = prim;
  st.context.frame.fbp = 0;
  st.context.frame.fbw = 10;
  st.context.frame.psm = 0;
  st.context.zbuf.zbp = 140;
  st.context.zbuf.zpsm = 49;
  st.context.scissor = {0, 639, 0, 447};
  st.context.test = depthTest << 17;
  return st;
}

GsPrimitive screenSprite(int texturePsm, bool bilinear, bool blend) {
  GsPrimitive p;
  p.vertexCount = 2;
  p.state = baseState(6, texturePsm < 0 ? 1 : 2);  // flat: ALWAYS; textured: GEQUAL
  p.state.abe = blend;
  p.state.context.alpha = 0 | 1 << 2 | 0 << 4 | 1 << 6;
  if (texturePsm >= 0) {
    p.state.tme = 1;
    p.state.fst = 1;
    p.state.bilinear = bilinear;
    GsTex0& t = p.state.context.tex0;
    t.psm = uint8_t(texturePsm);
    t.tbp0 = 300 * 32;
    t.tbw = 4;
    t.tw = 8;
    t.th = 8;
    t.cbp = 500 * 32;
    t.cld = 1;
    p.state.textureWidth = p.state.textureHeight = 256;
  }
  p.vertices[0] = GsVertex{};
  p.vertices[1].x = 640;
  p.vertices[1].y = 448;
  p.vertices[1].r = p.vertices[1].g = p.vertices[1].b = p.vertices[1].a = 0x80;
  p.vertices[1].u = 256 << 4;
  p.vertices[1].v = 256 << 4;
  p.vertices[1].z = double(0xFF'FFFF);
  return p;
}

void setPerPixel(benchmark::State& state, double pixelsPerIteration) {
  state.counters["s_per_pixel"] = benchmark::Counter(double(state.iterations()) * pixelsPerIteration,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void fullScreenSprite(benchmark::State& state, int texturePsm, bool bilinear, bool blend, Path path) {
  Scene scene;
  GsPrimitive p = screenSprite(texturePsm, bilinear, blend);
  if (texturePsm >= 0) scene.backend.LoadClut(p.state.context.tex0, GsTexClut{});
  for (auto _ : state) scene.draw(p, path);
  setPerPixel(state, kScreenPixels);
}

// The texture of the small triangles: none (Gouraud only), or a PSMCT32
// texture by STQ, filtered nearest or bilinear.
enum class TriangleTexture { None, Nearest, Bilinear };

std::vector<GsPrimitive> smallTriangles(TriangleTexture texture, double& pixels) {
  std::vector<GsPrimitive> triangles(10000);
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  pixels = 0;
  for (GsPrimitive& p : triangles) {
    p.state = baseState(3, 1);
    p.vertexCount = 3;
    p.state.iip = 1;
    if (texture != TriangleTexture::None) {
      p.state.tme = 1;
      p.state.bilinear = texture == TriangleTexture::Bilinear;
      p.state.context.tex0.psm = 0;
      p.state.context.tex0.tbp0 = 300 * 32;
      p.state.context.tex0.tbw = 4;
      p.state.context.tex0.tw = 8;
      p.state.context.tex0.th = 8;
      p.state.textureWidth = p.state.textureHeight = 256;
    }
    const float x = float(next() % 620), y = float(next() % 430);
    const float dx[3] = {0, 16, 0}, dy[3] = {0, 0, 16};
    for (int i = 0; i < 3; ++i) {
      GsVertex& v = p.vertices[i];
      v.x = x + dx[i];
      v.y = y + dy[i];
      v.z = double(next());
      v.r = uint8_t(next());
      v.g = uint8_t(next());
      v.b = uint8_t(next());
      v.a = 0x80;
      v.s = float(next() % 1000) / 1000.0f;
      v.t = float(next() % 1000) / 1000.0f;
      v.q = 1.0f + float(next() % 100) / 100.0f;
    }
    pixels += 16 * 17 / 2;  // about half of the 16 x 16 box
  }
  return triangles;
}

void triangles(benchmark::State& state, TriangleTexture texture, Path path) {
  Scene scene;
  double pixels = 0;
  const std::vector<GsPrimitive> list = smallTriangles(texture, pixels);
  for (auto _ : state)
    for (const GsPrimitive& p : list) scene.draw(p, path);
  setPerPixel(state, pixels);
}

// The whole threaded path: primitives queued to GSThreadedBackend, then a
// pixel read, which waits for the worker and the band workers.
struct ThreadedScene {
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGsVramBytes, 0);
  GSThreadedBackend backend;
  explicit ThreadedScene(uint32_t bands) : backend(bands) {
    fillRandom(vram);
    backend.Initialize(vram.data(), kGsVramBytes);
  }
};

// Wall-clock time per pixel: the work runs on other threads.
void setPerPixelWall(benchmark::State& state, std::chrono::steady_clock::duration elapsed, double pixels) {
  state.counters["s_per_pixel"] = std::chrono::duration<double>(elapsed).count() / pixels;
}

void threadedSprites(benchmark::State& state, int texturePsm, bool bilinear, uint32_t bands) {
  ThreadedScene scene(bands);
  const GsPrimitive p = screenSprite(texturePsm, bilinear, false);
  constexpr int kPerIteration = 8;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kPerIteration; ++i) scene.backend.DrawPrimitive(p);
    benchmark::DoNotOptimize(scene.backend.ReadVram(0, 0, 10, 0, 0));
  }
  setPerPixelWall(state, std::chrono::steady_clock::now() - start,
                  double(state.iterations()) * kScreenPixels * kPerIteration);
}

void threadedTriangles(benchmark::State& state, uint32_t bands) {
  ThreadedScene scene(bands);
  double pixels = 0;
  const std::vector<GsPrimitive> list = smallTriangles(TriangleTexture::None, pixels);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const GsPrimitive& p : list) scene.backend.DrawPrimitive(p);
    benchmark::DoNotOptimize(scene.backend.ReadVram(0, 0, 10, 0, 0));
  }
  setPerPixelWall(state, std::chrono::steady_clock::now() - start, double(state.iterations()) * pixels);
}

// What the flat fill of a full-screen sprite moves, without the GS: for
// every 8-row block row of a 32-row band, block by block, 256 bytes of colour
// stored and 256 bytes of depth read and written back with the top byte of
// each word kept, in the blocks' order inside their 8 KiB pages (frame at
// page 0, depth at page 140, 10 pages to a row). N threads, persistent and
// spinning as the band workers do, each draw the share of the screen a band
// worker draws (gsBandPieces).
class PlainFill {
public:
  explicit PlainFill(uint32_t threads) : m_threads(threads) {
    for (uint32_t i = 1; i < threads; ++i) m_workers.emplace_back([this, i] { worker(i); });
  }
  ~PlainFill() {
    m_stop.store(true);
    m_round.fetch_add(1);
    for (std::thread& t : m_workers) t.join();
  }
  // One full-screen fill on every thread; returns when all are done.
  void fill(uint32_t colour) {
    m_colour = colour;
    m_done.store(0);
    m_round.fetch_add(1, std::memory_order_release);
    bands(0);
    m_done.fetch_add(1, std::memory_order_acq_rel);
    while (m_done.load(std::memory_order_acquire) < m_threads) _mm_pause();
  }

private:
  void worker(uint32_t index) {
    uint64_t seen = 0;
    for (;;) {
      uint64_t round;
      while ((round = m_round.load(std::memory_order_acquire)) == seen) _mm_pause();
      seen = round;
      if (m_stop.load()) return;
      bands(index);
      m_done.fetch_add(1, std::memory_order_acq_rel);
    }
  }
  void bands(uint32_t index) {
    // The block order of a PSMCT32 page and of a PSMZ32 page.
    static constexpr uint8_t kBlocks[4][8] = {{0, 1, 4, 5, 16, 17, 20, 21},
                                              {2, 3, 6, 7, 18, 19, 22, 23},
                                              {8, 9, 12, 13, 24, 25, 28, 29},
                                              {10, 11, 14, 15, 26, 27, 30, 31}};
    static constexpr uint8_t kDepthBlocks[4][8] = {{24, 25, 28, 29, 8, 9, 12, 13},
                                                   {26, 27, 30, 31, 10, 11, 14, 15},
                                                   {16, 17, 20, 21, 0, 1, 4, 5},
                                                   {18, 19, 22, 23, 2, 3, 6, 7}};
    const __m128i value = _mm_set1_epi32(int32_t(m_colour)), keep = _mm_set1_epi32(int32_t(0xFF00'0000u));
    const __m128i depth = _mm_set1_epi32(0xFF'FFFF);
    // The band workers' partition of the screen: bands of 32 rows in turn,
    // the bands left over shared by columns of 64 pixels.
    const GsBandSplit split = gsBandSplitFor(639, 447, 10, 5, m_threads);
    GsBandPiece pieces[kGsMaxBandPieces];
    const uint32_t count = gsBandPieces(split, 5, m_threads, index, 0, 639, 0, 447, pieces);
    for (uint32_t n = 0; n < count; ++n) {
      const GsBandPiece& piece = pieces[n];
      for (uint32_t band = uint32_t(piece.y0) >> 5; band <= uint32_t(piece.y1) >> 5; ++band) {
        if (piece.inTurn && band % m_threads != index) continue;
        for (uint32_t blockRow = 0; blockRow < 4; ++blockRow)
          for (uint32_t column = uint32_t(piece.x0) / 8; column <= uint32_t(piece.x1) / 8; ++column) {
            const uint32_t page = band * 10 + column / 8;
            auto* c = reinterpret_cast<__m128i*>(m_vram.data() + page * 8192 + kBlocks[blockRow][column % 8] * 256);
            auto* z = reinterpret_cast<__m128i*>(m_vram.data() + (140 + page) * 8192 +
                                                 kDepthBlocks[blockRow][column % 8] * 256);
            for (int i = 0; i < 16; ++i) _mm_storeu_si128(c + i, value);
            for (int i = 0; i < 16; ++i)
              _mm_storeu_si128(z + i, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(z + i), keep), depth));
          }
      }
    }
  }
  const uint32_t m_threads;
  std::vector<uint8_t> m_vram = std::vector<uint8_t>(kGsVramBytes, 0);
  std::vector<std::thread> m_workers;
  std::atomic<uint64_t> m_round{0};
  std::atomic<uint32_t> m_done{0};
  std::atomic<bool> m_stop{false};
  uint32_t m_colour = 0;
};

void plainFill(benchmark::State& state, uint32_t threads) {
  PlainFill fill(threads);
  constexpr int kPerIteration = 8;
  uint32_t colour = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    for (int i = 0; i < kPerIteration; ++i) fill.fill(++colour);
  setPerPixelWall(state, std::chrono::steady_clock::now() - start,
                  double(state.iterations()) * kScreenPixels * kPerIteration);
}
void BM_PlainFill_Threads1(benchmark::State& s) { plainFill(s, 1); }
void BM_PlainFill_Threads2(benchmark::State& s) { plainFill(s, 2); }
void BM_PlainFill_Threads4(benchmark::State& s) { plainFill(s, 4); }
BENCHMARK(BM_PlainFill_Threads1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFill_Threads2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFill_Threads4)->Unit(benchmark::kMillisecond)->UseRealTime();

#define GS_SPRITE_BENCH(name, psm, bilinear, blend)                                                           \
  void BM_Sprite##name##_Generic(benchmark::State& s) { fullScreenSprite(s, psm, bilinear, blend, Path::Generic); } \
  void BM_Sprite##name##_Specialised(benchmark::State& s) {                                                   \
    fullScreenSprite(s, psm, bilinear, blend, Path::Specialised);                                             \
  }                                                                                                           \
  void BM_Sprite##name##_Direct(benchmark::State& s) { fullScreenSprite(s, psm, bilinear, blend, Path::Direct); } \
  void BM_Sprite##name##_Reference(benchmark::State& s) {                                                     \
    fullScreenSprite(s, psm, bilinear, blend, Path::Reference);                                               \
  }                                                                                                           \
  BENCHMARK(BM_Sprite##name##_Generic)->Unit(benchmark::kMillisecond);                                        \
  BENCHMARK(BM_Sprite##name##_Specialised)->Unit(benchmark::kMillisecond);                                    \
  BENCHMARK(BM_Sprite##name##_Direct)->Unit(benchmark::kMillisecond);                                         \
  BENCHMARK(BM_Sprite##name##_Reference)->Unit(benchmark::kMillisecond);

GS_SPRITE_BENCH(FlatCT32, -1, false, false)
GS_SPRITE_BENCH(CT32Nearest, 0, false, false)
GS_SPRITE_BENCH(CT32NearestBlend, 0, false, true)
GS_SPRITE_BENCH(CT32Bilinear, 0, true, false)
GS_SPRITE_BENCH(CT32BilinearBlend, 0, true, true)
GS_SPRITE_BENCH(CT16Nearest, 2, false, false)
GS_SPRITE_BENCH(CT16Bilinear, 2, true, true)
GS_SPRITE_BENCH(T8Nearest, 19, false, false)
GS_SPRITE_BENCH(T8Bilinear, 19, true, true)
GS_SPRITE_BENCH(T4Nearest, 20, false, false)
GS_SPRITE_BENCH(T4Bilinear, 20, true, true)

#define GS_TRIANGLE_BENCH(name, texture)                                                                 \
  void BM_Triangles##name##_Generic(benchmark::State& s) { triangles(s, texture, Path::Generic); }         \
  void BM_Triangles##name##_Specialised(benchmark::State& s) { triangles(s, texture, Path::Specialised); } \
  void BM_Triangles##name##_Direct(benchmark::State& s) { triangles(s, texture, Path::Direct); }           \
  void BM_Triangles##name##_Reference(benchmark::State& s) { triangles(s, texture, Path::Reference); }     \
  BENCHMARK(BM_Triangles##name##_Generic)->Unit(benchmark::kMillisecond);                               \
  BENCHMARK(BM_Triangles##name##_Specialised)->Unit(benchmark::kMillisecond);                           \
  BENCHMARK(BM_Triangles##name##_Direct)->Unit(benchmark::kMillisecond);                                \
  BENCHMARK(BM_Triangles##name##_Reference)->Unit(benchmark::kMillisecond);

GS_TRIANGLE_BENCH(Gouraud, TriangleTexture::None)
GS_TRIANGLE_BENCH(TexturedStq, TriangleTexture::Nearest)
GS_TRIANGLE_BENCH(TexturedStqBilinear, TriangleTexture::Bilinear)

#define GS_BANDS_BENCH(bands)                                                                                  \
  void BM_SpriteFlatCT32_Bands##bands(benchmark::State& s) { threadedSprites(s, -1, false, bands); }           \
  void BM_SpriteCT32Bilinear_Bands##bands(benchmark::State& s) { threadedSprites(s, 0, true, bands); }         \
  void BM_TrianglesGouraud_Bands##bands(benchmark::State& s) { threadedTriangles(s, bands); }                  \
  BENCHMARK(BM_SpriteFlatCT32_Bands##bands)->Unit(benchmark::kMillisecond)->UseRealTime();                     \
  BENCHMARK(BM_SpriteCT32Bilinear_Bands##bands)->Unit(benchmark::kMillisecond)->UseRealTime();                 \
  BENCHMARK(BM_TrianglesGouraud_Bands##bands)->Unit(benchmark::kMillisecond)->UseRealTime();

GS_BANDS_BENCH(1)
GS_BANDS_BENCH(2)
GS_BANDS_BENCH(4)
GS_BANDS_BENCH(8)
GS_BANDS_BENCH(16)

// The round trip of a drain: one small sprite (64 x 32) queued, then a pixel
// read, which waits until the "GS raster" worker has drawn it. Mostly the
// hand-over between the two threads, as for a FINISH the game waits on.
void BM_DrainAfterSmallSprite(benchmark::State& state) {
  ThreadedScene scene(1);
  GsPrimitive p = screenSprite(-1, false, false);
  p.vertices[1].x = 64;
  p.vertices[1].y = 32;
  for (auto _ : state) {
    scene.backend.DrawPrimitive(p);
    benchmark::DoNotOptimize(scene.backend.ReadVram(0, 0, 10, 0, 0));
  }
}
BENCHMARK(BM_DrainAfterSmallSprite)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
