// The block layer that IDEC and BDEC share: the coefficients of one 8x8
// block (intra with its DC differential, or non-intra), their
// dequantisation, and the inverse transform into 8-bit or RAW16 samples.

#include "ipu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velk::media {
namespace {

int32_t clampValue(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

int32_t quantiserScale(const IdecContext& c) {
  return c.mpeg1        ? static_cast<int32_t>(c.quantiserScaleCode)
         : c.qScaleType ? kIpuNonLinearQuantiserScale[c.quantiserScaleCode]
                        : 2 * static_cast<int32_t>(c.quantiserScaleCode);
}

// The escape's level: 12 signed bits in MPEG-2; in MPEG-1 one signed byte,
// widened by a second byte after 0 (positive) or -128 (negative).
int32_t escapeLevel(IpuState& s, bool mpeg1) {
  if (!mpeg1) return static_cast<int32_t>(s.takeBits(12) << 20) >> 20;
  const int32_t level = static_cast<int8_t>(s.takeBits(8));
  if (level == 0) return static_cast<int32_t>(s.takeBits(8));
  if (level == -128) return static_cast<int32_t>(s.takeBits(8)) - 256;
  return level;
}

// The run/level pairs up to end of block, dequantised into the block by
// scan position; `last` is the position of the previous coefficient (0 after
// an intra DC, -1 before a non-intra block's first). The reconstruction rule
// differs only in its numerator: intra 2 |level|, non-intra 2 |level| + 1,
// over the matrix entry and the quantiser scale (/32 in MPEG-2, /16 in
// MPEG-1 where even values move one step towards zero). MPEG-2's mismatch
// control toggles the last coefficient when the sum is even.
bool decodeCoefficients(IpuState& s, const IdecContext& c, bool intra, int32_t block[64], int32_t last,
                        int32_t mismatch, bool& dcOnly) {
  const IpuDecodeTables& tables = ipuDecodeTables();
  const uint8_t* scan = c.alternateScan ? kIpuAlternateScan : kIpuZigzagScan;
  const uint8_t* matrix = intra ? s.intraMatrix : s.nonIntraMatrix;
  const int32_t q = quantiserScale(c);
  const std::vector<uint32_t>& table = intra && c.intraVlcFormat ? tables.dctTableOne : tables.dctTableZero;
  const int32_t bias = intra ? 0 : 1;
  const unsigned shift = c.mpeg1 ? 4 : 5;
  for (bool first = !intra;; first = false) {
    uint32_t run = 0;
    int32_t level = 0;
    if (first && s.peekBits(1) == 1) {
      // A non-intra block's first coefficient: '1s' is run 0, level 1.
      s.bitPointer += 1;
      level = 1;
    } else {
      const uint32_t entry = table[s.peekBits(16)];
      if ((entry & 0xFF) == 0) return false;
      s.bitPointer += entry & 0xFF;
      run = (entry >> 8) & 0xFF;
      level = static_cast<int16_t>(entry >> 16);
      if (run == kIpuRunEndOfBlock) {
        if (!c.mpeg1 && (mismatch & 1) == 0) {
          block[63] ^= 1;
          dcOnly = false;
        }
        return true;
      }
    }
    if (run == kIpuRunEscape) {
      run = s.takeBits(6);
      level = escapeLevel(s, c.mpeg1);
    } else if (s.takeBits(1)) {
      level = -level;
    }
    last += static_cast<int32_t>(run) + 1;
    if (last > 63) return false;
    const int32_t v = (2 * std::abs(level) + bias) * matrix[last] * q;
    int32_t r = v >> shift;
    if (c.mpeg1 && r != 0 && (r & 1) == 0) r -= 1;
    if (level < 0) r = -r;
    r = clampValue(r, -2048, 2047);
    block[scan[last]] = r;
    mismatch += r;
    dcOnly = false;
  }
}

// The inverse transform's samples before clamping: the exact separable
// transform in single precision, rounded to nearest.
void idctSamples(const int32_t coefficients[64], int32_t samples[64]) {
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
      samples[y * 8 + x] = static_cast<int32_t>(std::floor(sum + 0.5f));
    }
  }
}

int32_t dcSample(const int32_t coefficients[64]) {
  return static_cast<int32_t>(std::floor(coefficients[0] * 0.125 + 0.5));
}

}  // namespace

IdecContext ipuDecodeContext(const IpuState& s, uint32_t command) {
  IdecContext c;
  c.mpeg1 = (s.ctrl & kIpuCtrlMp1) != 0;
  c.alternateScan = (s.ctrl & kIpuCtrlAs) != 0;
  c.intraVlcFormat = (s.ctrl & kIpuCtrlIvf) != 0;
  c.qScaleType = (s.ctrl & kIpuCtrlQst) != 0;
  c.intraDcPrecision = (s.ctrl >> 16) & 3;
  c.quantiserScaleCode = (command >> 16) & 0x1F;
  std::fill(std::begin(c.dcPredictor), std::end(c.dcPredictor), ipuDcPredictorStart(c));
  return c;
}

int32_t ipuDcPredictorStart(const IdecContext& c) { return 1 << (7 + c.intraDcPrecision); }

bool ipuDecodeIntraBlock(IpuState& s, IdecContext& c, int component, int32_t block[64], bool& dcOnly) {
  const IpuDecodeTables& tables = ipuDecodeTables();
  std::fill(block, block + 64, 0);
  const uint32_t dcEntry = (component == 0 ? tables.dcSizeLuma : tables.dcSizeChroma)[s.peekBits(10)];
  if ((dcEntry & 0xFF) == 0) return false;
  s.bitPointer += dcEntry & 0xFF;
  const uint32_t size = dcEntry >> 16;
  if (size != 0) {
    int32_t differential = static_cast<int32_t>(s.takeBits(size));
    if ((differential >> (size - 1)) == 0) differential = differential + 1 - (1 << size);
    c.dcPredictor[component] += differential;
  }
  block[0] = (8 >> c.intraDcPrecision) * c.dcPredictor[component];
  dcOnly = true;
  return decodeCoefficients(s, c, true, block, 0, block[0], dcOnly);
}

bool ipuDecodeNonIntraBlock(IpuState& s, const IdecContext& c, int32_t block[64]) {
  std::fill(block, block + 64, 0);
  bool dcOnly = false;
  return decodeCoefficients(s, c, false, block, -1, 0, dcOnly);
}

void ipuIdct8x8(const int32_t coefficients[64], bool dcOnly, uint8_t* destination, size_t stride) {
  if (dcOnly) {
    const auto value = static_cast<uint8_t>(clampValue(dcSample(coefficients), 0, 255));
    for (int row = 0; row < 8; ++row) std::memset(destination + row * stride, value, 8);
    return;
  }
  int32_t samples[64];
  idctSamples(coefficients, samples);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x)
      destination[y * stride + x] = static_cast<uint8_t>(clampValue(samples[y * 8 + x], 0, 255));
  }
}

void ipuIdct8x8Raw16(const int32_t coefficients[64], bool dcOnly, int16_t* destination, size_t stride) {
  if (dcOnly) {
    const auto value = static_cast<int16_t>(clampValue(dcSample(coefficients), -256, 255));
    for (int row = 0; row < 8; ++row) std::fill(destination + row * stride, destination + row * stride + 8, value);
    return;
  }
  int32_t samples[64];
  idctSamples(coefficients, samples);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      destination[y * stride + x] = static_cast<int16_t>(clampValue(samples[y * 8 + x], -256, 255));
    }
  }
}

size_t ipuLumaBlockOffset(int block, bool fieldDct) {
  return 8 * static_cast<size_t>(block % 2) + (fieldDct ? 16 : 128) * static_cast<size_t>(block / 2);
}

size_t ipuLumaBlockStride(bool fieldDct) { return fieldDct ? 32 : 16; }

bool ipuStartCodeFollows(const IpuState& s) { return s.peekBits(kIpuStartCodeBits) == 0; }

void ipuSetStreamStatus(IpuState& s, uint32_t bits) { s.ctrl = (s.ctrl & ~(kIpuCtrlEcd | kIpuCtrlScd)) | bits; }

}  // namespace velk::media
