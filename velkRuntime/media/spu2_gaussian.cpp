// The voices' gaussian interpolation table.
//
// The chip interpolates between the four latest decoded samples with weights
// g[0xFF - i], g[0x1FF - i], g[0x100 + i] and g[i] (oldest to newest) for the
// fraction i/256 of the way from the second to the third sample. The table
// is the Blackman-windowed sinc the sound processors of this family are
// documented with: for k = i + 0.5 (i = 0..511),
//   r(k) = sin(pi k 2.048 / 1024) / k * (0.42 + 0.5 cos(2 pi k / 1023) + 0.08 cos(4 pi k / 1023)),
// stored reversed (entry 511 is the centre, entry 0 the far tail) and scaled
// so that the table adds up to 128 x 0x7F80. The two lookups i and 0xFF - i
// use the same four entries, so the table falls into 128 groups of four; each
// group is scaled to 0x7F80 exactly and rounded by largest remainder, so
// every interpolation's weights add up to 0x7F80 (32,640) and a constant
// signal keeps its level to within one part in 256. The result is within one
// of the chip's own table at its documented entries (-1 in the far tail,
// 4,807 and 4,871 at entries 255 and 256, 22,963 at the centre: this one has
// 0, 4,807, 4,871 and 22,962).

#include "media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace velk::media {
namespace {

constexpr int kEntries = 512;
constexpr double kWeightSum = 0x7F80;

std::array<int16_t, kEntries> buildTable() {
  std::array<double, kEntries> raw{};
  double total = 0.0;
  for (int i = 0; i < kEntries; ++i) {
    const double k = 0.5 + i;
    const double sinc = std::sin(std::numbers::pi * k * 2.048 / 1024.0) / k;
    const double window = 0.42 + 0.5 * std::cos(std::numbers::pi * k * 2.0 / 1023.0) +
                          0.08 * std::cos(std::numbers::pi * k * 4.0 / 1023.0);
    raw[kEntries - 1 - i] = sinc * window;
    total += sinc * window;
  }
  for (double& value : raw) value *= 128.0 * kWeightSum / total;

  std::array<int16_t, kEntries> table{};
  for (int i = 0; i < 128; ++i) {
    const int index[4] = {0xFF - i, 0x1FF - i, 0x100 + i, i};
    double groupSum = 0.0;
    for (int j : index) groupSum += raw[j];
    double scaled[4];
    int32_t floors[4];
    int32_t floorSum = 0;
    for (int n = 0; n < 4; ++n) {
      scaled[n] = raw[index[n]] * kWeightSum / groupSum;
      floors[n] = static_cast<int32_t>(std::floor(scaled[n]));
      floorSum += floors[n];
    }
    int order[4] = {0, 1, 2, 3};
    std::stable_sort(std::begin(order), std::end(order),
                     [&](int a, int b) { return scaled[a] - floors[a] > scaled[b] - floors[b]; });
    for (int n = 0; n < static_cast<int>(kWeightSum) - floorSum; ++n) ++floors[order[n]];
    for (int n = 0; n < 4; ++n) table[index[n]] = static_cast<int16_t>(floors[n]);
  }
  return table;
}

}  // namespace

const int16_t* spu2GaussianTable() {
  static const std::array<int16_t, kEntries> table = buildTable();
  return table.data();
}

}  // namespace velk::media
