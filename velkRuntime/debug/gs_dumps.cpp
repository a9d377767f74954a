// The GS side of the timed dumps (VEXRA_VOLCAR_GS): the debug history as
// text, two frame buffers as PNG pictures, on request a raw block of local
// memory (VEXRA_VOLCAR_CRUDO) and decoded palette textures (VEXRA_VOLCAR_TEX),
// all under "logs/" (which nothing here creates), while the game runs. Every
// file is written whole through a fresh temporary beside it, never opened
// through a link, and renamed over it: a link left in "logs/" under a dump's
// name is replaced and what it points to stays as it was.
//
// Local memory is read once per dump (GS::copyVram, one drain of the
// backend) and every pixel is decoded from that copy.
#include "diagnostics.h"

#include "core/atomic_file.h"
#include "core/ps2_runtime.h"
#include "gs/gs.h"
#include "gs/raster/gs_psm.h"
#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace velk::debug {
namespace {

// The mask keeps the index within the eight entries, so an odd value cannot read past the table.
const char* primitiveWord(uint8_t prim) {
  static constexpr const char* kNames[] = {"punto", "linea", "tiralineas", "tri", "tiratri", "abanico", "sprite", "?"};
  return kNames[prim & 7];
}

// Returns false when the save fails; the error text is dropped, so a caller learns only that it
// failed.
bool writeDumpFile(const std::string& path, std::string_view bytes) {
  std::string error;
  return saveFileAtomically(path, bytes, error, {.makeFolders = false});
}
// Views the bytes as characters without copying them; the view lives only for the call.
bool writeDumpFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeDumpFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An empty result from the encoder counts as failure, so no empty file takes the place of an
// earlier picture.
bool writePicture(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
  const std::vector<uint8_t> png = host::encodePng(int(width), int(height), rgba.data());
  return !png.empty() && writeDumpFile(path, png);
}

// Keeps empty pieces: "a;;b" gives "a", "" and "b", and an empty text gives one empty piece. The
// pieces are views into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // The comparison includes the end so that the piece after a final separator is still produced;
  // the last step then sets start to size + 1 and ends the loop.
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

VramImage::VramImage(GS& gs) { gs.copyVram(m_bytes); }

// Reads 0 everywhere if the copy came back empty, so the callers need no check of their own.
uint32_t VramImage::read(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
  return m_bytes.empty() ? 0 : readPixelByPsm(nullptr, m_bytes.data(), psm, bp, bw, x, y);
}

// Writes one line per entry in the order getDebugHistory gives them, and nothing at all without a
// GS. The default branch treats any kind not named above it as a present.
void dumpGsHistoryText(PS2Runtime& runtime, const std::string& path) {
  if (!runtime.gs) return;
  std::ostringstream s;
  for (const GsDebugHistoryEntry& e : runtime.gs->getDebugHistory()) {
    s << e.sequence << " f=" << e.frame << " vsync=" << e.vsync << " ";
    switch (e.kind) {
      case GsHistoryKind::GifTag:
        s << "giftag nloop=" << e.nloop << " flg=" << unsigned(e.flg) << " nreg=" << unsigned(e.nreg)
          << " bytes=" << e.bytes;
        break;
      case GsHistoryKind::RegisterWrite:
        // std::dec at the end matters: the stream is shared by all entries, and the next line's
        // sequence and frame would otherwise print in hex.
        s << "reg reg=0x" << std::hex << unsigned(e.reg) << " val=0x" << e.value << std::dec;
        break;
      case GsHistoryKind::Draw:
        s << "DIBUJO " << primitiveWord(e.prim) << " tme=" << unsigned(e.tme != 0) << " abe=" << unsigned(e.abe != 0)
          << " fst=" << unsigned(e.fst != 0) << " ctxt=" << unsigned(e.ctxt != 0) << " fbp=" << e.frameRegister.fbp
          << " fbw=" << e.frameRegister.fbw << " psm=" << unsigned(e.frameRegister.psm) << " fbmsk=0x" << std::hex
          << e.frameRegister.fbmsk << std::dec << " zbp=" << e.zbuf.zbp << " zmask=" << unsigned(e.zbuf.zmsk != 0)
          << " tbp=" << e.tex0.tbp0 << " tbw=" << unsigned(e.tex0.tbw) << " tpsm=" << unsigned(e.tex0.psm)
          << " tw=" << unsigned(e.tex0.tw) << " th=" << unsigned(e.tex0.th) << " tfx=" << unsigned(e.tex0.tfx)
          << " tcc=" << unsigned(e.tex0.tcc) << " test=0x" << std::hex << e.test << " alpha=0x" << e.alpha << std::dec
          << " v=" << e.vertexCount << " x=[" << e.xMin << "," << e.xMax << "] y=[" << e.yMin << "," << e.yMax
          << "] z=[" << e.zMin << "," << e.zMax << "] a=[" << unsigned(e.aMin) << "," << unsigned(e.aMax) << "]";
        break;
      case GsHistoryKind::Transfer:
        s << "transfer dbp=" << e.transfer.dbp << " dbw=" << unsigned(e.transfer.dbw)
          << " dpsm=" << unsigned(e.transfer.dpsm) << " pos=(" << e.transfer.dsax << "," << e.transfer.dsay
          << ") tam=" << e.transfer.rrw << "x" << e.transfer.rrh << " dir=" << e.transferXdir
          << " pix=" << e.transferTotalPixels;
        break;
      default:
        s << "present displayFbp=" << e.displayFbp << " sourceFbp=" << e.sourceFbp;
    }
    s << "\n";
  }
  writeDumpFile(path, s.str());
}

// fbw counts units of 64 pixels, so 8 gives a picture 512 wide; the height is fixed at 448 lines.
// Pixels are read as PSMCT32 whatever format the buffer was drawn in.
bool dumpFramebufferPng(const VramImage& vram, uint32_t fbp, uint32_t fbw, const std::string& path) {
  const uint32_t width = fbw * 64, height = 448;
  if (width == 0) return false;
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // A frame base counts pages and the reader wants blocks, 32 to a page: fbp 128 becomes block
      // 4096.
      const uint32_t pixel = vram.read(kPsmCT32, fbp * 32, fbw, x, y);
      uint8_t* out = &rgba[(size_t(y) * width + x) * 4];
      out[0] = uint8_t(pixel);
      out[1] = uint8_t(pixel >> 8);
      out[2] = uint8_t(pixel >> 16);
      // The stored alpha is replaced with 255, so the picture is opaque and low-alpha pixels stay
      // visible.
      out[3] = 255;
    }
  return writePicture(path, width, height, rgba);
}

// Takes two forms of request: "tbp:tbw:psm:w:h:cbp" names the texture outright, while
// "dibujo:tbw:psm:w:h" finds tbp and cbp from a textured draw in the history. It writes three
// pictures, of colour, alpha and raw index, and prints the palette.
void dumpGsTexture(PS2Runtime& runtime, const VramImage& vram, const std::string& request, const std::string& suffix) {
  unsigned tbp = 0, tbw = 0, psm = 0, w = 0, h = 0, cbp = 0;
  bool readable = false;
  if (request.rfind("dibujo:", 0) == 0) {
    // The 7 skips the characters of "dibujo:"; all four numbers must be read or the request is
    // refused below.
    if (std::sscanf(request.c_str() + 7, "%u:%u:%u:%u", &tbw, &psm, &w, &h) == 4) {
      bool found = false;
      if (runtime.gs)
        for (const GsDebugHistoryEntry& e : runtime.gs->getDebugHistory())
          if (e.kind == GsHistoryKind::Draw && e.tme && e.tex0.tbw == tbw && e.tex0.psm == psm &&
              (1u << e.tex0.tw) == w && (1u << e.tex0.th) == h) {
            // The loop goes on after a match, so the last matching draw in the history decides the
            // addresses.
            tbp = e.tex0.tbp0;
            cbp = e.tex0.cbp;
            found = true;
          }
      if (!found) {
        std::fprintf(stderr, "[vexra] VEXRA_VOLCAR_TEX: ningun dibujo con \"%s\" en el historial\n", request.c_str());
        return;
      }
      readable = true;
    }
  } else {
    readable = std::sscanf(request.c_str(), "%u:%u:%u:%u:%u:%u", &tbp, &tbw, &psm, &w, &h, &cbp) == 6;
  }
  // Only the two palette formats are decoded. The limits on w and h come before any buffer is
  // sized, and also exclude 0.
  if (!readable || (psm != kPsmT8 && psm != kPsmT4) || w < 1 || w > 1024 || h < 1 || h > 1024) {
    std::fprintf(stderr, "[vexra] VEXRA_VOLCAR_TEX: no entiendo \"%s\"\n", request.c_str());
    return;
  }
  const bool eight = psm == kPsmT8;
  const unsigned entries = eight ? 256 : 16;
  std::vector<uint32_t> palette(entries);
  for (unsigned i = 0; i < entries; ++i) {
    // PSMT8's CSM1 palette layout swaps bits 3 and 4 of the index.
    const unsigned e = eight ? ((i & ~0x18u) | ((i & 0x08) << 1) | ((i & 0x10) >> 1)) : i;
    // The 8-bit palette is read as a 16x16 square and the 4-bit one as 8x2. With the swap, index 8
    // becomes 16 and is read at x=0, y=1, while index 16 becomes 8 and is read at x=8, y=0.
    palette[i] = eight ? vram.read(kPsmCT32, cbp, 1, e & 15, e >> 4) : vram.read(kPsmCT32, cbp, 1, i & 7, i >> 3);
  }
  std::vector<uint8_t> colour(size_t(w) * h * 4), alpha(colour.size()), indices(colour.size());
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const unsigned index = vram.read(psm, tbp, tbw, x, y) & (eight ? 0xFF : 0xF);
      const uint32_t entry = palette[index];
      const size_t at = (size_t(y) * w + x) * 4;
      const uint8_t a = uint8_t(entry >> 24);
      // GS alpha counts 0x80 as full, so it is doubled for display: 0x40 gives 128. From 0x80 up
      // it is held at 255, where doubling would overflow the byte.
      const uint8_t grey = a >= 0x80 ? 255 : uint8_t(a * 2);
      // Multiplying by 17 spreads the sixteen 4-bit indices over the whole grey range: 0 stays 0
      // and 15 becomes 255.
      const uint8_t level = uint8_t(eight ? index : index * 17);
      const uint8_t rgba[3][3] = {{uint8_t(entry), uint8_t(entry >> 8), uint8_t(entry >> 16)},
                                  {grey, grey, grey},
                                  {level, level, level}};
      for (int c = 0; c < 3; ++c) {
        colour[at + c] = rgba[0][c];
        alpha[at + c] = rgba[1][c];
        indices[at + c] = rgba[2][c];
      }
      colour[at + 3] = alpha[at + 3] = indices[at + 3] = 255;
    }
  // The name holds only tbp and the time, so two requests for the same tbp in one dump write the
  // same files and the later one stays.
  const std::string base = "logs/gs_tex" + std::to_string(tbp) + suffix;
  writePicture(base + ".png", w, h, colour);
  writePicture(base + "-alfa.png", w, h, alpha);
  writePicture(base + "-indices.png", w, h, indices);
  std::string clut;
  char word[16];
  for (uint32_t entry : palette) {
    std::snprintf(word, sizeof word, " %x", entry);
    clut += word;
  }
  std::fprintf(stderr, "[vexra] textura %u volcada en %s.png\n[vexra] clut %u:%s\n", tbp, base.c_str(), cbp, clut.c_str());
}

// Writes the history first, then takes a single copy of local memory for all pictures, so they
// agree with each other. t appears only in the file names and the closing message.
void dumpGsAt(PS2Runtime& runtime, uint32_t t) {
  if (!runtime.gs) return;
  GS& gs = *runtime.gs;
  const std::string suffix = "-" + std::to_string(t);
  // Recording is paused just while the text is written, so the dump does not mix in entries added
  // meanwhile. It is switched on again before the memory copy, whatever its state was before.
  gs.setDebugHistoryPaused(true);
  dumpGsHistoryText(runtime, "logs/gs_historial" + suffix + ".txt");
  gs.setDebugHistoryPaused(false);
  const VramImage vram(gs);
  // Both buffers are read with fbw 8, that is 512x448 pixels, at page 0 and page 128.
  dumpFramebufferPng(vram, 0, 8, "logs/gs_fbp0" + suffix + ".png");
  dumpFramebufferPng(vram, 128, 8, "logs/gs_fbp128" + suffix + ".png");
  if (const char* raw = std::getenv("VEXRA_VOLCAR_CRUDO")) {
    unsigned bp = 0, bw = 0, w = 0, h = 0;
    // The request must give all four numbers, and the limits keep the block to at most 4 MiB.
    // Anything else is passed over without a message.
    if (std::sscanf(raw, "%u:%u:%u:%u", &bp, &bw, &w, &h) == 4 && w <= 1024 && h <= 1024) {
      const std::string path = "logs/gs_crudo" + std::to_string(bp) + suffix + ".bin";
      std::vector<uint8_t> bytes;
      bytes.reserve(size_t(w) * h * 4);
      for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
          const uint32_t pixel = vram.read(kPsmCT32, bp, bw, x, y);
          // Shifting writes the low byte first whatever the host's byte order: 0x11223344 is
          // stored as 44 33 22 11.
          for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(pixel >> (8 * b)));
        }
      if (writeDumpFile(path, bytes)) std::fprintf(stderr, "[vexra] crudo %u en %s\n", bp, path.c_str());
    }
  }
  // Requests are separated by semicolons. Each piece is copied into a std::string because sscanf
  // needs a terminated text, which a view into the list does not give.
  if (const char* textures = std::getenv("VEXRA_VOLCAR_TEX"))
    for (std::string_view request : split(textures, ';')) dumpGsTexture(runtime, vram, std::string(request), suffix);
  std::fprintf(stderr, "[vexra] GS volcado (%u s) en logs/gs_historial%s.txt y gs_fbp*%s.png\n", t, suffix.c_str(),
               suffix.c_str());
  std::fflush(stderr);
}

}  // namespace velk::debug
