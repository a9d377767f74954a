// GIF packet parsing on synthetic packets.
#include "gif_builder.h"
#include "recording_backend.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// The packet (cut short by `cut` bytes) from a buffer of exactly its size, so
// that under AddressSanitizer any read past its end stops the test.
void process(GS& gs, const GifBuilder& b, size_t cut = 0) {
  const size_t bytes = b.bytes.size() - cut;
  std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes ? bytes : 1]);
  std::memcpy(exact.get(), b.bytes.data(), bytes);
  gs.processGIFPacket(exact.get(), uint32_t(bytes));
}

TEST(GsGif, TinyOrNullPacketsDoNothing) {
  GsFixture f;
  GifBuilder b;
  b.tag(1, 1, {0x0}).word(kGsPrimPoint).word(0);
  f.gs->processGIFPacket(nullptr, 64);
  f.gs->processGIFPacket(b.bytes.data(), 8);
  f.gs->processGIFPacket(b.bytes.data(), 0);
  EXPECT_TRUE(f.recorder->calls.empty());
}

TEST(GsGif, PackedWithPre) {
  GsFixture f;
  GifBuilder b;
  b.tag(2, 0, {0x1, 0x5}, true, true, kGsPrimLine);
  b.qword(0x10 | (0x20ull << 32), 0x30 | (0x40ull << 32));
  packedXyz2(b, 16, 16, 1);
  b.qword(0x11, 0);
  packedXyz2(b, 32, 32, 2);
  process(*f.gs, b);
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  const GsPrimitive& p = f.recorder->primitives[0];
  EXPECT_EQ(p.state.prim, kGsPrimLine);
  EXPECT_EQ(p.vertices[0].r, 0x10);
  EXPECT_EQ(p.vertices[0].a, 0x40);
  EXPECT_EQ(p.vertices[1].r, 0x11);
  EXPECT_EQ(p.vertices[1].x, 2.0f);
}

struct ReglistCase {
  uint32_t nloop;
  uint32_t nreg;
  uint32_t expectedPoints;
};

class GsReglist : public ::testing::TestWithParam<ReglistCase> {};

// Each REGLIST word is an XYZ2; after the data (and its pad when the word
// count is odd) a second tag draws one marked point.
TEST_P(GsReglist, ConsumesDataAndPad) {
  const ReglistCase c = GetParam();
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  std::vector<uint8_t> regs(c.nreg, 0x5);
  std::initializer_list<uint8_t> none{};
  (void)none;
  // build the tag by hand for a variable register count
  uint64_t low = c.nloop | (1ull << 58) | (uint64_t(c.nreg & 15) << 60);
  uint64_t high = 0;
  for (uint32_t i = 0; i < c.nreg; ++i) high |= 0x5ull << (4 * i);
  b.qword(low, high);
  const uint32_t words = c.nloop * c.nreg;
  for (uint32_t i = 0; i < words; ++i) b.word(xyz2(16 * (i + 1), 0, 0));
  if (words & 1) b.word(xyz2(0xFFFF, 0xFFFF, 0xFFFF));  // pad: must not be read
  b.tag(1, 0, {0xE}).ad(kGsRegXyz2, xyz2(16 * 100, 0, 0));
  process(*f.gs, b);
  ASSERT_EQ(f.recorder->primitives.size(), c.expectedPoints + 1);
  for (uint32_t i = 0; i < c.expectedPoints; ++i)
    EXPECT_EQ(f.recorder->primitives[i].vertices[0].x, float(i + 1));
  EXPECT_EQ(f.recorder->primitives.back().vertices[0].x, 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, GsReglist,
                         ::testing::Values(ReglistCase{3, 1, 3}, ReglistCase{2, 1, 2},
                                           ReglistCase{1, 3, 3}, ReglistCase{2, 2, 4}));

TEST(GsGif, NregZeroMeansSixteen) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  uint64_t high = 0;
  for (int i = 0; i < 16; ++i) high |= 0x5ull << (4 * i);
  b.qword(1, high);  // NLOOP 1, FLG 0, NREG 0
  for (int i = 0; i < 16; ++i) packedXyz2(b, 16 * (i + 1), 0, 0);
  process(*f.gs, b);
  EXPECT_EQ(f.recorder->primitives.size(), 16u);
}

TEST(GsGif, ImageCutShortPassesWhatIsThere) {
  GsFixture f;
  GifBuilder b;
  b.tag(100, 2, {});
  for (int i = 0; i < 64; ++i) b.bytes.push_back(uint8_t(i));
  process(*f.gs, b);
  ASSERT_EQ(f.recorder->transferData.size(), 1u);
  EXPECT_EQ(f.recorder->transferData[0].size(), 64u);
  EXPECT_EQ(f.recorder->transferData[0][63], 63);
}

TEST(GsGif, Flg3ConsumesNothing) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  b.tag(5, 3, {0x5});
  b.tag(1, 0, {0x5});
  packedXyz2(b, 16, 0, 0);
  process(*f.gs, b);
  EXPECT_EQ(f.recorder->primitives.size(), 1u);
}

TEST(GsGif, EopInTheMiddleIsIgnored) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  b.tag(1, 0, {0x5}, true);
  packedXyz2(b, 16, 0, 0);
  b.tag(1, 0, {0x5}, true);
  packedXyz2(b, 32, 0, 0);
  process(*f.gs, b);
  EXPECT_EQ(f.recorder->primitives.size(), 2u);
}

TEST(GsGif, HalfCutQuadwordEndsThePacket) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder b;
  b.tag(3, 0, {0x5});
  packedXyz2(b, 16, 0, 0);
  packedXyz2(b, 32, 0, 0);
  packedXyz2(b, 48, 0, 0);
  process(*f.gs, b, 8);
  EXPECT_EQ(f.recorder->primitives.size(), 2u);
  // A REGLIST cut after its data but inside its pad does not read past the end
  GsFixture g;
  g.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder c;
  c.tag(1, 1, {0x5}).word(xyz2(16, 0, 0));
  process(*g.gs, c);
  EXPECT_EQ(g.recorder->primitives.size(), 1u);
}

// A copy of a packet that ends exactly where an unreadable page begins: a
// read of even one byte past the packet faults.
class GuardedPacket {
public:
  explicit GuardedPacket(const std::vector<uint8_t>& bytes) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    m_dataPages = (bytes.size() + page - 1) / page;
    m_size = (m_dataPages + 1) * page;
    void* map = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(map, MAP_FAILED);
    m_base = static_cast<uint8_t*>(map);
    EXPECT_EQ(mprotect(m_base + m_dataPages * page, page, PROT_NONE), 0);
    m_data = m_base + m_dataPages * page - bytes.size();
    std::memcpy(m_data, bytes.data(), bytes.size());
    m_bytes = uint32_t(bytes.size());
  }
  ~GuardedPacket() { munmap(m_base, m_size); }
  void process(GS& gs) const { gs.processGIFPacket(m_data, m_bytes); }

private:
  uint8_t* m_base = nullptr;
  uint8_t* m_data = nullptr;
  size_t m_size = 0, m_dataPages = 0;
  uint32_t m_bytes = 0;
};

TEST(GsGif, HugeNloopOnTruncatedDataNeverReadsPastEnd) {
  GsFixture f;
  // REGLIST claiming 0x7FFF x 3 XYZ2 words with one word present: that word
  // draws its point (PRIM is POINT after the reset), then the packet ends.
  GifBuilder b;
  b.tag(0x7FFF, 1, {0x5, 0x5, 0x5}, false, false, 0, 0);
  b.word(xyz2(5 * 16, 7 * 16, 9));
  GuardedPacket(b.bytes).process(*f.gs);
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].x, 5.0f);
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].y, 7.0f);
  EXPECT_EQ(f.gs->vertexCount(), 0);

  // PACKED claiming 0x7FFF x 16 quadwords (NREG 0) with one present: that one
  // writes PRIM (descriptor 0) and nothing else happens.
  GifBuilder c;
  c.tag(0x7FFF, 0, {}, false, false, 0, 0);
  c.qword(kGsPrimSprite, 0);
  GuardedPacket(c.bytes).process(*f.gs);
  EXPECT_EQ(f.gs->attributesInForce().prim, kGsPrimSprite);
  EXPECT_EQ(f.recorder->primitives.size(), 1u);

  // The same two cut one byte short of their last word: nothing of it is used.
  std::vector<uint8_t> cut = b.bytes;
  cut.pop_back();
  GuardedPacket(cut).process(*f.gs);
  EXPECT_EQ(f.gs->vertexCount(), 0);
  EXPECT_EQ(f.recorder->primitives.size(), 1u);
}

GifBuilder uploadPacket(uint64_t xdir, uint32_t nloop, uint32_t dataQwords) {
  GifBuilder b;
  b.tag(4, 0, {0xE});
  b.ad(kGsRegBitbltbuf, 0x0A00ull << 32);
  b.ad(kGsRegTrxpos, 0);
  b.ad(kGsRegTrxreg, 8 | (8ull << 32));
  b.ad(kGsRegTrxdir, xdir);
  b.tag(nloop, 2, {}, true);
  for (uint32_t i = 0; i < dataQwords * 16; ++i) b.bytes.push_back(uint8_t(i));
  return b;
}

TEST(GsGif, FastImageUploadIsOneWrite) {
  GsFixture f;
  GifBuilder b = uploadPacket(0, 16, 16);
  process(*f.gs, b);
  EXPECT_EQ(f.recorder->ops(), (std::vector<std::string>{"BeginTransfer", "WriteTransferData"}));
  ASSERT_EQ(f.recorder->transferData.size(), 1u);
  EXPECT_EQ(f.recorder->transferData[0].size(), 256u);
  EXPECT_EQ(f.recorder->transfers[0].dbp, 0x0A00u);
  EXPECT_EQ(f.recorder->transfers[0].xdir, 0u);
}

TEST(GsGif, UploadFormWithXdir1TakesOrdinaryLoop) {
  GsFixture f;
  GifBuilder b = uploadPacket(1, 16, 16);
  process(*f.gs, b);
  ASSERT_EQ(f.recorder->transfers.size(), 1u);
  EXPECT_EQ(f.recorder->transfers[0].xdir, 1u);
  // the ordinary loop still passes the IMAGE data on
  ASSERT_EQ(f.recorder->transferData.size(), 1u);
  EXPECT_EQ(f.recorder->transferData[0].size(), 256u);
}

TEST(GsGif, NativePackedAcceptsOnlyExactPackedBuffers) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  GifBuilder good;
  good.tag(1, 0, {0x5});
  packedXyz2(good, 16, 0, 0);
  good.tag(2, 0, {0x5});
  packedXyz2(good, 32, 0, 0);
  packedXyz2(good, 48, 0, 0);
  EXPECT_TRUE(f.gs->processNativePackedGIFPacket(good.bytes.data(), uint32_t(good.bytes.size())));
  EXPECT_EQ(f.recorder->primitives.size(), 3u);

  f.recorder->clear();
  GifBuilder shortBuffer = good;
  shortBuffer.bytes.resize(good.bytes.size() - 16);
  EXPECT_FALSE(f.gs->processNativePackedGIFPacket(shortBuffer.bytes.data(),
                                                  uint32_t(shortBuffer.bytes.size())));
  GifBuilder reglist;
  reglist.tag(1, 1, {0x5}).word(0).word(0);
  EXPECT_FALSE(f.gs->processNativePackedGIFPacket(reglist.bytes.data(), uint32_t(reglist.bytes.size())));
  GifBuilder longer = good;
  longer.tag(1, 0, {0x5});  // a tag whose quadword is missing
  EXPECT_FALSE(f.gs->processNativePackedGIFPacket(longer.bytes.data(), uint32_t(longer.bytes.size())));
  EXPECT_TRUE(f.recorder->calls.empty());
}

TEST(GsGif, UploadImageNative) {
  GsFixture f;
  const uint8_t pixels[20] = {1, 2, 3};
  f.gs->uploadImageNative(0x0A00ull << 32, 0, 2 | (2ull << 32), 0, pixels, sizeof pixels);
  EXPECT_EQ(f.recorder->ops(), (std::vector<std::string>{"BeginTransfer", "WriteTransferData"}));
  EXPECT_EQ(f.recorder->transferData[0].size(), 20u);
  f.recorder->clear();
  f.gs->uploadImageNative(0, 0, 0, 0, nullptr, 20);
  f.gs->uploadImageNative(0, 0, 0, 0, pixels, 0);
  EXPECT_TRUE(f.recorder->calls.empty());
}

TEST(GsGif, TagResetsQ) {
  GsFixture f;
  f.gs->writeRegister(kGsRegPrim, kGsPrimPoint);
  f.gs->writeRegister(kGsRegRgbaq, 0x4000'0000ull << 32);  // q = 2.0
  GifBuilder b;
  b.tag(1, 0, {0x5});
  packedXyz2(b, 0, 0, 0);
  process(*f.gs, b);
  ASSERT_EQ(f.recorder->primitives.size(), 1u);
  EXPECT_EQ(f.recorder->primitives[0].vertices[0].q, 1.0f);
}

}  // namespace
