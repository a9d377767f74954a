#pragma once
// PS2IopHostAdapter: the runtime's implementation of velk::iop::IopHost. The
// runtime creates it first (with a pointer to itself), then the IopFacade from
// it; the IOP side keeps it without owning it.
//
// Besides the interface the adapter carries the identity of the EE-to-IOP
// call in progress (IopCallGuard) and the IOP's files: handles over host files
// and over files of the mounted disc image.
//
// Host paths: the folders and the mounted disc are the storage unit's, as the
// boot code publishes them (storage/storage_paths.h). A PS2 path reaches a
// host file only through a mapping that stays inside its folder: host0:/host:
// under the host-device root, cdrom0:/cdrom:/a bare name under the CD root
// (or in the mounted image, which then serves every such path), mc0: under the
// memory-card root. Any ".." that climbs out, drive paths, rom0: and unknown
// devices name nothing. The only host paths openFile takes as they are are
// those the host configured itself: the disc image file and files below the
// CD root, the mods folder (what the IOP's CD drive opens) or the host-device
// root (what the module loader opens after resolveHostPath). Guest text never
// becomes a host path by itself.

#include "iop.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

class PS2Runtime;
class IopFacade;
struct R5900Context;

namespace velk::iop {

class IsoImage;
class IopCallGuard;
class IopBarrierHold;

}  // namespace velk::iop

class PS2IopHostAdapter final : public velk::iop::IopHost {
 public:
  explicit PS2IopHostAdapter(PS2Runtime* runtime);
  ~PS2IopHostAdapter() override;
  PS2IopHostAdapter(const PS2IopHostAdapter&) = delete;
  PS2IopHostAdapter& operator=(const PS2IopHostAdapter&) = delete;

  // --- host_adapter_memory.cpp ---------------------------------------------------
  bool readEeMemory(uint32_t address, void* destination, uint64_t length) override;
  bool writeEeMemory(uint32_t address, const void* source, uint64_t length) override;
  bool zeroEeMemory(uint32_t address, uint64_t length) override;
  bool translateEeAddress(uint32_t address, uint32_t& offset) override;
  bool readIopMemory(uint32_t address, void* destination, uint64_t length) override;
  bool writeIopMemory(uint32_t address, const void* source, uint64_t length) override;
  bool zeroIopMemory(uint32_t address, uint64_t length) override;
  bool translateIopAddress(uint32_t address, uint32_t& physical) override;
  // The two scratch rings (1024 blocks of 64 bytes for kind 1, 512 of 128
  // bytes otherwise) are reserved from the guest heap on first use, so they
  // never lie over the game's own memory. A ring hands its blocks out in turn
  // and says once when it starts over.
  uint32_t allocEeScratch(int32_t kind) override;
  uint32_t allocEeHeap(uint32_t size, uint32_t alignment) override;
  void freeEeHeap(uint32_t address) override;
  void onSoundRemoteCall(uint32_t sid, uint32_t rpcNumber, velk::iop::EeBufferRange send,
                         velk::iop::EeBufferRange receive) override;
  // The host view of [address, address + length) of EE memory, contiguous in
  // one region (RAM or scratchpad); null when the range leaves it. A length of
  // 0 needs only a mapped address.
  uint8_t* eePointer(uint32_t address, uint64_t length);
  // The rings start again from their first block (SifInitRpc).
  void resetScratchRings();

  // --- host_adapter_files.cpp ----------------------------------------------------
  std::string hostPath(velk::iop::HostPathKind kind) override;
  uint64_t discImageOffset() override;
  std::string resolveHostPath(std::string_view ps2Path) override;
  uint64_t openFile(std::string_view ps2Path) override;
  bool fileSize(uint64_t handle, uint64_t& size) override;
  bool readFile(uint64_t handle, uint64_t offset, void* destination, uint64_t length, uint64_t& bytesRead) override;
  void closeFile(uint64_t handle) override;

  // --- host_adapter.cpp ------------------------------------------------------------
  int32_t memoryCardCommand(const velk::iop::McCommandRequest& request) override;
  bool hasEeFunction(uint32_t address) override;
  bool reservedCall(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, int32_t* value) override;
  bool sendSifCommandToEe(uint32_t commandId, const void* packet, uint64_t size) override;
  void log(velk::iop::IopLogLevel level, std::string_view message) override;

  // --- host_adapter_thread.cpp: the IOP host thread ---------------------------------
  // In the threaded mode the IOP advances on a host thread of its own ("IOP")
  // in slices the owner (the game thread) hands over. Whatever the IOP does
  // there that would change the EE (EE memory writes and zero-fills, SIF
  // commands to the EE) is queued and applied by the owner at the next
  // barrier, in the order it was made.
  //
  // syncWithIopThread is the barrier every EE-to-IOP call passes: the owner
  // waits for the slice in progress and applies the queue (true when it
  // applied anything); the IOP thread passes at once; any other thread (the
  // debugger's status window) waits for the slice as well, and the barrier
  // hold (IopBarrierHold) keeps the owner from handing over the next slice
  // until that caller's IOP call is over.
  //
  // startIopSlice hands the cycles to the IOP thread and returns at once;
  // while the thread is still in the last slice it holds them back for the
  // next one instead of waiting, and the owner's barrier hands over what it
  // holds and waits for that too, so that past it the IOP has run every cycle
  // delivered.
  bool syncWithIopThread();
  void startIopSlice(IopFacade& facade, uint64_t eeCycles);
  // Waits for a slice in progress and ends the thread; operations still
  // queued are dropped.
  void stopIopThread();
  struct IopThreadStats {
    uint64_t slicesHandedOver = 0;
    uint64_t deliveriesHeld = 0;  // deliveries that found the IOP thread busy and joined the next slice
    uint64_t ownerWaits = 0;    // times the owner had to wait for a slice
    uint64_t ownerWaitNs = 0;
    uint64_t iopWorkNs = 0;     // time the IOP thread spent in slices
    uint64_t foreignCalls = 0;  // IOP calls from a third thread
  };
  // The counters since the last call.
  IopThreadStats takeThreadStats();
  // True on the IOP host thread.
  static bool onIopThread();

  PS2Runtime* runtime() const { return m_runtime; }
  // The call in progress (null and 0 outside one); changed only under the
  // call lock by IopCallGuard.
  R5900Context* currentContext() const { return m_currentContext; }
  uint8_t* currentEeRam() const { return m_currentEeRam; }
  uint64_t currentCallId() const { return m_currentCallId; }

 private:
  friend class velk::iop::IopCallGuard;
  friend class velk::iop::IopBarrierHold;

  enum class DeferredEeOpKind : uint8_t { Write, Zero, SifCommand };
  struct DeferredEeOp {
    DeferredEeOpKind kind = DeferredEeOpKind::Write;
    uint32_t address = 0;  // EE address, or the command id
    uint32_t payloadOffset = 0;
    uint32_t length = 0;
  };
  void queueDeferredOp(DeferredEeOpKind kind, uint32_t address, const void* payload, uint64_t length);
  void flushDeferredEeWrites();
  void waitForSlice();
  void handOverSlice(IopFacade& facade, uint64_t eeCycles);  // adds the cycles held back
  void iopThreadMain();

  struct IopFileEntry {
    std::FILE* file = nullptr;  // a host file, else null
    uint64_t size = 0;
    std::shared_ptr<velk::iop::IsoImage> image;  // a file of the disc image, else null
    uint32_t firstSector = 0;
  };
  struct ScratchRing {
    uint32_t base = 0;  // EE address of the reserved ring, 0 until first use
    uint32_t cursor = 0;
    bool wrapReported = false;
  };
  uint8_t* eeRamBase() const;
  uint64_t addFileEntry(IopFileEntry entry);

  PS2Runtime* m_runtime = nullptr;
  std::recursive_mutex m_callLock;  // held by IopCallGuard for one facade call
  R5900Context* m_currentContext = nullptr;
  uint8_t* m_currentEeRam = nullptr;
  uint64_t m_currentCallId = 0;
  uint64_t m_nextCallId = 1;
  std::mutex m_fileLock;  // guards m_openFiles and m_nextFileHandle
  std::unordered_map<uint64_t, IopFileEntry> m_openFiles;
  uint64_t m_nextFileHandle = 1;
  ScratchRing m_scratchRings[2];  // [0] 64-byte blocks, [1] 128-byte blocks; game thread

  // The IOP host thread. m_sliceState (0 idle, 1 a slice handed over, 2 stop)
  // is the only synchronisation between owner and IOP thread: the owner
  // writes the slice's fields, then stores 1 (release); the IOP thread reads
  // them after it sees 1 and compare-and-swaps 1 to 0 when it is done. The
  // queue is appended to only by the IOP thread while the state is 1 and read
  // only by the owner after it saw the state leave 1. The owner hands over a
  // slice only while holding m_callLock, which a third thread's call holds.
  std::thread m_iopThread;
  std::atomic<uint32_t> m_sliceState{0};
  bool m_threadStarted = false;
  std::thread::id m_ownerThread;
  IopFacade* m_sliceFacade = nullptr;
  uint64_t m_sliceEeCycles = 0;
  uint64_t m_heldEeCycles = 0;  // owner only: delivered while the IOP thread was busy
  std::vector<DeferredEeOp> m_deferredOps;
  std::vector<uint8_t> m_deferredBytes;
  bool m_flushing = false;
  IopThreadStats m_stats;  // first four fields: owner only
  std::atomic<uint64_t> m_iopWorkNs{0};
  std::atomic<uint64_t> m_foreignCalls{0};
};

namespace velk::iop {

// One EE-to-IOP call: holds the adapter's call lock (recursive, so IOP code
// that calls back into the runtime on the same thread enters again) and makes
// the call's context, EE RAM base and a fresh call id (never 0) current until
// it is released or destroyed, then restores the outer call's.
class IopCallGuard {
 public:
  IopCallGuard(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* eeRam);
  ~IopCallGuard() { release(); }
  IopCallGuard(const IopCallGuard&) = delete;
  IopCallGuard& operator=(const IopCallGuard&) = delete;
  void release();
  uint64_t callId() const { return m_callId; }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
  PS2IopHostAdapter* m_adapter = nullptr;
  R5900Context* m_savedContext = nullptr;
  uint8_t* m_savedEeRam = nullptr;
  uint64_t m_savedCallId = 0;
  uint64_t m_callId = 0;
};

// The barrier of one EE-to-IOP call from the runtime's forwarders: passes
// syncWithIopThread and, on every thread but the IOP's own, holds the call
// lock until it is destroyed, so that no slice starts while a third thread's
// call runs and no two threads are inside the IOP at once.
class IopBarrierHold {
 public:
  explicit IopBarrierHold(PS2IopHostAdapter* adapter);
  IopBarrierHold(const IopBarrierHold&) = delete;
  IopBarrierHold& operator=(const IopBarrierHold&) = delete;
  bool applied() const { return m_applied; }

 private:
  std::unique_lock<std::recursive_mutex> m_lock;
  bool m_applied = false;
};

}  // namespace velk::iop
