// The reverb heard through the engine against a reference network written
// here from the chip's rules in a plain form (its own work area, 64-bit
// arithmetic): core 1's input stream carries a pulse every 512 samples into
// the reverb only (MMIX input wet bits), so the output is the reverb alone.

#include "spu2_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace spu2_test;

namespace {

// Register values of one room: addresses (offsets into the work area) and coefficients.
struct Room {
  // In each pair index 0 is the left side and 1 the right; the two apf offsets are subtracted from
  // the apf1 and apf2 addresses.
  uint32_t apfOffset1 = 0x7D, apfOffset2 = 0x5B;
  uint32_t sameDst[2] = {0x6D8, 0x4B0}, comb1[2] = {0x5E4, 0x3B8}, comb2[2] = {0x4F0, 0x2C0};
  uint32_t sameSrc[2] = {0x3A0, 0x250}, diffDst[2] = {0x6A0, 0x480}, comb3[2] = {0x458, 0x290};
  uint32_t comb4[2] = {0x3E0, 0x210}, diffSrc[2] = {0x470, 0x2A8}, apf1[2] = {0x200, 0x1C0};
  uint32_t apf2[2] = {0x17C, 0x140};
  // Signed fractions of 0x8000, hence the shift by 15 after each product: -0x6400 is -0.78125.
  int16_t vIir = 0x70F0, vComb1 = 0x4FA8, vComb2 = -0x4320, vComb3 = 0x4410, vComb4 = -0x3EF0;
  int16_t vWall = -0x6400, vApf1 = 0x5F80, vApf2 = 0x5400, vInL = 0x7FFF, vInR = 0x6000;
};

int64_t clamp16(int64_t x) { return std::clamp<int64_t>(x, -32768, 32767); }

struct ReferenceReverb {
  Room room;
  std::vector<int16_t> area;
  // Offsets count from pos, which moves up one cell per network step, so what was written at
  // offset d is found at d - 1 in the next step.
  int64_t pos = 0;
  bool odd = false;
  int64_t heldL = 0, heldR = 0, outL = 0, outR = 0, prevL = 0, prevR = 0;

  explicit ReferenceReverb(size_t size) : area(size, 0) {}
  int64_t size() const { return static_cast<int64_t>(area.size()); }
  // The second % brings a negative sum into range: -1 in an area of 0x10000 cells is cell 0xFFFF.
  // The area must not be empty.
  int16_t& cell(int64_t offset) { return area[static_cast<size_t>(((pos + offset) % size() + size()) % size())]; }
  int64_t get(int64_t offset) { return cell(offset); }
  void put(int64_t offset, int64_t value) { cell(offset) = static_cast<int16_t>(clamp16(value)); }

  // Called once per output sample, but the network runs on every second call; the first of a pair
  // only holds its input.
  void step(int64_t wetL, int64_t wetR, int64_t& rL, int64_t& rR) {
    if (!odd) {
      heldL = wetL;
      heldR = wetR;
      odd = true;
    } else {
      odd = false;
      // The pair is averaged, then scaled: a left 19,999 beside a 0 gives 9,999, and 9,998 after
      // vInL.
      const int64_t in[2] = {((heldL + wetL) >> 1) * room.vInL >> 15, ((heldR + wetR) >> 1) * room.vInR >> 15};
      int64_t sameBefore[2], diffBefore[2];
      // Last step's results, all read before this step writes, so a destination one cell below
      // another cannot disturb them.
      for (int c = 0; c < 2; ++c) {
        sameBefore[c] = get(static_cast<int64_t>(room.sameDst[c]) - 1);
        diffBefore[c] = get(static_cast<int64_t>(room.diffDst[c]) - 1);
      }
      for (int c = 0; c < 2; ++c) {
        // A one-pole low-pass of the input plus the wall reflection: with the area still zero, an
        // input of 9,998 stores 9,998 * 0x70F0 >> 15 = 8,821.
        put(room.sameDst[c],
            sameBefore[c] + (room.vIir * ((room.vWall * get(room.sameSrc[c]) >> 15) + in[c] - sameBefore[c]) >> 15));
        // The cross reflection reads the other side.
        put(room.diffDst[c],
            diffBefore[c] + (room.vIir * ((room.vWall * get(room.diffSrc[1 - c]) >> 15) + in[c] - diffBefore[c]) >> 15));
      }
      int64_t a[2], p1[2];
      for (int c = 0; c < 2; ++c) {
        const int64_t combs = room.vComb1 * get(room.comb1[c]) + room.vComb2 * get(room.comb2[c]) +
                              room.vComb3 * get(room.comb3[c]) + room.vComb4 * get(room.comb4[c]);
        p1[c] = get(static_cast<int64_t>(room.apf1[c]) - room.apfOffset1);
        // a keeps its full width for the next loop; only the stored copy is limited to 16 bits.
        a[c] = (combs >> 15) - (room.vApf1 * p1[c] >> 15);
        put(room.apf1[c], a[c]);
      }
      int64_t b[2], p2[2];
      for (int c = 0; c < 2; ++c) {
        p2[c] = get(static_cast<int64_t>(room.apf2[c]) - room.apfOffset2);
        // The first two terms are the first all-pass's output, which feeds the second.
        b[c] = p1[c] + (room.vApf1 * a[c] >> 15) - (room.vApf2 * p2[c] >> 15);
        put(room.apf2[c], b[c]);
      }
      prevL = outL;
      prevR = outR;
      outL = clamp16(p2[0] + (room.vApf2 * b[0] >> 15));
      outR = clamp16(p2[1] + (room.vApf2 * b[1] >> 15));
      // Moved last, because every read and write of the step counts from the old base.
      pos = (pos + 1) % size();
    }
    // The mean of the last two network outputs: a rise from 0 to 1,000 gives 500, and the next
    // call, which only holds, repeats it.
    rL = (prevL + outL) >> 1;
    rR = (prevR + outR) >> 1;
  }
};

void programRoom(Spu2Fixture& f, const Room& r, uint32_t esa, uint16_t eea) {
  const uint32_t core = 0x400;
  f.address(1, kSpu2EsaHigh, esa);
  // Only the upper bits of the end: 0x000F ends the area at 0xFFFFF.
  f.write(core + kSpu2Eea, eea);
  f.address(1, 0x2E4, r.apfOffset1);
  f.address(1, 0x2E8, r.apfOffset2);
  // Left register, then index into sides; the right register is 4 higher, so {0x2F4, 1} puts comb1
  // at 0x2F4 and 0x2F8.
  const uint32_t pairs[][2] = {{0x2EC, 0}, {0x2F4, 1}, {0x2FC, 2}, {0x304, 3}, {0x30C, 4},
                               {0x314, 5}, {0x31C, 6}, {0x324, 7}, {0x32C, 8}, {0x334, 9}};
  const uint32_t* sides[] = {r.sameDst, r.comb1, r.comb2, r.sameSrc, r.diffDst,
                             r.comb3,   r.comb4, r.diffSrc, r.apf1,  r.apf2};
  for (const auto& pair : pairs) {
    f.address(1, pair[0], sides[pair[1]][0]);
    f.address(1, pair[0] + 4, sides[pair[1]][1]);
  }
  // In register order, 2 bytes apart, so the position in this list picks the register.
  const int16_t coefficients[] = {r.vIir, r.vComb1, r.vComb2, r.vComb3, r.vComb4,
                                  r.vWall, r.vApf1, r.vApf2, r.vInL, r.vInR};
  for (int i = 0; i < 10; ++i)
    f.write(0x774 + kSpu2CoreVolumeStride + 2 * i, static_cast<uint16_t>(coefficients[i]));
}

// Core 1's input stream: a pulse at position 5 of the left half and 40 of
// the right, replayed every 512 samples; heard only through the reverb.
std::vector<int16_t> runRoom(Spu2Fixture& f, uint32_t esa, uint16_t eea, uint64_t samples,
                             std::vector<int16_t>* right) {
  std::vector<uint16_t> input(1024, 0);
  // Position 5 is the second sample of a pair and 40 the first, so both the direct and the held
  // input carry a pulse.
  input[5] = 20'000;
  input[512 + 40] = static_cast<uint16_t>(-16'000);
  f.dmaWords(0x2400, input, 1);
  programRoom(f, Room{}, esa, eea);
  f.write(0x400 + kSpu2Mmix, 0x0030);  // input wet left and right only
  f.write(kSpu2BvolL + kSpu2CoreVolumeStride, 0x7FFF);
  f.write(kSpu2BvolR + kSpu2CoreVolumeStride, 0x7FFF);
  f.write(kSpu2EvolL + kSpu2CoreVolumeStride, 0x7FFF);
  f.write(kSpu2EvolR + kSpu2CoreVolumeStride, 0x5000);
  f.write(kSpu2MvolL + kSpu2CoreVolumeStride, 0x3FFF);
  f.write(kSpu2MvolR + kSpu2CoreVolumeStride, 0x3FFF);
  f.write(0x400 + kSpu2Attr, 0x0080);
  f.advanceTo(samples);
  if (right) *right = f.right;
  return f.left;
}

}  // namespace

TEST(Spu2Reverb, ImpulseResponseMatchesTheReferenceNetwork) {
  constexpr uint32_t kEsa = 0xF'0000;  // work area 0xF0000-0xFFFFF
  constexpr uint64_t kSamples = 48'000;
  Spu2Fixture f;
  std::vector<int16_t> right;
  const std::vector<int16_t> left = runRoom(f, kEsa, 0x000F, kSamples, &right);
  ASSERT_EQ(left.size(), kSamples);

  // As many cells as 0xF0000-0xFFFFF holds.
  ReferenceReverb reference(0x1'0000);
  int64_t energy = 0;
  for (uint64_t t = 0; t < kSamples; ++t) {
    const uint32_t position = t % 512;
    const int64_t inL = position == 5 ? 20'000 * 0x7FFF >> 15 : 0;
    const int64_t inR = position == 40 ? -16'000 * 0x7FFF >> 15 : 0;
    int64_t rL = 0, rR = 0;
    reference.step(clamp16(inL), clamp16(inR), rL, rR);
    // Each volume truncates in turn, EVOL then MVOL (0x3FFF counts as 0x7FFE): on the right, 1,000
    // becomes 625, then 624.
    const int64_t expectedL = clamp16(clamp16(0x7FFF * rL >> 15) * 0x7FFE >> 15);
    const int64_t expectedR = clamp16(clamp16(0x5000 * rR >> 15) * 0x7FFE >> 15);
    ASSERT_EQ(left[t], expectedL) << "sample " << t;
    ASSERT_EQ(right[t], expectedR) << "sample " << t;
    // Keeps two silent outputs from passing as a match.
    energy += expectedL * expectedL;
  }
  EXPECT_GT(energy, int64_t{1'000'000'000}) << "the room is heard";
}

TEST(Spu2Reverb, AWorkAreaOf32WordsOrLessIsSilent) {
  Spu2Fixture f;
  // ESA 0xFFFE0: the area up to 0xFFFFF is 32 words.
  const std::vector<int16_t> left = runRoom(f, 0xF'FFE0, 0x000F, 4000, nullptr);
  // Eight left pulses fall within the 4,000 samples, at the volumes of the test above, so only the
  // area's size differs.
  EXPECT_EQ(peak(left, 0, left.size()), 0);
}
