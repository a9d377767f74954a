// A movie's program stream (PSS) on any bytes, handed to the demultiplexer in
// pieces as the game streams it from the disc: every payload it reports is
// the stream's own bytes at the guest address it names, the pending bytes
// and their addresses stay in step, and the final walk keeps nothing.
#include "fuzz_support.h"

#include "media/mpeg_pss.h"

#include <cstring>
#include <string>

namespace {

using namespace velk::media;

constexpr uint32_t kBase = 0x0100'0000;  // the guest address of the stream's first byte

class CheckingSink : public PssDemuxSink {
 public:
  CheckingSink(const uint8_t* stream, size_t size) : m_stream(stream), m_size(size) {}

  void onVideo(std::optional<uint32_t> address, const uint8_t* payload, uint32_t size, int64_t pts,
               int64_t dts) override {
    checkTimestamps(pts, dts);
    if (address) checkPayload(*address, payload, size);
  }
  void onAudio(uint32_t address, const uint8_t* payload, uint32_t size, int64_t pts, int64_t dts) override {
    checkTimestamps(pts, dts);
    checkPayload(address, payload, size);
  }
  void onProgramEnd() override { ++ends; }

  int ends = 0;

 private:
  void checkTimestamps(int64_t pts, int64_t dts) {
    FUZZ_CHECK(pts >= -1 && pts < (int64_t(1) << 33), "a PTS is 33 bits or absent: " + std::to_string(pts));
    FUZZ_CHECK(dts >= -1 && dts < (int64_t(1) << 33), "a DTS is 33 bits or absent: " + std::to_string(dts));
  }
  void checkPayload(uint32_t address, const uint8_t* payload, uint32_t size) {
    FUZZ_CHECK(address >= kBase && address - kBase <= m_size && size <= m_size - (address - kBase),
               "a payload lies in the stream: address " + std::to_string(address) + " size " + std::to_string(size));
    FUZZ_CHECK(size == 0 || std::memcmp(payload, m_stream + (address - kBase), size) == 0,
               "a payload is the stream's bytes at its address");
  }
  const uint8_t* m_stream;
  size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte is the size of the pieces (1-256 bytes), the rest the stream.
  const size_t piece = size_t(data[0]) + 1;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;
  CheckingSink sink(stream, length);
  PssPending pending;
  for (size_t at = 0; at < length; at += piece) {
    const size_t count = std::min(piece, length - at);
    pending.append(stream + at, uint32_t(count), kBase + uint32_t(at));
    mpegDemuxPss(pending, sink, PssDemuxMode::Normal);
    FUZZ_CHECK(pending.bytes.size() == pending.addresses.size(), "every pending byte keeps its address");
    FUZZ_CHECK(pending.bytes.size() <= at + count, "nothing pending that was not fed");
  }
  mpegDemuxPss(pending, sink, PssDemuxMode::Final);
  FUZZ_CHECK(pending.bytes.empty() && pending.addresses.empty(), "the final walk keeps nothing");
  FUZZ_CHECK(sink.ends <= 1, "one program end at most");

  // The PES header reader alone, on the stream as one packet.
  if (length >= 6) {
    const PesHeader header = mpegParsePesHeader(stream, uint32_t(std::min<size_t>(length, 0xFFFF + 6)));
    FUZZ_CHECK(header.headerLength <= std::min<size_t>(length, 0xFFFF + 6), "the header lies in the packet");
  }
  return 0;
}
