// An MPEG-2 I-frame cut into what the IPU decodes: the picture parameters
// that go into IPU_CTRL and, per slice, its bytes from the slice start code
// on with the bit count IDEC skips (start code, quantiser_scale_code,
// extra_bit_slice and the first macroblock's address increment), and the
// YCbCr decode of the same frame by the ffmpeg command converted with the
// IPU's colour rule.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ipu_fixture {

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

class BitReader {
 public:
  BitReader(const Bytes& bytes, size_t byte) : m_bytes(bytes), m_bit(8 * byte) {}
  uint32_t take(unsigned n) {
    uint32_t value = 0;
    for (unsigned i = 0; i < n; ++i, ++m_bit) {
      const size_t at = m_bit / 8;
      const unsigned bit = at < m_bytes.size() ? (m_bytes[at] >> (7 - m_bit % 8)) & 1 : 0;
      value = (value << 1) | bit;
    }
    return value;
  }
  size_t bit() const { return m_bit; }

 private:
  const Bytes& m_bytes;
  size_t m_bit;
};

struct Slice {
  Bytes bytes;             // from its start code up to the next start code
  uint32_t skipBits = 0;   // to the first macroblock_type
  uint32_t quantiserScaleCode = 0;
  uint32_t row = 0;        // slice_vertical_position - 1
};

// A slice as the tests send it to the IPU: in whole quadwords, and one more
// of zeros where the next start code would tell the slice's end.
inline Bytes sliceQuadwords(const Bytes& slice) {
  Bytes data = slice;
  data.resize((data.size() + 15) / 16 * 16 + 16, 0);
  return data;
}

struct IFrame {
  int width = 0, height = 0;
  uint32_t ctrl = 0;         // IDP, AS, IVF, QST for IPU_CTRL
  bool carriesDctType = false;
  bool customIntraMatrix = false;
  uint8_t intraMatrix[64] = {};  // as the stream sends it (scan order)
  std::vector<Slice> slices;
};

// Lays the frame's slices out one after the other at `stream`, each as
// sliceQuadwords gives it; returns where each starts (bytes from `stream`)
// and its length in quadwords.
struct PlacedSlice {
  uint32_t offset = 0, quadwords = 0;
};
inline std::vector<PlacedSlice> placeSlices(uint8_t* stream, const IFrame& frame) {
  std::vector<PlacedSlice> placed;
  uint32_t offset = 0;
  for (const Slice& slice : frame.slices) {
    const Bytes data = sliceQuadwords(slice.bytes);
    const auto quadwords = static_cast<uint32_t>(data.size() / 16);
    std::memcpy(stream + offset, data.data(), data.size());
    placed.push_back({offset, quadwords});
    offset += quadwords * 16;
  }
  return placed;
}

inline std::vector<size_t> startCodes(const Bytes& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 < b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) at.push_back(i);
  return at;
}

inline IFrame parseIFrame(const Bytes& stream) {
  IFrame frame;
  const std::vector<size_t> codes = startCodes(stream);
  for (size_t k = 0; k < codes.size(); ++k) {
    const size_t at = codes[k];
    const size_t end = k + 1 < codes.size() ? codes[k + 1] : stream.size();
    const uint8_t id = stream[at + 3];
    BitReader r(stream, at + 4);
    if (id == 0xB3) {
      frame.width = static_cast<int>(r.take(12));
      frame.height = static_cast<int>(r.take(12));
      r.take(4 + 4 + 18 + 1 + 10 + 1);
      if (r.take(1)) {
        frame.customIntraMatrix = true;
        for (uint8_t& m : frame.intraMatrix) m = static_cast<uint8_t>(r.take(8));
      }
    } else if (id == 0xB5 && (stream[at + 4] >> 4) == 8) {  // picture coding extension
      r.take(4 + 16);
      const uint32_t dcPrecision = r.take(2);
      r.take(2 + 1);
      const uint32_t framePredFrameDct = r.take(1);
      r.take(1);
      const uint32_t qScaleType = r.take(1);
      const uint32_t intraVlc = r.take(1);
      const uint32_t alternate = r.take(1);
      frame.ctrl = (dcPrecision << 16) | (alternate << 20) | (intraVlc << 21) | (qScaleType << 22);
      frame.carriesDctType = framePredFrameDct == 0;
    } else if (id >= 0x01 && id <= 0xAF) {
      Slice slice;
      slice.row = id - 1u;
      slice.quantiserScaleCode = r.take(5);
      while (r.take(1)) r.take(8);  // extra_information_slice
      const uint32_t increment = r.take(1);  // the first macroblock at column 0 has increment 1: '1'
      (void)increment;
      slice.skipBits = static_cast<uint32_t>(r.bit() - 8 * at);
      slice.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                         stream.begin() + static_cast<std::ptrdiff_t>(end));
      frame.slices.push_back(std::move(slice));
    }
  }
  return frame;
}

inline int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// RGBA of a yuv420p frame with the IPU's integer colour rule and nearest chroma.
inline Bytes ipuColours(const Bytes& yuv, int width, int height) {
  Bytes rgba(static_cast<size_t>(width) * height * 4);
  const uint8_t* y = yuv.data();
  const uint8_t* cb = y + width * height;
  const uint8_t* cr = cb + (width / 2) * (height / 2);
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const int l = 149 * (y[j * width + i] - 16);
      const int b = cb[(j / 2) * (width / 2) + i / 2] - 128;
      const int r = cr[(j / 2) * (width / 2) + i / 2] - 128;
      uint8_t* p = rgba.data() + (static_cast<size_t>(j) * width + i) * 4;
      p[0] = static_cast<uint8_t>(clampByte((l + 204 * r + 64) >> 7));
      p[1] = static_cast<uint8_t>(clampByte((l - 50 * b - 104 * r + 64) >> 7));
      p[2] = static_cast<uint8_t>(clampByte((l + 258 * b + 64) >> 7));
      p[3] = 0x80;
    }
  }
  return rgba;
}

}  // namespace ipu_fixture
