// vulkan-pipelines.bin of any bytes, read as the GS GPU worker reads it at
// start-up: a whole file gives back exactly its payload and the device it
// names, anything else is "damaged" and hands nothing to the driver. With
// the first byte odd, the size and checksum fields are first made to fit the
// rest (a file damaged only where its checksum cannot tell), so that the
// fuzzer gets past them.
#include "fuzz_support.h"
#include "gs/gpu_backend.h"

#include <vantor/pgs.h>

#include <cstring>
#include <vector>

namespace {

void put64(std::vector<uint8_t>& file, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) file[at + i] = uint8_t(value >> (8 * i));
}

bool sameIdentity(const PgsDeviceIdentity& a, const PgsDeviceIdentity& b) {
  return a.vendorID == b.vendorID && a.deviceID == b.deviceID && a.driverVersion == b.driverVersion &&
         std::memcmp(a.pipelineCacheUUID, b.pipelineCacheUUID, 16) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<uint8_t> file(data + 1, data + size);
  constexpr size_t kHeader = 64;
  if ((data[0] & 1) && file.size() >= kHeader) {
    put64(file, 48, file.size() - kHeader);
    put64(file, 56, pipelineCacheChecksum(file.data() + kHeader, file.size() - kHeader));
  }
  std::vector<uint8_t> payload = {1, 2, 3};
  PgsDeviceIdentity identity{};
  const PipelineCacheState state = parsePipelineCacheFile(file, nullptr, payload, &identity);
  if (state != PipelineCacheState::Loaded) {
    FUZZ_CHECK(payload.empty(), "a file not loaded hands nothing on");
    FUZZ_CHECK(state != PipelineCacheState::OtherDevice, "no device is expected here");
    return 0;
  }
  FUZZ_CHECK(file.size() > kHeader && payload.size() == file.size() - kHeader &&
                 std::memcmp(payload.data(), file.data() + kHeader, payload.size()) == 0,
             "the payload is the file after its header");
  // The same payload saved for the same device reads back the same, and
  // checked against that device it still loads; against another it does not.
  const std::vector<uint8_t> saved = buildPipelineCacheFile(identity, payload.data(), payload.size());
  std::vector<uint8_t> again;
  PgsDeviceIdentity againIdentity{};
  FUZZ_CHECK(parsePipelineCacheFile(saved, &identity, again, &againIdentity) == PipelineCacheState::Loaded,
             "a saved cache loads");
  FUZZ_CHECK(again == payload && sameIdentity(againIdentity, identity), "a saved cache reads back the same");
  PgsDeviceIdentity other = identity;
  other.driverVersion ^= 1;
  FUZZ_CHECK(parsePipelineCacheFile(saved, &other, again, nullptr) == PipelineCacheState::OtherDevice,
             "a cache of another driver is not loaded as this one's");
  return 0;
}
