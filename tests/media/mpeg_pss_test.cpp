// The PSS demultiplexer over program streams written by a small muxer of the
// test's own (MPEG-2 and MPEG-1 packs, system header, padding, video and
// private-stream audio PES, program end), fed whole and in every split.

#include "media/mpeg_pss.h"
#include "pss_muxer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velk::media::mpegDemuxPss;
using velk::media::mpegParsePesHeader;
using velk::media::PssDemuxMode;
using velk::media::PssDemuxSink;
using velk::media::PssPending;
using namespace pss_muxer;

// One sink callback as plain data, so a whole walk compares against an expected list with a single
// ==. The defaulted comparison covers the address and both timestamps too, so a right payload
// reported at the wrong guest address still fails.
struct Found {
  std::string kind;  // "video", "audio", "end"
  std::optional<uint32_t> address;
  Bytes payload;
  int64_t pts = -1;
  int64_t dts = -1;
  bool operator==(const Found&) const = default;
};

// Logs the callbacks in arrival order. Payloads are copied because the tests compare them after
// the walk, when pending.bytes has already been emptied.
class Recorder : public PssDemuxSink {
 public:
  std::vector<Found> found;
  // Sum over all onDiscarded calls, while reasons gets one entry per call.
  uint32_t discarded = 0;
  std::vector<std::string> reasons;

  void onVideo(std::optional<uint32_t> address, const uint8_t* payload, uint32_t size, int64_t pts,
               int64_t dts) override {
    found.push_back({"video", address, Bytes(payload, payload + size), pts, dts});
  }
  void onAudio(uint32_t address, const uint8_t* payload, uint32_t size, int64_t pts, int64_t dts) override {
    found.push_back({"audio", address, Bytes(payload, payload + size), pts, dts});
  }
  void onProgramEnd() override { found.push_back({"end", std::nullopt, {}, -1, -1}); }
  void onDiscarded(uint32_t size, const char* what) override {
    discarded += size;
    reasons.emplace_back(what);
  }
};

// Not zero, so that a stream offset reported in place of a guest address cannot match.
constexpr uint32_t kBase = 0x0010'0000;

// Feeds `stream` in pieces of `piece` bytes (guest addresses from kBase),
// then ends it.
Recorder feed(const Bytes& stream, size_t piece, PssPending& pending) {
  Recorder recorder;
  // The last piece may be shorter, and piece must not be 0 or the loop never advances. With a
  // piece of 1, every start code and header arrives spread over several walks.
  for (size_t at = 0; at < stream.size(); at += piece) {
    const size_t count = std::min(piece, stream.size() - at);
    pending.append(stream.data() + at, static_cast<uint32_t>(count), kBase + static_cast<uint32_t>(at));
    mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
    // Each waiting byte has its own guest address, so a walk has to drop consumed bytes from both
    // containers alike.
    EXPECT_EQ(pending.bytes.size(), pending.addresses.size());
  }
  // Final tells the demultiplexer that no more data follows, so whatever still waits is delivered
  // or discarded now.
  mpegDemuxPss(pending, recorder, PssDemuxMode::Final);
  return recorder;
}

// headerLength counts from the start code to the first payload byte. For MPEG-2 that is 6 bytes of
// start code and length, 3 of flags and header length, then 5 per timestamp: 19 with both, 14 with
// the PTS alone, 9 with none. Absent timestamps read as -1.
TEST(MpegPesHeader, ReadsBothFormsAndTheirTimestamps) {
  struct Case {
    const char* name;
    Bytes packet;
    uint32_t headerLength;
    int64_t pts;
    int64_t dts;
  };
  const int64_t pts = 0x1'2345'6789;  // uses all 33 bits
  const int64_t dts = 0x0'7654'3210;
  // MPEG-1 form: 6 bytes, two 0xFF stuffing bytes, the two-byte buffer field starting at 0x40,
  // then a 5-byte PTS, giving 15. The 0x55 after it is payload and must not be counted.
  Bytes mpeg1Stuffed = {0, 0, 1, 0xC0, 0, 0, 0xFF, 0xFF, 0x40, 0x10};
  putTimestamp(mpeg1Stuffed, 2, pts);
  mpeg1Stuffed.push_back(0x55);
  Bytes mpeg1Both = {0, 0, 1, 0xE0, 0, 0};
  putTimestamp(mpeg1Both, 3, pts);
  putTimestamp(mpeg1Both, 1, dts);
  mpeg1Both.push_back(0x55);
  // Here 0x0F closes the header without a timestamp, so it counts as header: 6 + 1 stuffing + 1 =
  // 8.
  const Bytes mpeg1None = {0, 0, 1, 0xE0, 0, 0, 0xFF, 0x0F, 0x55, 0x55};
  // 0x15 is neither stuffing, a buffer field nor a timestamp prefix, so the payload starts right
  // after the length field, at 6.
  const Bytes mpeg1Plain = {0, 0, 1, 0xE0, 0, 0, 0x15, 0x55};
  // Declares 40 bytes of header data but carries only the 5 of the PTS. The header length is held
  // to the packet's 14 bytes instead of 9 + 40 = 49, which would put the payload past the end.
  Bytes mpeg2Long = {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 40};
  putTimestamp(mpeg2Long, 2, pts);
  const Case cases[] = {
      {"mpeg2 pts and dts", mpeg2Pes(0xE0, {1, 3}, pts, dts), 19, pts, dts},
      {"mpeg2 pts only", mpeg2Pes(0xE0, {1, 3}, pts, -1), 14, pts, -1},
      {"mpeg2 no timestamps", mpeg2Pes(0xE0, {1, 3}, -1, -1), 9, -1, -1},
      {"mpeg2 header stuffing", mpeg2Pes(0xE0, {1, 3}, pts, -1, false, 3), 17, pts, -1},
      {"mpeg2 header longer than packet", mpeg2Long, 14, pts, -1},
      {"mpeg1 stuffing, buffer, pts", mpeg1Stuffed, 15, pts, -1},
      {"mpeg1 pts and dts", mpeg1Both, 16, pts, dts},
      {"mpeg1 no timestamp marker", mpeg1None, 8, -1, -1},
      {"mpeg1 payload at once", mpeg1Plain, 6, -1, -1},
      {"no header at all", {0, 0, 1, 0xE0, 0, 0}, 6, -1, -1},
      {"only stuffing", {0, 0, 1, 0xE0, 0, 0, 0xFF, 0xFF}, 8, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = mpegParsePesHeader(c.packet.data(), static_cast<uint32_t>(c.packet.size()));
    EXPECT_EQ(header.headerLength, c.headerLength);
    EXPECT_EQ(header.pts, c.pts);
    EXPECT_EQ(header.dts, c.dts);
  }
}

// The same stream must give the same packets, addresses and timestamps however it is cut. The
// pack, system and padding packets produce no callback.
TEST(MpegPssDemux, FindsEveryPacketWhateverTheSplit) {
  const Bytes video1 = payloadOf(300, 1), video2 = payloadOf(17, 5), audio = payloadOf(64, 9);
  Bytes stream = {0x11, 0x22};  // stray bytes before the first pack
  auto add = [&](const Bytes& part) { stream.insert(stream.end(), part.begin(), part.end()); };
  add(mpeg2Pack(2));
  add(systemPacket(0xBB, 12));
  // Payload addresses are taken before the packet is added: current size plus its header, which is
  // 19 bytes with both timestamps, 14 with a PTS and 9 with none.
  const uint32_t video1At = static_cast<uint32_t>(stream.size() + 19);
  // A DTS of 0 is a real timestamp and must not be confused with the -1 of an absent one.
  add(mpeg2Pes(0xE0, video1, 3600, 0));
  const uint32_t audioAt = static_cast<uint32_t>(stream.size() + 14);
  add(mpeg2Pes(0xBD, audio, 3000, -1));
  add(systemPacket(0xBE, 40));  // padding
  add(mpeg1Pack());
  const uint32_t video2At = static_cast<uint32_t>(stream.size() + 9);
  add(mpeg2Pes(0xE0, video2, -1, -1));
  putStartCode(stream, 0xB9);

  const std::vector<Found> expected = {
      {"video", kBase + video1At, video1, 3600, 0},
      {"audio", kBase + audioAt, audio, 3000, -1},
      {"video", kBase + video2At, video2, -1, -1},
      {"end", std::nullopt, {}, -1, -1},
  };
  // Pieces of 1, 2 and 3 bytes split the four-byte start codes, while 64 and 100 cut inside the
  // 300-byte payload.
  for (size_t piece : {stream.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, size_t{100}}) {
    SCOPED_TRACE(piece);
    PssPending pending;
    const Recorder recorder = feed(stream, piece, pending);
    EXPECT_EQ(recorder.found, expected);
    // The two stray bytes at the front are skipped without being reported as discarded.
    EXPECT_EQ(recorder.discarded, 0u);
    EXPECT_TRUE(pending.bytes.empty());
    EXPECT_TRUE(pending.ended);
  }
}

// A start code has four bytes, so up to three of them can already be at the end of the data. The
// walk keeps that many and drops the rest.
TEST(MpegPssDemux, KeepsASplitStartCodeForTheNextCall) {
  const Bytes packet = mpeg2Pes(0xE0, payloadOf(8, 3), 90, -1);
  PssPending pending;
  Recorder recorder;
  const Bytes first = {0x77, 0x77, 0x77, 0x00, 0x00};
  pending.append(first.data(), static_cast<uint32_t>(first.size()), kBase);
  mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
  EXPECT_EQ(pending.bytes, (Bytes{0x77, 0x00, 0x00}));  // the last 3 bytes wait
  EXPECT_EQ(pending.addresses.front(), kBase + 2);
  // The packet's two leading zeros are already waiting at kBase + 3 and kBase + 4, so the
  // remainder continues at kBase + 5. The payload therefore lies at kBase + 3 + 14, although the
  // header came in two appends.
  pending.append(packet.data() + 2, static_cast<uint32_t>(packet.size() - 2), kBase + 5);
  mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
  ASSERT_EQ(recorder.found.size(), 1u);
  EXPECT_EQ(recorder.found[0].address, kBase + 3 + 14);
  EXPECT_EQ(recorder.found[0].pts, 90);
  EXPECT_TRUE(pending.bytes.empty());
}

// An unbounded packet does not state its size, so its end is known only once another start code is
// seen.
TEST(MpegPssDemux, AnUnboundedVideoPacketEndsAtTheNextStartCode) {
  const Bytes video = payloadOf(40, 7), audio = payloadOf(12, 2);
  Bytes stream = mpeg2Pes(0xE0, video, 1800, -1, /*unbounded=*/true);
  const Bytes next = mpeg2Pes(0xC0, audio, 1000, -1);
  stream.insert(stream.end(), next.begin(), next.end());
  PssPending pending;
  Recorder recorder;
  pending.append(stream.data(), static_cast<uint32_t>(stream.size()), kBase);
  mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
  ASSERT_EQ(recorder.found.size(), 2u);
  EXPECT_EQ(recorder.found[0].payload, video);
  EXPECT_EQ(recorder.found[1].payload, audio);
  EXPECT_EQ(recorder.found[1].kind, "audio");

  // The last unbounded packet waits for a start code; the end of the stream
  // takes what is there.
  PssPending tail;
  Recorder tailRecorder;
  const Bytes last = mpeg2Pes(0xE0, video, 1800, -1, true);
  tail.append(last.data(), static_cast<uint32_t>(last.size()), kBase);
  mpegDemuxPss(tail, tailRecorder, PssDemuxMode::Normal);
  EXPECT_TRUE(tailRecorder.found.empty());
  EXPECT_EQ(tail.bytes.size(), last.size());
  mpegDemuxPss(tail, tailRecorder, PssDemuxMode::Final);
  ASSERT_EQ(tailRecorder.found.size(), 1u);
  EXPECT_EQ(tailRecorder.found[0].payload, video);
}

TEST(MpegPssDemux, BrokenStreamsWaitThenAreDiscardedWithAReason) {
  struct Case {
    const char* name;
    Bytes stream;
    size_t foundBeforeEnd;  // packets delivered by the final walk
    // For a cut PES this is the number of bytes missing from its declared length; for the other
    // cases it is the number of bytes that were waiting.
    uint32_t discarded;
    const char* reason;
  };
  Bytes cutPes = mpeg2Pes(0xE0, payloadOf(100, 1), 10, -1);
  const size_t cutPesSize = cutPes.size();
  // 14 header and 100 payload bytes less 30: the final walk still delivers the 70 payload bytes
  // present and reports the 30 missing.
  cutPes.resize(cutPesSize - 30);
  // A length of 0xFFFF plus the 6 bytes before it declares 65541 bytes. Only 11 are there, so
  // 65530 are reported missing and the two payload bytes are delivered.
  Bytes hugeLength = {0, 0, 1, 0xE0, 0xFF, 0xFF, 0x81, 0x00, 0x00, 0x33, 0x35};
  Bytes cutPack = mpeg2Pack(7);
  // 16 bytes hold the fixed 14-byte part of the pack header but not all of its stuffing, so the
  // pack is still incomplete.
  cutPack.resize(16);
  Bytes cutSystem = systemPacket(0xBB, 30);
  cutSystem.resize(20);
  const Case cases[] = {
      {"pes shorter than its length", cutPes, 1, 30, "paquete PES cortado al final del flujo"},
      {"length far past the data", hugeLength, 1, 0xFFFF + 6 - 11, "paquete PES cortado al final del flujo"},
      {"pack header cut", cutPack, 0, 16, "cabecera de pack cortada"},
      {"system packet cut", cutSystem, 0, 20, "paquete de sistema cortado"},
      {"packet header cut", {0, 0, 1, 0xE0, 0x00}, 0, 5, "cabecera de paquete cortada"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PssPending pending;
    Recorder recorder;
    pending.append(c.stream.data(), static_cast<uint32_t>(c.stream.size()), kBase);
    mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
    EXPECT_TRUE(recorder.found.empty());
    EXPECT_EQ(pending.bytes.size(), c.stream.size());  // held for more data
    mpegDemuxPss(pending, recorder, PssDemuxMode::Final);
    EXPECT_EQ(recorder.found.size(), c.foundBeforeEnd);
    EXPECT_EQ(recorder.discarded, c.discarded);
    ASSERT_EQ(recorder.reasons.size(), 1u);
    EXPECT_EQ(recorder.reasons[0], c.reason);
    EXPECT_TRUE(pending.bytes.empty());
    EXPECT_TRUE(pending.addresses.empty());
  }
}

// The packet follows the end code once in the same buffer and once in a later append. Neither may
// be delivered, and neither may stay behind in pending.
TEST(MpegPssDemux, NothingAfterTheProgramEndIsRead) {
  Bytes stream;
  putStartCode(stream, 0xB9);
  const Bytes after = mpeg2Pes(0xE0, payloadOf(10, 1), 5, -1);
  stream.insert(stream.end(), after.begin(), after.end());
  PssPending pending;
  Recorder recorder;
  pending.append(stream.data(), static_cast<uint32_t>(stream.size()), kBase);
  mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
  pending.append(after.data(), static_cast<uint32_t>(after.size()), kBase + 100);
  mpegDemuxPss(pending, recorder, PssDemuxMode::Normal);
  ASSERT_EQ(recorder.found.size(), 1u);
  EXPECT_EQ(recorder.found[0].kind, "end");
  EXPECT_TRUE(pending.bytes.empty());
}

TEST(MpegPssDemux, AudioWithoutAGuestAddressIsNotDeliveredButVideoIs) {
  // Bytes appended without addresses (a host-side feed) still decode as video.
  const Bytes videoPacket = mpeg2Pes(0xE0, payloadOf(6, 1), -1, -1);
  const Bytes audioPacket = mpeg2Pes(0xBD, payloadOf(6, 1), -1, -1);
  PssPending pending;
  Recorder recorder;
  // Filling bytes directly leaves addresses empty, the one case here where the two sizes differ.
  // onVideo can pass on a missing address as nullopt, whereas onAudio takes a plain uint32_t and
  // has no value for it.
  pending.bytes = videoPacket;
  pending.bytes.insert(pending.bytes.end(), audioPacket.begin(), audioPacket.end());
  mpegDemuxPss(pending, recorder, PssDemuxMode::Final);
  ASSERT_EQ(recorder.found.size(), 1u);
  EXPECT_EQ(recorder.found[0].kind, "video");
  EXPECT_EQ(recorder.found[0].address, std::nullopt);
}

}  // namespace
