// The picture codecs at the game's own picture size: a 640 x 448 RGBA
// picture (what the presenter hands over) scaled and coded to the stream's
// 598 x 448 (4:3 at the source height), and the guest's decoding back to
// RGBA. The pictures move like a race seen from behind the car: a sky
// gradient, a road whose stripes run towards the viewer, a textured verge
// and a few cars that drift across, so the encoder sees motion every frame
// and the figures are those of a real stream rather than of a still.
//
// Counters: pictures/s is what one thread sustains; ms/picture its cost.
// The stream needs 50 pictures a second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "netplay/codecs.h"

namespace velk::netplay {
namespace {

constexpr uint32_t kSourceWidth = 640, kSourceHeight = 448;
constexpr int kSceneFrames = 50;

uint32_t rgba(int r, int g, int b) {
  const auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(r) | c(g) << 8 | c(b) << 16 | 0xFF000000u;
}

// Frame `t` of the scene.
std::vector<uint8_t> racePicture(int t) {
  std::vector<uint32_t> pixels(size_t(kSourceWidth) * kSourceHeight);
  const int horizon = 170;
  uint32_t noise = 0x9E3779B9u;
  for (uint32_t y = 0; y < kSourceHeight; ++y) {
    for (uint32_t x = 0; x < kSourceWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      uint32_t& p = pixels[size_t(y) * kSourceWidth + x];
      if (int(y) < horizon) {
        p = rgba(60 + int(y) / 3, 110 + int(y) / 3, 200 + int(y) / 6);
        continue;
      }
      const double depth = double(int(y) - horizon + 1);
      const double half = depth * 1.6;  // half the road's width at this row
      const double centre = 320 + 40 * std::sin(t * 0.05 + depth * 0.01);
      const double dx = std::abs(double(x) - centre);
      const int stripe = int(std::floor(4000.0 / depth + t * 2.0)) & 1;
      if (dx < half) {
        const int grey = 90 + int(noise >> 28);
        p = (dx > half * 0.9 && stripe) ? rgba(220, 30, 30) : (dx < half * 0.02 && stripe) ? rgba(240, 240, 240)
                                                                                            : rgba(grey, grey, grey + 4);
      } else {
        const int green = 90 + int((noise >> 26) & 31) + stripe * 12;
        p = rgba(40, green, 30);
      }
    }
  }
  // Three cars: boxes with a windscreen, drifting sideways.
  for (int car = 0; car < 3; ++car) {
    const int w = 60 - car * 14, h = 36 - car * 8;
    const int left = 300 + int(120 * std::sin(t * 0.07 + car * 2.1)) - w / 2;
    const int top = 380 - car * 70;
    for (int y = top; y < top + h; ++y)
      for (int x = left; x < left + w; ++x) {
        if (x < 0 || y < 0 || x >= int(kSourceWidth) || y >= int(kSourceHeight)) continue;
        const bool glass = y < top + h / 3 && x > left + 6 && x < left + w - 6;
        pixels[size_t(y) * kSourceWidth + x] = glass ? rgba(30, 40, 60) : rgba(200 - car * 50, 40 + car * 60, 60);
      }
  }
  std::vector<uint8_t> bytes(pixels.size() * 4);
  for (size_t i = 0; i < pixels.size(); ++i)
    for (int c = 0; c < 4; ++c) bytes[i * 4 + c] = uint8_t(pixels[i] >> (8 * c));
  return bytes;
}

const std::vector<std::vector<uint8_t>>& scene() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    std::vector<std::vector<uint8_t>> out;
    for (int t = 0; t < kSceneFrames; ++t) out.push_back(racePicture(t));
    return out;
  }();
  return frames;
}

ImageEncoderSettings streamSettings(const char* codec) {
  const ImageSize size = imageOutputSize(kSourceHeight, 4.0f / 3.0f, 540);
  ImageEncoderSettings settings;
  settings.width = size.width;
  settings.height = size.height;
  settings.codec = codec;
  return settings;
}

void reportRate(benchmark::State& state, double seconds, uint64_t bytes) {
  const double pictures = double(state.iterations());
  state.counters["pictures/s"] = pictures / seconds;
  state.counters["ms/picture"] = seconds * 1000.0 / pictures;
  state.counters["KB/picture"] = double(bytes) / 1024.0 / pictures;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The host's side: RGBA 640 x 448 in, coded picture out (scaling, colour
// conversion and compression), a key picture every 250 as the host asks.
// Picture `n` of the scene through the encoder (the first a key picture);
// false with the benchmark skipped on an error.
bool encodeScenePicture(benchmark::State& state, ImageEncoder& encoder, int64_t n, std::vector<EncodedPicture>& out) {
  std::string error;
  if (encoder.encode(scene()[size_t(n % kSceneFrames)].data(), kSourceWidth, kSourceHeight, kSourceWidth * 4, n == 0,
                     out, error))
    return true;
  state.SkipWithError(error.c_str());
  return false;
}

bool openEncoder(benchmark::State& state, ImageEncoder& encoder, const char* codec) {
  std::string error;
  if (encoder.open(streamSettings(codec), error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

void PictureEncode(benchmark::State& state, const char* codec) {
  ImageEncoder encoder;
  if (!openEncoder(state, encoder, codec)) return;
  std::vector<EncodedPicture> out;
  uint64_t bytes = 0;
  int64_t n = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    out.clear();
    if (!encodeScenePicture(state, encoder, n, out)) return;
    for (const EncodedPicture& picture : out) bytes += picture.bytes.size();
    ++n;
  }
  reportRate(state, secondsSince(start), bytes);
}
BENCHMARK_CAPTURE(PictureEncode, libx264, "libx264")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(PictureEncode, mjpeg, "mjpeg")->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The guest's side: the coded stream of the scene back to RGBA 598 x 448.
void PictureDecode(benchmark::State& state, const char* codec) {
  ImageEncoder encoder;
  if (!openEncoder(state, encoder, codec)) return;
  std::vector<EncodedPicture> coded;
  for (int64_t t = 0; t < kSceneFrames; ++t)
    if (!encodeScenePicture(state, encoder, t, coded)) return;
  std::string error;
  NetplayVideoConfig config;
  config.codec = encoder.codecKind();
  config.width = encoder.settings().width;
  config.height = encoder.settings().height;
  config.picturesPerSecond = 50;
  config.kbps = 8000;
  config.sequence = 1;
  ImageDecoder decoder;
  if (!decoder.open(config, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::vector<uint8_t> pixels;
  uint64_t bytes = 0;
  size_t next = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The stream starts over at its key picture once it has all been read.
    if (next == coded.size()) next = 0;
    const EncodedPicture& picture = coded[next++];
    bool got = false;
    if (!decoder.decode(picture.bytes.data(), picture.bytes.size(), pixels, got, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    bytes += picture.bytes.size();
  }
  reportRate(state, secondsSince(start), bytes);
}
BENCHMARK_CAPTURE(PictureDecode, libx264, "libx264")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(PictureDecode, mjpeg, "mjpeg")->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace velk::netplay
