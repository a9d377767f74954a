// The pipeline cache: a blob made by one context is taken by the next only
// when it comes from the same device and driver; the cache functions may be
// called from a second thread while the context draws.
#include "bridge_fixture.h"

#include <atomic>
#include <thread>

namespace {

// A context whose cache holds both programs (the composition program is
// built by the first step that composes: a picture larger than its one
// circuit; one that the circuit fills is the scan-out's alone), and its blob.
std::vector<uint8_t> fullCacheBlob(PgsContext* ctx) {
  PgsPrivRegs regs{};
  regs.PMODE = 1;
  regs.DISPFB1 = dispfb(0, 10, 0);
  regs.DISPLAY1 = display(64, 64);
  const PgsComposeInfo info{36, 1, 0, 80, 64, 64, 0, 64, 0};
  EXPECT_EQ(pgs_vsync_composed(ctx, &regs, 0, PGS_SCAN_DEFAULT, &info), 1);
  uint64_t size = 0;
  const uint8_t* blob = static_cast<const uint8_t*>(pgs_get_pipeline_cache(ctx, &size));
  if (!blob) return {};
  EXPECT_EQ(size, pgs_get_pipeline_cache_size(ctx));
  return std::vector<uint8_t>(blob, blob + size);
}

PgsCreateInfo infoWith(const PgsDeviceIdentity& identity, const std::vector<uint8_t>& blob) {
  PgsCreateInfo info{};
  info.size = sizeof info;
  info.superSampling = 1;
  info.vendorID = identity.vendorID;
  info.deviceID = identity.deviceID;
  info.driverVersion = identity.driverVersion;
  std::memcpy(info.pipelineCacheUUID, identity.pipelineCacheUUID, 16);
  info.cacheData = blob.data();
  info.cacheSize = blob.size();
  return info;
}

TEST(BridgeCache, BlobIsTakenOnlyFromTheSameDevice) {
  VANTOR_CONTEXT(first, nullptr);
  const std::vector<uint8_t> blob = fullCacheBlob(first.get());
  ASSERT_FALSE(blob.empty());
  PgsDeviceIdentity identity{};
  pgs_get_device_identity(first.get(), &identity);

  struct Case {
    const char* what;
    int change;  // -1 none, else the byte of the identity record to change
    bool taken;
  } cases[] = {{"same device", -1, true},
               {"last UUID byte differs", 12 + 15, false},
               {"other driver version", 8, false},
               {"other vendor", 0, false}};
  for (const Case& c : cases) {
    PgsDeviceIdentity other = identity;
    if (c.change >= 0) reinterpret_cast<uint8_t*>(&other)[c.change] ^= 1;
    const PgsCreateInfo info = infoWith(other, blob);
    VANTOR_CONTEXT(next, &info);
    // A new context builds only the scan-out program; a taken blob has it
    // build the composition program too, so it serialises the same blob.
    uint64_t size = 0;
    const uint8_t* again = static_cast<const uint8_t*>(pgs_get_pipeline_cache(next.get(), &size));
    ASSERT_NE(again, nullptr) << c.what;
    EXPECT_EQ(size == blob.size() && std::memcmp(again, blob.data(), size) == 0, c.taken) << c.what;
  }
}

TEST(BridgeCache, CacheIsReadSafelyFromASecondThread) {
  VANTOR_CONTEXT(ctx, nullptr);
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    while (!stop) {
      uint64_t size = 0;
      if (pgs_get_pipeline_cache(ctx.get(), &size)) {
        EXPECT_GT(size, 0u);
      }
      (void)pgs_get_pipeline_cache_size(ctx.get());
    }
  });
  const std::vector<uint8_t> blob = fullCacheBlob(ctx.get());
  stop = true;
  saver.join();
  EXPECT_FALSE(blob.empty());
}

}  // namespace
