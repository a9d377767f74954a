// An MPEG-2 video decoder of the kind a port or homebrew program writes
// around the IPU: the EE side (here the test) walks the headers, reads the
// macroblock header's symbols with VDEC and its fixed fields with FDEC, has
// BDEC decode each macroblock's blocks into RAW16, and adds the motion
// compensated prediction itself. Frame pictures with frame prediction (the
// encoder's progressive output, with or without interlaced DCT); pictures
// come out in display order as planar YCbCr 4:2:0.
#pragma once

#include "ipu_fixture.h"
#include "ipu_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace ipu_driver {

using ipu_fixture::Bytes;
namespace media = velk::media;

// Chroma planes are half the luma size in both directions, rounded down. A default Frame has width
// 0, which the decoder reads as no picture open.
struct Frame {
  int width = 0, height = 0;
  Bytes y, cb, cr;
  Frame() = default;
  Frame(int w, int h)
      : width(w), height(h), y(static_cast<size_t>(w) * h), cb(static_cast<size_t>(w / 2) * (h / 2)), cr(cb.size()) {}
  Bytes planar() const {
    Bytes out = y;
    out.insert(out.end(), cb.begin(), cb.end());
    out.insert(out.end(), cr.begin(), cr.end());
    return out;
  }
};

// The IPU seen through its command register: FB accumulates the fixed-length
// bits read with FDEC, to be skipped by the next command. A slice goes into
// the input FIFO whole before its commands.
class IpuPort {
 public:
  // Must get n from 1 to 32, as n = 0 would shift a 32-bit value by 32. FDEC shows bits without
  // passing them, so n is left in m_skip for the next command: take(2) returns the top two bits of
  // the peeked word and the next command starts two bits later. Plain assignment is enough because
  // peek has just used up the earlier skip.
  uint32_t take(unsigned n) {
    const uint32_t value = peek(32) >> (32 - n);
    m_skip = n;
    return value;
  }
  // The whole result register is returned; callers keep its low 16 bits for the symbol. No skip is
  // set afterwards, since VDEC itself moves past the code it decodes.
  uint32_t vdec(media::IpuVdecTable table) {
    command(0x3000'0000u | (static_cast<uint32_t>(table) << 26));
    return media::ipuReadCmd();
  }
  void bdec(bool intra, bool resetDc, bool fieldDct, uint32_t quantiserScaleCode) {
    command(0x2000'0000u | (intra ? 1u << 27 : 0) | (resetDc ? 1u << 26 : 0) | (fieldDct ? 1u << 25 : 0) |
            (quantiserScaleCode << 16));
  }
  // BCLR comes first so that nothing left from the previous slice is decoded ahead of this one.
  void restart(const Bytes& data, uint32_t skipBits) {
    media::ipuExecuteCommand(0);  // BCLR
    ipu_support::feed(ipu_fixture::sliceQuadwords(data));
    m_skip = 0;
    // One command skips at most 32 bits here, so longer skips are worked off with FDECs whose
    // results are dropped. With 38 bits (start code 32, quantiser scale 5, a clear extra bit 1),
    // one FDEC passes 32 and the last 6 wait for the first VDEC.
    while (skipBits > 32) {
      m_skip = 32;
      peek(32);
      skipBits -= 32;
    }
    m_skip = skipBits;
  }
  uint32_t status() const { return media::ipuReadCtrl() & (media::kIpuCtrlEcd | media::kIpuCtrlScd); }

 private:
  uint32_t peek(unsigned) {
    command(0x4000'0000u);  // FDEC
    return media::ipuReadCmd();
  }
  // Pending bits go into the low bits of the command and are cleared at once, so they are skipped
  // exactly once.
  void command(uint32_t value) {
    media::ipuExecuteCommand(value | m_skip);
    m_skip = 0;
  }
  uint32_t m_skip = 0;
};

// Only a reference to the stream is kept, so the caller's bytes must outlive the decoder. Header
// fields are read straight from those bytes; from the first macroblock of a slice on, everything
// is read through the IPU.
class Decoder {
 public:
  explicit Decoder(const Bytes& stream) : m_stream(stream) {}

  // Decodes every picture; throws on a stream the IPU reports broken.
  std::vector<Frame> run() {
    ipu_support::resetIpu();
    const std::vector<size_t> codes = ipu_fixture::startCodes(m_stream);
    for (size_t k = 0; k < codes.size(); ++k) {
      const size_t at = codes[k];
      const size_t end = k + 1 < codes.size() ? codes[k + 1] : m_stream.size();
      const uint8_t id = m_stream[at + 3];
      ipu_fixture::BitReader r(m_stream, at + 4);
      if (id == 0xB3) {
        sequenceHeader(r);
      } else if (id == 0x00) {
        // Must run before m_type is overwritten, because the finished picture's own type decides
        // whether it is output or kept as a reference.
        finishPicture();
        r.take(10);
        m_type = r.take(3);
      } else if (id == 0xB5 && (m_stream[at + 4] >> 4) == 8) {
        pictureCodingExtension(r);
      } else if (id >= 0x01 && id <= 0xAF) {
        slice(id, at, end, r);
      }
    }
    finishPicture();
    // The newest reference is held back until another one arrives, so the last one has to be
    // flushed here.
    if (m_anchor) m_out.push_back(*m_anchor);
    return std::move(m_out);
  }

  // Coded macroblocks only; those passed over by an address increment are counted by skipped().
  size_t macroblocks() const { return m_macroblocks; }
  size_t skipped() const { return m_skipped; }
  uint32_t typesSeen() const { return m_typesSeen; }  // kIpuMb* bits of every macroblock
  bool fieldDctSeen() const { return m_fieldDctSeen; }
  size_t predictionsOutside() const { return m_outside; }

 private:
  void sequenceHeader(ipu_fixture::BitReader& r) {
    m_width = static_cast<int>(r.take(12));
    m_height = static_cast<int>(r.take(12));
    // Passes over the 38 bits between the picture size and the flag for the intra matrix.
    r.take(4 + 4 + 18 + 1 + 10 + 1);
    uint8_t intra[64], nonIntra[64];
    const bool loadIntra = r.take(1) != 0;
    if (loadIntra)
      for (uint8_t& m : intra) m = static_cast<uint8_t>(r.take(8));
    const bool loadNonIntra = r.take(1) != 0;
    if (loadNonIntra)
      for (uint8_t& m : nonIntra) m = static_cast<uint8_t>(r.take(8));
    // Matrices go in by SETIQ, in the stream's order.
    if (loadIntra) setMatrix(intra, 0);
    if (loadNonIntra) setMatrix(nonIntra, 1u << 27);
  }
  void setMatrix(const uint8_t matrix[64], uint32_t nonIntraBit) {
    // Clears the input FIFO so that SETIQ takes these 64 bytes and not leftovers of a slice.
    media::ipuExecuteCommand(0);
    ipu_support::feed(Bytes(matrix, matrix + 64));
    media::ipuExecuteCommand(0x5000'0000u | nonIntraBit);
  }
  void pictureCodingExtension(ipu_fixture::BitReader& r) {
    r.take(4);  // extension_start_code_identifier
    for (auto& direction : m_fCode)
      for (uint32_t& f : direction) f = r.take(4);
    const uint32_t dcPrecision = r.take(2);
    // Picture structure 3 is a frame picture; the values for single fields are refused.
    if (r.take(2) != 3) throw std::runtime_error("field pictures are not handled by this driver");
    r.take(1);
    m_framePredFrameDct = r.take(1) != 0;
    r.take(1);
    const uint32_t qScaleType = r.take(1), intraVlc = r.take(1), alternate = r.take(1);
    // Uses the m_type read from the picture header, which therefore has to come before this
    // extension.
    media::ipuWriteCtrl((dcPrecision << 16) | (alternate << 20) | (intraVlc << 21) | (qScaleType << 22) |
                        (m_type << media::kIpuCtrlPctShift));
    // Opens the picture: its nonzero width is what makes finishPicture act, and place writes into
    // its planes.
    m_current = Frame(m_width, m_height);
  }
  void finishPicture() {
    if (m_current.width == 0) return;
    if (m_type == 3) {
      m_out.push_back(std::move(m_current));
    } else {
      // Output as a copy, because the same frame stays on as the forward reference for the B
      // pictures that follow.
      if (m_anchor) m_out.push_back(*m_anchor);
      m_previous = std::move(m_anchor);
      m_anchor = std::make_unique<Frame>(std::move(m_current));
    }
    // Moving a Frame leaves its width in place, so without this reset a second call would take the
    // emptied picture for a finished one.
    m_current = Frame();
  }

  void slice(uint8_t id, size_t at, size_t end, ipu_fixture::BitReader& r) {
    m_qsc = r.take(5);
    while (r.take(1)) r.take(8);
    m_port.restart(
        Bytes(m_stream.begin() + static_cast<std::ptrdiff_t>(at), m_stream.begin() + static_cast<std::ptrdiff_t>(end)),
        static_cast<uint32_t>(r.bit() - 8 * at));
    const int columns = (m_width + 15) / 16;
    // Starts one macroblock before the row, so that an increment of 1 lands on its first column.
    // With 45 columns and id 3 this is 89, and the first macroblock gets address 90.
    int address = (id - 1) * columns - 1;
    std::fill(&m_pmv[0][0], &m_pmv[0][0] + 4, 0);
    bool resetDc = true;
    uint32_t previousType = 0;
    for (bool first = true;; first = false) {
      int increment = 0;
      for (;;) {
        // The increment may take several codes: each escape adds 33 and stuffing adds nothing, so
        // an escape followed by 2 means 35.
        const uint32_t value = m_port.vdec(media::IpuVdecTable::MacroblockAddressIncrement) & 0xFFFF;
        // Equality demands that the error bit is clear; an error reported along with a start code
        // goes on to check and throws.
        if (m_port.status() == media::kIpuCtrlScd) return;  // the slice's end
        check("macroblock address increment");
        if (value == media::kIpuMbaEscape) {
          increment += 33;
        } else if (value != media::kIpuMbaStuffing) {
          increment += static_cast<int>(value);
          break;
        }
      }
      // In the first macroblock the increment only gives the position, so nothing counts as
      // skipped. Later, from address 10 an increment of 3 skips 11 and 12 and codes 13. Skipping
      // also restarts DC prediction for the next intra macroblock.
      if (!first) {
        for (int k = 1; k < increment; ++k) skippedMacroblock(address + k, previousType);
        if (increment > 1) resetDc = true;
      }
      address += increment;
      const uint32_t type = m_port.vdec(media::IpuVdecTable::MacroblockType) & 0xFFFF;
      check("macroblock type");
      m_typesSeen |= type;
      const bool motion = (type & (media::kIpuMbMotionForward | media::kIpuMbMotionBackward)) != 0;
      // Order matters from here to the vectors: motion type, DCT type and quantiser scale follow
      // each other in the stream. The first two are present only when the picture does not fix
      // them, so reading them otherwise would shift all later bits.
      if (motion && !m_framePredFrameDct && m_port.take(2) != 2)
        throw std::runtime_error("only frame motion is handled by this driver");
      bool fieldDct = false;
      if (!m_framePredFrameDct && (type & (media::kIpuMbIntra | media::kIpuMbPattern))) fieldDct = m_port.take(1) != 0;
      m_fieldDctSeen |= fieldDct;
      // The new scale stays in force for the following macroblocks until another one or the next
      // slice replaces it.
      if (type & media::kIpuMbQuant) m_qsc = m_port.take(5);
      ++m_macroblocks;
      if (type & media::kIpuMbIntra) {
        std::fill(&m_pmv[0][0], &m_pmv[0][0] + 4, 0);
        m_port.bdec(true, resetDc, fieldDct, m_qsc);
        check("intra blocks");
        // The next intra macroblock continues from this one's DC values, unless a skipped or
        // non-intra one comes between.
        resetDc = false;
        const Bytes raw = ipu_support::drain();
        if (raw.size() != media::kIpuRaw16Bytes) throw std::runtime_error("BDEC gave no macroblock");
        place(address, raw, nullptr);
      } else {
        resetDc = true;
        if (type & media::kIpuMbMotionForward) readVector(0);
        if (type & media::kIpuMbMotionBackward) readVector(1);
        // A P macroblock without a forward vector is still predicted from the reference, at the
        // same position; zeroing the predictor provides that vector, and the forward bit is added
        // below.
        if (m_type == 2 && !(type & media::kIpuMbMotionForward)) std::fill(&m_pmv[0][0], &m_pmv[0][0] + 4, 0);
        uint8_t prediction[media::kIpuRaw8Bytes];
        predict(address, m_type == 2 ? (type | media::kIpuMbMotionForward) : type, prediction);
        // Stays all zero when no blocks are coded, so the prediction is placed unchanged.
        Bytes raw(media::kIpuRaw16Bytes, 0);
        if (type & media::kIpuMbPattern) {
          m_port.bdec(false, false, fieldDct, m_qsc);
          check("non-intra blocks");
          raw = ipu_support::drain();
          if (raw.size() != media::kIpuRaw16Bytes) throw std::runtime_error("BDEC gave no macroblock");
        }
        place(address, raw, prediction);
      }
      previousType = type;
    }
  }

  // Called after each VDEC and BDEC, before the result is used, so that a broken code ends the
  // decode.
  void check(const char* what) {
    if (m_port.status() & media::kIpuCtrlEcd) throw std::runtime_error(std::string("the IPU found a broken ") + what);
  }

  // One motion vector (horizontal then vertical) in half pels, predicted
  // from the previous one, for direction s (0 forward, 1 backward).
  void readVector(int s) {
    for (int r = 0; r < 2; ++r) {
      const auto code = static_cast<int16_t>(m_port.vdec(media::IpuVdecTable::MotionCode) & 0xFFFF);
      check("motion code");
      const uint32_t rSize = m_fCode[s][r] - 1;
      int delta = code;
      // With rSize 0 the code is the whole difference and no residual bits follow, which also
      // keeps take from being called with 0.
      if (rSize != 0 && code != 0) {
        const int residual = static_cast<int>(m_port.take(rSize));
        // With rSize 2, code -3 and residual 1, the size is (2 << 2) + 1 + 1 = 10, so delta is
        // -10.
        delta = ((std::abs(code) - 1) << rSize) + residual + 1;
        if (code < 0) delta = -delta;
      }
      // Vectors wrap around within this range. For rSize 2 it is -64 to 63: a predictor of -60
      // with delta -10 gives -70, which becomes 58.
      const int low = -(16 << rSize), high = (16 << rSize) - 1, range = 32 << rSize;
      int vector = m_pmv[s][r] + delta;
      if (vector < low) vector += range;
      if (vector > high) vector -= range;
      m_pmv[s][r] = vector;
    }
  }

  void skippedMacroblock(int address, uint32_t previousType) {
    ++m_skipped;
    uint8_t prediction[media::kIpuRaw8Bytes];
    if (m_type == 2) {
      // A skipped P macroblock copies the reference at its own position and resets the predictor.
      // A skipped B macroblock instead reuses the previous macroblock's directions and the current
      // vectors.
      std::fill(&m_pmv[0][0], &m_pmv[0][0] + 4, 0);
      predict(address, media::kIpuMbMotionForward, prediction);
    } else {
      predict(address, previousType, prediction);
    }
    place(address, Bytes(media::kIpuRaw16Bytes, 0), prediction);
  }

  // The prediction of a macroblock as RAW8 (Y, Cb, Cr): forward from the
  // older reference, backward from the newer, their average when both.
  void predict(int address, uint32_t type, uint8_t out[]) {
    const bool forward = (type & media::kIpuMbMotionForward) != 0;
    const bool backward = (type & media::kIpuMbMotionBackward) != 0;
    // While a B picture is decoded, m_anchor already holds the later reference, so forward
    // prediction uses the one before it. A P picture predicts from m_anchor itself.
    const Frame* forwardRef = m_type == 3 ? m_previous.get() : m_anchor.get();
    const Frame* backwardRef = m_anchor.get();
    uint8_t a[media::kIpuRaw8Bytes], b[media::kIpuRaw8Bytes];
    if (forward) predictFrom(*forwardRef, address, m_pmv[0], a);
    if (backward) predictFrom(*backwardRef, address, m_pmv[1], b);
    for (uint32_t i = 0; i < media::kIpuRaw8Bytes; ++i)
      out[i] = forward && backward ? static_cast<uint8_t>((a[i] + b[i] + 1) >> 1) : forward ? a[i] : b[i];
  }
  void predictFrom(const Frame& ref, int address, const int vector[2], uint8_t out[]) {
    const int columns = (m_width + 15) / 16;
    // With 45 columns, address 91 is column 1 of row 2, so x is 16 and y is 32.
    const int x = (address % columns) * 16, y = (address / columns) * 16;
    block(ref.y, ref.width, ref.height, x, y, vector[0], vector[1], 16, out);
    // Chroma vectors are half the luma ones, rounded towards zero.
    block(ref.cb, ref.width / 2, ref.height / 2, x / 2, y / 2, vector[0] / 2, vector[1] / 2, 8, out + 256);
    block(ref.cr, ref.width / 2, ref.height / 2, x / 2, y / 2, vector[0] / 2, vector[1] / 2, 8, out + 320);
  }
  // A conforming stream's vectors stay inside the reference; the edge is
  // repeated for the others, which are counted.
  void block(const Bytes& plane, int w, int h, int x, int y, int vx, int vy, int size, uint8_t* out) {
    // The shift rounds down and the low bit adds the half: -3 gives -2 plus one half, which is
    // -1.5 pels. A half step reads one more column or row, hence the added low bit in the bounds
    // test. Each plane is tested separately, so one macroblock prediction can count up to three
    // times.
    const int left = x + (vx >> 1), top = y + (vy >> 1);
    if (left < 0 || top < 0 || left + size + (vx & 1) > w || top + size + (vy & 1) > h) ++m_outside;
    const auto at = [&](int i, int j) {
      return static_cast<int>(plane[static_cast<size_t>(std::clamp(j, 0, h - 1)) * w + std::clamp(i, 0, w - 1)]);
    };
    const int ix = x + (vx >> 1), iy = y + (vy >> 1), hx = vx & 1, hy = vy & 1;
    for (int j = 0; j < size; ++j) {
      for (int i = 0; i < size; ++i) {
        // If only one direction has a half step, s is the neighbour in that direction, so p and s
        // suffice for either case. Averages round up at the half: 10 and 13 give 12.
        const int p = at(ix + i, iy + j), q = at(ix + i + hx, iy + j), r = at(ix + i, iy + j + hy),
                  s = at(ix + i + hx, iy + j + hy);
        out[j * size + i] = static_cast<uint8_t>(hx && hy ? (p + q + r + s + 2) >> 2 : hx || hy ? (p + s + 1) >> 1 : p);
      }
    }
  }

  // The reconstructed macroblock into the picture: RAW16 residual plus the
  // prediction (none for intra), saturated.
  void place(int address, const Bytes& raw, const uint8_t* prediction) {
    const int columns = (m_width + 15) / 16;
    const int x0 = (address % columns) * 16, y0 = (address / columns) * 16;
    // Index counts 16-bit samples in the order Y from 0, Cb from 256 and Cr from 320, the same
    // layout as the prediction, so one index serves both.
    const auto sample = [&](int index) {
      int16_t v;
      std::memcpy(&v, raw.data() + 2 * index, 2);
      return static_cast<uint8_t>(std::clamp(v + (prediction ? prediction[index] : 0), 0, 255));
    };
    // Samples beyond the picture are dropped when its size is not a multiple of 16: a height of
    // 1080 takes 68 rows, or 1088 lines, and the last 8 are not stored.
    for (int j = 0; j < 16; ++j)
      for (int i = 0; i < 16; ++i)
        if (x0 + i < m_width && y0 + j < m_height)
          m_current.y[static_cast<size_t>(y0 + j) * m_width + x0 + i] = sample(j * 16 + i);
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        if (x0 / 2 + i >= m_width / 2 || y0 / 2 + j >= m_height / 2) continue;
        const size_t at = static_cast<size_t>(y0 / 2 + j) * (m_width / 2) + x0 / 2 + i;
        m_current.cb[at] = sample(256 + j * 8 + i);
        m_current.cr[at] = sample(320 + j * 8 + i);
      }
    }
  }

  const Bytes& m_stream;
  IpuPort m_port;
  int m_width = 0, m_height = 0;
  uint32_t m_type = 0;  // picture_coding_type: 1 I, 2 P, 3 B
  // First index is the direction, 0 forward and 1 backward; the second is 0 horizontal and 1
  // vertical. m_pmv is indexed the same way.
  uint32_t m_fCode[2][2] = {};
  bool m_framePredFrameDct = true;
  size_t m_outside = 0;
  uint32_t m_qsc = 0;
  int m_pmv[2][2] = {};
  Frame m_current;
  std::unique_ptr<Frame> m_anchor, m_previous;
  std::vector<Frame> m_out;
  size_t m_macroblocks = 0, m_skipped = 0;
  uint32_t m_typesSeen = 0;
  bool m_fieldDctSeen = false;
};

}  // namespace ipu_driver
