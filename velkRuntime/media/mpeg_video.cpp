// The video path of a handle: sequence-header wait, frame rate, decoding.

#include "mpeg_state.h"

#include <algorithm>

namespace velk::media {
namespace {

// Takes each submission first through the frame-rate window, then either into the held bytes while
// the handle waits for a sequence header, or straight to the decoder. A usable header ends the
// wait and starts a fresh decoder, picture queue and schedule; a failed feed drops the decoder and
// returns the handle to waiting.
constexpr size_t kFrameRateWindowBytes = 4096;
constexpr size_t kSequenceHeaderBufferLimit = 0x20'0000;

bool containsSequenceEnd(const uint8_t* b, size_t count) {
  for (size_t i = 0; i + 4 <= count; ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && b[i + 3] == 0xB7) return true;
  }
  return false;
}

void keepLast(std::vector<uint8_t>& bytes, size_t count) {
  if (bytes.size() > count) bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(count));
}

}  // namespace

void mpegScanFrameRate(MpegHandleState& state, const uint8_t* bytes, uint32_t count, uint32_t vblankPeriodUs) {
  // The window spans submissions, so a header split between two calls is still scanned whole.
  std::vector<uint8_t>& window = state.frameRateWindow;
  window.insert(window.end(), bytes, bytes + count);
  keepLast(window, kFrameRateWindowBytes);
  const int64_t duration = mpegScanFrameDuration(window, vblankPeriodUs);
  // Zero leaves the previous duration in force.
  if (duration != 0) state.frameDuration = duration;
}

void mpegSubmitVideo(MpegHandleState& state, const uint8_t* bytes, uint32_t count, int64_t pts, int64_t dts,
                     const MpegVideoClock& clock) {
  if (bytes == nullptr || count == 0) return;
  state.hasData = true;
  mpegScanFrameRate(state, bytes, count, clock.vblankPeriodUs);

  const uint8_t* input = bytes;
  size_t inputSize = count;
  if (state.waitingForSequenceHeader) {
    // Video that starts inside a GOP cannot be decoded: hold it until a
    // sequence header the decoder can start from, and drop what precedes it.
    std::vector<uint8_t>& held = state.sequenceHeaderBuffer;
    held.insert(held.end(), bytes, bytes + count);
    // Three bytes are the most that an unfinished four-byte start code can leave at the end, so a
    // header continued by the next submission is still found.
    if (held.size() > kSequenceHeaderBufferLimit) keepLast(held, 3);
    const int64_t at = mpegFindUsableSequenceHeader(held.data(), held.size());
    if (at < 0) return;
    held.erase(held.begin(), held.begin() + at);
    // From here the input points into the held buffer, which therefore must stay untouched until
    // the decoder has been fed.
    input = held.data();
    inputSize = held.size();
    if (state.frameDuration == 0) state.frameDuration = 2 * kMpegOneVblank;
    state.waitingForSequenceHeader = false;
    state.nextDeadline = state.endDeadline = state.ptsBase = -1;
    state.vblankBase = 0;
    state.decoder.reset();
    state.pictures.clear();
  }
  if (containsSequenceEnd(input, inputSize)) state.generation = clock.streamGeneration;
  if (!state.decoder) state.decoder = std::make_unique<MpegDecoder>();
  const bool fed = mpegFeedVideo(*state.decoder, input, static_cast<uint32_t>(inputSize), state.pictures, pts, dts);
  state.sequenceHeaderBuffer.clear();
  if (!fed) {
    state.decoder.reset();
    state.waitingForSequenceHeader = true;
    return;
  }
  // With the stream ended no later input would push out pictures the decoder still holds.
  if (state.ended()) mpegFlushDecoder(*state.decoder, state.pictures);
}

}  // namespace velk::media
