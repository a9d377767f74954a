// The SYSCALL entry of translated code, the syscall overrides mirrored into
// the guest kernel's syscall vector, the exit handlers of guest threads, and
// the vblank wait entry.
#include "guest_branch.h"
#include "ps2_runtime.h"

#include <cstring>
#include <stdexcept>

namespace {

// The guest syscall vector: the handler of number n at RAM offset
// 0x11F80 + 4n (KSEG0 0x80011F80), written only inside the first 512 KB.
constexpr uint32_t kSyscallVectorOffset = 0x11F80;
constexpr int32_t kLowestMirroredNumber = -18400;  // offset 0
constexpr int32_t kHighestMirroredNumber = 112671;  // offset 0x7FFFC
// The two words that describe where the vector is: upper and lower halves of
// its KSEG0 address, each in the low half of its word.
constexpr uint32_t kVectorHighOffset = 0x2F0;
constexpr uint32_t kVectorLowOffset = 0x2F8;

bool isMirrored(int32_t number) { return number >= kLowestMirroredNumber && number <= kHighestMirroredNumber; }
uint32_t vectorOffset(int32_t number) {
  return static_cast<uint32_t>(static_cast<int64_t>(kSyscallVectorOffset) + 4 * static_cast<int64_t>(number));
}
void writeWord(uint8_t* rdram, uint32_t offset, uint32_t value) { std::memcpy(rdram + offset, &value, 4); }

}  // namespace

bool PS2Runtime::executeSyscall(uint8_t* rdram, R5900Context* ctx, int32_t number) {
  if (ctx->inDelaySlot)
    throw std::runtime_error(
        "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block model and "
        "is structurally unsupported by the emulator.");
  const int32_t n = number != 0 ? number : static_cast<int32_t>(ctx->gpr[kRegV1].u32[0]);
  if (dispatchSyscall(n, rdram, ctx, this)) return true;
  return handleUnknownSyscall(rdram, ctx, this, number);
}

void PS2Runtime::setSyscallHandler(uint8_t* rdram, int32_t number, uint32_t handler) {
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  if (handler != 0)
    syscallOverrides[number] = handler;
  else
    syscallOverrides.erase(number);
  if (rdram && isMirrored(number)) {
    const uint32_t offset = vectorOffset(number);
    writeWord(rdram, offset, handler);
    if (handler != 0)
      patchedSyscallWords.insert(offset);
    else
      patchedSyscallWords.erase(offset);
  }
}

bool PS2Runtime::findSyscallHandler(int32_t number, uint32_t& handler) {
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  auto it = syscallOverrides.find(number);
  if (it == syscallOverrides.end()) return false;
  handler = it->second;
  return true;
}

void PS2Runtime::restoreSyscallTable(uint8_t* rdram) {
  if (!rdram) return;
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  for (uint32_t offset : patchedSyscallWords) writeWord(rdram, offset, 0);
  patchedSyscallWords.clear();
  writeWord(rdram, kVectorHighOffset, 0x8001);
  writeWord(rdram, kVectorLowOffset, 0x1F80);
  patchedSyscallWords.insert(kVectorHighOffset);
  patchedSyscallWords.insert(kVectorLowOffset);
  for (const auto& [number, handler] : syscallOverrides) {
    if (!isMirrored(number)) continue;
    writeWord(rdram, vectorOffset(number), handler);
    patchedSyscallWords.insert(vectorOffset(number));
  }
}

void PS2Runtime::addExitHandler(int32_t threadId, uint32_t function, uint32_t argument) {
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  exitHandlers[threadId].push_back({function, argument});
}

std::vector<ExitHandlerEntry> PS2Runtime::takeExitHandlers(int32_t threadId) {
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  auto it = exitHandlers.find(threadId);
  if (it == exitHandlers.end()) return {};
  std::vector<ExitHandlerEntry> list = std::move(it->second);
  exitHandlers.erase(it);
  return list;
}

void PS2Runtime::clearExitHandlers(int32_t threadId) {
  std::lock_guard<std::mutex> lock(kernelTableMutex);
  exitHandlers.erase(threadId);
}

void PS2Runtime::eeWaitVSyncTicks(uint32_t ticks, uint32_t resumePc) {
  if (!eeKernel) throw std::runtime_error("eeWaitVSyncTicks: no EE kernel");
  const uint64_t now = eeVblankCount(*eeKernel);
  const uint64_t n = ticks < 1 ? 1 : ticks;
  eeWaitForVBlank(*eeKernel, now + n - 1, 0, resumePc);
}
