// Frame rates from the video's sequence headers, as display times in vblank
// periods (the game's movie pacing runs on the vblank clock).

#include "mpeg_decoder.h"

namespace velk::media {
namespace {

// frame_rate_code 1-8: the frame period is A / C microseconds.
struct FrameRate {
  uint64_t a;
  uint64_t c;
};
constexpr FrameRate kFrameRates[9] = {
    {0, 0},        {1001000000, 24000}, {1000000, 24}, {1000000, 25},    {1001000000, 30000},
    {1000000, 30}, {1000000, 50},       {1001000000, 60000}, {1000000, 60},
};

bool isSequenceHeader(const uint8_t* b) { return b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB3; }
bool namesFrameRate(int code) { return code >= 1 && code <= 8; }

}  // namespace

int64_t mpegFrameDuration(int frameRateCode, int extensionN, int extensionD, uint32_t vblankPeriodUs) {
  if (!namesFrameRate(frameRateCode) || vblankPeriodUs == 0) return 0;
  const FrameRate rate = kFrameRates[frameRateCode];
  // A x 2^32 x (d + 1) passes 64 bits for the 1001-based rates: 128-bit sums.
  using Wide = unsigned __int128;
  const Wide e = Wide{vblankPeriodUs} * static_cast<Wide>(extensionN + 1) * rate.c;
  const Wide scaled = (Wide{rate.a} << 32) * static_cast<Wide>(extensionD + 1);
  const Wide duration = (scaled + e / 2) / e;
  if (duration <= static_cast<Wide>(kMpegOneVblank)) return kMpegOneVblank;
  return static_cast<int64_t>(duration);
}

int64_t mpegScanFrameDuration(const std::vector<uint8_t>& window, uint32_t vblankPeriodUs) {
  const size_t size = window.size();
  if (size < 8) return 0;
  const uint8_t* b = window.data();
  size_t header = size;
  for (size_t i = size - 8 + 1; i-- > 0;) {
    if (isSequenceHeader(b + i) && namesFrameRate(b[i + 7] & 0x0F)) {
      header = i;
      break;
    }
  }
  if (header == size) return 0;
  const int code = b[header + 7] & 0x0F;
  int64_t duration = mpegFrameDuration(code, 0, 0, vblankPeriodUs);
  // The sequence extension that follows scales the rate by (n + 1) / (d + 1).
  for (size_t j = header + 8; j + 11 <= size; ++j) {
    if (b[j] != 0 || b[j + 1] != 0 || b[j + 2] != 1) continue;
    if (b[j + 3] == 0xB3) break;
    if (b[j + 3] == 0xB5 && (b[j + 4] >> 4) == 1) {
      const uint8_t extension5 = b[j + 4 + 5];
      duration = mpegFrameDuration(code, (extension5 >> 5) & 3, extension5 & 0x1F, vblankPeriodUs);
      break;
    }
  }
  return duration;
}

int64_t mpegFindUsableSequenceHeader(const uint8_t* b, size_t count) {
  for (size_t i = 0; i + 8 <= count; ++i) {
    if (!isSequenceHeader(b + i)) continue;
    const unsigned width = (static_cast<unsigned>(b[i + 4]) << 4) | (b[i + 5] >> 4);
    const unsigned height = (static_cast<unsigned>(b[i + 5] & 0x0F) << 8) | b[i + 6];
    if (width != 0 && height != 0 && namesFrameRate(b[i + 7] & 0x0F)) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace velk::media
