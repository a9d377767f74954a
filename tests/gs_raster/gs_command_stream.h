/*
 * Builds a list of backend calls from a seed and replays it on a rasterizer backend. The list is
 * finished before any backend sees it, so applying one vector to two backends gives both the same
 * calls in the same order. Every choice comes from a single random source, so adding, removing or
 * moving one draw from it changes the rest of the stream. Order within the list matters too:
 * upload data follows its transfer setup, a palette load comes just before its draw, and a host
 * read follows the transfer that feeds it.
 */
#pragma once
// Seeded random streams of backend calls for the tests that compare backends
// byte for byte (plain software backend, band workers, threaded backend).
//
// A stream draws into a few frame buffers in changing layouts (the same pages
// as PSMCT32 and then PSMCT16), samples textures that earlier draws rendered
// (render-to-texture) or that uploads wrote (also in the middle of a run of
// draws of one state), loads CLUTs, clears, writes and reads single pixels,
// copies rectangles and reads pixels back to the host.
// Reads are recorded so that their answers can be compared too.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gs/gs_raster_backend.h"
#include "gs_test_util.h"

// One flat record for every kind of call; `kind` decides which fields count, and the others keep
// their defaults. A Draw carries its context inside `primitive`, while `context` serves Clear
// alone.
struct GsStreamOp {
  enum Kind { Draw, LoadClut, BeginTransfer, TransferData, TextureFlush, Clear, WriteVram, ReadVram, Consume };
  Kind kind = Draw;
  GsPrimitive primitive;
  GsTex0 tex0;
  GsTexClut texclut;
  GsTransferSetup transfer;
  std::vector<uint8_t> data;
  GSContext context;
  // `value` has two uses: the pixel for WriteVram, and the most bytes to ask for in Consume.
  uint32_t psm = 0, bp = 0, bw = 0, x = 0, y = 0, value = 0, colour = 0;
};

struct GsStreamOptions {
  // Rounds of the generator, not entries in the vector: one round can add a palette load, up to
  // seven draws and the uploads between them.
  uint32_t operations = 160;
  // Switching off any of these flags also skips random draws, so the same seed then gives a
  // different stream, not the same one with those cases taken out.
  bool invalidFrames = true;  // PSMT4 / PSMT8 frames, frames wider than their buffer
  bool selfOverlap = true;    // texture = frame, Z = frame
  bool uploadsWithinRuns = true;  // uploads between the draws of a run of one state
};

inline std::vector<GsStreamOp> makeGsCommandStream(uint64_t seed, const GsStreamOptions& options = {}) {
  GsTestRandom r(seed);
  std::vector<GsStreamOp> ops;
  // Bases are 24 pages apart. A 32-bit frame three pages wide, drawn down to row 139, covers 5
  // rows of 3 pages, 15 in all, so neighbouring buffers stay apart and overlap comes from choosing
  // the same base.
  const uint32_t framePages[] = {0, 24, 48, 72};
  const uint32_t zPages[] = {120, 144};
  // Repeated entries are weights: format 0 comes up four times in seven. The elements must stay
  // one byte wide, because `sizeof` serves as the element count here and for texPsms.
  const uint8_t framePsms[] = {0, 0, 0, 0, 1, 2, 10};
  const uint8_t texPsms[] = {0, 0, 1, 2, 10, 19, 20, 27, 36, 44, 49, 50};
  const uint32_t uploadBase = 200 * 32;  // upload and CLUT area, in blocks

  auto randomContext = [&](GSContext& c) {
    c.frame.fbp = framePages[r.below(4)];
    c.frame.fbw = 2 + r.below(2);
    c.frame.psm = framePsms[r.below(sizeof framePsms)];
    if (options.invalidFrames && r.below(40) == 0) c.frame.psm = r.below(2) ? 20 : 19;
    c.frame.fbmsk = r.below(6) == 0 ? r.next() : 0;
    c.zbuf.zbp = zPages[r.below(2)];
    if (options.selfOverlap && r.below(30) == 0) c.zbuf.zbp = c.frame.fbp;
    c.zbuf.zpsm = uint8_t(r.below(4) ? 49 : (r.below(2) ? 48 : 50));
    c.zbuf.zmsk = r.below(4) == 0;
    const uint16_t width = uint16_t(c.frame.fbw * 64);
    c.scissor.scax0 = uint16_t(r.below(16));
    c.scissor.scax1 = uint16_t(width - 1 - r.below(16));
    // Moves the right edge past the buffer: with fbw 2 the width is 128 and scax1 becomes 168, so
    // columns 128 to 168 lie outside it.
    if (options.invalidFrames && r.below(25) == 0) c.scissor.scax1 = uint16_t(width + 40);
    c.scissor.scay0 = uint16_t(r.below(16));
    c.scissor.scay1 = uint16_t(100 + r.below(40));
    c.xyoffset.ofx = uint16_t(r.below(4) * 16);
    c.xyoffset.ofy = uint16_t(r.below(4) * 16);
    c.test = uint64_t(r.next()) & 0x7FFFF;
    if (r.below(4)) c.test &= ~uint64_t(1);                         // mostly no alpha test
    if (r.below(4)) c.test &= ~(uint64_t(1) << 14);                 // mostly no DATE
    // Bits 17 and 18 select the depth test, and 0 there lets no pixel pass. Two contexts in three
    // are forced to 1, 2 or 3 so that enough draws leave something to compare.
    if (r.below(3)) c.test = (c.test & ~(3ull << 17)) | (uint64_t(1 + r.below(3)) << 17);
    c.alpha = (r.next() & 0xFF) | uint64_t(r.next() & 0xFF) << 32;
    c.fba = r.below(5) == 0;
    GsTex0& t = c.tex0;
    t.psm = texPsms[r.below(sizeof texPsms)];
    // Textures from uploads, or rendered by earlier draws, or this draw's frame.
    const uint32_t source = r.below(10);
    // Half the textures start where uploads may start, a quarter of those shifted by up to 31
    // blocks off the page boundary. Frame bases count pages and texture bases count blocks, hence
    // the factor 32: page 24 is block 768.
    if (source < 5)
      t.tbp0 = uploadBase + r.below(64) * 32 + (r.below(4) == 0 ? r.below(32) : 0);
    else if (source < 9 || !options.selfOverlap)
      t.tbp0 = framePages[r.below(4)] * 32;
    else
      t.tbp0 = c.frame.fbp * 32;
    t.tbw = uint8_t(1 + r.below(4));
    t.tw = uint8_t(4 + r.below(4));
    t.th = uint8_t(4 + r.below(4));
    t.tcc = r.below(2);
    t.tfx = r.below(4);
    t.cbp = uploadBase + 3000 + r.below(8) * 4;
    t.cpsm = r.below(2) ? 0 : (r.below(2) ? 2 : 10);
    t.csm = r.below(3) == 0;
    t.csa = uint8_t(r.below(32));
    t.cld = 1;
    c.clamp = uint64_t(r.next() & 0xF) | uint64_t(r.next()) << 4 | uint64_t(r.next() & 0xFF) << 36;
  };

  // Adds the context's whole-pixel offset back, so positions span 170 by 150 pixels whatever the
  // offset, and many shapes cross the scissor. The context must therefore be filled in first.
  auto vertex = [&](GsVertex& v, const GSContext& c) {
    v.x = float(c.xyoffset.ofx >> 4) + float(r.below(170 * 16)) / 16.0f;
    v.y = float(c.xyoffset.ofy >> 4) + float(r.below(150 * 16)) / 16.0f;
    v.z = double(r.below(4) == 0 ? r.next() >> 8 : r.next());
    v.r = uint8_t(r.next());
    v.g = uint8_t(r.next());
    v.b = uint8_t(r.next());
    v.a = uint8_t(r.next());
    v.fog = uint8_t(r.next());
    v.u = uint16_t(r.next() & 0x1FFF);
    v.v = uint16_t(r.next() & 0x1FFF);
    v.s = r.unit() * 1.5f - 0.25f;
    v.t = r.unit() * 1.5f - 0.25f;
    v.q = 0.5f + r.unit();
  };

  // Queues the setup and then exactly the bytes the rectangle needs, with nothing in between, so
  // no later operation finds the upload half sent.
  auto upload = [&](uint32_t dbp, uint8_t dpsm, uint16_t width, uint16_t height) {
    GsStreamOp begin;
    begin.kind = GsStreamOp::BeginTransfer;
    begin.transfer.dbp = dbp;
    begin.transfer.dbw = uint8_t(1 + r.below(4));
    begin.transfer.dpsm = dpsm;
    begin.transfer.dsax = uint16_t(r.below(32));
    begin.transfer.dsay = uint16_t(r.below(32));
    begin.transfer.rrw = width;
    begin.transfer.rrh = height;
    begin.transfer.xdir = kGsXdirHostToLocal;
    ops.push_back(begin);
    // Any format not named here counts as 4 bits, so a new upload format needs its own case or the
    // byte count will be wrong.
    const uint32_t bits = dpsm == 0 ? 32 : dpsm == 1 ? 24 : (dpsm == 2 || dpsm == 10) ? 16 : dpsm == 19 ? 8 : 4;
    // Rounds up to whole bytes: 5 by 3 pixels of 4 bits are 60 bits, sent as 8 bytes.
    uint32_t bytes = (uint32_t(width) * height * bits + 7) / 8;
    while (bytes) {
      GsStreamOp data;
      data.kind = GsStreamOp::TransferData;
      // Pieces are multiples of 16 bytes, up to 1024, except that the last is cut to what remains.
      const uint32_t n = std::min<uint32_t>(bytes, 16 * (1 + r.below(64)));
      for (uint32_t i = 0; i < n; ++i) data.data.push_back(uint8_t(r.next()));
      bytes -= n;
      ops.push_back(std::move(data));
    }
  };

  for (uint32_t n = 0; n < options.operations; ++n) {
    // The thresholds are running percentages: 58 draws, 12 uploads, 6 clears, 5 pixel writes, 7
    // pixel reads, 4 local copies, 3 host reads and 5 texture flushes.
    const uint32_t what = r.below(100);
    GsStreamOp op;
    if (what < 58) {
      op.kind = GsStreamOp::Draw;
      GsPrimitive& p = op.primitive;
      GsDrawState& st = p.state;
      randomContext(st.context);
      const uint32_t kind = r.below(10);
      st.prim = kind < 4 ? 6 : kind < 8 ? uint8_t(3 + r.below(3)) : kind < 9 ? 0 : 1;
      // Must agree with the primitive chosen above: two vertices for 6 and 1, one for 0, three for
      // 3 to 5.
      p.vertexCount = st.prim == 6 || st.prim == 1 ? 2 : st.prim == 0 ? 1 : 3;
      st.iip = r.below(2);
      st.tme = st.prim >= 3 && r.below(3) != 0;
      st.fst = r.below(2);
      st.abe = r.below(3) == 0;
      st.fge = r.below(5) == 0;
      st.pabe = r.below(6) == 0;
      st.fogcolR = uint8_t(r.next());
      st.fogcolG = uint8_t(r.next());
      st.fogcolB = uint8_t(r.next());
      st.ta0 = uint8_t(r.next());
      st.ta1 = uint8_t(r.next());
      st.aem = r.below(2);
      st.bilinear = r.below(2);
      // Derived from the exponents in tex0, so it has to come after randomContext: tw 7 gives 128.
      st.textureWidth = uint16_t(1u << st.context.tex0.tw);
      st.textureHeight = uint16_t(1u << st.context.tex0.th);
      for (int i = 0; i < p.vertexCount; ++i) vertex(p.vertices[i], st.context);
      // Only half of these draws load a palette first; the others use whatever an earlier load
      // left, so palette state carried between draws is compared as well.
      if (st.tme && (st.context.tex0.psm == 19 || st.context.tex0.psm == 20 || st.context.tex0.psm == 27 ||
                     st.context.tex0.psm == 36 || st.context.tex0.psm == 44) &&
          r.below(2)) {
        GsStreamOp clut;
        clut.kind = GsStreamOp::LoadClut;
        clut.tex0 = st.context.tex0;
        clut.texclut.cbw = uint8_t(1 + r.below(2));
        clut.texclut.cou = uint8_t(r.below(4));
        clut.texclut.cov = uint16_t(r.below(16));
        ops.push_back(clut);
      }
      // Runs of draws with one state, as games send them.
      const uint32_t repeats = r.below(4) == 0 ? 1 + r.below(6) : 0;
      ops.push_back(op);
      for (uint32_t k = 0; k < repeats; ++k) {
        // Now and then an upload lands in the middle of the run, onto a frame
        // or the texture area.
        if (options.uploadsWithinRuns && r.below(4) == 0)
          upload(r.below(2) ? framePages[r.below(4)] * 32 : uploadBase + r.below(64) * 32, 0,
                 uint16_t(4 + r.below(28)), uint16_t(2 + r.below(20)));
        // Copies the whole state and replaces only the vertices, which keeps the run in one state
        // even when an upload falls inside it.
        GsStreamOp again = op;
        for (int i = 0; i < p.vertexCount; ++i) vertex(again.primitive.vertices[i], st.context);
        ops.push_back(again);
      }
      // The draw is already in the list; falling through would add it a second time at the end of
      // the loop.
      continue;
    }
    if (what < 70) {
      const uint8_t psms[] = {0, 1, 2, 19, 20};
      const uint8_t psm = psms[r.below(5)];
      const bool ontoFrame = r.below(4) == 0;  // an upload into a buffer pending draws use
      upload(ontoFrame ? framePages[r.below(4)] * 32 : uploadBase + r.below(64) * 32, psm,
             uint16_t(4 + r.below(60)), uint16_t(2 + r.below(40)));
      continue;
    }
    if (what < 76) {
      op.kind = GsStreamOp::Clear;
      randomContext(op.context);
      op.colour = r.next();
    } else if (what < 81) {
      op.kind = GsStreamOp::WriteVram;
      op.psm = r.below(2) ? 0 : 2;
      op.bp = framePages[r.below(4)] * 32;
      op.bw = 2;
      op.x = r.below(128);
      op.y = r.below(128);
      op.value = r.next();
    } else if (what < 88) {
      op.kind = GsStreamOp::ReadVram;
      op.psm = framePsms[r.below(sizeof framePsms)];
      // Half the reads look into the depth buffers, so depth results reach the answers too.
      op.bp = (r.below(2) ? framePages[r.below(4)] : zPages[r.below(2)]) * 32;
      op.bw = 2;
      op.x = r.below(128);
      op.y = r.below(128);
    } else if (what < 92) {
      op.kind = GsStreamOp::BeginTransfer;  // local to local copy
      GsTransferSetup& t = op.transfer;
      t.sbp = framePages[r.below(4)] * 32;
      t.sbw = 2;
      t.spsm = r.below(2) ? 0 : 2;
      // One copy in eight has the same base for source and destination, so the rectangles may
      // overlap and the direction in `dir` can affect the result.
      t.dbp = r.below(2) ? uploadBase + r.below(64) * 32 : framePages[r.below(4)] * 32;
      t.dbw = 2;
      t.dpsm = t.spsm;
      t.ssax = uint16_t(r.below(64));
      t.ssay = uint16_t(r.below(64));
      t.dsax = uint16_t(r.below(64));
      t.dsay = uint16_t(r.below(64));
      t.dir = uint8_t(r.below(4));
      t.rrw = uint16_t(1 + r.below(40));
      t.rrh = uint16_t(1 + r.below(40));
      t.xdir = kGsXdirLocalToLocal;
    } else if (what < 95) {
      op.kind = GsStreamOp::BeginTransfer;  // local to host, read back below
      GsTransferSetup& t = op.transfer;
      t.sbp = framePages[r.below(4)] * 32;
      t.sbw = 2;
      t.spsm = r.below(2) ? 0 : 20;
      t.ssax = uint16_t(r.below(64));
      t.ssay = uint16_t(r.below(64));
      t.rrw = uint16_t(1 + r.below(16));
      t.rrh = uint16_t(1 + r.below(16));
      t.xdir = kGsXdirLocalToHost;
      ops.push_back(op);
      GsStreamOp consume;
      consume.kind = GsStreamOp::Consume;
      // Asks for 64 to 575 bytes, while the transfer holds at most 16 by 16 pixels of 32 bits,
      // 1024 bytes. Requests can thus fall short of the data or go beyond it.
      consume.value = 64 + r.below(512);
      ops.push_back(consume);
      continue;
    } else {
      op.kind = GsStreamOp::TextureFlush;
    }
    ops.push_back(op);
  }
  return ops;
}

// Applies a stream; every answer that depends on VRAM is appended to answers.
inline void applyGsCommandStream(GSRasterBackend& backend, const std::vector<GsStreamOp>& ops,
                                 std::vector<uint32_t>& answers) {
  for (const GsStreamOp& op : ops) {
    switch (op.kind) {
      case GsStreamOp::Draw: backend.DrawPrimitive(op.primitive); break;
      case GsStreamOp::LoadClut: backend.LoadClut(op.tex0, op.texclut); break;
      case GsStreamOp::BeginTransfer: backend.BeginTransfer(op.transfer); break;
      case GsStreamOp::TransferData:
        backend.WriteTransferData(op.data.data(), uint32_t(op.data.size()));
        break;
      case GsStreamOp::TextureFlush: backend.TextureFlush(); break;
      case GsStreamOp::Clear: backend.ClearFramebuffer(op.context, op.colour); break;
      case GsStreamOp::WriteVram: backend.WriteVram(op.psm, op.bp, op.bw, op.x, op.y, op.value); break;
      case GsStreamOp::ReadVram: answers.push_back(backend.ReadVram(op.psm, op.bp, op.bw, op.x, op.y)); break;
      case GsStreamOp::Consume: {
        std::vector<uint8_t> bytes(op.value);
        // The count goes into the answers before the bytes, so a backend that returns fewer shows
        // up even if those bytes match. The loop relies on the count not exceeding the requested
        // size.
        const uint32_t n = backend.ConsumeLocalToHostBytes(bytes.data(), op.value);
        answers.push_back(n);
        for (uint32_t i = 0; i < n; ++i) answers.push_back(bytes[i]);
        break;
      }
    }
  }
}
