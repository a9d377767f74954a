// The PSS demultiplexer: the game's movies are MPEG program streams (pack
// headers, system headers, PES packets) with one MPEG-2 video stream and its
// audio in private stream 1 (0xBD) or MPEG audio packets. The game hands the
// bytes over in pieces of any size, so the walk keeps what it has not yet
// consumed, each byte with the guest address it came from (the stream
// callbacks name the payload's place in the game's own buffer).
//
// Host-only: no guest memory is touched here; the MPEG library state feeds the
// pending bytes and turns what the sink receives into decoder input, stream
// callback events and audio deliveries.

#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velk::media {

// --- mpeg_pss.cpp ------------------------------------------------------------

// Where a PES packet's payload starts, and its timestamps (90 kHz ticks, 33
// bits; -1 when absent). `headerLength` is never above the packet length.
struct PesHeader {
  uint32_t headerLength = 0;
  int64_t pts = -1;
  int64_t dts = -1;
};

// Reads the header of the PES packet `bytes` (its start code at 0) whose whole
// length, start code and length field included, is `packetLength`. Handles the
// MPEG-2 form and the MPEG-1 form (stuffing, buffer fields, PTS or PTS+DTS).
PesHeader mpegParsePesHeader(const uint8_t* bytes, uint32_t packetLength);

// The demultiplexer's input not yet consumed: `addresses[i]` is the guest
// address of `bytes[i]`. A trailing partial start code and unfinished packets
// wait here for the next call.
struct PssPending {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> addresses;
  bool ended = false;  // a program end code was seen: later bytes are dropped

  void append(const uint8_t* data, uint32_t count, uint32_t firstGuestAddress);
  // Removes `count` bytes from the front of both vectors (all addresses when
  // fewer than `count` exist).
  void consume(size_t count);
  void clear();
};

// What the walk finds, in stream order.
class PssDemuxSink {
 public:
  virtual ~PssDemuxSink() = default;
  // A video PES (0xE0-0xEF) with a payload; `guestAddress` is where its first
  // payload byte sits in guest memory, when known.
  virtual void onVideo(std::optional<uint32_t> guestAddress, const uint8_t* payload, uint32_t size, int64_t pts,
                       int64_t dts) = 0;
  // An audio PES (0xBD, 0xC0-0xDF) whose payload has a guest address.
  virtual void onAudio(uint32_t guestAddress, const uint8_t* payload, uint32_t size, int64_t pts, int64_t dts) = 0;
  // Program end code (00 00 01 B9): the stream is over.
  virtual void onProgramEnd() = 0;
  // The final walk threw away `size` bytes it could not parse (an unfinished
  // pack or packet): the stream was cut or broken.
  virtual void onDiscarded(uint32_t size, const char* what) {
    (void)size;
    (void)what;
  }
};

enum class PssDemuxMode { Normal, Final };

// Walks the pending bytes: consumes every complete pack header, system packet
// and PES packet, reports them to `sink`, and keeps an unfinished tail. In
// Final mode (the stream is over) nothing is kept: what cannot be parsed is
// discarded. Every length is checked against the bytes present.
void mpegDemuxPss(PssPending& pending, PssDemuxSink& sink, PssDemuxMode mode);

}  // namespace velk::media
