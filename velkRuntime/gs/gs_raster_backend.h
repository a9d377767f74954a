#pragma once
// GSRasterBackend: everything that touches GS local memory.
//
// The GS device (gs.h) parses GIF data, keeps the register file and decides
// when a primitive is complete; drawing, CLUT loads, image transfers, clears,
// single-pixel access, whole-VRAM copies and scan-out go through the sixteen
// operations below. The records that cross the interface are plain values:
// register fields hold the guest's bit field as written, unscaled unless a
// field says otherwise.
//
// Threading: the GS calls every operation with its GS lock held, except
// presentation (Flush, Synchronize kind 2, ScanOutFrame) and the debugger's VRAM
// copy (Synchronize kind 3, CopyVram), which hold only the GS backend lock. An
// implementation guards its own state.

#include <cstdint>
#include <vector>

// Size of GS local memory.
inline constexpr uint32_t kGsVramBytes = 0x40'0000;

// `Synchronize` kinds. For kinds 0, 1, 3 and 4 all earlier work is in VRAM
// when the call returns (FINISH is raised only once everything before it is
// drawn).
inline constexpr int32_t kGsSyncFinish = 0;     // FINISH register write, after Flush
inline constexpr int32_t kGsSyncScanOut = 2;    // before ScanOutFrame
inline constexpr int32_t kGsSyncDebugCopy = 3;  // before the debugger's CopyVram
inline constexpr int32_t kGsSyncReplace = 4;    // before a GS reset or a backend replacement

// TRXDIR.XDIR values.
inline constexpr uint32_t kGsXdirHostToLocal = 0;
inline constexpr uint32_t kGsXdirLocalToHost = 1;
inline constexpr uint32_t kGsXdirLocalToLocal = 2;
inline constexpr uint32_t kGsXdirNone = 3;

// One queued vertex.
struct GsVertex {
  float x = 0.0f;  // XYZ X (12.4 fixed point) / 16; XYOFFSET not subtracted
  float y = 0.0f;  // XYZ Y / 16
  double z = 0.0;  // Z as an unsigned integer: 24 bits (XYZF2/3) or 32 bits (XYZ2/3)
  uint8_t r = 0, g = 0, b = 0, a = 0;  // RGBAQ
  float q = 1.0f;                      // the current Q
  float s = 0.0f, t = 0.0f;            // ST, IEEE single as written
  uint16_t u = 0, v = 0;               // UV, 14 bits each (10.4 fixed point)
  uint8_t fog = 0;                     // F of XYZF2/3, or the FOG register for XYZ2/3

  bool operator==(const GsVertex&) const = default;
};

// FRAME_1/FRAME_2.
struct GsFrame {
  uint32_t fbp = 0;    // 9 bits, in 2048-word pages
  uint32_t fbw = 0;    // 6 bits, in 64-pixel units
  uint8_t psm = 0;     // 6 bits
  uint32_t fbmsk = 0;  // bits 32-63 of the register

  bool operator==(const GsFrame&) const = default;
};

// SCISSOR_1/SCISSOR_2, 11 bits each.
struct GsScissor {
  uint16_t scax0 = 0, scax1 = 0, scay0 = 0, scay1 = 0;

  bool operator==(const GsScissor&) const = default;
};

// TEX0_1/TEX0_2 (TEX2 writes only psm and the CLUT fields).
struct GsTex0 {
  uint32_t tbp0 = 0;  // 14 bits, in 64-word blocks
  uint8_t tbw = 0;    // 6 bits
  uint8_t psm = 0;    // 6 bits
  uint8_t tw = 0;     // 4 bits
  uint8_t th = 0;     // 4 bits
  uint8_t tcc = 0;    // 1 bit
  uint8_t tfx = 0;    // 2 bits
  uint32_t cbp = 0;   // 14 bits
  uint8_t cpsm = 0;   // 4 bits
  uint8_t csm = 0;    // 1 bit
  uint8_t csa = 0;    // 5 bits
  uint8_t cld = 0;    // 3 bits

  bool operator==(const GsTex0&) const = default;
};

// XYOFFSET_1/XYOFFSET_2, 12.4 fixed point as written.
struct GsXyOffset {
  uint16_t ofx = 0, ofy = 0;

  bool operator==(const GsXyOffset&) const = default;
};

// ZBUF_1/ZBUF_2.
struct GsZbuf {
  uint32_t zbp = 0;   // 9 bits
  uint8_t zpsm = 0;   // the register's 4-bit PSM plus 0x30 (PSMZ32 reads 0x30)
  uint8_t zmsk = 0;   // 1 bit

  bool operator==(const GsZbuf&) const = default;
};

// The register block of one drawing context.
struct GSContext {
  GsFrame frame;
  GsScissor scissor;
  GsTex0 tex0;
  GsXyOffset xyoffset;
  GsZbuf zbuf;
  uint64_t tex1 = 0;     // whole register values from here on
  uint64_t miptbp1 = 0;
  uint64_t miptbp2 = 0;
  uint64_t clamp = 0;
  uint64_t alpha = 0;
  uint64_t test = 0;
  uint64_t fba = 0;

  bool operator==(const GSContext&) const = default;
};

// TEXCLUT.
struct GsTexClut {
  uint8_t cbw = 0;   // 6 bits
  uint8_t cou = 0;   // 6 bits
  uint16_t cov = 0;  // 10 bits

  bool operator==(const GsTexClut&) const = default;
};

// The drawing state of one primitive.
struct GsDrawState {
  GSContext context;  // copy of the context the CTXT attribute selects
  uint8_t prim = 0, iip = 0, tme = 0, fge = 0, abe = 0, aa1 = 0, fst = 0, ctxt = 0;  // in force
  uint8_t fix = 0;    // bit 10 of the PRIM or PRMODE value in force
  uint8_t ta0 = 0, aem = 0, ta1 = 0;  // TEXA
  uint8_t cbw = 0, cou = 0;           // TEXCLUT
  uint16_t cov = 0;
  uint8_t pabe = 0;
  uint64_t scanmsk = 0, dimx = 0, dthe = 0, colclamp = 0;  // whole register values
  uint8_t fogcolR = 0, fogcolG = 0, fogcolB = 0;
  uint16_t textureWidth = 1;   // 1 << min(TEX0.TW, 10)
  uint16_t textureHeight = 1;  // 1 << min(TEX0.TH, 10)
  uint8_t bilinear = 0;        // TEX1.MMAG 1, or MMIN 1, or MMIN bit 2 set

  bool operator==(const GsDrawState&) const = default;
};

// What DrawPrimitive receives. Slots past vertexCount are zero with q 1.0.
struct GsPrimitive {
  GsVertex vertices[3];
  uint8_t vertexCount = 0;  // 1 point, 2 line or sprite, 3 triangle
  GsDrawState state;

  bool operator==(const GsPrimitive&) const = default;
};

// What BeginTransfer receives: BITBLTBUF, TRXPOS, TRXREG and TRXDIR in force.
struct GsTransferSetup {
  uint32_t sbp = 0;  // 14 bits
  uint8_t sbw = 0;   // 6 bits
  uint8_t spsm = 0;  // 6 bits
  uint32_t dbp = 0;  // 14 bits
  uint8_t dbw = 0;   // 6 bits
  uint8_t dpsm = 0;  // 6 bits
  uint16_t ssax = 0, ssay = 0, dsax = 0, dsay = 0;  // 11 bits each
  uint8_t dir = 0;   // TRXPOS.DIR, 2 bits
  uint16_t rrw = 0, rrh = 0;  // 12 bits each
  uint32_t xdir = kGsXdirNone;

  bool operator==(const GsTransferSetup&) const = default;
};

// What GetTransferState fills.
struct GsTransferState {
  uint32_t x = 0, y = 0;        // transfer position, starting at DSAX, DSAY
  uint32_t totalPixels = 0;     // RRW x RRH of the open transfer
  uint32_t pixelsDone = 0;
  uint32_t xdir = kGsXdirNone;  // 3 when no transfer is open
  uint64_t localToHostPending = 0;

  bool operator==(const GsTransferState&) const = default;
};

// What ScanOutFrame receives, built by the GS at presentation.
struct GsDisplayRequest {
  uint64_t pmode = 0, smode2 = 0, dispfb1 = 0, display1 = 0, dispfb2 = 0, display2 = 0,
           bgcolor = 0;
  uint64_t vsyncCount = 0;  // bit 0 is the field being shown
  GsFrame frame1, frame2;   // FRAME of drawing contexts 1 and 2
  uint32_t preferredTbp0 = 0;
  uint32_t preferredTbw = 0;
  uint8_t preferredPsm = 0;
  uint32_t preferredDestFbp = 0;
  uint8_t preferredValid = 0;

  bool operator==(const GsDisplayRequest&) const = default;
};

// What ScanOutFrame fills. An empty pixel vector means no picture.
struct GsDisplayFrame {
  std::vector<uint8_t> pixels;  // RGBA8, rows of rowPitch pixels
  uint32_t width = 0, height = 0;
  uint32_t displayFbp = 0;  // page named by the display registers
  uint32_t sourceFbp = 0;   // page the pixels were read from
  uint8_t preferred = 0;    // 1 when the preferred source was read
  uint32_t rowPitch = 0;    // pixels per stored row; 0 means 640
};

// The rasteriser behind the GS. No data members; slot 0 is the destructor and
// slots 1 to 16 follow in this order.
class GSRasterBackend {
public:
  virtual ~GSRasterBackend() = default;

  // From GS initialisation with the guest VRAM buffer, and on a new backend
  // after a replacement. A null pointer means no VRAM yet.
  virtual void Initialize(uint8_t* vram, uint32_t vramBytes) = 0;
  // In the GS reset: drop the open transfer and pending local-to-host data.
  virtual void Reset() = 0;
  // At every kick that completes a primitive; the record is valid only during the call.
  virtual void DrawPrimitive(const GsPrimitive& primitive) = 0;
  // After every TEX0/TEX2 write; the backend decides by cld whether to load.
  virtual void LoadClut(const GsTex0& tex0, const GsTexClut& texclut) = 0;
  // After every TRXDIR write.
  virtual void BeginTransfer(const GsTransferSetup& setup) = 0;
  // IMAGE data, HWREG words and direct uploads, continuing the open transfer.
  virtual void WriteTransferData(const uint8_t* data, uint32_t bytes) = 0;
  virtual void Flush() = 0;
  // TEXFLUSH: cached texture data is invalid from here on.
  virtual void TextureFlush() = 0;
  virtual void Synchronize(int32_t kind) = 0;
  virtual GsDisplayFrame* ScanOutFrame(GsDisplayFrame* out, const GsDisplayRequest& request) = 0;
  // colour = R + G*256 + B*65536 + A*16777216; true when it cleared.
  virtual bool ClearFramebuffer(const GSContext& context, uint32_t colour) = 0;
  virtual uint32_t ConsumeLocalToHostBytes(uint8_t* dst, uint32_t maxBytes) = 0;
  // bp in 64-word blocks, bw in 64-pixel units.
  virtual uint32_t ReadVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) = 0;
  virtual void WriteVram(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                         uint32_t value) = 0;
  // out receives the whole VRAM, or is emptied when the backend has none.
  virtual void CopyVram(std::vector<uint8_t>& out) = 0;
  virtual GsTransferState* GetTransferState(GsTransferState* out) = 0;
};
