// IopSif: sifcmd and sifman for the IRX modules, and the IOP end of the SIF
// link (EE commands to guest handlers, EE RPC calls to guest servers).
#include "iop_sif.h"

#include "iop_bus.h"
#include "iop_threads.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace velk::iop {
namespace {

// The minimum leaves room for the three header words (12 bytes) that sendCommand rewrites. The
// maximum also sizes the buffer that deliverCommand hands to guest handlers.
constexpr uint32_t kPacketMinimum = 16, kPacketMaximum = 112;
constexpr uint32_t kMaximumDmaRecords = 32;
// Words of the guest's server record that sceSifRegisterRpc fills.
constexpr uint32_t kServerSid = 32, kServerFunction = 40, kServerBuffer = 44;

// In o32 the fifth argument is at sp+16, the sixth at sp+20 and the seventh at sp+24; the 16 bytes
// below belong to a0-a3.
uint32_t stackArgument(IopBus& bus, const IopCpuContext& c, uint32_t offset) {
  return bus.read32(c.gpr[kIopSp] + offset);
}

}  // namespace

// Ids run from 1 to 0x7FFFFFFF and then start again at 1. Zero means failure to the callers here,
// and a larger value would turn negative in their signed results.
uint32_t IopSif::takeId() {
  const uint32_t id = nextId;
  nextId = nextId >= 0x7FFF'FFFF ? 1 : nextId + 1;
  return id;
}

void IopSif::reset() {
  rpcServers.clear();
  commandHandlers.clear();
  commandBuffer = 0;
  nextId = 1;
  sifInitialized = false;
}

// A server registered with a null function counts as absent, the same test callGuestRpcServer
// makes.
bool IopSif::hasGuestRpcServer(uint32_t sid) const {
  const auto found = rpcServers.find(sid);
  return found != rpcServers.end() && found->second.function != 0;
}

void IopSif::releaseRange(uint32_t base, uint32_t size) {
  for (auto it = rpcServers.begin(); it != rpcServers.end();) {
    // One unsigned comparison covers both ends. With base 0x10000 and size 0x2000, a function at
    // 0x11000 gives 0x1000 and is dropped; one at 0xF000 wraps to 0xFFFFF000 and stays.
    if (iopPhysical(it->second.function) - base < size) it = rpcServers.erase(it);
    else ++it;
  }
}

// sceSifSendCmd(id, packet, size, extra source, [sp+16] extra destination, [sp+20] extra size)
int32_t IopSif::sendCommand(IopCpuContext& c) {
  const uint32_t commandId = c.gpr[kIopA0], packet = c.gpr[kIopA1], size = c.gpr[kIopA2], source = c.gpr[kIopA3];
  const uint32_t destination = stackArgument(bus, c, 16);
  const int32_t extraSigned = static_cast<int32_t>(stackArgument(bus, c, 20));
  if (packet == 0 || size < kPacketMinimum || size > kPacketMaximum || !bus.isWrittenRange(packet, size)) return 0;
  std::array<uint8_t, kPacketMaximum> copy{};
  if (!bus.copyOut(packet, copy.data(), size)) return 0;
  // A zero or negative extra size means that no extra data goes along; the packet is still sent.
  const uint32_t extra = extraSigned > 0 ? static_cast<uint32_t>(extraSigned) : 0;
  if (extra) {
    if (source == 0 || destination == 0 || !bus.isWrittenRange(source, extra)) return 0;
    std::vector<uint8_t> bytes(extra);
    // The extra data reaches EE memory before the command is sent, so that the EE's handler finds
    // it in place.
    if (!bus.copyOut(source, bytes.data(), extra) || !host.writeEeMemory(destination, bytes.data(), extra)) return 0;
  }
  // The packet size takes the low 8 bits, where 112 fits, and the extra size the bits above: 32
  // and 256 give 0x10020. The header goes into the copy, so the guest's own packet is unchanged.
  const uint32_t header[3] = {size | (extra << 8), destination, commandId};
  std::memcpy(copy.data(), header, sizeof header);
  host.sendSifCommandToEe(commandId, copy.data(), size);
  return static_cast<int32_t>(takeId());
}

// sceSifSetDma(records, count): every record checked before anything moves.
int32_t IopSif::setDma(uint32_t records, uint32_t count) {
  if (records == 0 || count < 1 || count > kMaximumDmaRecords) return 0;
  struct Record {
    uint32_t source, destination;
    int32_t size;
    uint32_t attribute;
  };
  // The table is copied raw from guest memory, so the struct must match the guest's four-word
  // record.
  static_assert(sizeof(Record) == 16);
  std::vector<Record> table(count);
  if (!bus.copyOut(records, table.data(), count * sizeof(Record))) return 0;
  std::vector<Record> moves;
  uint32_t largest = 0;
  for (const Record& r : table) {
    // Empty and negative records are skipped, not refused; a table made only of them still returns
    // an id.
    if (r.size <= 0) continue;
    if (!bus.isWrittenRange(r.source, static_cast<uint32_t>(r.size))) return 0;
    moves.push_back(r);
    largest = std::max(largest, static_cast<uint32_t>(r.size));
  }
  std::vector<uint8_t> scratch(largest);
  // The destination is tested by reading it: first without a buffer, then into the scratch space.
  // It is refused only if both calls fail.
  for (const Record& r : moves)
    if (!host.readEeMemory(r.destination, nullptr, static_cast<uint32_t>(r.size)) &&
        !host.readEeMemory(r.destination, scratch.data(), static_cast<uint32_t>(r.size)))
      return 0;
  for (const Record& r : moves) {
    const uint32_t size = static_cast<uint32_t>(r.size);
    if (!bus.copyOut(r.source, scratch.data(), size) || !host.writeEeMemory(r.destination, scratch.data(), size))
      return 0;
  }
  return static_cast<int32_t>(takeId());
}

bool IopSif::dispatchSifcmd(uint16_t index, IopCpuContext& c) {
  const uint32_t a0 = c.gpr[kIopA0], a1 = c.gpr[kIopA1], a2 = c.gpr[kIopA2], a3 = c.gpr[kIopA3];
  uint32_t& v0 = c.gpr[kIopV0];
  switch (index) {
    // The gp of the registering module is kept because the handler later runs from outside that
    // module, and needs it to reach its own data.
    case 10: commandHandlers[a0] = {a1, a2, c.gpr[kIopGp]}; v0 = 0; return true;
    case 11: commandHandlers.erase(a0); v0 = 0; return true;
    case 12:
    case 13: v0 = static_cast<uint32_t>(sendCommand(c)); return true;
    case 17: {
      GuestRpcServer server{a1, a0, a2, c.gpr[kIopGp], a3, stackArgument(bus, c, 16), stackArgument(bus, c, 20),
                            stackArgument(bus, c, 24)};
      // Keyed by SID, so registering a SID again replaces its server.
      rpcServers[a1] = server;
      if (a0) {
        bus.write32(a0 + kServerSid, a1);
        bus.write32(a0 + kServerFunction, a2);
        bus.write32(a0 + kServerBuffer, a3);
      }
      v0 = a0;
      return true;
    }
    case 19: v0 = a0; return true;
    case 22:  // sceSifRpcLoop: the server thread parks for good; its server runs when the EE calls
      threads.sleepCurrentThread(c);
      v0 = 0;
      return true;
    case 24:
      // Removal goes by the guest's record address, which is not the map's key, hence the search.
      // The loop must stop after the erase, as the iterator is no longer valid.
      for (auto it = rpcServers.begin(); it != rpcServers.end(); ++it)
        if (it->second.serverRecord == a0) {
          rpcServers.erase(it);
          break;
        }
      v0 = 0;
      return true;
    default:
      // Indices 4 to 29 without a case of their own succeed with 0; anything outside is reported
      // as not handled.
      if (index < 4 || index > 29) return false;
      v0 = 0;
      return true;
  }
}

bool IopSif::dispatchSifman(uint16_t index, IopCpuContext& c) {
  uint32_t& v0 = c.gpr[kIopV0];
  switch (index) {
    case 4:
    case 5: sifInitialized = true; v0 = 0; return true;
    case 7: v0 = static_cast<uint32_t>(setDma(c.gpr[kIopA0], c.gpr[kIopA1])); return true;
    case 8: v0 = static_cast<uint32_t>(-1); return true;  // sceSifDmaStat: every transfer is complete
    case 29: v0 = sifInitialized ? 1 : 0; return true;
    default: v0 = 0; return true;
  }
}

bool IopSif::deliverCommand(int32_t commandId, const uint8_t* packet, int32_t size,
                            detail::IopGuestExecutor& executor) {
  const auto found = commandHandlers.find(static_cast<uint32_t>(commandId));
  if (found == commandHandlers.end() || found->second.handler == 0 || !packet || size < 1 ||
      size > static_cast<int32_t>(kPacketMaximum))
    return false;
  // Allocated at the first command and used again for the later ones, so a packet's contents last
  // only until the next delivery.
  if (commandBuffer == 0) commandBuffer = bus.allocate(kPacketMaximum, 16);
  if (commandBuffer == 0 || !bus.copyIn(commandBuffer, packet, static_cast<uint64_t>(size))) return false;
  // Copied because the handler may add or remove handlers while it runs, which could destroy the
  // map's entry.
  const GuestCommandHandler handler = found->second;
  executor.call(handler.handler, commandBuffer, handler.data, 0, 0, handler.gp);
  return true;
}

IopRpcResult IopSif::callGuestRpcServer(const IopRpcRequest& request, detail::IopGuestExecutor& executor) {
  IopRpcResult answer;
  const auto found = rpcServers.find(request.sid);
  if (found == rpcServers.end() || found->second.function == 0) return answer;
  const GuestRpcServer server = found->second;
  if (request.sendSize && server.buffer) {
    // Cut at the end of RAM: a buffer 0x100 bytes before the end takes 0x100 of a 0x400-byte
    // request. The inner min keeps the subtraction from wrapping when the buffer lies beyond RAM.
    const uint32_t n = std::min(request.sendSize, kIopRamBytes - std::min(server.buffer, kIopRamBytes));
    if (n) {
      std::vector<uint8_t> bytes(n, 0);
      if (host.readEeMemory(request.sendAddress, bytes.data(), n)) bus.copyIn(server.buffer, bytes.data(), n);
    }
  }
  // The server is told the full send size, even where the copy was cut short.
  uint32_t reply = executor.call(server.function, request.rpcNumber, server.buffer, request.sendSize, 0, server.gp);
  // A server that returns 0 has its reply taken from its own receive buffer.
  if (reply == 0) reply = server.buffer;
  const uint32_t physical = iopPhysical(reply);
  if (request.receiveAddress && request.receiveSize && reply && physical < kIopRamBytes) {
    const uint32_t m = std::min(kIopRamBytes - physical, request.receiveSize);
    std::vector<uint8_t> bytes(m);
    if (bus.copyOut(physical, bytes.data(), m)) host.writeEeMemory(request.receiveAddress, bytes.data(), m);
    // Whatever the reply cannot fill is zeroed: with 0x80 bytes left before the end of RAM and
    // 0x100 asked for, the last 0x80 become zero and no stale EE data remains there.
    if (m < request.receiveSize) host.zeroEeMemory(request.receiveAddress + m, request.receiveSize - m);
  }
  answer.handled = true;
  answer.replyAddress = request.receiveAddress;
  answer.signalIfNoWait = 1;
  answer.signalClient = 1;
  answer.servedByIopServer = 1;
  return answer;
}

}  // namespace velk::iop
