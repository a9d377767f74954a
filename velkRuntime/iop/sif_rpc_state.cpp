// The EE side's SIF RPC bookkeeping: guest memory access for the SIF
// handlers, the process-wide SifRpcState, the trace ring and the report of
// calls nobody answered.
#include "sif_ee.h"

#include "core/ps2_runtime.h"
#include "kernel/ee_kernel.h"
#include "storage/storage_paths.h"
#include "stubs/ps2_stubs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace velk::iop::sif {

// --- Guest memory -----------------------------------------------------------------------

GuestSpan eeSpan(uint8_t* rdram, uint32_t address, uint32_t length) {
  return ps2_stubs::stubGuestSpan(rdram, address, length);
}

// Tests only the byte at the address; a caller that needs a whole record must take an eeSpan of
// its full length.
bool eeValid(uint8_t* rdram, uint32_t address) { return ps2_stubs::stubGuestPointer(rdram, address) != nullptr; }

// An unreachable word and a stored zero both return 0, so a caller that must tell the end of a
// chain from a bad link passes ok. The memcpy puts no alignment demand on the host pointer.
uint32_t eeLoadWord(uint8_t* rdram, uint32_t address, bool* ok) {
  const GuestSpan word = eeSpan(rdram, address, 4);
  if (ok) *ok = static_cast<bool>(word);
  if (!word) return 0;
  uint32_t value;
  std::memcpy(&value, word.data, 4);
  return value;
}

bool eeStoreWord(uint8_t* rdram, uint32_t address, uint32_t value) {
  const GuestSpan word = eeSpan(rdram, address, 4);
  if (!word) return false;
  std::memcpy(word.data, &value, 4);
  return true;
}

namespace {

// Bytes that can be reached from the address on in one piece, 0 outside guest memory.
uint32_t reachable(uint8_t* rdram, uint32_t address) {
  // The pointer test comes first because 0 is what ends the piecewise loops below.
  return ps2_stubs::stubGuestPointer(rdram, address) ? ps2_stubs::guestRegionBytesLeft(address) : 0;
}

}  // namespace

// Copies region by region: for 0x30 bytes with 0x10 left in the first region, it copies 0x10 and
// asks again at address + 0x10. On false, the pieces before the gap are already in destination.
// Length 0 succeeds without looking at the address.
bool eeRead(uint8_t* rdram, uint32_t address, void* destination, uint64_t length) {
  auto* out = static_cast<uint8_t*>(destination);
  while (length) {
    const uint64_t n = std::min<uint64_t>(length, reachable(rdram, address));
    if (n == 0) return false;
    std::memcpy(out, ps2_stubs::stubGuestPointer(rdram, address), n);
    out += n;
    length -= n;
    address += static_cast<uint32_t>(n);
  }
  return true;
}

// Not all or nothing: a false result can leave the leading pieces written in guest memory.
bool eeWrite(uint8_t* rdram, uint32_t address, const void* source, uint64_t length) {
  const auto* in = static_cast<const uint8_t*>(source);
  while (length) {
    const uint64_t n = std::min<uint64_t>(length, reachable(rdram, address));
    if (n == 0) return false;
    std::memcpy(ps2_stubs::stubGuestPointer(rdram, address), in, n);
    in += n;
    length -= n;
    address += static_cast<uint32_t>(n);
  }
  return true;
}

// Returns the bytes copied, which is less than count when either side runs out.
uint64_t copyGuestRange(uint8_t* rdram, uint32_t destination, uint32_t source, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    const uint32_t from = source + static_cast<uint32_t>(done), to = destination + static_cast<uint32_t>(done);
    // A piece ends where the nearer region ends. With 100 bytes to copy, 40 reachable at the
    // source and 64 at the destination, the first piece is 40 and the second at most 24.
    const uint64_t n = std::min<uint64_t>({count - done, reachable(rdram, from), reachable(rdram, to)});
    if (n == 0) break;
    // The two ranges may overlap inside a piece, which memcpy does not allow.
    std::memmove(ps2_stubs::stubGuestPointer(rdram, to), ps2_stubs::stubGuestPointer(rdram, from), n);
    done += n;
  }
  return done;
}

// Returns the bytes cleared; a short count tells the caller where the reachable memory ended.
uint64_t zeroGuestRange(uint8_t* rdram, uint32_t destination, uint64_t count) {
  uint64_t done = 0;
  while (done < count) {
    const uint32_t to = destination + static_cast<uint32_t>(done);
    const uint64_t n = std::min<uint64_t>(count - done, reachable(rdram, to));
    if (n == 0) break;
    std::memset(ps2_stubs::stubGuestPointer(rdram, to), 0, n);
    done += n;
  }
  return done;
}

// --- State and trace ----------------------------------------------------------------------

SifRpcState& sifRpcState() {
  static SifRpcState state;
  return state;
}

// The caller holds stateLock. Numbers are incremented before use, so sequence 0 can mark a slot
// never written, and a full ring overwrites its oldest entry.
void recordRpcTraceLocked(SifRpcState& state, RpcTraceEntry entry) {
  entry.sequence = ++state.nextSeq;
  state.ring[entry.sequence % kRpcTraceEntries] = entry;
}

// Takes stateLock itself; code that already holds it must use the Locked form, since std::mutex
// cannot be locked twice by one thread.
void recordRpcTrace(RpcTraceEntry entry) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  recordRpcTraceLocked(state, entry);
}

// Fields whose source is null keep the value the entry came with.
void fillCaller(RpcTraceEntry& entry, PS2Runtime* runtime, const R5900Context* context) {
  if (context) {
    entry.pc = context->pc;
    entry.ra = context->gpr[kRegRa].u32[0];
  }
  if (runtime && runtime->kernel()) entry.thread = static_cast<uint32_t>(eeCurrentThreadId(*runtime->kernel()));
}

bool echoUnansweredRpc() {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  return state.echoUnanswered;
}

// Clears only the initialized flag and the two report filters, so reports can appear again.
// Servers, clients, the trace ring and its numbering carry on.
void resetSifRpcState() {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  state.initialized = false;
  state.reportedUnhandledKinds.clear();
  state.reportedMissingEndFunctions.clear();
}

void printUnhandledRpcTrace(const RpcTraceEntry& entry) {
  if (std::strcmp(entry.operation, "CallRpc") != 0) return;
  uint64_t h = 0x1465'0FB0'739D'0383ull;
  // The kind of a call is its SID, function number and two sizes; addresses and payload stay out,
  // so repeats from other buffers count as the same kind.
  for (uint32_t value : {entry.sid, entry.rpcNumber, entry.sendSize, entry.receiveSize}) {
    h ^= value;
    h *= 0x100'0000'01B3ull;
  }
  std::unordered_set<uint64_t>& seen = sifRpcState().reportedUnhandledKinds;
  // Each kind prints once, up to 128 kinds; later ones still enter the set but print nothing.
  if (!seen.insert(h).second || seen.size() > 128) return;
  // Count must not exceed the 16 bytes of the array. Three bytes 1, 171 and 0 give "01 AB 00".
  auto bytes = [](const std::array<uint8_t, 16>& data, uint32_t count) {
    std::string out;
    char two[4];
    for (uint32_t i = 0; i < count; ++i) {
      std::snprintf(two, sizeof two, "%02X", data[i]);
      if (i) out += ' ';
      out += two;
    }
    return out;
  };
  // The temporary strings behind the c_str calls live until this whole statement ends.
  std::fprintf(stderr,
               "[IOP/RPC trace:unhandled] sid=0x%x rpc=0x%x pc=0x%x ra=0x%x send=0x%x/%u recv=0x%x/%u sendBytes=[%s] "
               "loadedModules=[%s]\n",
               entry.sid, entry.rpcNumber, entry.pc, entry.ra, entry.sendAddress, entry.sendSize, entry.receiveAddress,
               entry.receiveSize, bytes(entry.sendBytes, entry.sendByteCount).c_str(),
               velk::storage::sanitizeForLog(activeIopModuleList()).c_str());
}

// Everything is copied under one hold of the lock, so the counts agree with the rows.
SifRpcSummary sifRpcSnapshot() {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  SifRpcSummary summary;
  summary.initialized = state.initialized;
  summary.servers = state.servers.size();
  summary.clients = state.clients.size();
  summary.nextId = state.nextId;
  summary.packetIndex = state.packetIndex;
  summary.serverIndex = state.serverIndex;
  summary.activeQueue = state.activeQueue;
  summary.unansweredCalls = state.unansweredCalls;
  summary.serverRows.assign(state.servers.begin(), state.servers.end());
  summary.clientRows.assign(state.clients.begin(), state.clients.end());
  return summary;
}

// nextSeq receives the last number issued, not the one to come.
std::vector<RpcTraceEntry> sifRpcTraceSnapshot(uint64_t& nextSeq) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> hold(state.stateLock);
  std::vector<RpcTraceEntry> entries;
  for (const RpcTraceEntry& entry : state.ring)
    if (entry.sequence != 0) entries.push_back(entry);
  // Slot order is not age order: the entry numbered kRpcTraceEntries lands in slot 0, ahead of
  // entry 1.
  std::sort(entries.begin(), entries.end(),
            [](const RpcTraceEntry& a, const RpcTraceEntry& b) { return a.sequence < b.sequence; });
  nextSeq = state.nextSeq;
  return entries;
}

}  // namespace velk::iop::sif
