// The MPEG library state: a movie muxed into PSS reaches a handle through the
// demultiplexer, its stream callbacks get their events, the CD stream hooks
// finish it, and the stream generation rule keeps stale data out.

#include "media/mpeg_library.h"
#include "media/video.h"
#include "core/r5900_context.h"
#include "kernel/ee_kernel.h"
#include "pss_muxer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace velk::media;
using namespace pss_muxer;

constexpr uint32_t kHandle = 0x0020'0000;
constexpr uint32_t kBuffer = 0x0030'0000;

// The movie (or stand-in video bytes) cut into video PES of `piece` bytes,
// the first with PTS 900, each followed by one private-stream audio PES.
Bytes muxMovie(const Bytes& video, size_t piece, std::vector<Bytes>* audioPayloads = nullptr) {
  Bytes stream = mpeg2Pack(0);
  uint8_t seed = 1;
  for (size_t at = 0; at < video.size(); at += piece) {
    const Bytes payload(video.begin() + static_cast<std::ptrdiff_t>(at),
                        video.begin() + static_cast<std::ptrdiff_t>(std::min(video.size(), at + piece)));
    const Bytes pes = mpeg2Pes(0xE0, payload, at == 0 ? 900 : -1, -1);
    stream.insert(stream.end(), pes.begin(), pes.end());
    const Bytes audio = payloadOf(32, seed += 2);
    if (audioPayloads) audioPayloads->push_back(audio);
    const Bytes audioPes = mpeg2Pes(0xBD, audio, 1000 + at, -1);
    stream.insert(stream.end(), audioPes.begin(), audioPes.end());
  }
  putStartCode(stream, 0xB9);
  return stream;
}

void feed(const Bytes& stream, size_t chunk, std::vector<MpegStreamCallbackEvent>& events) {
  std::lock_guard lock(mpegMutex());
  MpegLibraryState& library = mpegLibrary();
  for (size_t at = 0; at < stream.size(); at += chunk) {
    const size_t count = std::min(chunk, stream.size() - at);
    mpegAppendStream(library, kHandle, mpegFindOrCreateHandle(library, kHandle), stream.data() + at,
                     static_cast<uint32_t>(count), kBuffer + static_cast<uint32_t>(at), events);
  }
}

void registerStreamCallback(int32_t kind, uint32_t function) {
  std::lock_guard lock(mpegMutex());
  MpegLibraryState& library = mpegLibrary();
  library.callbacks[kHandle].push_back({kind, 0, function, 0x77, library.nextCallbackId++, true});
}

TEST(MpegLibrary, StreamCallbacksGetOneEventPerPacketOfTheirKind) {
  velk::media::mpegResetAll();
  velk::media::mpegResetForStream(nullptr);
  registerStreamCallback(2, 0x10'0100);
  {
    std::lock_guard lock(mpegMutex());
    mpegLibrary().callbacks[kHandle].push_back({0, 0, 0x10'0200, 0, 9, false});  // a plain callback of type 0
  }
  std::vector<Bytes> audio;
  const Bytes stream = muxMovie(payloadOf(600, 3), 200, &audio);
  std::vector<MpegStreamCallbackEvent> events;
  feed(stream, 100, events);
  // Audio of kind 2 only (no kind-3 callback), in stream order; no video
  // events (no kind-0 stream callback, the plain one never counts).
  ASSERT_EQ(events.size(), audio.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].kind, 2);
    EXPECT_EQ(events[i].payload, audio[i]);
    EXPECT_EQ(events[i].pts, static_cast<int64_t>(1000 + 200 * i));
    ASSERT_EQ(events[i].callbacks.size(), 1u);
    EXPECT_EQ(events[i].callbacks[0].function, 0x10'0100u);
    // The payload's address is where the guest buffer holds it.
    const uint32_t offset = events[i].dataAddress - kBuffer;
    ASSERT_LT(offset + audio[i].size(), stream.size() + 1);
    EXPECT_TRUE(std::equal(audio[i].begin(), audio[i].end(), stream.begin() + offset));
  }
  std::lock_guard lock(mpegMutex());
  EXPECT_TRUE(mpegLibrary().handles.at(kHandle).ended());  // the program end code
}

TEST(MpegLibrary, VideoEventsNameThePayloadInTheGuestBuffer) {
  velk::media::mpegResetAll();
  velk::media::mpegResetForStream(nullptr);
  registerStreamCallback(0, 0x10'0300);
  const Bytes video = payloadOf(300, 5);
  const Bytes stream = muxMovie(video, 150);
  std::vector<MpegStreamCallbackEvent> events;
  feed(stream, stream.size(), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].pts, 900);
  EXPECT_EQ(events[0].dataAddress, kBuffer + 14 + 14);  // pack header, PES header with PTS
  EXPECT_EQ(events[0].size, 150u);
  EXPECT_TRUE(events[0].payload.empty());
  EXPECT_EQ(events[1].pts, -1);
}

TEST(MpegLibrary, TheStreamGenerationKeepsStaleDataOut) {
  velk::media::mpegResetAll();
  velk::media::mpegResetForStream(nullptr);
  const Bytes stream = muxMovie(payloadOf(50, 1), 50);
  std::vector<MpegStreamCallbackEvent> events;
  feed(stream, stream.size(), events);
  {
    std::lock_guard lock(mpegMutex());
    MpegHandleState& state = mpegLibrary().handles.at(kHandle);
    ASSERT_TRUE(state.ended());
    state.width = 640;  // as if a picture of that size had been handed out
  }
  // More of the same, ended stream: dropped.
  feed(mpeg2Pes(0xE0, payloadOf(10, 1), -1, -1), 64, events);
  {
    std::lock_guard lock(mpegMutex());
    const MpegHandleState& state = mpegLibrary().handles.at(kHandle);
    EXPECT_TRUE(state.ended());
    EXPECT_TRUE(state.pss.bytes.empty());
  }
  // A new CD stream: fresh state that keeps the picture size; data flows again.
  velk::media::mpegResetForStream(nullptr);
  feed(mpeg2Pes(0xE0, payloadOf(10, 1), -1, -1), 64, events);
  std::lock_guard lock(mpegMutex());
  const MpegHandleState& state = mpegLibrary().handles.at(kHandle);
  EXPECT_FALSE(state.ended());
  EXPECT_EQ(state.width, 640);
  EXPECT_EQ(state.generation, mpegLibrary().streamGeneration);
  EXPECT_TRUE(state.hasData);
}

// sceMpegInit between sceCdStStart and the stream's end resets the library
// but keeps the CD stream's counters: a movie whose stream started first
// still sees its bytes counted and its end arrive.
TEST(MpegLibrary, SceMpegInitDuringAStreamKeepsTheStreamCounters) {
  velk::media::mpegResetAll();
  velk::media::mpegResetForStream(nullptr);  // sceCdStStart
  velk::media::mpegNoteStreamBytes(4096, false);
  int64_t generation = 0;
  {
    std::lock_guard lock(mpegMutex());
    MpegLibraryState& library = mpegLibrary();
    library.consumedBytes = 2048;
    generation = library.streamGeneration;
    library.handles.try_emplace(kHandle, generation);
    library.nextCallbackId = 9;
  }
  R5900Context ctx{};
  ctx.gpr[kRegV0].u64[0] = 0xDEAD;
  ps2_stubs::sceMpegInit(nullptr, &ctx, nullptr);
  EXPECT_EQ(ctx.gpr[kRegV0].u64[0], 0u);
  {
    std::lock_guard lock(mpegMutex());
    const MpegLibraryState& library = mpegLibrary();
    EXPECT_TRUE(library.handles.empty()) << "the library's own state is reset";
    EXPECT_EQ(library.streamGeneration, generation);
    EXPECT_EQ(library.streamedBytes, 4096);
    EXPECT_EQ(library.consumedBytes, 2048);
    EXPECT_FALSE(library.streamEnd);
    EXPECT_FALSE(library.streamFinished);
  }
  velk::media::mpegNoteStreamBytes(1024, true);  // the stream's end after the init
  std::lock_guard lock(mpegMutex());
  EXPECT_EQ(mpegLibrary().streamedBytes, 5120);
  EXPECT_TRUE(mpegLibrary().streamEnd);
}

#if defined(VEXRA_TEST_MOVIE)
TEST(MpegLibrary, TheCdStreamsEndDrainsAndFlushesEveryHandle) {
  std::ifstream in(VEXRA_TEST_MOVIE, std::ios::binary);
  const Bytes movie{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(movie.empty());
  velk::media::mpegResetAll();
  velk::media::mpegResetForStream(nullptr);
  Bytes stream = muxMovie(movie, 500);
  stream.resize(stream.size() - 4);  // no program end: the CD stream's end finishes it
  // The last audio packet is cut short: the drain discards it with a message.
  stream.resize(stream.size() - 10);
  std::vector<MpegStreamCallbackEvent> events;
  feed(stream, 2048, events);
  velk::media::mpegNoteStreamBytes(static_cast<uint32_t>(stream.size()), true);
  {
    std::lock_guard lock(mpegMutex());
    EXPECT_TRUE(mpegLibrary().streamEnd);
    EXPECT_FALSE(mpegLibrary().handles.at(kHandle).ended());
  }
  velk::media::mpegFinishStream(nullptr);
  std::lock_guard lock(mpegMutex());
  const MpegLibraryState& library = mpegLibrary();
  EXPECT_TRUE(library.streamFinished);
  EXPECT_FALSE(library.streamEnd);
  const MpegHandleState& state = library.handles.at(kHandle);
  EXPECT_TRUE(state.ended());
  EXPECT_TRUE(state.pss.bytes.empty());
  ASSERT_EQ(state.pictures.size(), 4u);  // every picture, the last one out of the flush
  EXPECT_EQ(state.pictures.front().pts, 900);
  EXPECT_EQ(state.frameDuration, mpegFrameDuration(3, 0, 0, eeVBlankPeriodUs()));  // 25 fps at the kernel's vblank
}
#endif

}  // namespace
