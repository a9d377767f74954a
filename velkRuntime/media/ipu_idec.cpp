// IDEC: the intra macroblocks of one MPEG-1 or MPEG-2 slice, from the input
// FIFO to RGB32 or RGB16 macroblocks in the output FIFO.

#include "ipu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace velk::media {
namespace {

constexpr uint32_t kReportedIdecCommands = 8;
uint32_t g_idecCommands = 0;  // under the IPU mutex

struct IdecContext {
  bool mpeg1 = false;
  bool alternateScan = false;
  bool intraVlcFormat = false;
  bool qScaleType = false;
  uint32_t intraDcPrecision = 0;
  uint32_t quantiserScaleCode = 0;
  int32_t dcPredictor[3] = {};
};

// The ordered dither of the 16-bit output.
constexpr int kDither[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};

uint32_t takeBits(IpuState& s, unsigned n) {
  const uint32_t value = s.peekBits(n);
  s.bitPointer += n;
  return value;
}

int32_t clampSample(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

bool decodeIntraBlock(IpuState& s, IdecContext& c, int component, int32_t block[64], bool& dcOnly) {
  const IpuDecodeTables& tables = ipuDecodeTables();
  std::fill(block, block + 64, 0);
  const uint32_t dcEntry = (component == 0 ? tables.dcSizeLuma : tables.dcSizeChroma)[s.peekBits(10)];
  if ((dcEntry & 0xFF) == 0) return false;
  s.bitPointer += dcEntry & 0xFF;
  const uint32_t size = dcEntry >> 16;
  if (size != 0) {
    int32_t differential = static_cast<int32_t>(takeBits(s, size));
    if ((differential >> (size - 1)) == 0) differential = differential + 1 - (1 << size);
    c.dcPredictor[component] += differential;
  }
  block[0] = (8 >> c.intraDcPrecision) * c.dcPredictor[component];
  dcOnly = true;
  int32_t mismatch = block[0];

  const uint8_t* scan = c.alternateScan ? kIpuAlternateScan : kIpuZigzagScan;
  const int32_t q = c.mpeg1       ? static_cast<int32_t>(c.quantiserScaleCode)
                    : c.qScaleType ? kIpuNonLinearQuantiserScale[c.quantiserScaleCode]
                                   : 2 * static_cast<int32_t>(c.quantiserScaleCode);
  const std::vector<uint32_t>& table = c.intraVlcFormat ? tables.dctTableOne : tables.dctTableZero;
  uint32_t n = 0;
  for (;;) {
    const uint32_t entry = table[s.peekBits(16)];
    if ((entry & 0xFF) == 0) return false;
    s.bitPointer += entry & 0xFF;
    uint32_t run = (entry >> 8) & 0xFF;
    int32_t level = static_cast<int16_t>(entry >> 16);
    if (run == kIpuRunEndOfBlock) {
      if (!c.mpeg1 && (mismatch & 1) == 0) {
        block[63] ^= 1;
        dcOnly = false;
      }
      return true;
    }
    if (run == kIpuRunEscape) {
      run = takeBits(s, 6);
      if (c.mpeg1) {
        level = static_cast<int8_t>(takeBits(s, 8));
        if (level == 0) {
          level = static_cast<int32_t>(takeBits(s, 8));
        } else if (level == -128) {
          level = static_cast<int32_t>(takeBits(s, 8)) - 256;
        }
      } else {
        level = static_cast<int32_t>(takeBits(s, 12) << 20) >> 20;
      }
    } else if (takeBits(s, 1)) {
      level = -level;
    }
    n += run + 1;
    if (n > 63) return false;
    const int32_t v = std::abs(level) * s.intraMatrix[n] * q;
    int32_t r = 0;
    if (c.mpeg1) {
      r = v >> 3;
      if (r != 0 && (r & 1) == 0) r -= 1;
    } else {
      r = v >> 4;
    }
    if (level < 0) r = -r;
    r = clampSample(r, -2048, 2047);
    block[scan[n]] = r;
    mismatch += r;
    dcOnly = false;
  }
}

void convertMacroblock(IpuState& s, const uint8_t y[256], const uint8_t cb[64], const uint8_t cr[64], bool rgb16,
                       bool dither) {
  const size_t at = s.outFifo.size();
  s.outFifo.resize(at + (rgb16 ? 512 : 1024), 0);
  uint8_t* out = s.outFifo.data() + at;
  for (int u = 0; u < 16; ++u) {
    for (int w = 0; w < 16; ++w) {
      const int32_t luma = 149 * (y[u * 16 + w] - 16);
      const int32_t blue = cb[(u / 2) * 8 + w / 2] - 128;
      const int32_t red = cr[(u / 2) * 8 + w / 2] - 128;
      int32_t r = clampSample((luma + 204 * red + 64) >> 7, 0, 255);
      int32_t g = clampSample((luma - 50 * blue - 104 * red + 64) >> 7, 0, 255);
      int32_t b = clampSample((luma + 258 * blue + 64) >> 7, 0, 255);
      const auto below = [&](uint32_t threshold) {
        return r < static_cast<int32_t>(threshold) && g < static_cast<int32_t>(threshold) &&
               b < static_cast<int32_t>(threshold);
      };
      const uint8_t alpha = below(s.th0) ? 0 : below(s.th1) ? 0x40 : 0x80;
      if (!rgb16) {
        uint8_t* pixel = out + (u * 16 + w) * 4;
        pixel[0] = static_cast<uint8_t>(r);
        pixel[1] = static_cast<uint8_t>(g);
        pixel[2] = static_cast<uint8_t>(b);
        pixel[3] = alpha;
        continue;
      }
      if (dither) {
        const int d = kDither[u % 4][w % 4];
        r = clampSample(r + d, 0, 255);
        g = clampSample(g + d, 0, 255);
        b = clampSample(b + d, 0, 255);
      }
      const uint16_t packed = static_cast<uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) |
                                                    (alpha != 0 ? 0x8000 : 0));
      std::memcpy(out + (u * 16 + w) * 2, &packed, 2);
    }
  }
}

}  // namespace

void ipuIdct8x8(const int32_t coefficients[64], bool dcOnly, uint8_t* destination, size_t stride) {
  if (dcOnly) {
    const int32_t value =
        clampSample(static_cast<int32_t>(std::floor(coefficients[0] * 0.125 + 0.5)), 0, 255);
    for (int row = 0; row < 8; ++row) std::memset(destination + row * stride, value, 8);
    return;
  }
  const auto& c = ipuDecodeTables().idctBasis;
  float t[8][8];
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0;
      for (int k = 0; k < 8; ++k) sum += static_cast<float>(coefficients[r * 8 + k]) * c[k][x];
      t[r][x] = sum;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float sum = 0;
      for (int k = 0; k < 8; ++k) sum += t[k][x] * c[k][y];
      destination[y * stride + x] =
          static_cast<uint8_t>(clampSample(static_cast<int32_t>(std::floor(sum + 0.5f)), 0, 255));
    }
  }
}

void ipuIdec(IpuState& s, uint32_t command) {
  IdecContext c;
  c.mpeg1 = (s.ctrl & kIpuCtrlMp1) != 0;
  c.alternateScan = (s.ctrl & kIpuCtrlAs) != 0;
  c.intraVlcFormat = (s.ctrl & kIpuCtrlIvf) != 0;
  c.qScaleType = (s.ctrl & kIpuCtrlQst) != 0;
  c.intraDcPrecision = (s.ctrl >> 16) & 3;
  c.quantiserScaleCode = (command >> 16) & 0x1F;
  const bool carriesDctType = (command & (1u << 24)) != 0;
  const bool dither = (command & (1u << 26)) != 0;
  const bool rgb16 = (command & (1u << 27)) != 0;
  const int32_t predictorStart = 1 << (7 + c.intraDcPrecision);
  std::fill(std::begin(c.dcPredictor), std::end(c.dcPredictor), predictorStart);
  s.bitPointer += command & 0x3F;
  const IpuDecodeTables& tables = ipuDecodeTables();

  uint32_t macroblocks = 0;
  uint8_t y[256], cb[64], cr[64];
  int32_t block[64];
  bool broken = false;
  for (;; ++macroblocks) {
    if (macroblocks != 0) {
      // The slice ends where no address increment follows (a start code, or
      // the end of the data).
      uint32_t escapes = 0;
      uint32_t increment = 0;
      for (;;) {
        const uint32_t entry = s.availableBits() < 24 ? 0 : tables.mbaIncrement[s.peekBits(11)];
        if ((entry & 0xFF) == 0) break;
        s.bitPointer += entry & 0xFF;
        const uint32_t value = entry >> 16;
        if (value == kIpuMbaEscape) {
          escapes += 33;
        } else if (value != kIpuMbaStuffing) {
          increment = value;
          break;
        }
      }
      if (increment == 0) {
        s.ctrl = (s.ctrl | kIpuCtrlScd) & ~kIpuCtrlEcd;
        break;
      }
      if (increment + escapes > 1) std::fill(std::begin(c.dcPredictor), std::end(c.dcPredictor), predictorStart);
    }
    bool withQuantiser = false;
    if (takeBits(s, 1) == 0) {
      if (takeBits(s, 1) == 0) {
        broken = true;
        break;
      }
      withQuantiser = true;
    }
    const bool fieldDct = carriesDctType && takeBits(s, 1) != 0;
    if (withQuantiser) c.quantiserScaleCode = takeBits(s, 5);
    bool dcOnly = false;
    for (int i = 0; i < 4 && !broken; ++i) {
      if (!decodeIntraBlock(s, c, 0, block, dcOnly)) {
        broken = true;
        break;
      }
      uint8_t* at = y + 8 * (i % 2) + (fieldDct ? 16 * (i / 2) : 128 * (i / 2));
      ipuIdct8x8(block, dcOnly, at, fieldDct ? 32 : 16);
    }
    for (int component = 1; component <= 2 && !broken; ++component) {
      if (!decodeIntraBlock(s, c, component, block, dcOnly)) {
        broken = true;
        break;
      }
      ipuIdct8x8(block, dcOnly, component == 1 ? cb : cr, 8);
    }
    if (broken) break;
    convertMacroblock(s, y, cb, cr, rgb16, dither);
  }
  if (broken) {
    s.ctrl = (s.ctrl | kIpuCtrlEcd) & ~kIpuCtrlScd;
    if (ipuMayReport(s)) {
      std::fprintf(stderr, "[ipu] IDEC: flujo no valido tras %u macrobloques (bit %zu de %zu)\n", macroblocks,
                   static_cast<size_t>(s.bitPointer), 8 * s.inFifo.size());
    }
  }
  if (g_idecCommands < kReportedIdecCommands) {
    ++g_idecCommands;
    std::fprintf(stderr, "[ipu] IDEC: %u macrobloques (ctrl=0x%08x cmd=0x%08x)\n", macroblocks, s.ctrl, command);
  }
}

}  // namespace velk::media
