// Diagnostics: the history of the last 512 GS events, the register snapshot,
// the debugger's VRAM copy and two packet dumps driven by the environment.
#include "gs.h"

#include "gs_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>

// The callers, reset and clearDebugHistory, hold the GS lock. Old entries stay in the array, but a
// zero count puts them out of getDebugHistory's reach. The paused flag is left alone, so a
// recording in progress goes on from sequence 1, frame 0.
void GS::resetHistoryLocked() {
  m_historyWrite = 0;
  m_historyCount = 0;
  m_historyNextSequence = 1;
  m_historyFrame = 0;
  m_historyLastVsync = 0;
  m_historyHasLastVsync = false;
}

// Copies the state at the moment of recording, and only for the context in force. The transfer
// registers are the GS's own, while transferXdir and the pixel total come from the backend, so the
// two directions can differ within one entry.
void GS::fillHistoryState(GsDebugHistoryEntry& e) {
  e.prim = m_inForce.prim;
  e.iip = m_inForce.iip;
  e.tme = m_inForce.tme;
  e.fge = m_inForce.fge;
  e.abe = m_inForce.abe;
  e.aa1 = m_inForce.aa1;
  e.fst = m_inForce.fst;
  e.ctxt = m_inForce.ctxt;
  e.fix = m_inForce.fix;
  const GSContext& c = m_contexts[m_inForce.ctxt ? 1 : 0];
  e.frameRegister = c.frame;
  e.zbuf = c.zbuf;
  e.tex0 = c.tex0;
  e.scissor = c.scissor;
  e.test = c.test;
  e.alpha = c.alpha;
  e.transfer = m_transfer;
  if (m_backend) {
    GsTransferState state;
    m_backend->GetTransferState(&state);
    e.transferXdir = state.xdir;
    e.transferTotalPixels = state.totalPixels;
  } else {
    e.transferXdir = kGsXdirNone;
    e.transferTotalPixels = 0;
  }
}

// Common end of the add functions, which set their own fields first and leave state, time stamp
// and storage to this one.
void GS::addHistoryEntry(GsDebugHistoryEntry& e) {
  fillHistoryState(e);
  const uint64_t vsync = privileged(kGsPrivVsyncCount);
  // The frame number counts changes seen between entries, not vsyncs: if the count goes from 10 to
  // 13 with nothing recorded in between, the frame rises by one. The flag keeps the first entry
  // after a reset in frame 0.
  if (m_historyHasLastVsync && vsync != m_historyLastVsync) ++m_historyFrame;
  m_historyLastVsync = vsync;
  m_historyHasLastVsync = true;
  e.vsync = vsync;
  e.frame = m_historyFrame;
  e.sequence = m_historyNextSequence++;
  m_history[m_historyWrite] = e;
  // The mask wraps correctly only while kGsHistoryEntries is a power of two: with 512 entries,
  // slot 511 is followed by 512 & 511 = 0.
  m_historyWrite = (m_historyWrite + 1) & (kGsHistoryEntries - 1);
  m_historyCount = std::min(m_historyCount + 1, kGsHistoryEntries);
}

// Paused is the initial state, so the flag is tested before any entry is built. A skipped event
// takes no sequence number and does not update the last vsync.
void GS::addRegisterHistory(uint8_t reg, uint64_t value) {
  if (m_historyPaused) return;
  GsDebugHistoryEntry e;
  e.kind = GsHistoryKind::RegisterWrite;
  e.reg = reg;
  e.value = value;
  addHistoryEntry(e);
}

void GS::addTagHistory(uint32_t bytes, uint32_t nloop, uint8_t flg, uint8_t nreg) {
  if (m_historyPaused) return;
  GsDebugHistoryEntry e;
  e.kind = GsHistoryKind::GifTag;
  e.bytes = bytes;
  e.nloop = nloop;
  e.flg = flg;
  e.nreg = std::min<uint8_t>(nreg, 16);
  addHistoryEntry(e);
}

void GS::addDrawHistory(int32_t needed) {
  if (m_historyPaused) return;
  GsDebugHistoryEntry e;
  e.kind = GsHistoryKind::Draw;
  e.vertexCount = static_cast<uint32_t>(needed);
  // The entry keeps the count as passed; the loop is held to the six slots of m_vertices.
  const int count = std::clamp<int32_t>(needed, 0, 6);
  for (int i = 0; i < count; ++i) {
    const GsVertex& v = m_vertices[static_cast<size_t>(i)];
    // The first vertex seeds both ends of each range, so the entry's initial values cannot widen
    // it: x values 100 and 200 give 100 to 200.
    if (i == 0) {
      e.xMin = e.xMax = v.x;
      e.yMin = e.yMax = v.y;
      e.zMin = e.zMax = v.z;
      e.aMin = e.aMax = v.a;
      continue;
    }
    e.xMin = std::min(e.xMin, v.x);
    e.xMax = std::max(e.xMax, v.x);
    e.yMin = std::min(e.yMin, v.y);
    e.yMax = std::max(e.yMax, v.y);
    e.zMin = std::min(e.zMin, v.z);
    e.zMax = std::max(e.zMax, v.z);
    e.aMin = std::min(e.aMin, v.a);
    e.aMax = std::max(e.aMax, v.a);
  }
  addHistoryEntry(e);
}

// Needs no fields of its own, because fillHistoryState already copies the transfer registers and
// the backend's progress.
void GS::addTransferHistory() {
  if (m_historyPaused) return;
  GsDebugHistoryEntry e;
  e.kind = GsHistoryKind::Transfer;
  addHistoryEntry(e);
}

void GS::addPresentHistory(const GsDisplayFrame& frame) {
  if (m_historyPaused) return;
  GsDebugHistoryEntry e;
  e.kind = GsHistoryKind::Present;
  e.displayFbp = frame.displayFbp;
  e.sourceFbp = frame.sourceFbp;
  e.width = frame.width;
  e.height = frame.height;
  e.preferred = frame.preferred;
  addHistoryEntry(e);
}

std::vector<GsDebugHistoryEntry> GS::getDebugHistory() {
  EntryLock lock(*this, "getDebugHistory");
  std::vector<GsDebugHistoryEntry> result;
  result.reserve(m_historyCount);
  // Oldest entry first. The unsigned subtraction may wrap, and the mask brings it back into the
  // ring: with 512 entries stored and the write position at 5, i = 0 reads slot 5, the next to be
  // overwritten.
  for (uint32_t i = 0; i < m_historyCount; ++i)
    result.push_back(m_history[(m_historyWrite + i - m_historyCount) & (kGsHistoryEntries - 1)]);
  return result;
}

void GS::clearDebugHistory() {
  EntryLock lock(*this, "clearDebugHistory");
  resetHistoryLocked();
}

bool GS::isDebugHistoryPaused() {
  EntryLock lock(*this, "isDebugHistoryPaused");
  return m_historyPaused;
}

void GS::setDebugHistoryPaused(bool paused) {
  EntryLock lock(*this, "setDebugHistoryPaused");
  m_historyPaused = paused;
}

GsDebugSnapshot GS::getDebugSnapshot() {
  EntryLock lock(*this, "getDebugSnapshot");
  GsDebugSnapshot s;
  s.contexts[0] = m_contexts[0];
  s.contexts[1] = m_contexts[1];
  s.prim = m_inForce.prim;
  s.iip = m_inForce.iip;
  s.tme = m_inForce.tme;
  s.fge = m_inForce.fge;
  s.abe = m_inForce.abe;
  s.aa1 = m_inForce.aa1;
  s.fst = m_inForce.fst;
  s.ctxt = m_inForce.ctxt;
  s.fix = m_inForce.fix;
  s.ta0 = m_ta0;
  s.aem = m_aem;
  s.ta1 = m_ta1;
  s.texclut = m_texclut;
  s.scanmsk = m_scanmsk;
  s.dimx = m_dimx;
  s.dthe = m_dthe;
  s.colclamp = m_colclamp;
  s.transfer = m_transfer;
  // Without a backend this keeps its default values, which are then what the snapshot reports as
  // transfer progress.
  GsTransferState state;
  if (m_backend) m_backend->GetTransferState(&state);
  s.transferXdir = state.xdir;
  s.transferX = state.x;
  s.transferY = state.y;
  s.transferTotalPixels = state.totalPixels;
  s.transferPixelsDone = state.pixelsDone;
  s.localToHostPending = state.localToHostPending;
  s.lastDisplayBaseBytes = m_lastDisplayBaseBytes;
  s.preferredTbp0 = m_preferred.tbp0;
  s.preferredTbw = m_preferred.tbw;
  s.preferredPsm = m_preferred.psm;
  s.preferredDestFbp = m_preferredDestFbp;
  s.preferredValid = m_preferredValid;
  // Taken last and with the GS lock still held, which is the permitted lock order; the presented
  // picture changes under this lock.
  std::lock_guard<std::mutex> display(m_displayLock);
  s.presentedWidth = m_presented.width;
  s.presentedHeight = m_presented.height;
  s.presentedDisplayFbp = m_presented.displayFbp;
  s.presentedSourceFbp = m_presented.sourceFbp;
  s.presentedPreferred = m_presented.preferred;
  s.presentedHasFrame = m_presented.hasFrame;
  return s;
}

// Takes the backend lock but neither the GS lock nor the EE wait, so packets still queued to the
// GIF worker may be absent from the result. The lock keeps replaceBackendLocked from deleting the
// backend during the copy. Without a backend, out ends up empty.
void GS::copyVram(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> backendLock(m_backendLock);
  out.clear();
  if (!m_backend) return;
  m_backend->Synchronize(kGsSyncDebugCopy);
  m_backend->CopyVram(out);
}

void GS::refreshDebugVramCopy() {
  std::vector<uint8_t> copy;
  {
    // This scope must close before copyVram, which takes the same non-recursive mutex. Returning
    // here leaves the previous debugger copy in place.
    std::lock_guard<std::mutex> backendLock(m_backendLock);
    if (!m_backend) return;
  }
  copyVram(copy);
  // Held only for the swap, so a reader does not wait for the backend to drain. The old buffer is
  // freed after the lock is released, since copy was declared first.
  std::lock_guard<std::mutex> copyLock(m_debugCopyLock);
  m_debugVramCopy.swap(copy);
}

// The caller must call unlockDebugVramCopy on the same thread, even after a null result. The
// pointer is good only until then, as the next refresh swaps the buffer away.
const uint8_t* GS::lockDebugVramCopy(uint32_t& bytes) {
  m_debugCopyLock.lock();
  bytes = static_cast<uint32_t>(m_debugVramCopy.size());
  return m_debugVramCopy.empty() ? nullptr : m_debugVramCopy.data();
}

void GS::unlockDebugVramCopy() { m_debugCopyLock.unlock(); }

// ---------------------------------------------------------------------------
// Packet dumps: VEXRA_GS_CONTAR counts packets holding given 8-byte words and
// the alphas of their first RGBAQ; VEXRA_GS_VOLCAR_TIJERA dumps the packets
// around the first one holding a word that matches under a mask.

namespace {

// A zero countWord1 or scissorValue turns that dump off.
struct DumpSettings {
  uint64_t countWord1 = 0, countWord2 = 0;
  uint64_t scissorValue = 0, scissorMask = ~0ull;
  int64_t scissorAfter = 40, scissorBefore = 0;
};

uint64_t hexEnvironment(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 16) : fallback;
}

int64_t decimalEnvironment(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoll(v, nullptr, 10) : fallback;
}

// The environment is read once, at the first call; later changes to it have no effect.
const DumpSettings& dumpSettings() {
  static const DumpSettings settings = [] {
    DumpSettings s;
    if (const char* v = std::getenv("VEXRA_GS_CONTAR")) {
      char* end = nullptr;
      s.countWord1 = std::strtoull(v, &end, 16);
      // "1a,2b" asks for both 0x1a and 0x2b; without a comma the second word stays 0 and is not
      // required.
      if (end && *end == ',') s.countWord2 = std::strtoull(end + 1, nullptr, 16);
    }
    s.scissorValue = hexEnvironment("VEXRA_GS_VOLCAR_TIJERA", 0);
    s.scissorMask = hexEnvironment("VEXRA_GS_VOLCAR_TIJERA_MASCARA", ~0ull);
    s.scissorAfter = decimalEnvironment("VEXRA_GS_VOLCAR_TIJERA_N", 40);
    s.scissorBefore = std::max<int64_t>(0, decimalEnvironment("VEXRA_GS_VOLCAR_TIJERA_ANTES", 0));
    return s;
  }();
  return settings;
}

void dumpPacket(const uint8_t* data, uint32_t bytes, const char* label) {
  std::string text = "[gs:tijera] paquete" + std::string(label) + " de " + std::to_string(bytes) +
                     " bytes\n";
  // Whole quadwords only, high half printed first: a 40-byte packet gives two lines, and its last
  // 8 bytes appear only in the heading's size.
  for (uint32_t q = 0; (q + 1) * 16 <= bytes; ++q) {
    char line[80];
    std::snprintf(line, sizeof line, "[gs:tijera] %5u %016llx %016llx\n", q,
                  static_cast<unsigned long long>(gs_detail::loadU64(data + q * 16 + 8)),
                  static_cast<unsigned long long>(gs_detail::loadU64(data + q * 16)));
    text += line;
  }
  std::fputs(text.c_str(), stderr);
}

}  // namespace


void GS::runPacketDumps(const uint8_t* data, uint32_t bytes) {
  const DumpSettings& settings = dumpSettings();
  if (settings.countWord1 == 0 && settings.scissorValue == 0) return;
  if (!m_dumps) m_dumps = std::make_unique<PacketDumpState>();
  PacketDumpState& d = *m_dumps;
  const uint32_t words = bytes / 8;

  if (settings.countWord1 != 0) {
    // The two words may stand anywhere in the packet, in either order, at multiples of 8 bytes
    // from its start.
    bool has1 = false, has2 = settings.countWord2 == 0;
    for (uint32_t i = 0; i < words; ++i) {
      const uint64_t w = gs_detail::loadU64(data + i * 8);
      has1 = has1 || w == settings.countWord1;
      has2 = has2 || w == settings.countWord2;
    }
    if (has1 && has2) {
      ++d.packets;
      // Skips the first quadword, then looks for a high half of exactly 1, the A+D address of
      // RGBAQ. Alpha is bits 24 to 31 of the low half, so 0x3F80000080402010 counts under 80.
      // Packets without such a quadword are still counted, so the alphas may add up to less than
      // the packet total.
      for (uint32_t offset = 16; offset + 16 <= bytes; offset += 16) {
        if (gs_detail::loadU64(data + offset + 8) != 1) continue;
        ++d.alphas[static_cast<uint8_t>(gs_detail::loadU64(data + offset) >> 24)];
        break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (!d.clockStarted) {
      d.clockStarted = true;
      d.first = d.lastReport = now;
    }
    // Checked only when a packet arrives, matching or not, so a report can come later than ten
    // seconds. Its counts cover the time since the last report, while t runs from the first
    // packet.
    if (now - d.lastReport >= std::chrono::seconds(10)) {
      std::fprintf(stderr, "[gs:contar] t=%.0f s: %llu paquetes con %llx\n",
                   std::chrono::duration<double>(now - d.first).count(),
                   static_cast<unsigned long long>(d.packets),
                   static_cast<unsigned long long>(settings.countWord1));
      for (const auto& [alpha, count] : d.alphas)
        std::fprintf(stderr, "[gs:contar]   RGBAQ A=%02x: %llu\n", alpha,
                     static_cast<unsigned long long>(count));
      d.alphas.clear();
      d.packets = 0;
      d.lastReport = now;
    }
  }

  // The sign of remaining is the state: negative searches, positive dumps that many further
  // packets, zero is finished. With a setting of 40, the match and the next 40 packets are
  // printed.
  if (settings.scissorValue != 0 && d.remaining != 0) {
    if (d.remaining > 0) {
      dumpPacket(data, bytes, "");
      --d.remaining;
      return;
    }
    bool match = false;
    // The value itself is not masked, so it must have no bits outside the mask or nothing matches.
    for (uint32_t i = 0; !match && i < words; ++i)
      match = (gs_detail::loadU64(data + i * 8) & settings.scissorMask) == settings.scissorValue;
    if (match) {
      for (const auto& copy : d.kept)
        dumpPacket(copy.data(), static_cast<uint32_t>(copy.size()), " (antes)");
      d.kept.clear();
      dumpPacket(data, bytes, " (el buscado)");
      d.remaining = settings.scissorAfter;
    } else if (settings.scissorBefore > 0) {
      // Drops the oldest before adding, so at most scissorBefore packets are held. They are full
      // copies, independent of the caller's buffer.
      if (static_cast<int64_t>(d.kept.size()) >= settings.scissorBefore) d.kept.pop_front();
      d.kept.emplace_back(data, data + bytes);
    }
  }
}
