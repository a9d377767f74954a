// ns per pixel of full-screen sprites and of 10,000 small triangles, drawn by
// the chosen (generic) renderer and by the reference paths. The counter
// s_per_pixel prints with an SI suffix ("3.2n" is 3.2 ns per pixel).

#include <benchmark/benchmark.h>

#include <vector>

#include "gs/cpu_backend.h"

namespace {

enum class Path { Generic, Reference };

struct Scene {
  std::vector<uint8_t> vram = std::vector<uint8_t>(kGsVramBytes, 0);
  GSCpuBackend backend;
  Scene() {
    backend.Initialize(vram.data(), kGsVramBytes);
    uint32_t seed = 1;
    for (auto& b : vram) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
  }
  void draw(const GsPrimitive& p, Path path) {
    if (path == Path::Generic)
      backend.DrawPrimitive(p);
    else if (p.state.prim == 6)
      backend.drawSpriteReference(p);
    else
      backend.drawTriangleReference(p);
  }
};

GsDrawState baseState(uint8_t prim) {
  GsDrawState st;
  st.prim = prim;
  st.context.frame.fbp = 0;
  st.context.frame.fbw = 10;
  st.context.frame.psm = 0;
  st.context.zbuf.zbp = 140;
  st.context.zbuf.zpsm = 49;
  st.context.scissor = {0, 639, 0, 447};
  st.context.test = 2ull << 17;  // GEQUAL
  return st;
}

void fullScreenSprite(benchmark::State& state, uint8_t texturePsm, bool bilinear, bool blend,
                      Path path) {
  Scene scene;
  GsPrimitive p;
  p.state = baseState(6);
  p.vertexCount = 2;
  p.state.tme = 1;
  p.state.fst = 1;
  p.state.bilinear = bilinear;
  p.state.abe = blend;
  p.state.context.alpha = 0 | 1 << 2 | 0 << 4 | 1 << 6;
  GsTex0& t = p.state.context.tex0;
  t.psm = texturePsm;
  t.tbp0 = 300 * 32;
  t.tbw = 4;
  t.tw = 8;
  t.th = 8;
  t.cbp = 500 * 32;
  t.cld = 1;
  p.state.textureWidth = p.state.textureHeight = 256;
  scene.backend.LoadClut(t, GsTexClut{});
  p.vertices[0] = GsVertex{};
  p.vertices[1].x = 640;
  p.vertices[1].y = 448;
  p.vertices[1].r = p.vertices[1].g = p.vertices[1].b = p.vertices[1].a = 0x80;
  p.vertices[1].u = 256 << 4;
  p.vertices[1].v = 256 << 4;
  p.vertices[1].z = 100;
  for (auto _ : state) scene.draw(p, path);
  state.counters["s_per_pixel"] = benchmark::Counter(
      double(state.iterations()) * 640 * 448, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void smallTriangles(benchmark::State& state, bool textured, Path path) {
  Scene scene;
  std::vector<GsPrimitive> triangles(10000);
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  uint64_t pixels = 0;
  for (GsPrimitive& p : triangles) {
    p.state = baseState(3);
    p.vertexCount = 3;
    p.state.iip = 1;
    if (textured) {
      p.state.tme = 1;
      p.state.context.tex0.psm = 0;
      p.state.context.tex0.tbp0 = 300 * 32;
      p.state.context.tex0.tbw = 4;
      p.state.textureWidth = p.state.textureHeight = 256;
    }
    float x = float(next() % 620), y = float(next() % 430);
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
  for (auto _ : state)
    for (const GsPrimitive& p : triangles) scene.draw(p, path);
  state.counters["s_per_pixel"] =
      benchmark::Counter(double(state.iterations()) * double(pixels),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

#define GS_SPRITE_BENCH(name, psm, bilinear, blend)                                              \
  void BM_Sprite##name##_Generic(benchmark::State& s) {                                          \
    fullScreenSprite(s, psm, bilinear, blend, Path::Generic);                                    \
  }                                                                                              \
  void BM_Sprite##name##_Reference(benchmark::State& s) {                                        \
    fullScreenSprite(s, psm, bilinear, blend, Path::Reference);                                  \
  }                                                                                              \
  BENCHMARK(BM_Sprite##name##_Generic)->Unit(benchmark::kMillisecond);                           \
  BENCHMARK(BM_Sprite##name##_Reference)->Unit(benchmark::kMillisecond);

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

void BM_TrianglesGouraud_Generic(benchmark::State& s) { smallTriangles(s, false, Path::Generic); }
void BM_TrianglesGouraud_Reference(benchmark::State& s) { smallTriangles(s, false, Path::Reference); }
void BM_TrianglesTexturedStq_Generic(benchmark::State& s) { smallTriangles(s, true, Path::Generic); }
void BM_TrianglesTexturedStq_Reference(benchmark::State& s) {
  smallTriangles(s, true, Path::Reference);
}
BENCHMARK(BM_TrianglesGouraud_Generic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesGouraud_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesTexturedStq_Generic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrianglesTexturedStq_Reference)->Unit(benchmark::kMillisecond);

}  // namespace
