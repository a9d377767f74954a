// PS2IopHostAdapter: life, the call guard, the IOP's log, memory-card
// operations and SIF commands towards the EE.
#include "host_adapter.h"

#include "iop_facade.h"
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "storage/memory_card.h"
#include "stubs/ps2_stubs.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

PS2IopHostAdapter::PS2IopHostAdapter(PS2Runtime* runtime) : m_runtime(runtime) {}

PS2IopHostAdapter::~PS2IopHostAdapter() {
  stopIopThread();
  std::lock_guard<std::mutex> hold(m_fileLock);
  for (auto& [handle, entry] : m_openFiles)
    if (entry.file) std::fclose(entry.file);
  m_openFiles.clear();
}

uint8_t* PS2IopHostAdapter::eeRamBase() const {
  if (m_currentEeRam) return m_currentEeRam;
  return m_runtime ? m_runtime->memory.getRDRAM() : nullptr;
}

bool PS2IopHostAdapter::hasEeFunction(uint32_t address) { return m_runtime && m_runtime->hasGuestFunction(address); }

bool PS2IopHostAdapter::reservedCall(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t* value) {
  if (value) *value = 0;
  return false;
}

bool PS2IopHostAdapter::sendSifCommandToEe(uint32_t commandId, const void* packet, uint64_t size) {
  if (onIopThread()) {
    queueDeferredOp(DeferredEeOpKind::SifCommand, commandId, packet, packet ? size : 0);
    return true;
  }
  return ps2_stubs::dispatchSifCommand(eeRamBase(), m_runtime, commandId, packet, size);
}

void PS2IopHostAdapter::log(velk::iop::IopLogLevel level, std::string_view message) {
  const char* tag = "[velkIOP]";
  if (level == velk::iop::IopLogLevel::Warning) tag = "[velkIOP:warning]";
  if (level == velk::iop::IopLogLevel::Error) tag = "[velkIOP:error]";
  std::string line = tag;
  line += ' ';
  line += message;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

namespace {

constexpr int32_t kGetEntSpace = 15;
// Free entries a card folder answers for: a folder on the host has no fixed
// number of entries, and this is the card library's own answer for one.
constexpr int32_t kFolderEntrySpace = 1024;

}  // namespace

// Operations 0-14 are the card layer's commands, run on the card folders with
// the result going to the IOP alone. 15, the free entries of a card folder,
// is answered here from the folder itself: the number above when it exists,
// "no entry" when it does not.
int32_t PS2IopHostAdapter::memoryCardCommand(const velk::iop::McCommandRequest& request) {
  if (!m_runtime) return -1;
  if (request.operation == kGetEntSpace) {
    const int32_t port = request.arguments[0], slot = request.arguments[1];
    if (port < 0 || port > 1 || slot != 0) return velk::storage::kMcNoEntry;
    const std::string name =
        ps2_stubs::readGuestCString(eeRamBase(), m_runtime, static_cast<uint32_t>(request.arguments[2]), 1024);
    std::error_code error;
    const auto folder = velk::storage::mcResolvePath(port, velk::storage::mcParseDevicePath(port, name));
    return std::filesystem::is_directory(folder, error) ? kFolderEntrySpace : velk::storage::kMcNoEntry;
  }
  std::array<int32_t, 6> arguments;
  std::copy(std::begin(request.arguments), std::end(request.arguments), arguments.begin());
  return velk::storage::runMemoryCardOperation(request.operation, arguments, eeRamBase(), m_runtime);
}

// --- IopCallGuard ------------------------------------------------------------------------

namespace velk::iop {

IopCallGuard::IopCallGuard(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* eeRam)
    : m_lock(adapter.m_callLock, std::defer_lock), m_adapter(&adapter) {
  // The IOP host thread runs inside a slice the owner waits for with the
  // lock held: it never takes the lock (no other thread is inside the IOP).
  if (!PS2IopHostAdapter::onIopThread()) m_lock.lock();
  m_savedContext = adapter.m_currentContext;
  m_savedEeRam = adapter.m_currentEeRam;
  m_savedCallId = adapter.m_currentCallId;
  m_callId = adapter.m_nextCallId++;
  if (m_callId == 0) m_callId = adapter.m_nextCallId++;
  adapter.m_currentEeRam = eeRam;
  adapter.m_currentContext = context;
  adapter.m_currentCallId = m_callId;
}

void IopCallGuard::release() {
  if (m_adapter) {
    m_adapter->m_currentContext = m_savedContext;
    m_adapter->m_currentEeRam = m_savedEeRam;
    m_adapter->m_currentCallId = m_savedCallId;
    m_adapter = nullptr;
  }
  if (m_lock.owns_lock()) m_lock.unlock();
}

}  // namespace velk::iop
