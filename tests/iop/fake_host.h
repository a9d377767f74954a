// An IopHost over a small block of EE memory, for the facade and service
// tests: it records what the IOP side logs, asks of the memory cards and of
// the sound player.
#pragma once

#include "iop/iop.h"

#include <cstring>
#include <string>
#include <vector>

// Stands in for the host under the facade and the services. Accesses to EE memory go through `at`,
// which turns a bad range into a failed call, while logs, card requests and sound calls are
// appended to public lists for the tests to read. Files, heap, scratch memory and EE functions
// answer as absent, which sends module loads to their HLE providers.
struct FakeIopHost : velk::iop::IopHost {
  static constexpr uint32_t kBase = 0x10'0000;
  // Covers 0x10'0000 to 0x10'FFFF; other addresses fail.
  std::vector<uint8_t> ee = std::vector<uint8_t>(0x1'0000, 0);
  std::vector<std::pair<velk::iop::IopLogLevel, std::string>> logs;
  std::vector<velk::iop::McCommandRequest> cardRequests;
  std::vector<int32_t> cardResults;  // answers in turn, then 0
  struct SoundCall {
    uint32_t sid, rpc;
    velk::iop::EeBufferRange send, receive;
  };
  std::vector<SoundCall> soundCalls;
  // Counts successful writeEeMemory calls, even of length 0. Zeroing and setWord leave it alone.
  uint32_t eeWrites = 0;

  // Compares by subtraction so that a huge length cannot wrap around. Four bytes at 0x10'FFFC fit,
  // five return null.
  uint8_t* at(uint32_t address, uint64_t length) {
    if (address < kBase || address - kBase > ee.size() || length > ee.size() - (address - kBase)) return nullptr;
    return ee.data() + (address - kBase);
  }
  // Gives 0 outside the block, so a test cannot tell a bad address from a stored 0.
  uint32_t word(uint32_t address) {
    uint32_t value = 0;
    if (uint8_t* p = at(address, 4)) std::memcpy(&value, p, 4);
    return value;
  }
  void setWord(uint32_t address, uint32_t value) {
    if (uint8_t* p = at(address, 4)) std::memcpy(p, &value, 4);
  }

  bool readEeMemory(uint32_t address, void* destination, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (!p) return false;
    // memcpy must not get a null pointer even for zero bytes, and a caller with nothing to copy
    // may pass one.
    if (length) std::memcpy(destination, p, length);
    return true;
  }
  bool writeEeMemory(uint32_t address, const void* source, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (!p) return false;
    ++eeWrites;
    if (length) std::memcpy(p, source, length);
    return true;
  }
  bool zeroEeMemory(uint32_t address, uint64_t length) override {
    uint8_t* p = at(address, length);
    if (!p) return false;
    std::memset(p, 0, length);
    return true;
  }
  bool translateEeAddress(uint32_t, uint32_t& offset) override {
    offset = 0;
    return false;
  }
  uint32_t allocEeScratch(int32_t) override { return 0; }
  uint32_t allocEeHeap(uint32_t, uint32_t) override { return 0; }
  void freeEeHeap(uint32_t) override {}
  void onSoundRemoteCall(uint32_t sid, uint32_t rpc, velk::iop::EeBufferRange send,
                         velk::iop::EeBufferRange receive) override {
    soundCalls.push_back({sid, rpc, send, receive});
  }
  std::string hostPath(velk::iop::HostPathKind) override { return {}; }
  std::string resolveHostPath(std::string_view) override { return {}; }
  uint64_t openFile(std::string_view) override { return 0; }
  bool fileSize(uint64_t, uint64_t& size) override {
    size = 0;
    return false;
  }
  bool readFile(uint64_t, uint64_t, void*, uint64_t, uint64_t& bytesRead) override {
    bytesRead = 0;
    return false;
  }
  void closeFile(uint64_t) override {}
  int32_t memoryCardCommand(const velk::iop::McCommandRequest& request) override {
    // Recorded before the answer is chosen, so a request shows up even when no result was queued.
    cardRequests.push_back(request);
    if (cardResults.empty()) return 0;
    const int32_t result = cardResults.front();
    cardResults.erase(cardResults.begin());
    return result;
  }
  bool hasEeFunction(uint32_t) override { return false; }
  bool reservedCall(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t* value) override {
    if (value) *value = 0;
    return false;
  }
  void log(velk::iop::IopLogLevel level, std::string_view message) override {
    // Copies the text, because the view need not outlive the call.
    logs.emplace_back(level, std::string(message));
  }
};
