// The four-lane samplers of the textured span forms (gs_texel_lanes.h), the
// ones both builds of the span forms use, against the scalar sampler of each
// format lane by lane: random texture sources (start blocks anywhere in GS
// memory, buffer widths up to 63, sizes 1 to 1024, every wrap mode with
// random region bounds, TEXA, both filters) and S, T, Q from ordinary values
// to the limits of the conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gs/raster/gs_sampler_inline.h"
#include "gs/raster/gs_swizzle.h"
#include "gs/raster/gs_texel_lanes.h"
#include "gs_test_util.h"

namespace {

using gs_sampling::TexFormat;

// Runs the four-lane samplers and the scalar ones on the same random input and demands equal bits.
// compareLanes fills a texture source and four independent S, T, Q triples, samples them in one
// call and then repeats each lane with the scalar template; a second test compares only the
// addresses, without reading texels. Coordinates come from this function: about one in six is a
// special value, such as 2^31, the first float too large for int32, or -2147483904, the next float
// below -2^31, and the others lie between -3 and 3. Both tests need the swizzle tables built
// first.
float randomCoordinate(GsTestRandom& r) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 2147483648.0f, -2147483904.0f, 1e-8f, -1e-8f,
                       std::numeric_limits<float>::denorm_min(), -0.0f, 0.0f, 3e9f};
  if (r.below(6) == 0) return odd[r.below(sizeof odd / sizeof odd[0])];
  return r.unit() * 6.0f - 3.0f;
}

template <TexFormat F>
void compareLanes(const uint16_t* table, uint64_t seed, int& compared) {
  // Filled once per format and then only read: new random contents for each of the 400 sources
  // would cost far more than they add.
  static GsTestVram vram = [] {
    GsTestVram v;
    GsTestRandom r(777);
    for (uint8_t& b : v.bytes) b = uint8_t(r.next());
    return v;
  }();
  uint32_t clut[256];
  for (uint64_t n = 0; n < 400; ++n) {
    // A seed for each round lets a failure be repeated alone from the number in the trace.
    GsTestRandom r(seed + n);
    for (uint32_t& c : clut) c = r.next() ^ r.next() << 16;
    GsTexSource t;
    t.vram = vram.data();
    t.swizzleTable = table;
    t.clut = clut;
    t.ta0 = uint8_t(r.next());
    t.aem = uint8_t(r.below(2));
    t.ta1 = uint8_t(r.next());
    t.tbp = r.below(16384);
    // Width 0 is included; all pages of a row then fall on the same address, and the lanes must
    // follow the scalar sampler there too.
    t.tbw = r.below(64);
    // Shifts of 0 to 10 give the powers of two from 1 to 1024; a size of 1 makes both texels of a
    // bilinear pair wrap to the same one under REPEAT.
    t.width = 1u << r.below(11);
    t.height = 1u << r.below(11);
    t.wms = uint8_t(r.below(4));
    t.wmt = uint8_t(r.below(4));
    t.minU = uint16_t(r.below(1024));
    t.maxU = uint16_t(r.below(1024));
    t.minV = uint16_t(r.below(1024));
    t.maxV = uint16_t(r.below(1024));
    t.linearFilter = uint8_t(r.below(2));
    // The aligned load and store instructions below need 16-byte alignment.
    alignas(16) float s[4], tt[4], q[4];
    for (uint32_t l = 0; l < 4; ++l) {
      s[l] = randomCoordinate(r);
      tt[l] = randomCoordinate(r);
      // Two thirds of the Q values are ordinary, 0.25 to 1.25. With special values every time, few
      // lanes would get as far as a normal texel.
      q[l] = r.below(3) ? 0.25f + r.unit() : randomCoordinate(r);
    }
    const GsTexelLanes<F> lanes(t);
    alignas(16) uint32_t got[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(got),
                    lanes(_mm_load_ps(s), _mm_load_ps(tt), _mm_load_ps(q), gsBilinearLanes));
    // Each lane has its own coordinates, so one may hold NaN while its neighbour is ordinary; a
    // special case that leaks across lanes shows up here.
    for (uint32_t l = 0; l < 4; ++l) {
      SCOPED_TRACE(testing::Message() << "seed " << seed + n << " lane " << l << " s " << s[l] << " t " << tt[l]
                                      << " q " << q[l] << " wrap " << int(t.wms) << "/" << int(t.wmt)
                                      << " bilinear " << int(t.linearFilter));
      ASSERT_EQ(got[l], gs_sampling::sample<F>(&t, s[l], tt[l], q[l], 0, 0));
      ++compared;
    }
  }
}

TEST(GsTexelLanes, EachFormatMatchesItsScalarSamplerLaneByLane) {
  buildSwizzleTables();
  int compared = 0;
  compareLanes<TexFormat::CT32>(gsSwizzleTables.ct32, 1000, compared);
  compareLanes<TexFormat::CT16>(gsSwizzleTables.ct16, 2000, compared);
  compareLanes<TexFormat::T8>(gsSwizzleTables.t8, 3000, compared);
  compareLanes<TexFormat::T4>(gsSwizzleTables.t4, 4000, compared);
  // Four formats, 400 sources, four lanes: 6400. A failed ASSERT leaves only compareLanes, not
  // this test, so the later formats still run and the count comes out short.
  EXPECT_EQ(compared, 4 * 400 * 4);
}

// The texel addresses alone, against the layout's scalar address at every
// wrapped coordinate pair of a row of texels.
TEST(GsTexelLanes, AddressesAreTheLayoutsAddresses) {
  buildSwizzleTables();
  for (uint64_t n = 0; n < 64; ++n) {
    GsTestRandom r(5000 + n);
    GsTexSource t;
    t.tbp = r.below(16384);
    t.tbw = r.below(64);
    const uint32_t y = r.below(1024);
    // Steps of four cover all 1024 columns of the row, with x in lane 0 and x + 3 in lane 3.
    for (uint32_t x = 0; x < 1024; x += 4) {
      const __m128i xs = _mm_setr_epi32(int32_t(x), int32_t(x + 1), int32_t(x + 2), int32_t(x + 3));
      const __m128i ys = _mm_set1_epi32(int32_t(y));
      alignas(16) uint32_t a32[4], a16[4], a8[4], a4[4];
      // The table has to be in the source before the lanes object is made from it, hence one
      // assignment ahead of each format.
      t.swizzleTable = gsSwizzleTables.ct32;
      _mm_store_si128(reinterpret_cast<__m128i*>(a32), GsTexelLanes<TexFormat::CT32>(t).address(xs, ys));
      t.swizzleTable = gsSwizzleTables.ct16;
      _mm_store_si128(reinterpret_cast<__m128i*>(a16), GsTexelLanes<TexFormat::CT16>(t).address(xs, ys));
      t.swizzleTable = gsSwizzleTables.t8;
      _mm_store_si128(reinterpret_cast<__m128i*>(a8), GsTexelLanes<TexFormat::T8>(t).address(xs, ys));
      t.swizzleTable = gsSwizzleTables.t4;
      _mm_store_si128(reinterpret_cast<__m128i*>(a4), GsTexelLanes<TexFormat::T4>(t).address(xs, ys));
      for (uint32_t l = 0; l < 4; ++l) {
        SCOPED_TRACE(testing::Message() << "tbp " << t.tbp << " tbw " << t.tbw << " x " << x + l << " y " << y);
        ASSERT_EQ(a32[l], swizzleAddress32(gsSwizzleTables.ct32, t.tbp, t.tbw, x + l, y));
        ASSERT_EQ(a16[l], swizzleAddress16(gsSwizzleTables.ct16, t.tbp, t.tbw, x + l, y));
        ASSERT_EQ(a8[l], swizzleAddress8(gsSwizzleTables.t8, t.tbp, t.tbw, x + l, y));
        // For T4 both sides count nibbles; the other three are byte addresses.
        ASSERT_EQ(a4[l], swizzleNibble4(gsSwizzleTables.t4, t.tbp, t.tbw, x + l, y));
      }
    }
  }
}

}  // namespace
