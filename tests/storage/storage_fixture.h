#pragma once
// A guest machine for the storage handlers: a runtime with its 64 MB of RAM,
// one register context, and a temporary folder published as the host, CD
// and memory-card roots (cards in <tmp>/cards/mc0 and mc1).

#include <velkRuntime/core/ps2_runtime.h>
#include <velkRuntime/stubs/ps2_stubs.h>

#include "../support/storage_folders.h"
#include "../support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temporary.path();
    ASSERT_FALSE(root.empty());
    std::filesystem::create_directories(root / "host");
    std::filesystem::create_directories(root / "cd");
    test_support::publishStorageFolders(root, "cd");
    ASSERT_TRUE(runtime.memory.initialize());
    rdram = runtime.memory.getRDRAM();
    resetR5900Context(ctx);
    ctx.gpr[kRegSp].u64[0] = 0x1F0'0000;
  }
  void TearDown() override { mount(nullptr); }

  // Slots 0-7: a0-a3, t0-t3.
  void args(std::initializer_list<uint32_t> words) {
    for (int slot = 0; slot < 8; ++slot) ctx.gpr[kRegA0 + slot] = GuestQuad{};
    int slot = 0;
    for (uint32_t word : words) ctx.gpr[kRegA0 + slot++].u64[0] = word;
  }
  int64_t call(GuestFunction handler) {
    handler(rdram, &ctx, &runtime);
    return ctx.gpr[kRegV0].s64[0];
  }
  int64_t call(GuestFunction handler, std::initializer_list<uint32_t> words) {
    args(words);
    return call(handler);
  }

  uint8_t* host(uint32_t address) { return ps2_stubs::stubGuestPointer(rdram, address); }
  void putBytes(uint32_t address, const void* bytes, size_t count) { std::memcpy(host(address), bytes, count); }
  void putString(uint32_t address, const std::string& text) { putBytes(address, text.c_str(), text.size() + 1); }
  std::string getString(uint32_t address) { return reinterpret_cast<const char*>(host(address)); }
  uint32_t word(uint32_t address) {
    uint32_t value;
    std::memcpy(&value, host(address), 4);
    return value;
  }
  static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // An ISO 9660 image of a folder made by xorriso; false when xorriso is missing.
  static bool makeImage(const std::filesystem::path& tree, const std::filesystem::path& image) {
    const std::string xorriso = VEXRA_XORRISO;
    if (xorriso.empty() || xorriso.find("NOTFOUND") != std::string::npos) return false;
    const std::string command =
        xorriso + " -as mkisofs -quiet -V TEST -o " + image.string() + " " + tree.string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  // Mounts an image as boot would (no mods overlay), or unmounts with null.
  static void mount(std::shared_ptr<velk::iop::IsoImage> image) {
    velk::storage::publishMountedDisc({[image] { return image; }, [] { return nullptr; }});
  }

  test_support::TempFolder temporary{"vexra-storage-"};
  std::filesystem::path root;
  PS2Runtime runtime;
  R5900Context ctx{};
  uint8_t* rdram = nullptr;
};
