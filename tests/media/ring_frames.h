#pragma once
// Frames written straight into an output ring, as a producer at exactly 1:1
// would: `count` frames of one left and one right sample after those it
// holds.

#include <velkRuntime/media/spu2_output.h>

#include <cstdint>

namespace spu2_test {

inline void fillRing(velk::media::Spu2OutputRing& ring, uint32_t count, int16_t left = 1000, int16_t right = -1000) {
  uint64_t position = ring.writeIndex.load();
  for (uint32_t i = 0; i < count; ++i, ++position)
    ring.slots[position % velk::media::kOutputRingFrames].store(static_cast<uint16_t>(left) |
                                                                (uint32_t{static_cast<uint16_t>(right)} << 16));
  ring.writeIndex.store(position);
}

}  // namespace spu2_test
