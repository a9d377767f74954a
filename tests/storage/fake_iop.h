/*
 * Answers the drive's service calls from plain public fields, so that a test sets the paths
 * beforehand and inspects RAM and event flags afterwards. Files opened here stay in the handle map
 * until closeFile removes them.
 */
#pragma once
// A fake IOP around the virtual drive: 2 MiB of RAM, host files by handle,
// event flags that remember their bits.

#include <velkRuntime/storage/virtual_cdvd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velk::iop {

class FakeIop : public CdvdServices {
 public:
  std::string hostPath(int32_t kind) override { return kind == 1 ? cdRoot : kind == 2 ? image : kind == 5 ? mods : ""; }
  uint64_t discImageOffset() override { return 0; }
  uint64_t openFile(const std::string& path) override {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return 0;
    // Counting up before use makes the first handle 1, which keeps 0 free to mean a failed open.
    files[++nextHandle] = file;
    return nextHandle;
  }
  bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) override {
    std::FILE* file = files.at(handle);
    std::fseek(file, static_cast<long>(offset), SEEK_SET);
    // A short read still succeeds; the caller learns of it from bytesRead.
    bytesRead = std::fread(destination, 1, length, file);
    return true;
  }
  void closeFile(uint64_t handle) override {
    std::fclose(files.at(handle));
    files.erase(handle);
  }
  bool isRamRange(uint32_t address, uint32_t bytes) override {
    const uint32_t physical = address & 0x1FFF'FFFF;
    // Comparing with the room left avoids a sum that could wrap: at 0x1FFFF8 eight bytes remain,
    // so 16 are refused.
    return physical < ram.size() && bytes <= ram.size() - physical;
  }
  bool copyIn(uint32_t address, const void* source, uint32_t bytes) override {
    if (!isRamRange(address, bytes)) return false;
    std::memcpy(ram.data() + (address & 0x1FFF'FFFF), source, bytes);
    return true;
  }
  std::string readString(uint32_t address, uint32_t maximum) override {
    std::string text;
    // The address indexes RAM directly here, without the mask copyIn applies, so it must already
    // be a physical one.
    for (uint32_t i = 0; i < maximum && ram[address + i]; ++i) text.push_back(static_cast<char>(ram[address + i]));
    return text;
  }
  uint8_t read8(uint32_t address) override { return ram[address]; }
  uint32_t read32(uint32_t address) override {
    uint32_t value;
    std::memcpy(&value, &ram[address], 4);
    return value;
  }
  void write32(uint32_t address, uint32_t value) override { std::memcpy(&ram[address], &value, 4); }
  int32_t createEventFlag(uint32_t attributes, uint32_t, uint32_t bits) override {
    flagAttributes = attributes;
    flagBits = bits;
    return 7;
  }
  bool setEventFlagBits(int32_t id, uint32_t bits) override {
    // Bits accumulate for each id, apart from the initial flagBits.
    setBits[id] |= bits;
    return true;
  }

  std::string cdRoot, image, mods;
  std::vector<uint8_t> ram = std::vector<uint8_t>(2u << 20, 0);
  std::map<uint64_t, std::FILE*> files;
  uint64_t nextHandle = 0;
  uint32_t flagAttributes = 0, flagBits = 0;
  std::map<int32_t, uint32_t> setBits;
};

}  // namespace velk::iop
