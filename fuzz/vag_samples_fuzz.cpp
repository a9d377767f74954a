// A VAG sound sample (from the disc, or captured from the game's SPU2
// uploads) on any bytes: it decodes to 28 samples per whole frame the header
// promises and the buffer holds, or is refused with its outputs untouched.
#include "fuzz_support.h"

#include "media/media.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<int16_t> samples = {1, 2, 3};
  uint32_t rate = 12345;
  const bool decoded = velk::media::decodeVag(data, size, samples, rate);
  if (!decoded) {
    FUZZ_CHECK(samples.size() == 3 && samples[2] == 3 && rate == 12345, "a refused file changes nothing");
    return 0;
  }
  FUZZ_CHECK(size >= 48, "a decoded file holds its header");
  FUZZ_CHECK(rate != 0, "a decoded file has a rate");
  const uint64_t declared = (uint64_t(uint32_t(data[12]) << 24 | data[13] << 16 | data[14] << 8 | data[15]) + 15) / 16;
  const uint64_t frames = std::min<uint64_t>(declared, (size - 48) / 16);
  FUZZ_CHECK(samples.size() == frames * 28,
             "28 samples per frame: " + std::to_string(samples.size()) + " for " + std::to_string(frames));
  return 0;
}
