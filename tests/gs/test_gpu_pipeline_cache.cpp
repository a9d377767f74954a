// vulkan-pipelines.bin: its format and checks, the replacing write, saving
// that retries after a failed write, and the round trip of the bridge's cache
// through the file between two backends.
#include "gpu_fixture.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Tests the cache at two levels: the functions that build, parse, checksum and write the file are
// called directly on byte vectors, and whole backends are then run against a real path. A backend
// gets that path through VELK_GS_GPU_CACHE, set before it is created; it reports on the file when
// it starts and saves when it ends. The outcome is read from captured stderr and from the file's
// bytes. Tests that write files each hold a TempFolder, which lasts as long as the test body.
struct TempFolder {
  // Process id and test name keep parallel runs and tests apart. It must be made inside a running
  // test, since current_test_info() is null elsewhere.
  fs::path path = fs::path(testing::TempDir()) / ("gpu-cache-" + std::to_string(::getpid()) + "-" +
                                                  testing::UnitTest::GetInstance()->current_test_info()->name());
  TempFolder() { fs::create_directories(path); }
  // This also runs when a failed ASSERT returns from the test early.
  ~TempFolder() { fs::remove_all(path); }
};

PgsDeviceIdentity someIdentity() {
  PgsDeviceIdentity id{};
  id.vendorID = 0x10005;
  id.deviceID = 7;
  id.driverVersion = 99;
  // The bytes run 0, 3, 6 up to 45, all different, so a shifted or swapped byte shows in the
  // comparison.
  for (int i = 0; i < 16; ++i) id.pipelineCacheUUID[i] = uint8_t(i * 3);
  return id;
}

TEST(GpuPipelineCacheFile, ChecksumTakesWordsThenBytes) {
  // Nine bytes make one 8-byte word and one byte left over. The word is taken little-endian, so
  // byte 1 is its lowest; each step is an XOR, then a multiply that wraps at 64 bits.
  const uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint64_t h = 0xcbf29ce484222325ull;
  h = (h ^ 0x0807060504030201ull) * 0x100000001b3ull;
  h = (h ^ 9) * 0x100000001b3ull;
  EXPECT_EQ(pipelineCacheChecksum(nine, 9), h);
  // With length 0 the pointer may be null, and the start value comes back unchanged.
  EXPECT_EQ(pipelineCacheChecksum(nullptr, 0), 0xcbf29ce484222325ull);
}

TEST(GpuPipelineCacheFile, WholeFilesLoadAndDamagedOnesDoNot) {
  const PgsDeviceIdentity id = someIdentity();
  const std::vector<uint8_t> payload = {'b', 'l', 'o', 'b', 1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> file = buildPipelineCacheFile(id, payload.data(), payload.size());
  // A 64-byte header, then the payload as it is: 74 bytes here.
  ASSERT_EQ(file.size(), 64 + payload.size());
  std::vector<uint8_t> out;
  PgsDeviceIdentity read{};
  EXPECT_EQ(parsePipelineCacheFile(file, &id, out, &read), PipelineCacheState::Loaded);
  EXPECT_EQ(out, payload);
  EXPECT_EQ(std::memcmp(&read, &id, sizeof id), 0);

  PgsDeviceIdentity other = id;
  // The last byte of the UUID is changed, so a comparison that stops early would miss it. The file
  // itself is whole, hence OtherDevice and not Damaged.
  other.pipelineCacheUUID[15] ^= 1;
  EXPECT_EQ(parsePipelineCacheFile(file, &other, out), PipelineCacheState::OtherDevice);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The identity is right in each of these, so the refusal has to come from the file's own checks.
  std::vector<Case> damaged;
  damaged.push_back({"header only (payload size 0)", buildPipelineCacheFile(id, nullptr, 0)});
  damaged.push_back({"shorter than a header", std::vector<uint8_t>(file.begin(), file.begin() + 63)});
  std::vector<uint8_t> cut = file;
  cut.pop_back();
  damaged.push_back({"one payload byte missing", cut});
  std::vector<uint8_t> magic = file;
  magic[0] = 'X';
  damaged.push_back({"magic", magic});
  std::vector<uint8_t> version = file;
  version[8] = 2;
  damaged.push_back({"version", version});
  std::vector<uint8_t> flipped = file;
  // Byte 70 is payload byte 6 (70 - 64), which turns from 3 into 0x43. The sizes still agree, so
  // only the checksum can tell.
  flipped[70] ^= 0x40;
  damaged.push_back({"checksum", flipped});
  for (const Case& c : damaged)
    EXPECT_EQ(parsePipelineCacheFile(c.bytes, &id, out), PipelineCacheState::Damaged) << c.what;
  // No bytes at all count as no file, unlike the 63 bytes above, which count as a damaged one.
  EXPECT_EQ(parsePipelineCacheFile({}, &id, out), PipelineCacheState::NoFile);
}

TEST(GpuPipelineCacheFile, PathFromTheSwitchOrTheCacheFolder) {
  // "0" turns the file off, which an empty path expresses; an empty switch further down acts like
  // an unset one and takes the cache folder.
  EXPECT_EQ(resolvePipelineCachePath("0", "/cache"), "");
  EXPECT_EQ(resolvePipelineCachePath("/tmp/x.bin", "/cache"), "/tmp/x.bin");
  EXPECT_EQ(resolvePipelineCachePath("", "/cache"), "/cache/vulkan-pipelines.bin");
  EXPECT_EQ(resolvePipelineCachePath(nullptr, "/cache"), "/cache/vulkan-pipelines.bin");
  EXPECT_EQ(resolvePipelineCachePath(nullptr, ""), "");
}

TEST(GpuPipelineCacheFile, AFailedWriteKeepsTheOldFile) {
  TempFolder folder;
  // The folder "sub" does not exist yet, so the first write has to create it.
  const std::string path = (folder.path / "sub" / "vulkan-pipelines.bin").string();
  std::string error;
  ASSERT_TRUE(writeFileReplacing(path, {1, 2, 3}, error)) << error;
  EXPECT_EQ(readFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
  // The temporary name taken by a folder: the write fails, the file stays.
  fs::create_directories(path + ".tmp");
  EXPECT_FALSE(writeFileReplacing(path, {4, 5}, error));
  // The error names the temporary file: the new bytes go there first, and the old file is not
  // touched until they are complete.
  EXPECT_EQ(error, "no se pudo escribir " + path + ".tmp");
  EXPECT_EQ(readFileBytes(path), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(GpuPipelineCache, AFailedSaveIsTriedAgain) {
  TempFolder folder;
  // A plain file takes the name the cache's folder needs, so neither the folder nor the file in it
  // can be made.
  const std::string blocked = (folder.path / "blocked").string();
  { std::ofstream(blocked) << "a file, not a folder"; }
  ScopedEnvironment env{{"VELK_GS_GPU_CACHE", (blocked + "/vulkan-pipelines.bin").c_str()}};
  GPU_BACKEND(backend);
  GSGpuBackend::Impl& impl = backend->impl();
  testing::internal::CaptureStderr();
  // The save runs on the backend's worker; the checks that follow rely on runOnWorker returning
  // only after it is done.
  impl.runOnWorker([&] { impl.saveVulkanPipelineCache(); });
  const std::string failed = testing::internal::GetCapturedStderr();
  EXPECT_NE(failed.find("[gs:gpu] no se pudo guardar la cache de pipelines: no se pudo escribir"), std::string::npos)
      << failed;
  EXPECT_EQ(impl.savedCacheSize, 0u) << "a size recorded before the write would stop every later save";
  // Once the folder can be written, the same cache is saved.
  fs::remove(blocked);
  testing::internal::CaptureStderr();
  impl.runOnWorker([&] { impl.saveVulkanPipelineCache(); });
  const std::string saved = testing::internal::GetCapturedStderr();
  EXPECT_NE(saved.find("[gs:gpu] cache de pipelines guardada: " + blocked + "/vulkan-pipelines.bin ("),
            std::string::npos)
      << saved;
  // The size is recorded only now, after a write that succeeded.
  EXPECT_GT(impl.savedCacheSize, 0u);
  EXPECT_TRUE(fs::exists(blocked + "/vulkan-pipelines.bin"));
}

// One backend's life with the cache file: a composed picture (both bridge
// programs built), then the end, which saves. The lines it wrote.
std::string runWithCache(const std::string& path, bool& ran) {
  ScopedEnvironment env{{"VELK_GS_GPU_CACHE", path.c_str()}};
  testing::internal::CaptureStderr();
  std::string error;
  {
    // The backend lives in this inner block because its end does the saving: it must be destroyed
    // before the captured text is fetched, or the save's lines would be lost.
    std::unique_ptr<GSGpuBackend> backend = createGpuGsBackend(VANTOR_LIBRARY, error);
    ran = backend != nullptr;
    if (backend) {
      GsDisplayRequest r;
      r.pmode = 1;
      // Buffer 0, 10 units of 64 pixels wide, which is 640. The display below matches it: (2559 +
      // 1) / 4 = 640 pixels by 447 + 1 = 448 lines.
      r.dispfb1 = uint64_t(10) << 9;
      r.display1 = uint64_t(3) << 23 | uint64_t(2559) << 32 | uint64_t(447) << 44;
      backend->requestScanOut(r);
      backend->WaitIdle();
    }
  }
  // If no backend was made, `error` holds the reason, and the caller shows it when it skips.
  return testing::internal::GetCapturedStderr() + error;
}

TEST(GpuPipelineCache, RoundTripThroughTheFile) {
  TempFolder folder;
  const std::string path = (folder.path / "vulkan-pipelines.bin").string();
  bool ran = false;
  const std::string first = runWithCache(path, ran);
  if (!ran) GTEST_SKIP() << first;
  EXPECT_NE(first.find("[gs:gpu] cache de pipelines " + path + ": todavia no existe"), std::string::npos) << first;
  EXPECT_NE(first.find("[gs:gpu] cache de pipelines guardada: " + path), std::string::npos) << first;
  const std::vector<uint8_t> saved = readFileBytes(path);
  std::vector<uint8_t> payload;
  PgsDeviceIdentity identity{};
  // A null identity accepts a file from any device; the identity read from it is used below to
  // forge another device's file.
  ASSERT_EQ(parsePipelineCacheFile(saved, nullptr, payload, &identity), PipelineCacheState::Loaded);

  // The next run takes the blob: the bridge serialises the same cache, so it
  // is never written again.
  const std::string second = runWithCache(path, ran);
  EXPECT_NE(second.find("[gs:gpu] cache de pipelines " + path + ": cargada"), std::string::npos) << second;
  EXPECT_EQ(second.find("cache de pipelines guardada"), std::string::npos) << second;
  EXPECT_EQ(readFileBytes(path), saved);

  // The same blob labelled with another device's identity is not used, and the
  // file is rewritten with this device's.
  PgsDeviceIdentity other = identity;
  other.pipelineCacheUUID[15] ^= 1;
  std::string error;
  // The file is rebuilt around the changed identity, so its size and checksum are right and only
  // the device differs.
  ASSERT_TRUE(writeFileReplacing(path, buildPipelineCacheFile(other, payload.data(), payload.size()), error));
  const std::string third = runWithCache(path, ran);
  EXPECT_NE(third.find("[gs:gpu] cache de pipelines " + path + ": de otra GPU o de otro driver: se descarta"),
            std::string::npos)
      << third;
  EXPECT_NE(third.find("cache de pipelines guardada"), std::string::npos) << third;
  // The pipelines were built anew, yet the file must equal the first one byte for byte.
  EXPECT_EQ(readFileBytes(path), saved);

  // A damaged file is said so and replaced.
  std::vector<uint8_t> damaged = saved;
  // The last byte is payload, so the identity still matches and the checksum fails. XOR with 1
  // changes the byte whatever it was.
  damaged.back() ^= 1;
  ASSERT_TRUE(writeFileReplacing(path, damaged, error));
  const std::string fourth = runWithCache(path, ran);
  EXPECT_NE(fourth.find(": danada: se descarta"), std::string::npos) << fourth;
  EXPECT_EQ(readFileBytes(path), saved);
}

}  // namespace
