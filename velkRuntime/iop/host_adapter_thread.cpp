// PS2IopHostAdapter: the IOP host thread, its slices, the barrier and the
// queue of EE changes the IOP makes on that thread.
#include "host_adapter.h"

#include "iop_facade.h"
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "core/word_wait.h"

#include <pthread.h>

#include <chrono>
#include <cstring>

namespace {

// Set once by the IOP host thread's body; false on every other thread.
thread_local bool tOnIopThread = false;

constexpr uint32_t kIdle = 0, kSliceHandedOver = 1, kStop = 2;
// Slices follow each other closely: a few spins before a wait blocks.
constexpr int kSpins = 256;

uint64_t steadyNs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

bool PS2IopHostAdapter::onIopThread() { return tOnIopThread; }

void PS2IopHostAdapter::waitForSlice() {
  if (m_sliceState.load(std::memory_order_acquire) != kSliceHandedOver) return;
  const uint64_t start = steadyNs();
  velk::waitWhileWordEquals(m_sliceState, kSliceHandedOver, kSpins);
  ++m_stats.ownerWaits;
  m_stats.ownerWaitNs += steadyNs() - start;
}

void PS2IopHostAdapter::startIopSlice(IopFacade& facade, uint64_t eeCycles) {
  std::lock_guard<std::recursive_mutex> hold(m_callLock);
  m_ownerThread = std::this_thread::get_id();
  if (!m_threadStarted) {
    // A thread that cannot start throws the host's system error; nothing is
    // handed over then.
    m_iopThread = std::thread([this] { iopThreadMain(); });
    m_threadStarted = true;
  } else if (m_sliceState.load(std::memory_order_acquire) == kSliceHandedOver) {
    // The IOP thread is still in the last slice (it lost its CPU, or the
    // slice was long): the cycles join the next one. Waiting here instead
    // would tie the EE to the IOP thread's turns on the CPU at every
    // delivery, and while the EE pays off an IOP debt it delivers at every
    // full checkpoint: a busy machine then held the guest to a few thousand
    // cycles a second.
    m_heldEeCycles += eeCycles;
    ++m_stats.deliveriesHeld;
    return;
  } else if (!m_deferredOps.empty() && !m_flushing) {
    flushDeferredEeWrites();
  }
  handOverSlice(facade, eeCycles);
}

void PS2IopHostAdapter::handOverSlice(IopFacade& facade, uint64_t eeCycles) {
  m_sliceFacade = &facade;
  m_sliceEeCycles = m_heldEeCycles + eeCycles;
  m_heldEeCycles = 0;
  ++m_stats.slicesHandedOver;
  m_sliceState.store(kSliceHandedOver, std::memory_order_release);
  velk::wakeWordWaiters(m_sliceState);
}

void PS2IopHostAdapter::iopThreadMain() {
  pthread_setname_np(pthread_self(), "IOP");
  tOnIopThread = true;
  for (;;) {
    const uint32_t state = velk::waitWhileWordEquals(m_sliceState, kIdle, kSpins);
    if (state == kStop) return;
    const uint64_t start = steadyNs();
    m_sliceFacade->advance(m_sliceEeCycles);
    m_iopWorkNs.fetch_add(steadyNs() - start, std::memory_order_relaxed);
    uint32_t expected = kSliceHandedOver;
    m_sliceState.compare_exchange_strong(expected, kIdle, std::memory_order_acq_rel);
    velk::wakeWordWaiters(m_sliceState);
  }
}

bool PS2IopHostAdapter::syncWithIopThread() {
  if (!m_threadStarted || tOnIopThread) return false;
  if (std::this_thread::get_id() != m_ownerThread) {
    // A third thread: it waits for the slice like the owner (its caller holds
    // the call lock, so no new slice starts under it) but leaves the queue to
    // the owner, whose EE it belongs to.
    m_foreignCalls.fetch_add(1, std::memory_order_relaxed);
    velk::waitWhileWordEquals(m_sliceState, kSliceHandedOver, kSpins);
    return false;
  }
  waitForSlice();
  bool applied = false;
  if (!m_deferredOps.empty() && !m_flushing) {
    flushDeferredEeWrites();
    applied = true;
  }
  if (m_heldEeCycles != 0 && m_sliceFacade && !m_flushing) {
    // Cycles held back while the IOP thread was busy run before the call:
    // past the barrier the IOP has had every cycle delivered to it. The call
    // lock keeps a third thread's call out of the IOP meanwhile.
    std::lock_guard<std::recursive_mutex> hold(m_callLock);
    handOverSlice(*m_sliceFacade, 0);
    waitForSlice();
    if (!m_deferredOps.empty() && !m_flushing) {
      flushDeferredEeWrites();
      applied = true;
    }
  }
  return applied;
}

void PS2IopHostAdapter::queueDeferredOp(DeferredEeOpKind kind, uint32_t address, const void* payload,
                                        uint64_t length) {
  DeferredEeOp op;
  op.kind = kind;
  op.address = address;
  op.payloadOffset = static_cast<uint32_t>(m_deferredBytes.size());
  op.length = static_cast<uint32_t>(length);
  if (payload && length) {
    const auto* bytes = static_cast<const uint8_t*>(payload);
    m_deferredBytes.insert(m_deferredBytes.end(), bytes, bytes + length);
  }
  m_deferredOps.push_back(op);
}

void PS2IopHostAdapter::flushDeferredEeWrites() {
  m_flushing = true;
  for (const DeferredEeOp& op : m_deferredOps) {
    const uint8_t* payload = m_deferredBytes.data() + op.payloadOffset;
    switch (op.kind) {
      case DeferredEeOpKind::Write:
        // A range that no longer maps is dropped without a message.
        if (uint8_t* destination = eePointer(op.address, op.length))
          if (op.length) std::memcpy(destination, payload, op.length);
        break;
      case DeferredEeOpKind::Zero:
        if (uint8_t* destination = eePointer(op.address, op.length))
          if (op.length) std::memset(destination, 0, op.length);
        break;
      case DeferredEeOpKind::SifCommand:
        ps2_stubs::dispatchSifCommand(eeRamBase(), m_runtime, op.address, op.length ? payload : nullptr, op.length);
        break;
    }
  }
  m_deferredOps.clear();
  m_deferredBytes.clear();
  m_flushing = false;
}

void PS2IopHostAdapter::stopIopThread() {
  if (!m_threadStarted) return;
  velk::waitWhileWordEquals(m_sliceState, kSliceHandedOver, 0);
  m_sliceState.store(kStop, std::memory_order_release);
  velk::wakeWordWaiters(m_sliceState);
  if (m_iopThread.joinable()) {
    if (m_iopThread.get_id() == std::this_thread::get_id()) {
      m_iopThread.detach();  // cannot join itself; the thread ends on its own
    } else {
      m_iopThread.join();
    }
  }
  m_sliceState.store(kIdle, std::memory_order_release);
  m_threadStarted = false;
  m_heldEeCycles = 0;
  m_deferredOps.clear();
  m_deferredBytes.clear();
}

PS2IopHostAdapter::IopThreadStats PS2IopHostAdapter::takeThreadStats() {
  IopThreadStats taken = m_stats;
  taken.iopWorkNs = m_iopWorkNs.exchange(0, std::memory_order_relaxed);
  taken.foreignCalls = m_foreignCalls.exchange(0, std::memory_order_relaxed);
  m_stats.slicesHandedOver = m_stats.deliveriesHeld = m_stats.ownerWaits = m_stats.ownerWaitNs = 0;
  return taken;
}

namespace velk::iop {

IopBarrierHold::IopBarrierHold(PS2IopHostAdapter* adapter) {
  if (!adapter) return;
  if (!PS2IopHostAdapter::onIopThread()) m_lock = std::unique_lock<std::recursive_mutex>(adapter->m_callLock);
  m_applied = adapter->syncWithIopThread();
}

}  // namespace velk::iop
