// The pixel trace (VEXRA_GS_GPU_TRAZA="x,y,delay,packets"): follows one pixel
// of the frame buffers at pages 0 and 128 through the bridge's GS memory and
// says, packet by packet, when it changes and which packet changed it.
#include "gs/gpu_backend_impl.h"

#include <cstdio>
#include <cstring>

namespace {

uint64_t load64(const uint8_t* p) {
  uint64_t v;
  // Copied rather than read through a cast pointer, as p may not be aligned to 8 bytes.
  std::memcpy(&v, p, 8);
  return v;
}

// Both values are passed as unsigned long long, so format must use ll conversions. A piece over 63
// characters is cut.
void append(std::string& text, const char* format, unsigned long long a, unsigned long long b = 0) {
  char piece[64];
  std::snprintf(piece, sizeof piece, format, a, b);
  text += piece;
}

}  // namespace

// Walks the packet tag by tag and lists what it sets: PRIM, A+D writes as register=value, image
// sizes and the last packed colour.
std::string describeGifPacket(const uint8_t* data, size_t bytes) {
  std::string text;
  bool haveColour = false;
  uint64_t colour = 0;
  size_t at = 0;
  // at never passes bytes, because every advance below is bounded by what is left; the unsigned
  // subtraction cannot wrap.
  while (bytes - at >= 16) {
    const uint64_t tag = load64(data + at), regs = load64(data + at + 8);
    at += 16;
    const uint64_t nloop = tag & 0x7FFF, prim = (tag >> 47) & 0x7FF;
    const uint32_t flg = uint32_t(tag >> 58) & 3;
    uint64_t nreg = tag >> 60;
    // NREG is four bits wide and 0 stands for 16 registers.
    if (nreg == 0) nreg = 16;
    if ((tag >> 46) & 1) append(text, " PRE=0x%llx", prim);
    if (flg == 0) {
      for (uint64_t j = 0; j < nloop * nreg && bytes - at >= 16; ++j, at += 16) {
        // The descriptors repeat every nreg quadwords: with 3 registers, item 4 uses descriptor 1.
        const uint32_t descriptor = uint32_t(regs >> (4 * (j % nreg))) & 0xF;
        const uint64_t low = load64(data + at), high = load64(data + at + 8);
        if (descriptor == 0xE) {
          append(text, " %02llx=%llx", high & 0xFF, low);
        } else if (descriptor == 0x1) {
          // Packed RGBA keeps each component in its own 32-bit word; they are joined here with red
          // lowest and alpha highest.
          colour = (low & 0xFF) + ((low >> 32) & 0xFF) * 256 + (high & 0xFF) * 65536 + ((high >> 32) & 0xFF) * 16777216;
          haveColour = true;
        }
      }
    } else if (flg == 1) {
      // REGLIST data is skipped undecoded. It holds two registers per quadword, so 3 registers
      // take (3 + 1) / 2 = 2 quadwords.
      at += std::min<size_t>((nloop * nreg + 1) / 2 * 16, bytes - at);
    } else {
      append(text, " IMAGE(%llu qw)", nloop);
      at += std::min<size_t>(nloop * 16, bytes - at);
    }
  }
  if (haveColour) append(text, " rgba=%llx", colour);
  return text;
}

void GSGpuBackend::Impl::parseTrace(const char* value) {
  trace.on = false;
  if (!value) return;
  double delay = 0;
  uint32_t packets = 20000;
  // x, y and delay are required and the packet count is optional; anything less leaves the trace
  // off.
  if (std::sscanf(value, "%u,%u,%lf,%u", &trace.x, &trace.y, &delay, &packets) < 3) return;
  trace.on = true;
  trace.startTime =
      GpuClock::now() + std::chrono::duration_cast<GpuClock::duration>(std::chrono::duration<double>(delay));
  trace.remaining = packets;
}

// Compares memory with what the previous call saw, so a change is put down to the packet passed
// in. Each call copies the whole GS memory, which makes tracing slow.
void GSGpuBackend::Impl::tracePacket(const uint8_t* data, size_t bytes) {
  if (!trace.on || trace.remaining == 0 || GpuClock::now() < trace.startTime) return;
  const uint8_t* memory = static_cast<const uint8_t*>(api.pgs_map_vram_read(context, 0, PGS_VRAM_BYTES));
  if (!memory) return;
  if (trace.vram.empty()) {
    trace.vram.resize(PGS_VRAM_BYTES);
    trace.cpu.Initialize(trace.vram.data(), PGS_VRAM_BYTES);
  }
  std::memcpy(trace.vram.data(), memory, PGS_VRAM_BYTES);
  ++trace.packetNumber;
  --trace.remaining;
  const uint32_t pages[2] = {0, 128};
  for (int i = 0; i < 2; ++i) {
    // Reads format 0 with a buffer width of 8, or 512 pixels. A page is 32 blocks, so page 128
    // starts at block 4096.
    const uint32_t v = trace.cpu.ReadVram(0, pages[i] * 32, 8, trace.x, trace.y);
    if (trace.havePrevious && v == trace.last[i]) continue;
    std::fprintf(stderr, "[gs:traza] paquete %u fbp=%u (%u,%u) %08x -> %08x (A %02x -> %02x) |%s\n", trace.packetNumber,
                 pages[i], trace.x, trace.y, trace.last[i], v, trace.last[i] >> 24, v >> 24,
                 describeGifPacket(data, bytes).c_str());
    trace.last[i] = v;
  }
  // Set after both pages, so the first call prints a starting value for each.
  trace.havePrevious = true;
  if (trace.remaining == 0) std::fprintf(stderr, "[gs:traza] fin (%u paquetes)\n", trace.packetNumber);
}
