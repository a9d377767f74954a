// Host-to-local, local-to-host and local-to-local transfers of GSCpuBackend.

#include <gtest/gtest.h>

#include "gs/cpu_backend.h"
#include "gs_test_util.h"

namespace {

// Runs transfers through GSCpuBackend: the tests start one with BeginTransfer, feed or drain its
// bytes, then check pixels with ReadVram and progress with state. The helpers upload and download
// build the setups for the two host directions, while local-to-local tests fill theirs by hand and
// find the copy finished when BeginTransfer returns. An upload goes idle by itself at its last
// pixel, but a download keeps its direction even after its last byte has been taken.
struct Fixture {
  GsTestVram vram;
  GSCpuBackend backend;
  Fixture() { backend.Initialize(vram.data(), kGsVramBytes); }
  // Returns a copy, so a snapshot does not follow later writes and has to be taken again after
  // more data.
  GsTransferState state() {
    GsTransferState s;
    return *backend.GetTransferState(&s);
  }
};

// The base is in blocks (32 to a page), the buffer width in units of 64 pixels, and the position
// and size in pixels.
GsTransferSetup upload(uint8_t psm, uint32_t dbp, uint8_t dbw, uint16_t x, uint16_t y, uint16_t w,
                       uint16_t h) {
  GsTransferSetup s;
  s.dbp = dbp;
  s.dbw = dbw;
  s.dpsm = psm;
  s.dsax = x;
  s.dsay = y;
  s.rrw = w;
  s.rrh = h;
  s.xdir = kGsXdirHostToLocal;
  return s;
}

GsTransferSetup download(uint8_t psm, uint32_t sbp, uint8_t sbw, uint16_t x, uint16_t y,
                         uint16_t w, uint16_t h) {
  GsTransferSetup s;
  s.sbp = sbp;
  s.sbw = sbw;
  s.spsm = psm;
  s.ssax = x;
  s.ssay = y;
  s.rrw = w;
  s.rrh = h;
  s.xdir = kGsXdirLocalToHost;
  return s;
}

TEST(GsTransfer, StateAfterConstructionIsIdle) {
  // Initialize is deliberately not called: the state must be readable before there is any VRAM.
  GSCpuBackend backend;
  GsTransferState s;
  backend.GetTransferState(&s);
  EXPECT_EQ(s.xdir, kGsXdirNone);
  EXPECT_EQ(s.totalPixels, 0u);
  EXPECT_EQ(s.pixelsDone, 0u);
  EXPECT_EQ(s.localToHostPending, 0u);
}

TEST(GsTransfer, Ct32UploadInTwoCalls) {
  Fixture f;
  f.backend.BeginTransfer(upload(0, 0, 1, 4, 6, 2, 2));
  const uint8_t first[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  f.backend.WriteTransferData(first, 8);
  GsTransferState s = f.state();
  // The cursor is absolute within the buffer: after the two pixels of row 6 it returns to the
  // rectangle's left edge, x 4, on row 7.
  EXPECT_EQ(s.x, 4u);
  EXPECT_EQ(s.y, 7u);
  EXPECT_EQ(s.pixelsDone, 2u);
  EXPECT_EQ(s.xdir, kGsXdirHostToLocal);
  // Only the first 8 bytes complete the 2 x 2 rectangle; the four 9s are surplus and must be
  // dropped.
  const uint8_t second[12] = {3, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9};
  f.backend.WriteTransferData(second, 12);
  s = f.state();
  EXPECT_EQ(s.xdir, kGsXdirNone);
  EXPECT_EQ(s.totalPixels, 0u);
  EXPECT_EQ(f.backend.ReadVram(0, 0, 1, 4, 6), 1u);
  EXPECT_EQ(f.backend.ReadVram(0, 0, 1, 5, 6), 2u);
  EXPECT_EQ(f.backend.ReadVram(0, 0, 1, 4, 7), 3u);
  EXPECT_EQ(f.backend.ReadVram(0, 0, 1, 5, 7), 4u);
  // Further data is ignored.
  f.backend.WriteTransferData(second, 12);
  EXPECT_EQ(f.backend.ReadVram(0, 0, 1, 4, 6), 1u);
}

TEST(GsTransfer, Ct24UploadOfThreePixelsInOneCall) {
  Fixture f;
  f.backend.BeginTransfer(upload(1, 0, 1, 0, 0, 3, 1));
  const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  f.backend.WriteTransferData(data, 9);
  GsTransferState s = f.state();
  EXPECT_EQ(s.xdir, kGsXdirNone);
  // The cursor stays on the last pixel written instead of wrapping to x 0 of row 1.
  EXPECT_EQ(s.x, 2u);
  EXPECT_EQ(s.y, 0u);
  EXPECT_EQ(f.backend.ReadVram(1, 0, 1, 0, 0), 0x030201u);
  EXPECT_EQ(f.backend.ReadVram(1, 0, 1, 2, 0), 0x090807u);
}

TEST(GsTransfer, Ct24PixelCutBetweenCallsIsJoined) {
  Fixture f;
  f.backend.BeginTransfer(upload(1, 0, 1, 0, 0, 6, 1));
  const uint8_t data[18] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  f.backend.WriteTransferData(data, 16);  // one IMAGE quadword: 5 pixels and one byte
  f.backend.WriteTransferData(data + 16, 2);
  // The byte 0x10 left over from the first call is kept and joined with 0x11 and 0x12, lowest byte
  // first. If it were lost, the last pixel would never complete and the transfer would stay open.
  EXPECT_EQ(f.backend.ReadVram(1, 0, 1, 5, 0), 0x121110u);
  EXPECT_EQ(f.state().xdir, kGsXdirNone);
}

TEST(GsTransfer, T4UploadNibbleOrder) {
  Fixture f;
  f.backend.WriteVram(20, 0, 2, 2, 0, 0);
  f.backend.BeginTransfer(upload(20, 0, 2, 0, 0, 3, 1));
  // The low nibble is the earlier pixel: 0x21 gives 1 then 2, and 0xF3 gives 3 with its F beyond
  // the three-pixel width.
  const uint8_t data[2] = {0x21, 0xF3};
  f.backend.WriteTransferData(data, 2);
  EXPECT_EQ(f.backend.ReadVram(20, 0, 2, 0, 0), 1u);
  EXPECT_EQ(f.backend.ReadVram(20, 0, 2, 1, 0), 2u);
  EXPECT_EQ(f.backend.ReadVram(20, 0, 2, 2, 0), 3u);
  EXPECT_EQ(f.backend.ReadVram(20, 0, 2, 3, 0), 0u);  // upper nibble of byte 2 not written
  EXPECT_EQ(f.state().xdir, kGsXdirNone);
}

TEST(GsTransfer, UnsupportedDestinationFormatLeavesTheTransferOpen) {
  Fixture f;
  f.backend.BeginTransfer(upload(5, 0, 1, 0, 0, 2, 2));
  // Sixteen bytes would fill the 2 x 2 pixels even at four bytes each, so the transfer is not open
  // merely for lack of data.
  const uint8_t data[16] = {};
  f.backend.WriteTransferData(data, 16);
  GsTransferState s = f.state();
  EXPECT_EQ(s.xdir, kGsXdirHostToLocal);
  EXPECT_EQ(s.pixelsDone, 0u);
}

// Every supported PSM: host bytes go in, the same bytes come back out.
TEST(GsTransfer, HostLocalRoundTripForAll13Formats) {
  const uint8_t psms[] = {0, 1, 2, 10, 19, 20, 27, 36, 44, 48, 49, 50, 58};
  for (uint8_t psm : psms) {
    Fixture f;
    GsTestRandom random(psm);
    // Odd sizes give 851 pixels, so 4-bit formats end on half a byte: 3404 bits round up to 426
    // bytes. In PSMCT32, whose pages are 32 rows high, rows 50 to 72 also cross a page boundary at
    // row 64.
    const uint16_t w = 37, h = 23;
    uint32_t bits = psm == 1 || psm == 49                                   ? 24
                    : psm == 2 || psm == 10 || psm == 50 || psm == 58       ? 16
                    : psm == 19 || psm == 27                                ? 8
                    : psm == 20 || psm == 36 || psm == 44                   ? 4
                                                                            : 32;
    uint32_t bytes = (bits * w * h + 7) / 8;
    std::vector<uint8_t> data(bytes);
    for (auto& b : data) b = uint8_t(random.next());
    if (bits == 4) data.back() &= 0x0F;  // odd pixel count: the last byte's top nibble is unused
    f.backend.BeginTransfer(upload(psm, 320, 3, 70, 50, w, h));
    // Sixteen is not a multiple of 3, so 24-bit pixels are cut between calls here, as they are by
    // the 100-byte reads below.
    for (uint32_t offset = 0; offset < bytes; offset += 16)
      f.backend.WriteTransferData(data.data() + offset, std::min<uint32_t>(16, bytes - offset));
    EXPECT_EQ(f.state().xdir, kGsXdirNone) << int(psm);
    f.backend.BeginTransfer(download(psm, 320, 3, 70, 50, w, h));
    GsTransferState s = f.state();
    EXPECT_EQ(s.localToHostPending, bytes) << int(psm);
    std::vector<uint8_t> back(bytes + 8, 0xEE);
    uint32_t got = 0;
    while (uint32_t n = f.backend.ConsumeLocalToHostBytes(back.data() + got, 100)) got += n;
    EXPECT_EQ(got, bytes);
    back.resize(bytes);
    EXPECT_EQ(back, data) << "psm " << int(psm);
  }
}

TEST(GsTransfer, LocalToHostT4OfThreePixels) {
  Fixture f;
  f.backend.WriteVram(20, 0, 2, 0, 0, 0xA);
  f.backend.WriteVram(20, 0, 2, 1, 0, 0xB);
  f.backend.WriteVram(20, 0, 2, 2, 0, 0xC);
  f.backend.WriteVram(20, 0, 2, 3, 0, 0xD);
  f.backend.BeginTransfer(download(20, 0, 2, 0, 0, 3, 1));
  uint8_t out[4] = {};
  // A request for no bytes must consume nothing: the next call still gets both.
  EXPECT_EQ(f.backend.ConsumeLocalToHostBytes(out, 0), 0u);
  // Three 4-bit pixels make 12 bits, rounded up to 2 bytes although there is room for 4.
  EXPECT_EQ(f.backend.ConsumeLocalToHostBytes(out, 4), 2u);
  EXPECT_EQ(out[0], 0xBA);
  // The top nibble is padding and must be 0, not the 0xD of the neighbouring pixel outside the
  // rectangle.
  EXPECT_EQ(out[1], 0x0C);
  EXPECT_EQ(f.state().xdir, kGsXdirLocalToHost);
}

TEST(GsTransfer, LocalToLocalHonoursItsDirection) {
  // An overlapping copy one pixel to the right: left-to-right would smear the
  // first pixel, right-to-left (DIR bit 1) shifts the row intact.
  for (uint8_t dir : {0, 2}) {
    Fixture f;
    for (uint32_t x = 0; x < 4; ++x) f.backend.WriteVram(0, 0, 1, x, 0, 10 + x);
    GsTransferSetup s;
    s.sbp = 0; s.sbw = 1; s.spsm = 0; s.dbp = 0; s.dbw = 1; s.dpsm = 0;
    s.ssax = 0; s.ssay = 0; s.dsax = 1; s.dsay = 0; s.rrw = 4; s.rrh = 1; s.dir = dir;
    s.xdir = kGsXdirLocalToLocal;
    f.backend.BeginTransfer(s);
    if (dir == 2) {
      for (uint32_t x = 1; x < 5; ++x) EXPECT_EQ(f.backend.ReadVram(0, 0, 1, x, 0), 10 + x - 1);
    } else {
      // Pixel 0 overwrites pixel 1 before pixel 1 is read, so its 10 is carried along to x 4.
      for (uint32_t x = 1; x < 5; ++x) EXPECT_EQ(f.backend.ReadVram(0, 0, 1, x, 0), 10u);
    }
    GsTransferState st = f.state();
    EXPECT_EQ(st.xdir, kGsXdirNone);
    // The count survives the end of the copy, although the direction is already back to none.
    EXPECT_EQ(st.pixelsDone, 4u);
  }
}

TEST(GsTransfer, LocalToLocalDir3StartsBottomRight) {
  Fixture f;
  // Overlap downwards-right: the copy must read each source pixel before it is overwritten.
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x) f.backend.WriteVram(0, 0, 1, x, y, y * 3 + x);
  GsTransferSetup s;
  // Source and destination overlap along the diagonal. From the top left, the 0 of (0, 0) would
  // land on (1, 1), be read again for (2, 2) and end up at (3, 3); from the bottom right, the 8 of
  // (2, 2) leaves first.
  s.sbw = 1; s.dbw = 1; s.rrw = 3; s.rrh = 3; s.dsax = 1; s.dsay = 1; s.dir = 3;
  s.xdir = kGsXdirLocalToLocal;
  f.backend.BeginTransfer(s);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      EXPECT_EQ(f.backend.ReadVram(0, 0, 1, x + 1, y + 1), y * 3 + x);
}

TEST(GsTransfer, LocalToLocalConvertsBetweenFormats) {
  Fixture f;
  f.backend.WriteVram(0, 0, 1, 0, 0, 0xAABBCCDD);
  f.backend.WriteVram(1, 64, 1, 0, 0, 0);
  // The destination's top byte is preset through the 32-bit view of the same word. The 24-bit
  // write replaces only the lower three bytes, so BBCCDD arrives and 0x11 stays.
  f.backend.WriteVram(0, 64, 1, 0, 0, 0x11000000);
  GsTransferSetup s;
  s.sbw = 1; s.dbp = 64; s.dbw = 1; s.dpsm = 1; s.rrw = 1; s.rrh = 1;
  s.xdir = kGsXdirLocalToLocal;
  f.backend.BeginTransfer(s);
  EXPECT_EQ(f.backend.ReadVram(0, 64, 1, 0, 0), 0x11BBCCDDu);
}

TEST(GsTransfer, ResetDropsPendingData) {
  Fixture f;
  // This leaves 4 x 4 x 4 = 64 bytes pending, so without the Reset the 8-byte read below would
  // have data to return.
  f.backend.BeginTransfer(download(0, 0, 1, 0, 0, 4, 4));
  f.backend.Reset();
  uint8_t out[8];
  EXPECT_EQ(f.backend.ConsumeLocalToHostBytes(out, 8), 0u);
  EXPECT_EQ(f.state().xdir, kGsXdirNone);
}

}  // namespace
