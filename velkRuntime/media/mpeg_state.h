// The MPEG library's per-handle state and the game's registered callbacks.
// A handle is named by the guest address of its handle record.

#pragma once

#include "mpeg_decoder.h"
#include "mpeg_pss.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace velk::media {

// One callback the game registered with sceMpegAddCallback (a plain
// callback: `type` is its callback type) or sceMpegAddStrCallback (a stream
// callback: `type` is the stream kind, 0 video, 2 and 3 audio).
struct MpegRegisteredCallback {
  int32_t type = 0;
  int32_t channel = 0;  // stored, never compared
  uint32_t function = 0;
  uint32_t data = 0;
  int32_t id = 0;
  bool stream = false;
};

// One audio payload waiting for the game's audio stream callback to take it.
struct MpegAudioPacket {
  int64_t sequence = 0;
  MpegRegisteredCallback callback;
  int32_t kind = 2;
  int64_t pts = -1;
  int64_t dts = -1;
  std::vector<uint8_t> payload;
};

struct MpegHandleState {
  explicit MpegHandleState(int64_t streamGeneration) : generation(streamGeneration) {}

  int32_t picturesShown = 0;
  int32_t width = 320;  // of the last picture handed out
  int32_t height = 240;
  int32_t decodeMode = 0;
  bool hasData = false;  // PSS or video bytes have reached the handle
  // ended: `pss.ended`, set by the program end code or the stream's drain.
  int64_t generation = 0;  // stream generation of the data held here
  bool waitingForSequenceHeader = true;
  std::vector<uint8_t> sequenceHeaderBuffer;  // video held until a usable sequence header
  PssPending pss;                             // demultiplexer input with its guest addresses
  MpegPictureQueue pictures;
  std::unique_ptr<MpegDecoder> decoder;
  std::vector<uint8_t> frameRateWindow;  // the last 4096 video bytes
  int64_t frameDuration = 2 * kMpegOneVblank;
  int64_t nextDeadline = -1;  // 32.32 vblanks
  int64_t endDeadline = -1;
  int64_t ptsBase = -1;  // 90 kHz
  int64_t vblankBase = 0;
  int64_t bytesConsumed = 0;
  bool noProgress = false;
  std::deque<MpegAudioPacket> audioQueue;
  int64_t lastRefusal = -1;  // vblank count of the game's last refusal of an audio packet

  bool ended() const { return pss.ended; }
};

// --- mpeg_video.cpp ------------------------------------------------------------

// What the video path needs of the library and the kernel.
struct MpegVideoClock {
  int64_t streamGeneration = 0;
  uint32_t vblankPeriodUs = 20000;
};

// Video elementary-stream bytes for the handle: held until a usable sequence
// header, then decoded into the handle's picture queue. A decoder failure
// throws the decoder away and waits for the next sequence header.
void mpegSubmitVideo(MpegHandleState& state, const uint8_t* bytes, uint32_t count, int64_t pts, int64_t dts,
                     const MpegVideoClock& clock);
// Follows the frame rate of the last sequence header seen.
void mpegScanFrameRate(MpegHandleState& state, const uint8_t* bytes, uint32_t count, uint32_t vblankPeriodUs);

}  // namespace velk::media
