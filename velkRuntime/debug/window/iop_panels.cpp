// The IOP/SIF and RPC History tabs: the IOP's status snapshot, the module
// registry, the SIF RPC bookkeeping and its trace ring, each copied under its
// own lock, one at a time.
#include "debugger_window.h"

#include "core/ps2_memory.h"
#include "core/ps2_runtime.h"
#include "debug/diagnostics.h"
#include "iop/iop.h"
#include "iop/sif_ee.h"
#include "kernel/ee_kernel.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace velk::debug {
namespace {

namespace sif = velk::iop::sif;

// Sets up the columns in the order given and draws the header row. The cells below carry no column
// name, so their order in each loop has to follow this list.
void headers(std::initializer_list<const char*> names) {
  for (const char* name : names) ImGui::TableSetupColumn(name);
  ImGui::TableHeadersRow();
}

// The format must consume exactly one 32-bit value. Signed fields are passed as uint32_t too and
// regain their sign through %d: 0xFFFFFFFF prints as -1.
void cell(const char* format, uint32_t value) {
  ImGui::TableNextColumn();
  ImGui::Text(format, value);
}

void cellText(const std::string& text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text.c_str());
}

// A word of a guest block, 0 when the block does not map.
uint32_t blockWord(uint8_t* rdram, uint32_t block, uint32_t offset) {
  // The null test is on the block, not on the sum: block 0 with offset 4 would otherwise look like
  // the ordinary address 4. A 0 in a table can thus be a stored zero or a block that couldn't be
  // read.
  if (block == 0 || !rdram) return 0;
  uint8_t* memory = guestPointer(rdram, block + offset);
  if (!memory) return 0;
  uint32_t value = 0;
  // A scope object: it stays alive until the return and so covers all four loads.
  const GuestMemoryObservation observing;
  // Assembles the word in little-endian order, so bytes 78 56 34 12 give 0x12345678 on any host
  // and at any alignment. Each byte is loaded atomically, since the game may be writing it; the
  // four together are not one atomic read.
  for (int b = 0; b < 4; ++b)
    value |= uint32_t(std::atomic_ref<uint8_t>(memory[b]).load(std::memory_order_relaxed)) << (8 * b);
  return value;
}

// The name of the first active service listing the SID, or empty.
std::string rpcServiceNameForSid(const velk::iop::IopStatusSnapshot& status, uint32_t sid) {
  for (const velk::iop::IopServiceStatus& service : status.services)
    if (service.active && std::find(service.sids.begin(), service.sids.end(), sid) != service.sids.end())
      return service.name;
  return {};
}

// Joins the metrics as name=value pairs, for example "calls=3, state=0x1f", with the hex flag
// choosing the format per metric. The 32-byte buffer suffices: a 64-bit value needs at most 20
// decimal digits, or 18 characters in hex with its prefix.
std::string metricsText(const velk::iop::IopServiceStatus& service) {
  if (service.diagnostics.empty()) return "-";
  std::string text;
  char value[32];
  for (const velk::iop::ServiceDiagnostic& metric : service.diagnostics) {
    if (!text.empty()) text += ", ";
    std::snprintf(value, sizeof value, metric.hex ? "0x%llx" : "%llu", (unsigned long long)metric.value);
    text += metric.name + "=" + value;
  }
  return text;
}

// "RPC History" settings that outlive a frame.
struct RpcTabSettings {
  // The first two filters belong to the long history table, the third to the tracer table above
  // it. That one starts ticked, so the tracer opens with unhandled calls alone.
  bool onlyCallRpc = false;
  bool hideBindRegisterInit = false;
  bool onlyUnhandled = true;
};
RpcTabSettings rpcTab;  // main thread only

}  // namespace

// Takes its three status copies first and draws from them. The server and client blocks are the
// exception: the copies hold just their guest addresses, and the fields are read from guest memory
// while the rows are drawn, so these can be newer than the rest.
void drawIopSifPanel(PS2Runtime& runtime) {
  const velk::iop::IopStatusSnapshot status = runtime.iopStatusSnapshot();
  const SifModuleRegistryView modules = sifModuleRegistry();
  const sif::SifRpcSummary rpc = sif::sifRpcSnapshot();
  uint8_t* rdram = runtime.memory.getRDRAM();

  size_t loaded = 0;
  for (const auto& [id, module] : modules.byId) loaded += module.loaded;
  drawSection("IOP / SIF modules");
  ImGui::Text("Tracked modules: %zu loaded=%zu nextId=%d moduleLogs=%u", modules.byId.size(), loaded,
              int(modules.nextId), modules.moduleLogs);
  ImGui::TextDisabled("This table is fed by SifLoadModule/SifLoadModuleBuffer/SifStopModule tracking.");
  if (beginDebuggerTable("iop_modules", 5, 180)) {
    headers({"ID", "Loaded", "Refs", "Key", "Path"});
    for (const auto& [id, module] : modules.byId) {
      ImGui::TableNextRow();
      cell("%d", uint32_t(id));
      cellText(module.loaded ? "yes" : "no");
      cell("%u", uint32_t(module.referenceCount));
      cellText(module.key);
      cellText(module.name);
    }
    ImGui::EndTable();
  }

  drawSection("velkIOP HLE services");
  if (beginDebuggerTable("iop_hle_services", 5)) {
    headers({"Service", "Active", "SID", "EE server", "Metrics"});
    for (const velk::iop::IopServiceStatus& service : status.services) {
      // A service without SIDs would get no row from the loop below, so it gets one here, with
      // dashes and the number of its metrics in place of their text.
      if (service.sids.empty()) {
        ImGui::TableNextRow();
        cellText(service.name);
        cellText(service.active ? "yes" : "no");
        cellText("-");
        cellText("-");
        cellText(std::to_string(service.diagnostics.size()));
        continue;
      }
      // A service with several SIDs takes one row for each, repeating its name and metrics,
      // because the EE server column is answered per SID.
      for (uint32_t sid : service.sids) {
        const bool served = std::any_of(rpc.serverRows.begin(), rpc.serverRows.end(),
                                        [&](const auto& server) { return server.first == sid; });
        ImGui::TableNextRow();
        cellText(service.name);
        cellText(service.active ? "yes" : "no");
        cell("0x%08X", sid);
        cellText(served ? "yes" : "no");
        cellText(metricsText(service));
      }
    }
    ImGui::EndTable();
  }
  // Notes go through "%s", so a percent sign inside one is not taken for a format.
  for (const std::string& note : status.messages) ImGui::TextDisabled("%s", note.c_str());

  drawSection("SIF RPC state");
  ImGui::Text("initialized=%u servers=%zu clients=%zu nextId=%u packetIndex=%u serverIndex=%u activeQueue=0x%08X",
              unsigned(rpc.initialized), rpc.servers, rpc.clients, rpc.nextId, rpc.packetIndex, rpc.serverIndex, rpc.activeQueue);
  // A copy, since the snapshot is const and sorting needs to move rows. The pairs compare by SID
  // first and then by block address, which gives equal SIDs a fixed order too.
  auto servers = rpc.serverRows;
  std::sort(servers.begin(), servers.end());
  if (beginDebuggerTable("rpc_servers", 10, 180)) {
    headers({"SID", "Name", "sd*", "func", "buf", "size", "cfunc", "queue", "recv", "rpc#"});
    for (const auto& [sid, block] : servers) {
      ImGui::TableNextRow();
      cell("0x%08X", sid);
      cellText(rpcServiceNameForSid(status, sid));
      cell("0x%08X", block);
      // The numbers are byte offsets into the guest's server block. The calls follow the header
      // order, not the memory order: queue at 64 comes before recv at 40 and 44, and rpc# at 36 is
      // last.
      cell("0x%08X", blockWord(rdram, block, 4));
      cell("0x%08X", blockWord(rdram, block, 8));
      cell("%d", blockWord(rdram, block, 12));
      cell("0x%08X", blockWord(rdram, block, 16));
      cell("0x%08X", blockWord(rdram, block, 64));
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X/%d", blockWord(rdram, block, 40), int32_t(blockWord(rdram, block, 44)));
      cell("%d", blockWord(rdram, block, 36));
    }
    ImGui::EndTable();
  }
  auto clients = rpc.clientRows;
  // Compares just the block address, so the client record needs no ordering of its own.
  std::sort(clients.begin(), clients.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (beginDebuggerTable("rpc_clients", 9, 160)) {
    headers({"client*", "SID", "Name", "Busy", "LastRpc", "cmd", "buf", "cbuf", "server*"});
    for (const auto& [block, client] : clients) {
      ImGui::TableNextRow();
      cell("0x%08X", block);
      cell("0x%08X", client.sid);
      cellText(rpcServiceNameForSid(status, client.sid));
      cell("%u", client.busy ? 1u : 0u);
      cell("0x%08X", client.lastRpc);
      // These four offsets fill the cmd, buf, cbuf and server* columns in that order.
      for (uint32_t offset : {16u, 20u, 24u, 36u}) cell("0x%08X", blockWord(rdram, block, offset));
    }
    ImGui::EndTable();
  }
}

// One trace snapshot, cleaned and sorted once, feeds both tables; each then applies its own
// filters while drawing, so the event count above them is not affected by the checkboxes.
void drawRpcTracerPanel(PS2Runtime& runtime) {
  const velk::iop::IopStatusSnapshot status = runtime.iopStatusSnapshot();
  uint64_t nextSeq = 0;
  std::vector<sif::RpcTraceEntry> events = sif::sifRpcTraceSnapshot(nextSeq);
  // Sequence 0 is treated as an unused slot and dropped before the count is shown.
  std::erase_if(events, [](const sif::RpcTraceEntry& e) { return e.sequence == 0; });
  // A wrapped ring doesn't come out in time order: slots holding 9, 10, 7, 8 become 7, 8, 9, 10.
  std::sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.sequence < b.sequence; });
  ImGui::Text("RPC events: %zu captured, nextSeq=%llu", events.size(), (unsigned long long)nextSeq);
  ImGui::TextDisabled("Ring buffer fed by SifInitRpc/SifBindRpc/SifRegisterRpc/SifCallRpc.");
  ImGui::Checkbox("Only CallRpc", &rpcTab.onlyCallRpc);
  ImGui::SameLine();
  ImGui::Checkbox("Hide bind/register/init", &rpcTab.hideBindRegisterInit);
  drawSection("IOP/RPC tracer");
  ImGui::TextDisabled(
      "Unhandled rows are RPC calls that no HLE service or EE server callback consumed; the runtime used copy/zero "
      "fallback.");
  ImGui::Checkbox("Only unhandled", &rpcTab.onlyUnhandled);
  // The operation may be null, so that is tested before strcmp. The text is compared, not the
  // pointer.
  auto isCall = [](const sif::RpcTraceEntry& e) { return e.operation && std::strcmp(e.operation, "CallRpc") == 0; };
  if (beginDebuggerTable("iop_rpc_tracer", 9, 220)) {
    headers({"Seq", "SID", "Name", "Rpc#", "PC", "Send", "Recv", "Send[0..15]", "Recv[0..15]"});
    for (const sif::RpcTraceEntry& e : events) {
      // This table lists calls only. With "Only unhandled" ticked, a call also needs bit 0x40 in
      // its flags: 0x41 stays, 0x01 is skipped.
      if (!isCall(e) || (rpcTab.onlyUnhandled && !(e.flags & 0x40))) continue;
      ImGui::TableNextRow();
      cellText(std::to_string(e.sequence));
      cell("0x%08X", e.sid);
      cellText(rpcServiceNameForSid(status, e.sid));
      cell("0x%08X", e.rpcNumber);
      cell("0x%08X", e.pc);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X/%u", e.sendAddress, e.sendSize);
      ImGui::TableNextColumn();
      ImGui::Text("0x%08X/%u", e.receiveAddress, e.receiveSize);
      // Shows no more than the 16 bytes the header promises and no more than were captured: a
      // count of 20 prints 16 bytes, a count of 5 prints 5.
      cellText(hexBytes(e.sendBytes.data(), std::min<uint32_t>(e.sendByteCount, 16)));
      cellText(hexBytes(e.receiveBytes.data(), std::min<uint32_t>(e.receiveByteCount, 16)));
    }
    ImGui::EndTable();
  }
  if (beginDebuggerTable("rpc_history", 20, 360)) {
    headers({"Seq", "Op", "TID", "PC", "RA", "SID", "Name", "Rpc#", "Client", "Server", "Send", "SSize", "Recv",
             "RSize", "ResultPtr", "Mode", "EndFunc", "EndParam", "Sema", "Flags"});
    for (const sif::RpcTraceEntry& e : events) {
      if ((rpcTab.onlyCallRpc || rpcTab.hideBindRegisterInit) && !isCall(e)) continue;
      ImGui::TableNextRow();
      cellText(std::to_string(e.sequence));
      // A null operation becomes an empty cell, because a std::string must not be built from a
      // null pointer.
      cellText(e.operation ? e.operation : "");
      cell("%u", e.thread);
      cell("0x%08X", e.pc);
      cell("0x%08X", e.ra);
      cell("0x%08X", e.sid);
      cellText(rpcServiceNameForSid(status, e.sid));
      for (uint32_t value : {e.rpcNumber, e.client, e.server, e.sendAddress}) cell("0x%08X", value);
      cell("%u", e.sendSize);
      cell("0x%08X", e.receiveAddress);
      cell("%u", e.receiveSize);
      // Fills the five columns from ResultPtr to Sema, with replyAddress under ResultPtr. Together
      // with the flags this completes the 20 columns, so a value added here needs a header and a
      // higher column count.
      for (uint32_t value : {e.replyAddress, e.mode, e.endFunction, e.endParam, e.semaphore}) cell("0x%08X", value);
      cellText(describeRpcTraceFlags(e.flags));
    }
    ImGui::EndTable();
  }
}

}  // namespace velk::debug
